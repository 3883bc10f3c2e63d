#pragma once
// A frame drawn a band of rows at a time, from the bottom up, so that long
// frames on software OpenGL can be split into pieces of a given duration.
// Bands start and end on the rasteriser's 64-row tiles: a band edge through a
// tile shades the pixels along it a little differently, while tile-aligned
// bands give the same picture as one whole frame.
#include <algorithm>

#include <QRect>
#include <QSize>

namespace mobris::render {

class BandPlan {
 public:
  static constexpr int kTile = 64;

  void start(QSize size) {
    size_ = size;
    row_ = 0;
    // The first band may also draw the shadow map and read textures: one tile.
    rows_ = kTile;
  }
  bool done() const { return row_ >= size_.height(); }
  // The next band in pixels, origin at the bottom left.
  QRect next() const { return QRect(0, row_, size_.width(), std::min(rows_, size_.height() - row_)); }
  // The band from next() took `ms`; the one after is sized for `budgetMs`.
  void finished(double ms, double budgetMs) {
    const int drawn = next().height();
    row_ += drawn;
    const double ratio = std::min(4.0, budgetMs / std::max(0.5, ms));
    const int wanted = static_cast<int>(drawn * ratio);
    rows_ = std::max(kTile, (wanted + kTile / 2) / kTile * kTile);
  }

 private:
  QSize size_;
  int row_ = 0;
  int rows_ = kTile;
};

}  // namespace mobris::render
