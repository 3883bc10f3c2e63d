#pragma once
// Finding and reading the program's assets (texture sets, HDR) without a window:
// `$MOBRIS_ASSETS` when set, else `assets/` beside the executable, else
// `../assets` from it (the build folder layout: build/bin and build/assets).
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "procedural/image.h"
#include "procedural/materials/library.h"

namespace mobris {

// The asset root folder, or empty when none is found.
std::string findAssetRoot();

// Whole file as bytes; nothing when unreadable.
std::optional<std::vector<unsigned char>> readFileBytes(const std::string& path);

// Decodes a JPEG or PNG into RGBA8; null on failure.
ImagePtr decodeImage(const std::vector<unsigned char>& bytes);

// A picture encoded for a file (JPEG or PNG bytes).
struct EncodedImage {
  std::vector<unsigned char> bytes;
  std::string mimeType;  // "image/jpeg" or "image/png"
};
using EncodedImagePtr = std::shared_ptr<const EncodedImage>;

// Texture files of one asset root, each read and decoded at most once, and
// the pictures exports made from them, each encoded at most once while the
// store lives. Safe to use from several threads at once.
class AssetStore {
 public:
  explicit AssetStore(std::string root = findAssetRoot());

  const std::string& root() const { return root_; }
  // Raw bytes of an asset path ("textures/oak/diff.jpg"); null when missing.
  std::shared_ptr<const std::vector<unsigned char>> bytes(const std::string& path);
  ImagePtr image(const std::string& path);
  // Average colour of a texture set's colour map, for recolouring.
  std::optional<LinearRgb> average(const std::string& set);
  AverageColorProvider averageProvider();

  // The encoded picture stored under `key`, made by `make` the first time it
  // is asked for; callers asking for a key that is being made wait for it
  // rather than making it again. A null result (nothing to encode) is kept
  // too. When the kept pictures pass `kEncodedBudget` bytes they are all
  // dropped before the next one is added.
  EncodedImagePtr encoded(const std::string& key, const std::function<EncodedImagePtr()>& make);
  void clearEncoded();
  std::size_t encodedCount();

  static constexpr std::size_t kEncodedBudget = 256u << 20;

 private:
  std::string root_;
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const std::vector<unsigned char>>> bytes_;
  std::map<std::string, ImagePtr> images_;
  std::map<std::string, std::optional<LinearRgb>> averages_;
  std::map<std::string, std::shared_future<EncodedImagePtr>> encoded_;
  std::size_t encodedBytes_ = 0;
};

}  // namespace mobris
