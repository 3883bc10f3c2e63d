#pragma once
// The catalogue browser shown over the viewport: category tabs, a search, a
// thumbnail grid and a footer describing the marked item. It only informs;
// materials are applied in the objects' panels.
#include <QFrame>
#include <QImage>
#include <QTimer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "procedural/materials/catalog.h"

class QLabel;
class QLineEdit;
class QGridLayout;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace mobris::panels {

class MaterialPreviews;
class Segmented;

class AssetBrowser : public QFrame {
 public:
  // Lies over `viewport`, inset 12 px from its edges.
  AssetBrowser(MaterialPreviews* previews, QWidget* viewport);
  ~AssetBrowser() override;

  // Opens on a section ("materiais" / "texturas") and category ("" for all).
  void open(const std::string& section, const std::string& category);
  void close();
  std::function<void()> onClosed;

  QString title() const;
  QLineEdit* search() const { return search_; }
  Segmented* tabs() const { return tabs_; }
  // Labels of the items shown.
  QStringList itemLabels() const;
  QLabel* emptyText() const { return empty_; }
  void mark(const std::string& itemId);
  QString footerText() const;
  const std::string& section() const { return section_; }
  const std::string& category() const { return category_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void place();
  // As many category tabs per row as fit their widest label.
  void fitTabs();
  void refill();
  void refreshFooter();
  QImage thumbFor(const CatalogItem& item);
  void loadNextTexture();

  MaterialPreviews* previews_;
  QWidget* viewport_;
  const CatalogSection* sectionData_ = nullptr;
  std::string section_, category_, marked_;
  QLabel* title_;
  Segmented* tabs_;
  QLineEdit* search_;
  QWidget* gridHost_;
  QGridLayout* grid_;
  QLabel* empty_;
  QWidget* footer_;
  QLabel* footerThumb_;
  QLabel* footerTitle_;
  QLabel* footerTags_;
  QLabel* footerFacts_;
  std::vector<std::pair<std::string, QToolButton*>> buttons_;
  std::map<std::string, QImage> textures_;
  std::vector<std::string> textureQueue_;
  QTimer loader_;
  std::size_t previewToken_ = 0;
};

}  // namespace mobris::panels
