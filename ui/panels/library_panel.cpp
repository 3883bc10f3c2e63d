/*
 * Builds the library tab: a search field over a scrolled body. For each pack the body holds a
 * collapsible grid of generator tiles, and for each catalogue section a collapsible list of
 * category rows that open the asset browser. A change to the query, to a section's open state or
 * to the registry throws the body away, and rebuild() builds it again and refills the pointer
 * lists the accessors return. Packs and asset sections share one set of collapsed ids, which is
 * saved to the store as a JSON array on each toggle and read back at construction. A tile adds its
 * kind to the scene when clicked, and carries the kind as mime data when dragged.
 */
#include "ui/panels/library_panel.h"

#include <QApplication>
#include <QDrag>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QResizeEvent>
#include <QFontMetrics>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <optional>

#include "core/store.h"
#include "ui/panels/panel_icons.h"
#include "ui/shell/theme.h"
#include "ui/viewport/viewport_widget.h"
#include "procedural/materials/catalog.h"

namespace mobris::panels {

// Groups appear in the order of each pack's first listed generator. groupFor finds a pack by
// linear search, or appends a new group titled with the manifest name; if the name is empty or the
// pack is unknown, the pack id is the title.
std::vector<LibraryGroup> libraryGroups(const PackRegistry& registry, const std::string& query) {
  const QString q = QString::fromStdString(query).trimmed();
  std::vector<LibraryGroup> groups;
  auto groupFor = [&](const std::string& pack) -> LibraryGroup& {
    for (auto& g : groups)
      if (g.pack == pack) return g;
    LibraryGroup g;
    g.pack = pack;
    g.title = pack;
    auto it = registry.packs().find(pack);
    if (it != registry.packs().end() && !it->second.manifest.name.empty()) g.title = it->second.manifest.name;
    groups.push_back(std::move(g));
    return groups.back();
  };
  for (const auto& gen : registry.sortedGenerators()) {
    if (!gen->addable) continue;
    // An empty trimmed query keeps every addable generator; otherwise the label must contain it,
    // ignoring case, so " ARC " matches "Arco".
    if (!q.isEmpty() && !QString::fromStdString(gen->label).contains(q, Qt::CaseInsensitive)) continue;
    groupFor(gen->pack).generators.push_back(gen);
  }
  // Moves essentials to the front and keeps the others in first-seen order: A, essentials, B
  // become essentials, A, B.
  std::stable_partition(groups.begin(), groups.end(), [](const LibraryGroup& g) { return g.pack == "essentials"; });
  return groups;
}

// Invalid JSON or a non-array document gives an empty set; non-string elements are skipped and
// repeated ids collapse into one.
std::set<std::string> parseClosedSections(const std::string& json) {
  std::set<std::string> out;
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(json));
  if (!doc.isArray()) return out;
  for (const auto& v : doc.array())
    if (v.isString()) out.insert(v.toString().toStdString());
  return out;
}

// The set's sorted order fixes the output, so {"b","a"} always gives ["a","b"].
std::string closedSectionsJson(const std::set<std::string>& ids) {
  QJsonArray a;
  for (const auto& id : ids) a.append(QString::fromStdString(id));
  return QJsonDocument(a).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

QLabel* heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QString("color: %1; font-size: 11px; font-weight: 600; padding: 10px 2px 2px 2px;").arg(theme::kText.name()));
  return l;
}

QString rowCss(bool on) {
  return QString("QPushButton { text-align: left; background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
                 " padding: 5px 8px; font-size: 12px; } QPushButton:hover { background: %4; }")
      .arg(on ? "rgba(124,156,255,0.16)" : "transparent", on ? theme::kText.name() : QColor("#cfd1d8").name(),
           on ? "rgba(124,156,255,0.5)" : "transparent", theme::kRaised.name());
}

// A generator tile: a click adds the kind at the free spot; dragged out, it
// carries the kind to the 3D view, which places it where it is let go.
// A section's header: the title cut short with "…" to the panel's width
// (whole in the tooltip), so a long pack name never makes the library wider
// than its panel, which pushed the tiles' last column out of sight.
class SectionHeader : public QToolButton {
 public:
  // The Ignored horizontal policy lets the layout give the header any width, whatever its text
  // needs; resizeEvent then elides the title to fit.
  SectionHeader(const QString& title, const QString& count, QWidget* parent)
      : QToolButton(parent), title_(title), count_(count) {
    setText(title_ + "   " + count_);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QToolButton::resizeEvent(e);
    const QFontMetrics fm = fontMetrics();
    // Width left for the title after the arrow icon, 16 pixels of padding and the spaced count: a
    // 200-pixel header with a 16-pixel icon and a 20-pixel count leaves 164. A negative width is
    // clamped to zero below.
    const int room = width() - iconSize().width() - 16 - fm.horizontalAdvance("   " + count_);
    const QString shown = fm.elidedText(title_, Qt::ElideRight, std::max(0, room));
    setText(shown + "   " + count_);
    // The tooltip shows the full title only when it was cut; otherwise it is cleared.
    setToolTip(shown == title_ ? QString() : title_);
  }

 private:
  QString title_, count_;
};

// A tile that tells a click from a drag: pressAt_ holds the left-button press point until release
// or until a drag begins.
class LibraryTile : public QToolButton {
 public:
  LibraryTile(std::string kind, QWidget* parent) : QToolButton(parent), kind_(std::move(kind)) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressAt_ = event->position().toPoint();
    QToolButton::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // A drag needs a recorded left press still held and a move of at least the platform drag
    // distance in Manhattan length; smaller moves stay ordinary button moves.
    if (!(event->buttons() & Qt::LeftButton) || !pressAt_ ||
        (event->position().toPoint() - *pressAt_).manhattanLength() < QApplication::startDragDistance()) {
      QToolButton::mouseMoveEvent(event);
      return;
    }
    // Clearing the press point lets one press start at most one drag.
    pressAt_.reset();
    // The press becomes a drag, not a click.
    setDown(false);
    auto* mime = new QMimeData;
    mime->setData(viewport::kKindMimeType, QByteArray::fromStdString(kind_));
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(icon().pixmap(iconSize() * 1.5));
    // The pixmap is 1.5 times the icon, grabbed at three quarters of the icon size, near its
    // centre: a 22-pixel icon gives a 33-pixel pixmap held at (16, 16).
    drag->setHotSpot(QPoint(iconSize().width() * 3 / 4, iconSize().height() * 3 / 4));
    drag->exec(Qt::CopyAction);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Forgetting the press keeps a later move, made without a new press, from starting a drag.
    pressAt_.reset();
    QToolButton::mouseReleaseEvent(event);
  }

 private:
  std::string kind_;
  std::optional<QPoint> pressAt_;
};

}  // namespace

LibraryPanel::LibraryPanel(EditorContext& context, SceneStore& scene, PersistentStore* store,
                           std::function<void(const std::string&, const std::string&)> openBrowser, QWidget* parent)
    : QWidget(parent), context_(context), scene_(scene), store_(store), openBrowser_(std::move(openBrowser)) {
  setObjectName("libraryPanel");
  // With no store, every section starts open and toggles are not saved.
  if (store_)
    if (auto text = store_->get(kClosedLibraryKey)) closed_ = parseClosedSections(*text);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  v->setSpacing(4);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText("Buscar geradores e ativos");
  search_->setClearButtonEnabled(true);
  search_->addAction(actionIcon("search", theme::kMuted, 14), QLineEdit::LeadingPosition);
  search_->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                                 " padding: 6px 6px; font-size: 12px; } QLineEdit:focus { border-color: %4; }")
                             .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(), theme::kAccent.name()));
  // Each edit to the search text rebuilds the whole body.
  QObject::connect(search_, &QLineEdit::textChanged, this, [this] { rebuild(); });
  v->addWidget(search_);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_ = new QWidget(scroll);
  contentLayout_ = new QVBoxLayout(content_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  contentLayout_->setSpacing(2);
  scroll->setWidget(content_);
  v->addWidget(scroll, 1);
  // The subscription captures this, so the destructor unsubscribes with this token.
  registryToken_ = context_.registry.subscribe([this](const RegistryChange&) { rebuild(); });
  rebuild();
}

LibraryPanel::~LibraryPanel() { context_.registry.unsubscribe(registryToken_); }

void LibraryPanel::setQuery(const QString& text) { search_->setText(text); }

// The arrow points down for an open section and right for a closed one; a click toggles the
// section by its id.
QWidget* LibraryPanel::sectionHeader(const std::string& id, const QString& title, int count, QWidget* parent) {
  auto* b = new SectionHeader(title, QString::number(count), parent);
  const bool open = sectionOpen(id);
  b->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QToolButton { color: %1; font-size: 12px; font-weight: 600; border: none; padding: 4px 2px;"
                           " text-align: left; } QToolButton:hover { color: %2; }")
                       .arg(QColor("#cfd1d8").name(), theme::kText.name()));
  QObject::connect(b, &QToolButton::clicked, this, [this, id] { toggleSection(id); });
  return b;
}

// Saves the whole set when a store exists; the rebuild redraws the arrow and shows or hides the
// section.
void LibraryPanel::toggleSection(const std::string& id) {
  if (closed_.count(id))
    closed_.erase(id);
  else
    closed_.insert(id);
  if (store_) store_->set(kClosedLibraryKey, closedSectionsJson(closed_));
  rebuild();
}

void LibraryPanel::rebuild() {
  // Cleared first because these widgets belong to the old body, which is deleted below.
  tiles_.clear();
  packTitles_.clear();
  assetRows_.clear();
  // The old body is hidden at once so it never shows beside the new one. deleteLater defers the
  // deletion, because the click that started this rebuild may come from a header inside that body.
  QWidget* old = content_->findChild<QWidget*>("libraryBody", Qt::FindDirectChildrenOnly);
  if (old) {
    old->hide();
    old->deleteLater();
  }
  auto* body = new QWidget(content_);
  body->setObjectName("libraryBody");
  auto* v = new QVBoxLayout(body);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  // The same trimmed query filters both the pack tiles and the asset category counts.
  const std::string query = search_->text().trimmed().toStdString();

  v->addWidget(heading("Pacotes", body));
  const auto groups = libraryGroups(context_.registry, query);
  for (const auto& g : groups) {
    packTitles_ << QString::fromStdString(g.title);
    v->addWidget(sectionHeader(g.pack, QString::fromStdString(g.title), static_cast<int>(g.generators.size()), body));
    auto* grid = new QWidget(body);
    auto* gl = new QGridLayout(grid);
    gl->setContentsMargins(0, 2, 0, 6);
    gl->setSpacing(5);
    int i = 0;
    for (const auto& gen : g.generators) {
      auto* t = new LibraryTile(gen->kind, grid);
      t->setText(QString::fromStdString(gen->label));
      t->setIcon(kindIcon(gen.get(), gen->kind, theme::kText, 22));
      t->setIconSize(QSize(22, 22));
      t->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
      t->setToolTip("Adicionar " + QString::fromStdString(gen->label).toLower() + " à cena");
      t->setMinimumSize(72, 68);
      t->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      t->setCursor(Qt::PointingHandCursor);
      t->setStyleSheet(QString("QToolButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                               " font-size: 11px; padding: 6px 2px; } QToolButton:hover { border-color: %4; background: %5; }")
                           .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(), theme::kAccent.name(),
                                QColor(0x2E, 0x30, 0x3A).name()));
      const std::string kind = gen->kind;
      // The tile is the connection's context, so the connection goes with the tile.
      QObject::connect(t, &QToolButton::clicked, t, [this, kind] { scene_.add(kind); });
      // Three tiles per row: the seventh tile (i = 6) sits at row 6 / 3 = 2, column 6 % 3 = 0.
      gl->addWidget(t, i / 3, i % 3);
      tiles_.push_back(t);
      ++i;
    }
    for (int c = 0; c < 3; ++c) gl->setColumnStretch(c, 1);
    // A closed section keeps its header; only its grid is hidden.
    grid->setVisible(sectionOpen(g.pack));
    v->addWidget(grid);
  }
  noMatch_ = new QLabel(body);
  noMatch_->setWordWrap(true);
  noMatch_->setStyleSheet(QString("color: %1; font-size: 12px; padding: 8px 2px;").arg(theme::kMuted.name()));
  noMatch_->setText(QString::fromUtf8("Nenhum gerador com “") + QString::fromStdString(query) + QString::fromUtf8("”."));
  // Shown only when no pack group survives the filter.
  noMatch_->setVisible(groups.empty());
  v->addWidget(noMatch_);

  v->addWidget(heading("Ativos", body));
  for (const CatalogSection* sec : catalogSections()) {
    // The "ativos-" prefix keeps asset ids apart from pack ids in the shared closed set;
    // assetRows_ is keyed by the bare section id.
    const std::string key = "ativos-" + sec->id;
    v->addWidget(sectionHeader(key, QString::fromStdString(sec->label), static_cast<int>(sec->count()), body));
    auto* box = new QWidget(body);
    auto* bl = new QVBoxLayout(box);
    bl->setContentsMargins(0, 0, 0, 6);
    bl->setSpacing(1);
    auto& rows = assetRows_[sec->id];
    // A count of -1 shows the label without a number. A row starts highlighted when its section
    // and category match those last passed to setOpenBrowser.
    auto addRow = [&](const std::string& cat, const QString& text, int count, bool withIcon) {
      const bool on = openSection_ == sec->id && openCategory_ == cat;
      auto* b = new QPushButton(box);
      b->setText(count >= 0 ? text + "   " + QString::number(count) : text);
      if (withIcon) b->setIcon(actionIcon("all", on ? theme::kAccent : theme::kMuted, 14));
      b->setCursor(Qt::PointingHandCursor);
      b->setStyleSheet(rowCss(on));
      // The label is kept without the count.
      b->setProperty("rowText", text);
      const std::string sid = sec->id;
      // Asks the owner to open the browser there, then highlights this row.
      QObject::connect(b, &QPushButton::clicked, b, [this, sid, cat] {
        if (openBrowser_) openBrowser_(sid, cat);
        setOpenBrowser(sid, cat);
      });
      bl->addWidget(b);
      rows.emplace_back(cat, b);
    };
    addRow("", "Todos", -1, true);
    for (const auto& cat : sec->categories)
      addRow(cat.id, QString::fromStdString(cat.label), static_cast<int>(filterCatalog(*sec, cat.id, query).size()),
             false);
    box->setVisible(sectionOpen(key));
    v->addWidget(box);
  }
  v->addStretch(1);
  contentLayout_->addWidget(body);
}

// These pointers are valid only until the next rebuild deletes the body.
std::vector<QToolButton*> LibraryPanel::tiles() const { return tiles_; }

QStringList LibraryPanel::tileLabels() const {
  QStringList out;
  for (auto* t : tiles_) out << t->text();
  return out;
}

QStringList LibraryPanel::packTitles() const { return packTitles_; }

// An unknown section gives an empty list; the texts include the counts.
QStringList LibraryPanel::assetRows(const std::string& section) const {
  QStringList out;
  auto it = assetRows_.find(section);
  if (it == assetRows_.end()) return out;
  for (const auto& [cat, b] : it->second) out << b->text();
  return out;
}

QPushButton* LibraryPanel::assetRow(const std::string& section, const std::string& category) const {
  auto it = assetRows_.find(section);
  if (it == assetRows_.end()) return nullptr;
  for (const auto& [cat, b] : it->second)
    if (cat == category) return b;
  return nullptr;
}

// Remembers the open row for later rebuilds and restyles the existing rows in place, so only the
// row matching both ids is highlighted.
void LibraryPanel::setOpenBrowser(const std::string& section, const std::string& category) {
  openSection_ = section;
  openCategory_ = category;
  for (auto& [sid, rows] : assetRows_)
    for (auto& [cat, b] : rows) b->setStyleSheet(rowCss(sid == section && cat == category));
}

}  // namespace mobris::panels
