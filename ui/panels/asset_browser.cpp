/*
 * A floating catalogue panel laid over a viewport. open() picks a catalog section, builds its
 * category tabs and installs an application-wide event filter; refill() then rebuilds the whole
 * tile grid from filterCatalog whenever the search text, tab, marked item or a material preview
 * changes. Tiles in the "materiais" section take their pictures from MaterialPreviews, while other
 * sections queue texture ids that a zero-interval timer loads one per tick and patches into the
 * existing buttons. Clicking a tile marks it, and the footer then shows its thumbnail, tags and
 * facts. close() removes the filter, hides the panel and calls onClosed.
 */
#include "ui/panels/asset_browser.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/panels/controls.h"
#include "ui/panels/material_previews.h"
#include "ui/panels/panel_icons.h"
#include "ui/render/asset_locator.h"
#include "ui/shell/theme.h"

namespace mobris::panels {

namespace {
// Side of a tile picture in pixels; buttons are kThumb+20 by kThumb+46, and texture pictures are
// loaded at twice this size.
constexpr int kThumb = 84;

// Draws the image stretched into a kThumb square clipped to 8 px rounded corners, or fills that
// shape with the fallback colour when the image is null, as for a texture not yet loaded or one
// that failed.
QIcon squareIcon(const QImage& img, const QColor& fallback) {
  QPixmap pm(kThumb, kThumb);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath path;
  path.addRoundedRect(QRectF(0, 0, kThumb, kThumb), 8, 8);
  p.setClipPath(path);
  if (img.isNull())
    p.fillRect(pm.rect(), fallback);
  else
    p.drawImage(QRectF(0, 0, kThumb, kThumb), img);
  return QIcon(pm);
}
// A tile label on at most two lines, broken between words; only a second line
// that still does not fit is shortened, at its end.
QString tileText(const QString& label, const QFontMetrics& fm, int width) {
  if (fm.horizontalAdvance(label) <= width) return label;
  const QStringList words = label.split(' ', Qt::SkipEmptyParts);
  QString first;
  int i = 0;
  for (; i < words.size(); ++i) {
    const QString next = first.isEmpty() ? words[i] : first + ' ' + words[i];
    // The empty check means the first word is always taken, even when it alone is wider than
    // width; elidedText then shortens it.
    if (!first.isEmpty() && fm.horizontalAdvance(next) > width) break;
    first = next;
  }
  // Reached when every word went onto the first line, for example a single word too wide for the
  // tile.
  if (i >= words.size()) return fm.elidedText(first, Qt::ElideRight, width);
  const QString rest = words.mid(i).join(' ');
  return fm.elidedText(first, Qt::ElideRight, width) + '\n' + fm.elidedText(rest, Qt::ElideRight, width);
}
}  // namespace

AssetBrowser::AssetBrowser(MaterialPreviews* previews, QWidget* viewport)
    : QFrame(viewport), previews_(previews), viewport_(viewport) {
  setObjectName("assetBrowser");
  // Lies above the viewport's floating bars while open.
  setProperty("viewportOverlay", true);
  setFocusPolicy(Qt::StrongFocus);
  setStyleSheet(QString("#assetBrowser { background: rgba(31,32,38,0.97); border: 1px solid %1; border-radius: 12px; }")
                    .arg(theme::kBorder.name()));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(16, 12, 16, 12);
  v->setSpacing(8);
  auto* head = new QHBoxLayout;
  title_ = new QLabel(this);
  title_->setStyleSheet(QString("color: %1; font-size: 15px; font-weight: 600;").arg(theme::kText.name()));
  head->addWidget(title_);
  head->addStretch(1);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QString::fromUtf8(kCatalogSearchHint.data(), kCatalogSearchHint.size()));
  search_->setClearButtonEnabled(true);
  search_->setMinimumWidth(220);
  search_->addAction(actionIcon("search", theme::kMuted, 14), QLineEdit::LeadingPosition);
  search_->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                                 " padding: 5px 6px; font-size: 12px; } QLineEdit:focus { border-color: %4; }")
                             .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(), theme::kAccent.name()));
  // Every keystroke in the search box rebuilds the grid.
  QObject::connect(search_, &QLineEdit::textChanged, this, [this] { refill(); });
  head->addWidget(search_);
  auto* close = new QPushButton(QString::fromUtf8(kCatalogClose.data(), kCatalogClose.size()), this);
  close->setIcon(actionIcon("close", theme::kText, 14));
  close->setCursor(Qt::PointingHandCursor);
  close->setToolTip("Fechar (Esc)");
  close->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                               " padding: 5px 10px; font-size: 12px; } QPushButton:hover { border-color: %4; }")
                           .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(), theme::kMuted.name()));
  QObject::connect(close, &QPushButton::clicked, this, [this] { this->close(); });
  head->addWidget(close);
  v->addLayout(head);
  tabs_ = new Segmented(this);
  tabs_->setColumns(8);
  tabs_->onChoose = [this](const std::string& id) {
    // The "todas" tab is stored as an empty category, the same form open() accepts to select that
    // tab.
    category_ = id == "todas" ? "" : id;
    tabs_->setValue(id);
    refill();
  };
  v->addWidget(tabs_);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  gridHost_ = new QWidget(scroll);
  grid_ = new QGridLayout(gridHost_);
  grid_->setContentsMargins(0, 0, 0, 0);
  grid_->setSpacing(8);
  grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  scroll->setWidget(gridHost_);
  v->addWidget(scroll, 1);
  empty_ = new QLabel(QString::fromUtf8(kCatalogEmpty.data(), kCatalogEmpty.size()), this);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QString("color: %1; font-size: 13px; padding: 20px;").arg(theme::kMuted.name()));
  v->addWidget(empty_);
  footer_ = new QWidget(this);
  footer_->setObjectName("browserFooter");
  footer_->setStyleSheet(QString("#browserFooter { border-top: 1px solid %1; }").arg(theme::kBorder.name()));
  auto* fh = new QHBoxLayout(footer_);
  fh->setContentsMargins(0, 8, 0, 0);
  footerThumb_ = new QLabel(footer_);
  footerThumb_->setFixedSize(56, 56);
  fh->addWidget(footerThumb_);
  auto* fv = new QVBoxLayout;
  footerTitle_ = new QLabel(footer_);
  footerTitle_->setStyleSheet(QString("color: %1; font-size: 13px; font-weight: 600;").arg(theme::kText.name()));
  footerTags_ = new QLabel(footer_);
  footerTags_->setTextFormat(Qt::RichText);
  footerFacts_ = new QLabel(footer_);
  footerFacts_->setTextFormat(Qt::RichText);
  footerFacts_->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::kMuted.name()));
  fv->addWidget(footerTitle_);
  fv->addWidget(footerTags_);
  fv->addWidget(footerFacts_);
  fh->addLayout(fv, 1);
  v->addWidget(footer_);
  footer_->hide();
  // A zero interval makes the timer fire whenever the event loop is idle; each timeout loads just
  // one texture.
  loader_.setInterval(0);
  QObject::connect(&loader_, &QTimer::timeout, this, [this] { loadNextTexture(); });
  // Any ready preview rebuilds the grid, but only while the panel is shown; the token is kept so
  // the destructor can unsubscribe.
  if (previews_)
    previewToken_ = previews_->subscribe([this](const PreviewReady&) {
      if (!isHidden()) refill();
    });
  // Installed for the browser's whole life so resizes of the viewport keep the overlay placed.
  viewport_->installEventFilter(this);
  hide();
}

AssetBrowser::~AssetBrowser() {
  // The application filter is still installed if the browser is destroyed while open; the qApp
  // check covers the application object already being gone.
  if (qApp) qApp->removeEventFilter(this);
  if (previews_) previews_->unsubscribe(previewToken_);
}

// Covers the viewport with a 12 px inset on every side.
void AssetBrowser::place() { setGeometry(viewport_->rect().adjusted(12, 12, -12, -12)); }

void AssetBrowser::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  fitTabs();
}

// Fits as many tab columns as the widest tab allows, from 1 to 8. Example: room 600 and widest 90
// give (600+3)/(90+3) = 6 columns.
void AssetBrowser::fitTabs() {
  const int widest = tabs_->widestButton();
  // No tab has been measured yet, so the current column count is kept.
  if (widest <= 0) return;
  const QMargins m = layout()->contentsMargins();
  const int room = width() - m.left() - m.right();
  constexpr int kGap = 3;
  tabs_->setColumns(std::clamp((room + kGap) / (widest + kGap), 1, 8));
}

bool AssetBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport_ && event->type() == QEvent::Resize) place();
  // Escape closes the browser wherever the keyboard is in the window, except in a
  // text box outside it (a rename box, the seed box) or in a pop-up.
  if (event->type() == QEvent::KeyPress && !isHidden() && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    auto* target = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    // A line edit outside the browser has focus; the browser's own search box counts as inside.
    const bool foreignText = focus && qobject_cast<QLineEdit*>(focus) && !isAncestorOf(focus);
    // Escape in other top-level windows, pop-ups or modal dialogs is left alone.
    if (target && target->window() == window() && !QApplication::activePopupWidget() &&
        !QApplication::activeModalWidget() && !foreignText) {
      close();
      // Returning true consumes Escape so no other widget also acts on it.
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

// Handles Escape delivered to the browser itself.
void AssetBrowser::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QFrame::keyPressEvent(e);
}

void AssetBrowser::open(const std::string& section, const std::string& category) {
  const CatalogSection* s = catalogSection(section);
  if (!s) return;
  // The marked item survives only while reopening the same section.
  if (section != section_) marked_.clear();
  section_ = section;
  category_ = category;
  sectionData_ = s;
  title_->setText(QString::fromStdString(s->label));
  setAccessibleName(QString::fromStdString(catalogBrowserTitle(*s)));
  std::vector<SegmentOption> tabs{{"todas", std::string(kCatalogAllTab)}};
  for (const auto& c : s->categories) tabs.push_back({c.id, c.label});
  tabs_->setOptions(tabs);
  tabs_->setValue(category.empty() ? "todas" : category);
  place();
  fitTabs();
  show();
  raise();
  qApp->installEventFilter(this);
  setFocus(Qt::OtherFocusReason);
  // Runs last, after place() has sized the panel, because refill() derives its column count from
  // width().
  refill();
}

void AssetBrowser::close() {
  // Hiding and calling onClosed happen only on a real open-to-closed change, so repeated calls do
  // nothing.
  if (isHidden()) return;
  qApp->removeEventFilter(this);
  hide();
  if (onClosed) onClosed();
}

QString AssetBrowser::title() const { return accessibleName(); }

// Returns a null image whenever no picture is ready yet, so the caller draws the fallback colour.
// For non-material sections the id is queued once and the timer started; the later load updates
// the button without a refill.
QImage AssetBrowser::thumbFor(const CatalogItem& item) {
  if (section_ == "materiais") return previews_ ? previews_->get(item.id, item.color) : QImage();
  auto it = textures_.find(item.id);
  if (it != textures_.end()) return it->second;
  if (std::find(textureQueue_.begin(), textureQueue_.end(), item.id) == textureQueue_.end()) {
    textureQueue_.push_back(item.id);
    if (!loader_.isActive()) loader_.start();
  }
  return {};
}

void AssetBrowser::loadNextTexture() {
  if (textureQueue_.empty() || !sectionData_) {
    loader_.stop();
    return;
  }
  // The queue is first-in first-out, so tiles load in the order the grid asked for them.
  const std::string id = textureQueue_.front();
  textureQueue_.erase(textureQueue_.begin());
  QImage img;
  // Looks the id up in textureCatalog(), not in the open section.
  if (const CatalogItem* item = textureCatalog().item(id)) {
    QImage full(QString::fromStdString(render::assetPath(item->preview)));
    // Scaled to cover a 168 px square, keeping the aspect ratio and overflowing on the longer
    // side.
    if (!full.isNull()) img = full.scaled(kThumb * 2, kThumb * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  }
  textures_[id] = img;  // a null picture keeps the plain tile
  // Only buttons currently in the grid with this id get the new icon.
  for (auto& [bid, b] : buttons_)
    if (bid == id) b->setIcon(squareIcon(img, theme::kRaised));
  if (textureQueue_.empty()) loader_.stop();
}

void AssetBrowser::refill() {
  if (!sectionData_) return;
  // Hiding first makes old tiles vanish at once; deleteLater frees them once control returns to
  // the event loop.
  for (auto& [id, b] : buttons_) {
    b->hide();
    b->deleteLater();
  }
  buttons_.clear();
  const auto items = filterCatalog(*sectionData_, category_, search_->text().trimmed().toStdString());
  // About 108 px per column after 40 px of padding. Example: width 900 gives 860/108 = 7 columns.
  const int cols = std::max(1, (width() - 40) / (kThumb + 24));
  int i = 0;
  for (const CatalogItem* item : items) {
    auto* b = new QToolButton(gridHost_);
    const QString label = QString::fromStdString(item->label);
    b->setProperty("label", label);
    b->setToolTip(label);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIconSize(QSize(kThumb, kThumb));
    // Tiles whose item has no colour fall back to "#3a3c46".
    b->setIcon(squareIcon(thumbFor(*item), QColor(QString::fromStdString(item->color.empty() ? "#3a3c46" : item->color))));
    b->setFixedSize(kThumb + 20, kThumb + 46);
    b->setCursor(Qt::PointingHandCursor);
    const bool on = item->id == marked_;
    b->setStyleSheet(QString("QToolButton { background: %1; color: %2; border: 1px solid %3; border-radius: 10px;"
                             " font-size: 11px; padding: 4px; } QToolButton:hover { border-color: %4; }")
                         .arg(on ? "rgba(124,156,255,0.16)" : "transparent", theme::kText.name(),
                              on ? theme::kAccent.name() : "transparent", theme::kBorder.name()));
    // Applies the style sheet first so fontMetrics measures the 11 px font the tile really uses.
    b->ensurePolished();
    b->setText(tileText(label, b->fontMetrics(), kThumb + 12));
    const std::string id = item->id;
    // mark() rebuilds the grid and schedules this button for deletion with deleteLater, so the
    // button is not freed while its clicked signal is still running.
    QObject::connect(b, &QToolButton::clicked, b, [this, id] { mark(id); });
    grid_->addWidget(b, i / cols, i % cols);
    buttons_.emplace_back(item->id, b);
    ++i;
  }
  empty_->setVisible(items.empty());
  refreshFooter();
}

// Returns the full labels in grid order, taken from the "label" property rather than the wrapped
// tile text.
QStringList AssetBrowser::itemLabels() const {
  QStringList out;
  for (const auto& [id, b] : buttons_) out << b->property("label").toString();
  return out;
}

// There is no toggle: marking the marked item again only rebuilds.
void AssetBrowser::mark(const std::string& itemId) {
  marked_ = itemId;
  refill();
}

void AssetBrowser::refreshFooter() {
  // The footer hides when nothing is marked or the marked id is not in the open section.
  const CatalogItem* item = sectionData_ && !marked_.empty() ? sectionData_->item(marked_) : nullptr;
  footer_->setVisible(item != nullptr);
  if (!item) return;
  // May queue a texture load, like a grid tile.
  const QImage img = thumbFor(*item);
  footerThumb_->setPixmap(squareIcon(img, QColor(QString::fromStdString(item->color.empty() ? "#3a3c46" : item->color)))
                              .pixmap(56, 56));
  footerTitle_->setText(QString::fromStdString(item->label + std::string(kCatalogSeparator) + item->category));
  QString tags;
  for (const auto& t : item->tags)
    tags += QString("<span style='background:%1; color:%2;'>&nbsp;%3&nbsp;</span> ")
                .arg(theme::kRaised.name(), theme::kMuted.name(), htmlEscape(t));
  footerTags_->setText(tags);
  QString facts;
  for (const auto& [k, text] : item->facts)
    facts += "<b style='color:" + theme::kText.name() + "'>" + htmlEscape(k) + "</b> " + htmlEscape(text) + "&nbsp;&nbsp;&nbsp;";
  footerFacts_->setText(facts);
}

QString AssetBrowser::footerText() const {
  if (footer_->isHidden()) return {};
  // The facts part is the rich-text HTML string set in refreshFooter, not plain text.
  return footerTitle_->text() + "\n" + footerFacts_->text();
}

}  // namespace mobris::panels
