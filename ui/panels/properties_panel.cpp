/*
 * Fills the side properties panel according to the selection. Nothing selected, or a vanished
 * node, shows the scene properties. Several nodes show a member list. A single node shows a group
 * panel, a missing-pack panel or an ObjectPanel. rebuild derives a key from everything the shown
 * panel depends on, and replaces the breadcrumb bar and scrolled content only when the key
 * changes. Scene, style, viewer and registry subscriptions call rebuild and refreshScene.
 * refreshScene re-reads the header and runs the sceneRefreshers_ closures, which copy StyleStore
 * and ViewerSettings values into the scene panel's controls.
 */
#include "ui/panels/properties_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "ui/panels/panel_icons.h"
#include "ui/shell/status_text.h"
#include "ui/shell/theme.h"

namespace mobris::panels {

// Removes the first occurrence of the option if present, else appends it. {"a","b"} with "a" gives
// {"b"}; with "c" it gives {"a","b","c"}. Only one copy of a duplicated value is removed.
std::vector<std::string> toggledPool(const std::vector<std::string>& list, const std::string& option) {
  std::vector<std::string> out = list;
  auto it = std::find(out.begin(), out.end(), option);
  if (it != out.end())
    out.erase(it);
  else
    out.push_back(option);
  return out;
}

// Drops every value that is one of this entry's option ids and keeps the rest, so other values
// stored under the same key survive. An empty result means nothing is marked, which the Sorteio
// hint reads as "everything".
std::vector<std::string> clearedPool(const std::vector<std::string>& list,
                                     const std::vector<std::pair<std::string, std::string>>& entryOptions) {
  std::vector<std::string> out;
  for (const auto& v : list) {
    bool mine = false;
    for (const auto& o : entryOptions) mine = mine || o.first == v;
    if (!mine) out.push_back(v);
  }
  return out;
}

std::string bevelText(double mm) {
  // Zero or negative millimetres read "vivas". Any positive value prints with one decimal plus "
  // mm".
  if (mm <= 0) return "vivas";
  return brazilianNumber(mm, 1) + " mm";
}

namespace {

// A kind's icon as its descriptor gives it (a pack's drawing, an icon id or the kind).
QIcon kindIconOf(const PackRegistry& registry, const std::string& kind, const QColor& color, int size) {
  return kindIcon(registry.generatorFor(kind).get(), kind, color, size);
}

QString lowered(const std::string& s) { return QString::fromStdString(s).toLower(); }

QLabel* title(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QString("color: %1; font-size: 15px; font-weight: 600;").arg(theme::kText.name()));
  return l;
}

QToolButton* crumbButton(const QString& text, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setAutoRaise(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QToolButton { color: %1; font-size: 12px; border: none; padding: 2px 4px; border-radius: 4px; }"
                           " QToolButton:hover { color: %2; background: %3; }")
                       .arg(theme::kMuted.name(), theme::kText.name(), theme::kRaised.name()));
  return b;
}

QPushButton* chip(const QString& text, bool on, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCheckable(true);
  b->setChecked(on);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 11px;"
                           " padding: 2px 9px; font-size: 11px; } QPushButton:checked { background: rgba(124,156,255,0.2);"
                           " border-color: %4; color: %5; }")
                       .arg(theme::kRaised.name(), theme::kMuted.name(), theme::kBorder.name(), theme::kAccent.name(),
                            theme::kText.name()));
  return b;
}

// A wrapping row of widgets.
class FlowRow : public QWidget {
 public:
  // Places its children by hand, left to right with 4 px gaps, wrapping to a new line when the
  // next item would pass the width. Height-for-width lets the enclosing layout give the row the
  // height of its wrapped lines.
  explicit FlowRow(QWidget* parent) : QWidget(parent) {}
  void add(QWidget* w) {
    w->setParent(this);
    items_.push_back(w);
    relayout(width());
  }
  bool hasHeightForWidth() const override { return true; }
  // relayout is non-const because it can move children. With place=false it only measures, which
  // makes the const_cast harmless here.
  int heightForWidth(int w) const override { return const_cast<FlowRow*>(this)->relayout(w, false); }
  // The width can still be 0 before the row is shown, so at least 200 is used for the estimate.
  QSize sizeHint() const override { return {200, heightForWidth(std::max(width(), 200))}; }

 protected:
  void resizeEvent(QResizeEvent*) override { relayout(width()); }

 private:
  // The first item on a line never wraps, so an item wider than the row gets a line of its own.
  // Example: width 100 with items 60, 60 and 30 wide, all 20 high. The first goes at x 0. The
  // second would end at 124, so it wraps to y 24. The third fits at x 64 (ends at 94). Result:
  // 24+20 = 44.
  int relayout(int w, bool place = true) {
    int x = 0, y = 0, line = 0;
    for (auto* it : items_) {
      const QSize s = it->sizeHint();
      if (x > 0 && x + s.width() > w) {
        x = 0;
        y += line + 4;
        line = 0;
      }
      if (place) it->setGeometry(x, y, s.width(), s.height());
      x += s.width() + 4;
      line = std::max(line, s.height());
    }
    return y + line;
  }
  std::vector<QWidget*> items_;
};

}  // namespace

PropertiesPanel::PropertiesPanel(PanelServices services, ViewerSettings& viewer, QWidget* parent)
    : QWidget(parent), services_(services), viewer_(viewer) {
  setObjectName("propertiesPanel");
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  scroll_ = new QScrollArea(this);
  // The content follows the panel's width and never scrolls sideways, so FlowRows wrap instead of
  // widening.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }");
  layout_->addWidget(scroll_, 1);
  // rebuild returns early when its key is unchanged, so node edits cost little. Node and root
  // changes also refresh the scene header's object count.
  sceneToken_ = services_.scene.subscribe([this](const SceneChange& c) {
    if (c.has(kSceneSelection) || c.has(kSceneRoots) || c.has(kSceneNodes)) rebuild();
    if (c.has(kSceneNodes) || c.has(kSceneRoots)) refreshScene();
  });
  styleToken_ = services_.context.style.subscribe([this](const StyleChange&) { refreshScene(); });
  viewerToken_ = viewer_.subscribe([this](const ViewerChange&) { refreshScene(); });
  // A pack installed or removed while the scene's panel is shown changes its
  // style presets and kinds: the panel is made again.
  registryToken_ = services_.context.registry.subscribe([this](const RegistryChange&) {
    // The scene panel's key is only "cena#". Clearing shownFor_ is what forces the rebuild here.
    if (mode_ != "cena") return;
    shownFor_.clear();
    rebuild();
  });
  rebuild();
}

// Every subscription captures `this`, so all four are removed, plus the composite object's
// subscription if one is held.
PropertiesPanel::~PropertiesPanel() {
  services_.scene.unsubscribe(sceneToken_);
  services_.context.style.unsubscribe(styleToken_);
  viewer_.unsubscribe(viewerToken_);
  services_.context.registry.unsubscribe(registryToken_);
  if (watched_) watched_->unsubscribe(objectToken_);
}

void PropertiesPanel::rebuild() {
  const SceneDoc& d = services_.scene.doc();
  const IdList& sel = d.selection;
  // What the shown panel depends on; a change of anything else is handled by the panel itself.
  std::string key;
  std::string mode;
  // The key holds ids, names, parent, ancestor names, child names, the object's address and its
  // selected part. A rename anywhere in the breadcrumb therefore rebuilds the panel, as does a
  // swapped object or a switched composite part.
  if (sel.empty()) {
    mode = "cena";
  } else if (sel.size() > 1) {
    mode = "multi";
    for (const auto& id : sel) {
      auto n = d.node(id);
      key += id + "|" + (n ? n->name : "") + ";";
    }
  } else {
    auto n = d.node(sel[0]);
    if (!n) {
      // A selected id with no node falls back to the scene panel.
      mode = "cena";
    } else {
      key = n->id + "|" + n->name + "|" + n->parent.value_or("");
      for (const auto& a : d.ancestorChain(n->id)) {
        auto an = d.node(a);
        key += "/" + (an ? an->name : "");
      }
      if (n->isGroup()) {
        mode = "grupo";
        for (const auto& c : n->children) {
          auto cn = d.node(c);
          key += ";" + c + (cn ? cn->name : "");
        }
      } else {
        mode = n->object && n->object->isMissing() ? "faltando" : "objeto";
        // The object's address tells a replaced object in the same node apart from the old one.
        key += "|" + std::to_string(reinterpret_cast<std::uintptr_t>(n->object.get()));
        if (n->object) key += "|" + n->object->selected();
      }
    }
  }
  // The mode prefix keeps keys of different panel kinds from ever matching.
  key = mode + "#" + key;
  // The `current_` check makes the first call build, even if the key matches.
  if (key == shownFor_ && current_) return;
  shownFor_ = key;
  mode_ = mode;

  // The old composite subscription goes before its panel, or a later part switch would rebuild for
  // a node no longer shown.
  if (watched_) watched_->unsubscribe(objectToken_);
  watched_.reset();
  sceneRefreshers_.clear();
  header_ = nullptr;
  if (crumb_) {
    crumb_->hide();
    // The widget is hidden at once, and deleteLater is used because rebuild can run from a click
    // on a button inside the widget being replaced.
    crumb_->deleteLater();
    crumb_ = nullptr;
  }
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  current_ = nullptr;

  if (mode != "cena") {
    crumb_ = breadcrumb();
    // Inserted at index 0, so the breadcrumb sits above the scroll area.
    layout_->insertWidget(0, crumb_);
  }
  if (mode == "cena")
    current_ = sceneProperties();
  else if (mode == "multi")
    current_ = multiPanel();
  else if (mode == "grupo")
    current_ = groupPanel(sel[0]);
  else if (mode == "faltando")
    current_ = new MissingPanel(services_, sel[0]);
  else {
    current_ = new ObjectPanel(services_, sel[0]);
    auto n = d.node(sel[0]);
    // For a composite, a change of the selected part rebuilds the panel. The new key then differs
    // by `selected()`, so a new ObjectPanel is built for that part.
    if (n && n->object && n->object->isComposite()) {
      watched_ = n->object;
      objectToken_ = watched_->subscribe([this](const ObjectChange& c) {
        if (c.has(kFieldSelected)) rebuild();
      });
    }
  }
  scroll_->setWidget(current_);
  // Run after any rebuild, so the header and scene controls show current values.
  refreshScene();
}

QWidget* PropertiesPanel::breadcrumb() {
  const SceneDoc& d = services_.scene.doc();
  auto* bar = new QWidget(this);
  bar->setObjectName("breadcrumb");
  bar->setStyleSheet(QString("#breadcrumb { border-bottom: 1px solid %1; }").arg(theme::kBorder.name()));
  auto* h = new QHBoxLayout(bar);
  h->setContentsMargins(10, 6, 8, 6);
  h->setSpacing(2);
  auto* scene = crumbButton("Cena", bar);
  // "Cena" and "Fechar" both clear the selection, which brings back the scene panel.
  QObject::connect(scene, &QToolButton::clicked, scene, [this] { services_.scene.select({}); });
  h->addWidget(scene);
  const IdList& sel = d.selection;
  auto chevron = [&] {
    auto* c = new QLabel(bar);
    c->setPixmap(actionIcon("chevron", theme::kMuted, 12).pixmap(12, 12));
    h->addWidget(c);
  };
  if (sel.size() == 1) {
    IdList chain = d.ancestorChain(sel[0]);
    // The chain is reversed to run from the root down. Every entry but the last becomes a crumb
    // that selects that node, and entries with no node are skipped.
    std::reverse(chain.begin(), chain.end());
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
      auto a = d.node(chain[i]);
      if (!a) continue;
      chevron();
      auto* b = crumbButton(QString::fromStdString(a->name), bar);
      const std::string id = a->id;
      QObject::connect(b, &QToolButton::clicked, b, [this, id] { services_.scene.select({id}); });
      h->addWidget(b);
    }
    if (auto n = d.node(sel[0])) {
      chevron();
      auto* icon = new QLabel(bar);
      icon->setPixmap(kindIconOf(services_.context.registry, n->nodeKind(), theme::kAccent, 14)
                          .pixmap(14, 14));
      h->addWidget(icon);
      auto* name = new QLabel(QString::fromStdString(n->name), bar);
      name->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: 600; padding-left: 3px;").arg(theme::kText.name()));
      h->addWidget(name);
    }
  }
  h->addStretch(1);
  auto* close = crumbButton("Fechar", bar);
  close->setToolTip("Fechar (Esc)");
  QObject::connect(close, &QToolButton::clicked, close, [this] { services_.scene.select({}); });
  h->addWidget(close);
  return bar;
}

QWidget* PropertiesPanel::actionButtons(QWidget* parent) {
  auto* row = new QWidget(parent);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(3);
  SceneStore& s = services_.scene;
  const SceneDoc& d = s.doc();
  int groups = 0;
  for (const auto& id : d.selection)
    if (auto n = d.node(id); n && n->isGroup()) ++groups;
  // Duplicate and remove are enabled only when the selection has top-level nodes.
  const bool top = !d.topLevel(d.selection).empty();
  struct Act {
    const char* icon;
    const char* tip;
    bool enabled;
    std::function<void()> run;
  };
  const Act acts[] = {
      {"group", "Agrupar (Ctrl G)", s.canGroup(), [&s] { s.group(); }},
      {"ungroup", "Desagrupar (Ctrl ⇧ G)", groups == 1 && d.selection.size() == 1,
       [&s] {
         // The selection is checked again at click time, since the row was built for an earlier
         // selection.
         if (s.selection().size() == 1) s.ungroup(s.selection()[0]);
       }},
      {"duplicate", "Duplicar (Ctrl D)", top, [&s] { s.duplicate(); }},
      {"remove", "Remover (Del)", top, [&s] { s.remove(); }},
  };
  for (const auto& a : acts) {
    auto* b = new QToolButton(row);
    b->setIcon(actionIcon(a.icon, theme::kText, 16));
    b->setToolTip(QString::fromUtf8(a.tip));
    // The accessible name is the tooltip cut before " (", e.g. "Agrupar".
    b->setAccessibleName(QString::fromUtf8(a.tip).section(" (", 0, 0));
    b->setEnabled(a.enabled);
    b->setAutoRaise(true);
    b->setFixedSize(26, 26);
    // `run` is copied into the slot because `acts` is a local array that is gone once this
    // function returns.
    auto run = a.run;
    QObject::connect(b, &QToolButton::clicked, b, [run] { run(); });
    h->addWidget(b);
  }
  return row;
}

QWidget* PropertiesPanel::memberList(const IdList& ids, QWidget* parent) {
  auto* box = new QWidget(parent);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  const SceneDoc& d = services_.scene.doc();
  for (const auto& id : ids) {
    auto n = d.node(id);
    // Ids with no node are skipped. Group rows get an orange icon, other rows the muted colour.
    if (!n) continue;
    auto* b = new QPushButton(box);
    b->setCursor(Qt::PointingHandCursor);
    b->setIcon(kindIconOf(services_.context.registry, n->nodeKind(), n->isGroup() ? QColor("#ffb84d") : theme::kMuted, 16));
    b->setText(QString::fromStdString(n->name) + "   " + lowered(services_.context.registry.kindLabel(n->nodeKind())));
    b->setStyleSheet(QString("QPushButton { text-align: left; background: transparent; color: %1; border: none;"
                             " border-radius: 6px; padding: 5px 6px; font-size: 12px; } QPushButton:hover { background: %2; }")
                         .arg(theme::kText.name(), theme::kRaised.name()));
    QObject::connect(b, &QPushButton::clicked, b, [this, id] { services_.scene.select({id}); });
    v->addWidget(b);
  }
  return box;
}

QWidget* PropertiesPanel::multiPanel() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(14, 10, 14, 10);
  auto* head = new QHBoxLayout;
  const int n = static_cast<int>(services_.scene.selection().size());
  header_ = title(QString::fromStdString(std::to_string(n) + " selecionados"), w);
  head->addWidget(header_, 1);
  head->addWidget(actionButtons(w));
  v->addLayout(head);
  auto* sec = new Section("Seleção", w);
  sec->addWidget(memberList(services_.scene.selection(), sec));
  sec->addWidget(hintLabel("Arrastar um deles move todos juntos. Para agrupar, os objetos precisam estar no mesmo nível.", sec));
  v->addWidget(sec);
  v->addStretch(1);
  return w;
}

QWidget* PropertiesPanel::groupPanel(const std::string& id) {
  auto n = services_.scene.node(id);
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(14, 10, 14, 10);
  auto* head = new QHBoxLayout;
  // With no node, the panel still builds, with an empty title and no members.
  header_ = title(QString::fromStdString(n ? n->name : ""), w);
  head->addWidget(header_, 1);
  head->addWidget(actionButtons(w));
  v->addLayout(head);
  v->addWidget(new TransformSection(services_, id, w));
  const IdList members = n ? n->children : IdList{};
  auto* sec = new Section(QString::fromStdString("Dentro do grupo · " + std::to_string(members.size())), w);
  sec->addWidget(memberList(members, sec));
  sec->addWidget(hintLabel("Mover ou girar o grupo leva tudo junto. Para mexer num item, clique nele aqui, na cena, "
                           "ou clique de novo nele no viewport.",
                           sec));
  v->addWidget(sec);
  v->addStretch(1);
  return w;
}

QWidget* PropertiesPanel::sceneProperties() {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(14, 10, 14, 10);
  v->setSpacing(2);
  auto* top = new QLabel("Cena", w);
  top->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::kMuted.name()));
  v->addWidget(top);
  auto* head = new QHBoxLayout;
  head->addWidget(title("Propriedades da cena", w), 1);
  header_ = new QLabel(w);
  header_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(theme::kMuted.name()));
  head->addWidget(header_);
  v->addLayout(head);
  StyleStore& style = services_.context.style;

  // Estilo.
  auto* estilo = new Section("Estilo", w);
  estilo->addWidget(hintLabel("Estilo", estilo));
  auto* presets = new Segmented(estilo);
  std::vector<SegmentOption> opts;
  for (const auto& p : style.presets()) opts.push_back({p.id, p.label});
  presets->setOptions(opts);
  // The style reference lives in services_.context, which is captured by reference, so edits go
  // straight to the scene's StyleStore.
  presets->onChoose = [&style](const std::string& id) { style.apply(id); };
  estilo->addWidget(presets);
  auto* estiloHint = hintLabel({}, estilo);
  estilo->addWidget(estiloHint);
  sceneRefreshers_.push_back([this, presets, estiloHint, &style] {
    presets->setValue(style.preset());
    // The "personalizado" preset is the one that gets the hand-adjusted wording.
    QString hint = style.preset() == "personalizado" ? "Ajustado à mão a partir de um estilo."
                                                      : "Vale para todos os objetos da cena.";
    if (const StylePreset* p = style.findPreset(style.preset()); p && !p->pack.empty()) {
      // The pack's manifest name is shown when the pack is installed and has a name, else the raw
      // pack id. It is HTML-escaped because the hint is rich text.
      std::string name = p->pack;
      auto it = services_.context.registry.packs().find(p->pack);
      if (it != services_.context.registry.packs().end() && !it->second.manifest.name.empty())
        name = it->second.manifest.name;
      hint += " Vem do pacote <b>" + htmlEscape(name) + "</b> e também ajusta o sorteio.";
    }
    estiloHint->setText(hint);
  });
  v->addWidget(estilo);

  // Malha.
  auto* malha = new Section("Malha", w);
  Slider::Options dopt{"Detalhe", 0.2, 2, 0.05, "×", false, {}};
  auto* detail = new Slider(dopt, malha);
  detail->onChange = [&style](double x) { style.set(stylePatch([&](StylePatch& p_) { p_.detail = x; })); };
  Slider::Options bopt{"Chanfro das quinas", 0, 10, 0.5, "mm", false, [](double mm) { return bevelText(mm); }};
  auto* bevel = new Slider(bopt, malha);
  // The slider shows millimetres and the style stores metres: 2.5 mm becomes 0.0025.
  bevel->onChange = [&style](double mm) { style.set(stylePatch([&](StylePatch& p_) { p_.bevel = mm / 1000.0; })); };
  auto* flat = new Switch("Facetado (low poly)", malha);
  flat->onToggle = [&style](bool on) { style.set(stylePatch([&](StylePatch& p_) { p_.flat = on; })); };
  malha->addWidget(detail);
  malha->addWidget(bevel);
  malha->addWidget(flat);
  malha->addWidget(hintLabel("Detalhe abaixo de 1× reduz os polígonos; acima, suaviza as curvas.", malha));
  sceneRefreshers_.push_back([detail, bevel, flat, &style] {
    detail->setValue(style.detail());
    // The value is converted back to millimetres and rounded to millionths, which strips float
    // noise from the ×1000 (e.g. 2.4999999999999996 becomes 2.5).
    bevel->setValue(std::round(style.bevel() * 1000.0 * 1e6) / 1e6);
    flat->setChecked(style.flat());
  });
  v->addWidget(malha);

  // Sorteio.
  auto* sorteio = new Section("Sorteio", w);
  sorteio->addWidget(hintLabel("O que objetos novos e o botão <b>Aleatório</b> podem sortear. Nada marcado: tudo.", sorteio));
  // Every pool entry of every generator gets a heading and a row of chips, in the registry's
  // sorted order.
  for (const auto& gen : services_.context.registry.sortedGenerators()) {
    for (const auto& entry : gen->pool) {
      auto* head2 = new QLabel(QString::fromStdString(entry.label), sorteio);
      head2->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: 600; padding-top: 4px;").arg(theme::kText.name()));
      sorteio->addWidget(head2);
      auto* row = new FlowRow(sorteio);
      sorteio->addWidget(row);
      std::vector<QPushButton*> chips;
      for (const auto& [id, label] : entry.options) {
        auto* c = chip(QString::fromStdString(label), false, row);
        const std::string key = entry.key, opt = id;
        // A click toggles this option in the list stored under the entry's key. The chip's checked
        // state is set afterwards by the refresher, from the stored list.
        QObject::connect(c, &QPushButton::clicked, c, [&style, key, opt] {
          const auto* list = poolList(style.pool(), key);
          style.setPool(key, toggledPool(list ? *list : std::vector<std::string>{}, opt));
        });
        row->add(c);
        chips.push_back(c);
      }
      auto* all = chip("todos", false, row);
      all->setCheckable(false);
      all->setToolTip("Voltar a sortear entre todos");
      // The entry is copied, so the closures do not point into the generator's pool.
      const PoolEntry e = entry;
      QObject::connect(all, &QPushButton::clicked, all, [&style, e] {
        const auto* list = poolList(style.pool(), e.key);
        style.setPool(e.key, clearedPool(list ? *list : std::vector<std::string>{}, e.options));
      });
      row->add(all);
      sceneRefreshers_.push_back([&style, chips, all, e] {
        const auto* list = poolList(style.pool(), e.key);
        bool any = false;
        for (std::size_t i = 0; i < chips.size(); ++i) {
          // `chips` and `e.options` share indexes because both were filled in the same loop.
          const bool on = list && std::find(list->begin(), list->end(), e.options[i].first) != list->end();
          chips[i]->setChecked(on);
          any = any || on;
        }
        all->setVisible(any);
      });
    }
  }
  v->addWidget(sorteio);

  // Luz.
  auto* luz = new Section("Luz", w);
  Slider::Options eopt{"Ambiente (HDRI)", 0, 1.5, 0.05, "", false, {}};
  auto* env = new Slider(eopt, luz);
  env->onChange = [this](double x) { viewer_.set(Record{{"envIntensity", Value(x)}}); };
  luz->addWidget(env);
  sceneRefreshers_.push_back([this, env] { env->setValue(viewer_.envIntensity()); });
  v->addWidget(luz);
  v->addStretch(1);
  return w;
}

void PropertiesPanel::refreshScene() {
  if (mode_ == "cena" && header_)
    header_->setText(QString::fromStdString(objectCountText(static_cast<int>(services_.scene.roots().size()))));
  for (auto& r : sceneRefreshers_) r();
}

QString PropertiesPanel::headerText() const { return header_ ? header_->text() : QString(); }

// The cast yields null unless the current panel is an ObjectPanel.
ObjectPanel* PropertiesPanel::objectPanel() const { return dynamic_cast<ObjectPanel*>(current_); }

Slider* PropertiesPanel::slider(const QString& label) const {
  if (!current_) return nullptr;
  // All descendants are searched recursively, and the first slider with a matching label is
  // returned.
  for (auto* w : current_->findChildren<QWidget*>())
    if (auto* s = dynamic_cast<Slider*>(w); s && s->label() == label) return s;
  return nullptr;
}

}  // namespace mobris::panels
