/*
 * Shows the scene as a list of rows: each root node, the children of expanded groups, and the
 * parts of expanded composite objects, all indented by depth. Scene changes arrive through the
 * SceneStore subscription in sceneChanged. That rebuilds every row when the flattened layout()
 * differs from shownLayout_, and otherwise only repaints the selection highlights. A TreeRow
 * handles presses itself and drives the panel's beginDrag, hover and drop/cancelDrag in that
 * order. dropPlaceFor decides where a drop lands and performDrop applies it to the store. The
 * panel also subscribes to every composite object, because a part's selection is held on the
 * object rather than in the scene selection.
 */
#include "ui/panels/scene_tree.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/panels/controls.h"
#include "ui/panels/panel_icons.h"
#include "ui/shell/theme.h"

namespace mobris::panels {

// Scans every generator that declares a joins pair and matches the two kinds in either order, so a
// pair (x, y) also accepts the query (y, x); generators without a pair are skipped.
bool kindsJoin(const PackRegistry& registry, const std::string& a, const std::string& b) {
  for (const auto& g : registry.generators()) {
    if (!g->joins) continue;
    const auto& [x, y] = *g->joins;
    if ((x == a && y == b) || (x == b && y == a)) return true;
  }
  return false;
}

// f is the pointer's fraction down the row, from 0 at the top to 1 at the bottom. A whole node may
// not drop onto a row inside itself, and a part may not drop onto its own composite row. On a
// plain row whose kind joins the dragged kind, f = 0.3 gives Combine and f = 0.1 gives Before; on
// a group row, f = 0.4 gives Inside.
DropPlace dropPlaceFor(const SceneDoc& doc, const PackRegistry& registry, const DragSource& drag,
                       const std::string& rowId, double f) {
  auto row = doc.node(rowId);
  if (!row || !doc.has(drag.id)) return DropPlace::None;
  if (drag.part.empty()) {
    if (doc.isWithin(rowId, drag.id)) return DropPlace::None;
  } else if (rowId == drag.id) {
    return DropPlace::None;
  }
  // Groups are tested first and take the middle half, so a group row can never offer Combine.
  if (row->isGroup() && f > 0.25 && f < 0.75) return DropPlace::Inside;
  std::string draggedKind = drag.part;
  // A dragged part is judged by its part name, a whole node by its node kind.
  if (draggedKind.empty()) draggedKind = doc.nodeKind(drag.id);
  const std::string rowKind = row->nodeKind();
  if (!row->isGroup() && draggedKind != "group" && draggedKind != rowKind &&
      kindsJoin(registry, draggedKind, rowKind) && f > 0.2 && f < 0.8)
    return DropPlace::Combine;
  return f < 0.5 ? DropPlace::Before : DropPlace::After;
}

// With no row, the drop was in empty list space and place is ignored. For a part drag, split runs
// before anything else and changes the scene. From then on the function reports true even when the
// later move or combine fails, so callers can tell that the scene changed.
bool performDrop(SceneStore& scene, const PackRegistry& registry, const DragSource& drag,
                 const std::optional<std::string>& rowId, DropPlace place) {
  if (rowId) {
    const DropPlace checked = place;
    if (checked == DropPlace::None) return false;
    // Refuse what the row would refuse before splitting anything.
    if (!scene.node(*rowId)) return false;
    if (drag.part.empty() && scene.doc().isWithin(*rowId, drag.id)) return false;
    if (!drag.part.empty() && *rowId == drag.id) return false;
  }
  std::string id = drag.id;
  if (!drag.part.empty()) {
    auto parts = scene.split(drag.id);
    if (!parts) return false;
    auto it = parts->find(drag.part);
    // The split has already happened, so true is returned even though the dragged part is not
    // among the pieces.
    if (it == parts->end()) return true;
    id = it->second;
  }
  (void)registry;
  if (!rowId) return scene.move(id, std::nullopt, MovePlace::Inside) || !drag.part.empty();
  switch (place) {
    case DropPlace::Combine:
      return scene.combine(id, *rowId).has_value() || !drag.part.empty();
    case DropPlace::Inside:
      return scene.move(id, *rowId, MovePlace::Inside) || !drag.part.empty();
    case DropPlace::Before:
      return scene.move(id, *rowId, MovePlace::Before) || !drag.part.empty();
    case DropPlace::After:
      return scene.move(id, *rowId, MovePlace::After) || !drag.part.empty();
    case DropPlace::None:
      break;
  }
  return false;
}

namespace {

// A small 24 px flat icon button with its tooltip, used for each of the header actions.
QToolButton* headerAction(const QString& icon, const QString& tip, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setIcon(actionIcon(icon, theme::kText, 16));
  b->setToolTip(tip);
  b->setAutoRaise(true);
  b->setFixedSize(24, 24);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

// ---------------------------------------------------------------------------

SceneTreePanel::SceneTreePanel(EditorContext& context, SceneStore& scene, QWidget* parent)
    : QWidget(parent), context_(context), scene_(scene) {
  setObjectName("sceneTree");
  setFocusPolicy(Qt::ClickFocus);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(8, 8, 8, 8);
  v->setSpacing(6);
  // Tight enough that the caption reads whole beside its four buttons at the
  // panel's narrowest width.
  auto* head = new QHBoxLayout;
  head->setSpacing(1);
  auto* cap = new QLabel("Objetos em cena", this);
  cap->setStyleSheet(QString("color: %1; font-size: 10px; font-weight: 600; letter-spacing: 1px;").arg(theme::kMuted.name()));
  cap->setText(cap->text().toUpper());
  head->addWidget(cap, 1);
  // Each entry gives the icon, the label and the shortcut text. The label becomes the tooltip
  // ("Agrupar (Ctrl G)"), the accessible name, and the key in actions_ that the connections below,
  // refreshActions and action() look up.
  struct A {
    const char* icon;
    const char* name;
    const char* keys;
  };
  for (const A& a : {A{"group", "Agrupar", "Ctrl G"}, A{"ungroup", "Desagrupar", "Ctrl ⇧ G"},
                     A{"duplicate", "Duplicar", "Ctrl D"}, A{"remove", "Remover", "Del"}}) {
    auto* b = headerAction(a.icon, QString::fromUtf8(a.name) + " (" + QString::fromUtf8(a.keys) + ")", this);
    b->setAccessibleName(QString::fromUtf8(a.name));
    actions_[QString::fromUtf8(a.name)] = b;
    head->addWidget(b);
  }
  QObject::connect(actions_["Agrupar"], &QToolButton::clicked, this, [this] { scene_.group(); });
  // Ungroup acts only when exactly one node is selected; the store is handed that id.
  QObject::connect(actions_["Desagrupar"], &QToolButton::clicked, this, [this] {
    if (scene_.selection().size() == 1) scene_.ungroup(scene_.selection()[0]);
  });
  QObject::connect(actions_["Duplicar"], &QToolButton::clicked, this, [this] { scene_.duplicate(); });
  QObject::connect(actions_["Remover"], &QToolButton::clicked, this, [this] { scene_.remove(); });
  v->addLayout(head);

  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The filter on list_ catches presses on list space that no row covers, and those clear the
  // selection.
  list_ = new QWidget(scroll_);
  list_->setObjectName("treeList");
  list_->installEventFilter(this);
  listLayout_ = new QVBoxLayout(list_);
  listLayout_->setContentsMargins(0, 0, 0, 0);
  listLayout_->setSpacing(1);
  // The trailing stretch keeps the rows packed at the top; rebuild inserts every row before it.
  listLayout_->addStretch(1);
  scroll_->setWidget(list_);
  v->addWidget(scroll_, 1);

  // Only one of empty_ and hint_ is visible at a time, depending on whether the scene has nodes;
  // rebuild switches them.
  empty_ = new QLabel("A cena está vazia. Adicione objetos pela aba <b>Biblioteca</b>.", this);
  empty_->setWordWrap(true);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setStyleSheet(QString("color: %1; font-size: 12px; padding: 24px 12px;").arg(theme::kMuted.name()));
  v->addWidget(empty_);
  hint_ = hintLabel("Arraste para organizar: solte num grupo para pôr dentro, ou uma planta num vaso para virar um conjunto.", this);
  v->addWidget(hint_);

  // The token is kept so the destructor can unsubscribe.
  token_ = scene_.subscribe([this](const SceneChange& c) { sceneChanged(c); });
  rebuild();
  watchComposites();
}

SceneTreePanel::~SceneTreePanel() {
  scene_.unsubscribe(token_);
  unwatchComposites();
}

// Collects the composite objects in nodes() order. If that list matches the watched list pointer
// for pointer and in order, the existing subscriptions stay. Otherwise all of them are dropped and
// made again. Each subscription repaints the highlights when an object's selected part changes.
void SceneTreePanel::watchComposites() {
  std::vector<ObjectPtr> shown;
  for (const auto& [id, node] : scene_.nodes())
    if (node->object && node->object->isComposite()) shown.push_back(node->object);
  bool same = shown.size() == composites_.size();
  for (std::size_t i = 0; same && i < shown.size(); ++i) same = shown[i] == composites_[i].first;
  if (same) return;
  unwatchComposites();
  for (ObjectPtr& object : shown) {
    const std::size_t token = object->subscribe([this](const ObjectChange& c) {
      if (c.has(kFieldSelected)) refreshSelection();
    });
    composites_.emplace_back(std::move(object), token);
  }
}

void SceneTreePanel::unwatchComposites() {
  for (auto& [object, token] : composites_) object->unsubscribe(token);
  composites_.clear();
}

void SceneTreePanel::sceneChanged(const SceneChange& c) {
  // Changes to anything but nodes, roots or selection leave the tree untouched.
  if (!c.has(kSceneNodes) && !c.has(kSceneRoots) && !c.has(kSceneSelection)) return;
  // Most changes (a selection, a move in the viewport) leave the rows as they
  // are; only a different list of rows or row contents makes them anew.
  if ((c.has(kSceneNodes) || c.has(kSceneRoots)) && layout() != shownLayout_)
    rebuild();
  else
    refreshSelection();
  // Composites are checked again on any node or root change, even when the rows were kept.
  if (c.has(kSceneNodes) || c.has(kSceneRoots)) watchComposites();
}

// Old rows are detached and deleted later rather than at once, and hovered_ is cleared because it
// would point at one of them.
void SceneTreePanel::rebuild() {
  hovered_ = nullptr;
  for (auto* r : rows_) {
    r->hide();
    r->setParent(nullptr);
    r->deleteLater();
  }
  rows_.clear();
  shownLayout_ = layout();
  for (const RowLook& look : shownLayout_) {
    auto* row = new TreeRow(this, look.id, look.part, look.depth);
    // Inserting at count() - 1 places each row above the trailing stretch.
    listLayout_->insertWidget(listLayout_->count() - 1, row);
    rows_.push_back(row);
  }
  const bool none = scene_.nodes().empty();
  empty_->setVisible(none);
  hint_->setVisible(!none);
  refreshActions();
}

// A part row is lit only when its node is the whole selection and the object's selected part is
// that part. Whole rows are lit when their id is anywhere in the selection. For example, with
// selection {A} and A's object on part "vaso", both the A row and its "vaso" row are lit.
void SceneTreePanel::refreshSelection() {
  const SceneDoc& d = scene_.doc();
  for (auto* r : rows_) {
    bool selected = false;
    if (r->isPart()) {
      auto n = d.node(r->id());
      selected = d.selection.size() == 1 && d.selection[0] == r->id() && n && n->object &&
                 n->object->selected() == r->part();
    } else {
      selected = std::find(d.selection.begin(), d.selection.end(), r->id()) != d.selection.end();
    }
    r->setSelected(selected);
  }
  refreshActions();
}

// Depth-first flattening of the roots in their order, starting at depth 0; the result is also what
// sceneChanged compares against.
std::vector<SceneTreePanel::RowLook> SceneTreePanel::layout() const {
  std::vector<RowLook> out;
  for (const auto& id : scene_.roots()) addLooks(out, id, 0);
  return out;
}

// An id with no node adds nothing. A collapsed node adds only its own look, and a composite
// without a generator adds no part rows.
void SceneTreePanel::addLooks(std::vector<RowLook>& out, const std::string& id, int depth) const {
  auto n = scene_.node(id);
  if (!n) return;
  const auto& reg = context_.registry;
  const bool composite = !n->isGroup() && n->object && n->object->isComposite();
  RowLook look;
  look.id = id;
  look.depth = depth;
  look.name = n->name;
  look.kind = n->nodeKind();
  look.expandable = n->isGroup() || composite;
  // collapsed_ holds only collapsed ids, so a node counts as expanded unless it was collapsed.
  look.expanded = !collapsed_.count(id);
  if (n->isGroup())
    look.badge = std::to_string(n->children.size());
  else if (n->object && n->object->isMissing())
    look.badge = "sem pacote";
  else if (composite)
    look.badge = reg.kindLabel(n->object->kind());
  out.push_back(look);
  if (!look.expanded) return;
  if (n->isGroup()) {
    for (const auto& c : n->children) addLooks(out, c, depth + 1);
  } else if (composite) {
    auto gen = reg.generatorFor(n->object->kind());
    if (!gen) return;
    // Each part row reuses the composite's id, and its part key serves as both its part and its
    // kind.
    for (const auto& [part, label] : gen->parts) {
      RowLook p;
      p.id = id;
      p.part = part;
      p.depth = depth + 1;
      p.name = label;
      p.kind = part;
      out.push_back(p);
    }
  }
}

// Ungroup is enabled only when the selection is exactly one group. Duplicate and remove are
// enabled when the selection has at least one top-level node. Grouping follows the store's
// canGroup.
void SceneTreePanel::refreshActions() {
  const SceneDoc& d = scene_.doc();
  int groups = 0;
  for (const auto& id : d.selection)
    if (auto n = d.node(id); n && n->isGroup()) ++groups;
  const bool top = !d.topLevel(d.selection).empty();
  actions_["Agrupar"]->setEnabled(scene_.canGroup());
  actions_["Desagrupar"]->setEnabled(groups == 1 && d.selection.size() == 1);
  actions_["Duplicar"]->setEnabled(top);
  actions_["Remover"]->setEnabled(top);
}

std::vector<TreeRow*> SceneTreePanel::rows() const { return rows_; }

// A row is matched on both id and part; a whole-node row has an empty part.
TreeRow* SceneTreePanel::rowFor(const std::string& id, const std::string& part) const {
  for (auto* r : rows_)
    if (r->id() == id && r->part() == part) return r;
  return nullptr;
}

QToolButton* SceneTreePanel::action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// The state is keyed by node id, so it survives rebuilds. The rebuild is queued until the current
// event returns, so the expand button's click handler finishes before its row is replaced.
void SceneTreePanel::setExpanded(const std::string& key, bool expanded) {
  if (expanded)
    collapsed_.erase(key);
  else
    collapsed_.insert(key);
  QTimer::singleShot(0, this, [this] { rebuild(); });
}

void SceneTreePanel::beginDrag(const DragSource& drag) { drag_ = drag; }

// Works only during a drag. The marker is cleared from the previous row, and part rows never show
// one because they are not drop targets. A null row simply ends the hover.
void SceneTreePanel::hover(TreeRow* row, double f) {
  if (!drag_) return;
  if (hovered_ && hovered_ != row) hovered_->showDrop(DropPlace::None);
  hovered_ = row;
  if (row && !row->isPart()) row->showDrop(dropPlaceFor(scene_.doc(), context_.registry, *drag_, row->id(), f));
}

// The drag is copied and cleared before anything else, so the panel is idle whatever performDrop
// sets off. A drop on a part row does nothing. The place is worked out again from the current
// document. Empty space goes to performDrop with no row, where After is ignored.
void SceneTreePanel::drop(TreeRow* row, double f) {
  if (!drag_) return;
  const DragSource d = *drag_;
  drag_.reset();
  if (hovered_) hovered_->showDrop(DropPlace::None);
  hovered_ = nullptr;
  if (row && row->isPart()) return;
  if (row) {
    const std::string target = row->id();
    const DropPlace place = dropPlaceFor(scene_.doc(), context_.registry, d, target, f);
    if (place == DropPlace::None) return;
    performDrop(scene_, context_.registry, d, target, place);
  } else {
    performDrop(scene_, context_.registry, d, std::nullopt, DropPlace::After);
  }
}

void SceneTreePanel::cancelDrag() {
  drag_.reset();
  if (hovered_) hovered_->showDrop(DropPlace::None);
  hovered_ = nullptr;
}

void SceneTreePanel::clickEmpty() { scene_.select({}); }

// f is (y + 0.5) / height: y = 14 in a 30 px row gives about 0.48, which is Before on a plain row
// and Inside on a group. The max with 1 keeps a zero-height row from dividing by zero.
TreeRow* SceneTreePanel::rowAt(const QPoint& panelPos, double* f) const {
  for (auto* r : rows_) {
    const QPoint p = r->mapFrom(this, panelPos);
    if (r->rect().contains(p)) {
      if (f) *f = (p.y() + 0.5) / std::max(1, r->height());
      return r;
    }
  }
  return nullptr;
}

bool SceneTreePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    // Only a left press that is over no row clears the selection, and the event still goes on to
    // the base filter.
    if (me->button() == Qt::LeftButton && !rowAt(mapFromGlobal(me->globalPosition().toPoint()))) clickEmpty();
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------

TreeRow::TreeRow(SceneTreePanel* panel, std::string id, std::string part, int depth)
    : QWidget(panel->list_), panel_(panel), id_(std::move(id)), part_(std::move(part)), depth_(depth) {
  // Part rows are 26 px high and whole rows 30 px.
  setFixedHeight(isPart() ? 26 : 30);
  setCursor(Qt::PointingHandCursor);
  auto n = panel_->scene_.node(id_);
  const SceneDoc& d = panel_->scene_.doc();
  auto& reg = panel_->context_.registry;
  // The starting highlight follows the same rule as refreshSelection, so a new row is correct
  // before any refresh.
  const bool onlySelected = d.selection.size() == 1 && d.selection[0] == id_;
  if (isPart())
    selected_ = onlySelected && n && n->object && n->object->selected() == part_;
  else
    selected_ = std::find(d.selection.begin(), d.selection.end(), id_) != d.selection.end();

  auto* h = new QHBoxLayout(this);
  // The indent is 6 px plus 14 px per level; paintEvent starts its drop lines at the same x.
  h->setContentsMargins(6 + 14 * depth, 0, 8, 0);
  h->setSpacing(5);
  // Rows that can't expand get a 16 px gap instead of the button, so names line up.
  const bool expandable = !isPart() && n && (n->isGroup() || (n->object && n->object->isComposite()));
  if (expandable) {
    const bool open = !panel_->collapsed_.count(id_);
    expand_ = new QToolButton(this);
    expand_->setAutoRaise(true);
    expand_->setFixedSize(16, 16);
    expand_->setIcon(actionIcon(open ? "expand" : "collapse", theme::kMuted, 12));
    expand_->setToolTip(open ? "Recolher" : "Expandir");
    expand_->setAccessibleName(open ? "Recolher" : "Expandir");
    const std::string key = id_;
    // The captured open value stays true to the row, because every toggle queues a rebuild that
    // replaces this row.
    QObject::connect(expand_, &QToolButton::clicked, expand_, [this, key, open] { panel_->setExpanded(key, !open); });
    h->addWidget(expand_);
  } else {
    h->addSpacing(16);
  }
  icon_ = new QLabel(this);
  std::string kind = isPart() ? part_ : (n ? n->nodeKind() : "");
  iconName_ = QString::fromStdString(kind);
  // A generator for the kind can replace the icon name and supply a drawing under "icon".
  if (auto gen = reg.generatorFor(kind)) {
    if (!gen->icon.empty()) iconName_ = QString::fromStdString(gen->icon);
    iconDrawing_ = gen->extra.get("icon");
  }
  // Group rows rest in orange and other rows in the muted colour; applySelectedLook switches to
  // the accent colour when a row is selected.
  restIcon_ = n && n->isGroup() && !isPart() ? QColor("#ffb84d") : theme::kMuted;
  h->addWidget(icon_);
  QString text;
  if (isPart()) {
    // A part's label comes from the generator's parts entry with the same key; with no match the
    // name is empty.
    auto gen = n && n->object ? reg.generatorFor(n->object->kind()) : nullptr;
    if (gen)
      for (const auto& [k, label] : gen->parts)
        if (k == part_) text = QString::fromStdString(label);
    setToolTip("Arraste para fora do conjunto para separar");
    baseBadge_ = "parte";
  } else if (n) {
    text = QString::fromStdString(n->name);
    if (n->isGroup())
      baseBadge_ = QString::number(n->children.size());
    else if (n->object && n->object->isMissing())
      baseBadge_ = "sem pacote";
    else if (n->object && n->object->isComposite())
      baseBadge_ = QString::fromStdString(reg.kindLabel(n->object->kind())).toLower();
  }
  name_ = new QLabel(text, this);
  applySelectedLook();
  if (!isPart()) name_->setToolTip("Duplo clique para renomear");
  // The name label keeps mouse events so this row's filter can see a double-click on it.
  name_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  name_->installEventFilter(this);
  h->addWidget(name_, 1);
  badge_ = new QLabel(baseBadge_, this);
  badge_->setFixedHeight(15);
  badge_->setVisible(!baseBadge_.isEmpty());
  badge_->setStyleSheet(QString("color: %1; background: %2; border-radius: 7px; padding: 0px 6px; font-size: 10px;")
                            .arg(theme::kMuted.name(), theme::kRaised.name()));
  h->addWidget(badge_);
}

QString TreeRow::name() const { return name_->text(); }

void TreeRow::setSelected(bool selected) {
  // Unchanged states return early and skip the repaint.
  if (selected == selected_) return;
  selected_ = selected;
  applySelectedLook();
  update();
}

void TreeRow::applySelectedLook() {
  const int iconSize = isPart() ? 15 : 16;
  icon_->setPixmap(kindIcon(iconDrawing_, iconName_, selected_ ? theme::kAccent : restIcon_, iconSize).pixmap(iconSize, iconSize));
  name_->setStyleSheet(QString("color: %1; font-size: %2px; %3")
                           .arg(selected_ ? theme::kText.name() : QColor("#cfd1d8").name())
                           .arg(isPart() ? 11 : 12)
                           .arg(selected_ ? "font-weight: 600;" : ""));
}
// A hidden badge reads as empty, even though the label keeps its text.
QString TreeRow::badge() const { return badge_->isHidden() ? QString() : badge_->text(); }

// Draws the selected fill, or the hover fill only when no drag is running. On top of that goes the
// drop marker: a 2 px line at the top for Before or at the bottom for After, an accent outline for
// Inside, and a green outline with a tint for Combine.
void TreeRow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  if (selected_) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(124, 156, 255, 40));
    p.drawRoundedRect(r, 6, 6);
  } else if (underMouse() && !panel_->drag_) {
    p.setPen(Qt::NoPen);
    p.setBrush(theme::kRaised);
    p.drawRoundedRect(r, 6, 6);
  }
  switch (shown_) {
    case DropPlace::Before:
      p.fillRect(QRectF(6 + 14 * depth_, 0, width() - 6 - 14 * depth_, 2), theme::kAccent);
      break;
    case DropPlace::After:
      p.fillRect(QRectF(6 + 14 * depth_, height() - 2, width() - 6 - 14 * depth_, 2), theme::kAccent);
      break;
    case DropPlace::Inside:
      p.setPen(QPen(theme::kAccent, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(r, 6, 6);
      break;
    case DropPlace::Combine:
      p.setPen(QPen(theme::kSuccess, 1.5));
      p.setBrush(QColor(126, 211, 154, 30));
      p.drawRoundedRect(r, 6, 6);
      break;
    case DropPlace::None:
      break;
  }
}

// Combine swaps the badge for a green "+ conjunto". Any other place restores baseBadge_ and hides
// the badge when that is empty.
void TreeRow::showDrop(DropPlace place) {
  if (place == shown_) return;
  shown_ = place;
  if (place == DropPlace::Combine) {
    badge_->setText("+ conjunto");
    badge_->setStyleSheet(QString("color: #10121a; background: %1; border-radius: 7px; padding: 0px 6px; font-size: 10px;")
                              .arg(theme::kSuccess.name()));
    badge_->show();
  } else {
    badge_->setText(baseBadge_);
    badge_->setStyleSheet(QString("color: %1; background: %2; border-radius: 7px; padding: 0px 6px; font-size: 10px;")
                              .arg(theme::kMuted.name(), theme::kRaised.name()));
    badge_->setVisible(!baseBadge_.isEmpty());
  }
  update();
}

void TreeRow::click(Qt::KeyboardModifiers modifiers) {
  SceneStore& s = panel_->scene_;
  // A part click makes the composite node the only selection, then selects the part on its object
  // and repaints the highlights directly.
  if (isPart()) {
    auto n = s.node(id_);
    s.select({id_});
    if (n && n->object) n->object->select(part_);
    panel_->refreshSelection();
    return;
  }
  // Ctrl, Meta or Shift adds or removes this node; a plain click replaces the selection.
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier))
    s.toggle(id_);
  else
    s.select({id_});
}

void TreeRow::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  pressed_ = true;
  dragStarted_ = false;
  pressAt_ = e->position().toPoint();
}

void TreeRow::mouseMoveEvent(QMouseEvent* e) {
  if (!pressed_) return;
  // A drag starts only once the pointer has moved startDragDistance (Manhattan) from the press.
  // After that, every move reports the row under the pointer and its fraction.
  if (!dragStarted_ && (e->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
    dragStarted_ = true;
    panel_->beginDrag(DragSource{id_, part_});
  }
  if (dragStarted_) {
    double f = 0;
    const QPoint at = panel_->mapFromGlobal(e->globalPosition().toPoint());
    // The row first: its fraction is filled in by the same call.
    TreeRow* over = panel_->rowAt(at, &f);
    panel_->hover(over, f);
  }
}

void TreeRow::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  pressed_ = false;
  if (dragStarted_) {
    dragStarted_ = false;
    double f = 0;
    const QPoint at = panel_->mapFromGlobal(e->globalPosition().toPoint());
    TreeRow* target = panel_->rowAt(at, &f);
    // at and the scroll area's geometry are both in panel coordinates. A release in the list but
    // over no row still drops, with a null row; a release outside the list cancels.
    const bool inList = panel_->scroll_->geometry().contains(at);
    if (target || inList)
      panel_->drop(target, f);
    else
      panel_->cancelDrag();
    return;
  }
  // A press and release with no drag counts as a click.
  click(e->modifiers());
}

// The hover background follows the pointer, also when it leaves a row that
// held it through a drag.
void TreeRow::enterEvent(QEnterEvent* e) {
  QWidget::enterEvent(e);
  update();
}

void TreeRow::leaveEvent(QEvent* e) {
  QWidget::leaveEvent(e);
  update();
}

void TreeRow::mouseDoubleClickEvent(QMouseEvent*) {
  if (!isPart()) startRename();
}

bool TreeRow::eventFilter(QObject* watched, QEvent* event) {
  // The event is consumed so the label doesn't also pass the double-click on.
  if (watched == name_ && event->type() == QEvent::MouseButtonDblClick && !isPart()) {
    startRename();
    return true;
  }
  if (watched == editor_) {
    if (event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      // Escape and Enter are consumed so the line edit doesn't act on them as well.
      if (k->key() == Qt::Key_Escape) {
        finishRename(false);
        return true;
      }
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        finishRename(true);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      finishRename(true);
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TreeRow::startRename() {
  if (editor_ || isPart()) return;
  editor_ = new QLineEdit(name_->text(), this);
  editor_->setStyleSheet(QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
                                 " padding: 1px 4px; font-size: 12px; }")
                             .arg(theme::kBase.name(), theme::kText.name(), theme::kAccent.name()));
  // The editor takes the name label's place in the layout, with the same stretch, while the label
  // is hidden.
  static_cast<QHBoxLayout*>(layout())->insertWidget(layout()->indexOf(name_), editor_, 1);
  name_->hide();
  editor_->installEventFilter(this);
  editor_->setFocus(Qt::OtherFocusReason);
  editor_->selectAll();
}

void TreeRow::finishRename(bool commit) {
  if (!editor_) return;
  QLineEdit* ed = editor_;
  // editor_ is cleared first, so the focus-out that hiding or moving focus can send meets the
  // guard above and does not finish a second time.
  editor_ = nullptr;
  ed->removeEventFilter(this);
  const QString text = ed->text().trimmed();
  // Hiding the focused editor would hand the keyboard to the next control in the
  // window (the seed box); the tree keeps it instead.
  if (ed->hasFocus()) panel_->setFocus(Qt::OtherFocusReason);
  ed->hide();
  ed->deleteLater();
  name_->show();
  // Only non-empty trimmed text that differs from the current name is kept. The label is updated
  // and the node's name is patched in the store.
  if (commit && !text.isEmpty() && text != name_->text()) {
    name_->setText(text);
    panel_->scene_.setNode(id_, nodePatch([&](NodePatch& p_) { p_.name = text.toStdString(); }));
  }
}

}  // namespace mobris::panels
