/*
 * Builds the properties panel for one scene node's object: position, rotation and scale fields for
 * the node itself, a seed row when a part of a composite is being edited, and controls built from
 * the generator's PanelDescription sections. Each control pushes a closure into refreshers_ that
 * re-reads the bound object's config and locks. refresh() runs them all whenever the object
 * changes or a material preview finishes drawing, so widgets hold no state of their own. Edits go
 * straight back through set, setLock or the scene store. MissingPanel stands in for objects whose
 * kind comes from a package that is not installed, and keeps their transform editable.
 */
#include "ui/panels/object_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <variant>

#include "core/objects.h"
#include "ui/panels/material_previews.h"
#include "ui/panels/path_section.h"
#include "ui/shell/status_text.h"
#include "ui/shell/theme.h"
#include "procedural/materials/library.h"

namespace mobris::panels {

// Converts a yaw in radians to degrees in [0, 360). For example, -pi/2 gives fmod(-90, 360) = -90,
// and adding 360 gives 270.
double rotationDegrees(double yaw) {
  double d = std::fmod(yaw * 180.0 / std::numbers::pi, 360.0);
  if (d < 0) d += 360.0;
  // Rounding to six decimals removes floating noise, so a yaw of 2*pi that comes out as
  // 359.9999999 becomes 360. The next line then turns it into 0.
  d = std::round(d * 1e6) / 1e6;
  if (d >= 360.0) d = 0;
  return d;
}

double storedScale(double chosen, bool grid) {
  double v = chosen;
  if (grid) v = v < 1 ? std::round(v / 0.05) * 0.05 : std::round(v / 0.25) * 0.25;
  // The clamp comes after snapping, so a grid value of 0.02 that snaps to 0 is lifted back to 0.1.
  v = std::clamp(v, 0.1, 10.0);
  return std::round(v * 1000.0) / 1000.0;
}

// Shows a scale as a whole percentage: 1.25 gives llround(125), so "125%".
std::string scaleText(double scale) { return std::to_string(static_cast<long long>(std::llround(scale * 100))) + "%"; }

namespace {

QLabel* caption(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::kMuted.name()));
  return l;
}

QPushButton* smallButton(const QString& icon, const QString& tip, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setIcon(theme::icon(icon, theme::kText, 16));
  b->setToolTip(tip);
  b->setFixedSize(30, 28);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton { background: %1; border: 1px solid %2; border-radius: 6px; }"
                           " QPushButton:hover { border-color: %3; } QPushButton:disabled { background: transparent; }")
                       .arg(theme::kRaised.name(), theme::kBorder.name(), theme::kMuted.name()));
  return b;
}

QString fieldCss() {
  return QString("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; padding: 4px 6px;"
                 " font-size: 12px; } QLineEdit:focus { border-color: %4; }")
      .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(), theme::kAccent.name());
}

// Two decimals with a comma, as the position boxes show them.
QString twoDecimals(double v) {
  QString s = QString::number(v, 'f', 2);
  // A small negative value such as -0.001 formats as "-0.00", so it is shown as plain zero.
  if (s == "-0.00") s = "0.00";
  return s.replace('.', ',');
}

// Segmented options, the disabled ones greyed out with their tooltip.
std::vector<SegmentOption> segmentOptions(const SchemaOptions& options, const DisabledOptions& disabled) {
  std::vector<SegmentOption> out;
  // Each option is disabled when any disabled entry names its id. If several entries match, the
  // tooltip of the last one wins.
  for (const auto& [id, label] : options) {
    SegmentOption o{id, label};
    for (const auto& [off, tip] : disabled)
      if (off == id) {
        o.disabled = true;
        o.title = tip;
      }
    out.push_back(std::move(o));
  }
  return out;
}

// Object kinds whose missing-package notice also names the pack they come from (see MissingPanel).
const char* const kLivingRoomKinds[] = {"rack-tv", "mesa-c",   "banco",    "parede",   "manta",    "cesto",
                                        "quadro",  "cortina",  "decoracao", "pendente", "arandela", "abajur"};

}  // namespace

// ---------------------------------------------------------------------------

TransformSection::TransformSection(PanelServices services, std::string nodeId, QWidget* parent)
    : Section("Transformação", parent), services_(services), id_(std::move(nodeId)) {
  auto* row = new QWidget(this);
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(6);
  const char* names[3] = {"X", "Y", "Z"};
  for (int axis = 0; axis < 3; ++axis) {
    auto* box = new QWidget(row);
    auto* bh = new QHBoxLayout(box);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->setSpacing(3);
    auto* name = new QLabel(names[axis], box);
    name->setStyleSheet(QString("color: %1; font-size: 11px; font-weight: 600;").arg(theme::kMuted.name()));
    auto* edit = new QLineEdit(box);
    edit->setStyleSheet(fieldCss());
    edit->setAccessibleName(names[axis]);
    auto* unit = new QLabel("m", box);
    unit->setStyleSheet(QString("color: %1; font-size: 11px;").arg(theme::kMuted.name()));
    bh->addWidget(name);
    bh->addWidget(edit, 1);
    bh->addWidget(unit);
    h->addWidget(box, 1);
    axes_[axis] = edit;
    // textEdited fires only on user typing, not on setText, so each keystroke moves the node while
    // refresh() can rewrite the other boxes without looping back here.
    QObject::connect(edit, &QLineEdit::textEdited, edit, [this, axis](const QString& t) { applyAxis(axis, t); });
    // When editing ends, refresh() reformats the box to two decimals with a comma.
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [this] { refresh(); });
  }
  addWidget(row);

  Slider::Options ro;
  ro.label = "Rotação";
  ro.min = 0;
  ro.max = 360;
  ro.step = 1;
  ro.unit = "°";
  rotation_ = new Slider(ro, this);
  rotation_->onChange = [this](double deg) {
    // The slider works in degrees, but the node stores its rotation in radians.
    services_.scene.setNode(id_, nodePatch([&](NodePatch& p_) { p_.rot = deg * std::numbers::pi / 180.0; }));
  };
  addWidget(rotation_);

  Slider::Options so;
  so.label = "Escala";
  so.min = 0.1;
  so.max = 10;
  so.step = 0.01;
  so.unit = "";
  so.log = true;
  so.format = [](double v) { return scaleText(v); };
  scale_ = new Slider(so, this);
  // Each slider value passes through storedScale, so the grid mode in force at that moment decides
  // the snapping step.
  scale_->adjust = [this](double v) { return storedScale(v, services_.scene.snap() == Snap::Grid); };
  scale_->onChange = [this](double v) { services_.scene.setNode(id_, nodePatch([&](NodePatch& p_) { p_.scale = v; })); };
  addWidget(scale_);

  hint_ = hintLabel({}, this);
  addWidget(hint_);

  // Position steps and rotation steps depend on the snap mode and the grid spacing, so changes to
  // either redraw the section along with node edits. The token is released in the destructor.
  token_ = services_.scene.subscribe([this](const SceneChange& c) {
    if (c.has(kSceneNodes) || c.has(kSceneSnap) || c.has(kSceneGrid)) refresh();
  });
  refresh();
}

TransformSection::~TransformSection() { services_.scene.unsubscribe(token_); }

void TransformSection::applyAxis(int axis, const QString& text) {
  // Text that does not parse, or a node that has gone from the scene, leaves the position
  // unchanged.
  auto v = parseTypedNumber(text);
  auto n = services_.scene.node(id_);
  if (!v || !n) return;
  Pos3 p = n->pos;
  // Only the typed axis is replaced; the other two keep the node's current values. Height (axis 1)
  // never goes below 0, so a typed -0.5 stores 0.
  p[axis] = (axis == 1 && *v < 0) ? 0.0 : *v;
  services_.scene.setNode(id_, nodePatch([&](NodePatch& p_) { p_.pos = p; }));
}

void TransformSection::refresh() {
  auto n = services_.scene.node(id_);
  if (!n) return;
  const bool grid = services_.scene.snap() == Snap::Grid;
  for (int axis = 0; axis < 3; ++axis) {
    // A focused box is left alone so that refreshes caused by its own edits do not rewrite the
    // text under the cursor.
    if (!axes_[axis]->hasFocus()) axes_[axis]->setText(twoDecimals(n->pos[axis]));
    // Height always steps by 0.01 m. X and Z step by the scene's grid spacing while grid snapping
    // is on; the step is stored as a widget property, and the tooltip shows it.
    const double step = (axis == 1 || !grid) ? 0.01 : services_.scene.grid();
    axes_[axis]->setProperty("step", step);
    axes_[axis]->setToolTip(QString("Passo de %1 m").arg(twoDecimals(step)));
  }
  // With grid snapping, rotation moves in 15° steps, otherwise in 1° steps.
  rotation_->setStep(grid ? 15 : 1);
  rotation_->setValue(rotationDegrees(n->rot));
  scale_->setValue(n->scaleOr1());
  if (n->parent) {
    auto g = services_.scene.node(*n->parent);
    // A grouped node's position is relative to its parent. The hint names the group, and shows an
    // empty name if the parent node cannot be found.
    hint_->setText("Relativo ao grupo <b>" + htmlEscape(g ? g->name : std::string()) + "</b>.");
  } else {
    hint_->setText("Posição no chão da cena, em metros.");
  }
}

// ---------------------------------------------------------------------------

SeedField::SeedField(ObjectPtr object, QWidget* parent) : QWidget(parent), object_(std::move(object)) {
  auto* h = new QHBoxLayout(this);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(4);
  auto* l = caption("Seed", this);
  edit_ = new QLineEdit(this);
  edit_->setStyleSheet(fieldCss());
  edit_->setAccessibleName("Seed");
  back_ = smallButton("back", "Seed anterior", this);
  reset_ = smallButton("undo", "Desfazer os ajustes manuais", this);
  reset_->setAccessibleName("Desfazer ajustes");
  h->addWidget(l);
  h->addWidget(edit_, 1);
  h->addWidget(back_);
  h->addWidget(reset_);
  QObject::connect(edit_, &QLineEdit::textEdited, edit_,
                   [this](const QString& t) { object_->setSeed(t.toStdString(), false); });
  QObject::connect(edit_, &QLineEdit::editingFinished, edit_, [this] { refresh(); });
  QObject::connect(back_, &QPushButton::clicked, back_, [this] { object_->back(); });
  QObject::connect(reset_, &QPushButton::clicked, reset_, [this] { object_->reset(); });
  refresh();
}

void SeedField::refresh() {
  // Rewrites the text only when the field is not being edited and the text differs from the
  // object's seed, which avoids moving the cursor needlessly.
  if (!edit_->hasFocus() && edit_->text().toStdString() != object_->seed())
    edit_->setText(QString::fromStdString(object_->seed()));
  // Going back is possible only while the seed history has entries.
  back_->setEnabled(!object_->history().empty());
}

// ---------------------------------------------------------------------------

ObjectPanel::ObjectPanel(PanelServices services, std::string nodeId, QWidget* parent)
    : QWidget(parent), services_(services), id_(std::move(nodeId)) {
  // The panel edits the node's object by default. For a composite object it edits the part the
  // composite has selected instead, if that part exists in parts(). Otherwise bound_ stays on the
  // owner.
  auto n = services_.scene.node(id_);
  owner_ = n ? n->object : nullptr;
  bound_ = owner_;
  if (owner_ && owner_->isComposite() && owner_->parts()) {
    auto it = owner_->parts()->find(owner_->selected());
    if (it != owner_->parts()->end()) bound_ = it->second;
  }
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  // A node with no object gets an empty panel. refresh() and the destructor both check bound_, so
  // nothing else runs for it.
  if (!bound_) return;
  if (owner_->isComposite()) v->addWidget(compositeBar());
  // The title comes from the generator's panel description, then from its label, and finally from
  // the raw kind when there is no generator or both are empty.
  auto gen = services_.context.registry.generatorFor(bound_->kind());
  PanelDescription desc;
  if (gen) {
    desc = gen->panel;
    if (desc.title.empty()) desc.title = gen->label;
  }
  if (desc.title.empty()) desc.title = bound_->kind();
  titleFn_ = desc.titleFn;

  auto* header = new QWidget(this);
  auto* hh = new QHBoxLayout(header);
  hh->setContentsMargins(14, 10, 14, 8);
  auto* title = new QLabel(QString::fromStdString(desc.title), header);
  title->setStyleSheet(QString("color: %1; font-size: 15px; font-weight: 600;").arg(theme::kText.name()));
  title_ = title;
  random_ = new QPushButton("Aleatório", header);
  random_->setIcon(theme::icon("dice", QColor("#10121a"), 16));
  random_->setCursor(Qt::PointingHandCursor);
  random_->setToolTip("Sortear outra seed (respeita o estilo e as travas)");
  random_->setStyleSheet(QString("QPushButton { background: %1; color: #10121a; border: none; border-radius: 7px;"
                                 " padding: 6px 12px; font-weight: 600; font-size: 12px; }"
                                 " QPushButton:hover { background: %2; }")
                             .arg(theme::kAccent.name(), theme::kAccent.lighter(112).name()));
  hh->addWidget(title, 1);
  hh->addWidget(random_);
  v->addWidget(header);
  // Randomize acts on the bound object, so with a part selected only that part gets a new seed.
  QObject::connect(random_, &QPushButton::clicked, random_, [this] { bound_->randomize(); });

  auto* bodyWidget = new QWidget(this);
  body_ = new QVBoxLayout(bodyWidget);
  body_->setContentsMargins(14, 0, 14, 8);
  body_->setSpacing(2);
  v->addWidget(bodyWidget);

  // Only the owner object, meaning the scene node, gets a transform. A part shows its seed
  // instead, with a sentence that explains seeds using the description's phrase or a default one.
  if (bound_ == owner_) {
    body_->addWidget(new TransformSection(services_, id_, bodyWidget));
  } else {
    auto* seed = new Section("Seed", bodyWidget);
    auto* field = new SeedField(bound_, seed);
    seed->addWidget(field);
    const std::string phrase = desc.seedPhrase.empty() ? "o mesmo vaso" : desc.seedPhrase;
    seed->addWidget(hintLabel(htmlEscape("A mesma seed gera sempre " + phrase +
                                         ". Os ajustes manuais valem até a seed mudar."),
                              seed));
    // The seed field re-reads the seed and history on every panel refresh, along with the other
    // controls.
    refreshers_.push_back([field] { field->refresh(); });
    body_->addWidget(seed);
  }
  build(desc);

  v->addStretch(1);
  footerFn_ = desc.footer;
  footer_ = new QLabel(this);
  footer_->setTextFormat(Qt::RichText);
  footer_->setWordWrap(true);
  footer_->setStyleSheet(QString("color: %1; font-size: 11px; padding: 8px 14px; border-top: 1px solid %2;")
                             .arg(theme::kMuted.name(), theme::kBorder.name()));
  // The footer stays hidden when the description gives no footer function; refresh() never fills
  // it in that case.
  footer_->setVisible(static_cast<bool>(footerFn_));
  v->addWidget(footer_);

  // Object changes and finished previews both refresh the whole panel. Thumbnails drawn later then
  // replace the plain colours shown until they are ready.
  objectToken_ = bound_->subscribe([this](const ObjectChange&) { refresh(); });
  if (services_.previews)
    previewToken_ = services_.previews->subscribe([this](const PreviewReady&) { refresh(); });
  refresh();
}

ObjectPanel::~ObjectPanel() {
  if (bound_) bound_->unsubscribe(objectToken_);
  // previewToken_ was only taken when a preview service exists, so it is only released under the
  // same condition.
  if (services_.previews) services_.previews->unsubscribe(previewToken_);
}

void ObjectPanel::build(const PanelDescription& desc) {
  // Each description section becomes a widget with its controls in a fixed order: facts, choices,
  // materials, fields, rows, path, messages, hint, then the split button. A closure is registered
  // for the section to update field visibility, the dynamic hint and the section's own visibility.
  for (const auto& s : desc.sections) {
    // A titled section, or a bare block (messages between two sections).
    QWidget* section = nullptr;
    std::function<void(QWidget*)> addTo;
    if (!s.title.empty()) {
      auto* titled = new Section(QString::fromStdString(s.title), this);
      section = titled;
      addTo = [titled](QWidget* w) { titled->addWidget(w); };
    } else {
      section = new QWidget(this);
      auto* v = new QVBoxLayout(section);
      v->setContentsMargins(0, 4, 0, 4);
      v->setSpacing(4);
      addTo = [v](QWidget* w) { v->addWidget(w); };
    }
    int controls = 0;
    // Counts the controls actually added. pathControl and splitControl may add nothing, which can
    // leave a section empty.
    auto add = [&](QWidget* w) {
      addTo(w);
      ++controls;
    };
    if (s.facts) {
      const ObjectMessages facts = s.facts;
      add(linesControl([this, facts] { return facts(*bound_); }));
    }
    for (const auto& c : s.choices) add(choiceControl(c));
    for (const auto& m : s.materials) add(materialControl(m));
    // Schema fields are kept with their widgets so each one can be shown or hidden by its own
    // visibility test on refresh.
    std::vector<std::pair<QWidget*, SchemaField>> fields;
    for (const auto& f : s.fields) {
      QWidget* w = fieldControl(f);
      add(w);
      fields.emplace_back(w, f);
    }
    for (const auto& row : s.rows) {
      QWidget* w = rowControl(row);
      add(w);
      if (const auto* f = std::get_if<SchemaField>(&row)) fields.emplace_back(w, *f);
    }
    // A path control exists only when a path editor is available and the owner object is bound.
    // Its visibility then follows the place's show test on the current config, and a missing test
    // means it is always shown.
    if (QWidget* w = s.path ? pathControl(*s.path) : nullptr) {
      add(w);
      const ConfigTest show = s.path->show;
      refreshers_.push_back([this, w, show] { w->setVisible(!show || show(bound_->config())); });
    }
    if (s.messages) {
      const ConfigMessages messages = s.messages;
      add(linesControl([this, messages] { return messages(bound_->config()); }));
    }
    QLabel* hint = nullptr;
    // A label is made whenever there is a hint function, even with an empty static hint, so the
    // refresher has a label to write the dynamic text into.
    if (s.hintFn || !s.hint.empty()) {
      hint = hintLabel(richText(s.hint), section);
      add(hint);
    }
    if (s.splitAction) {
      if (QWidget* w = splitControl(*s.splitAction)) add(w);
    }
    // The section is copied into the closure because the description only lives for the duration
    // of the constructor.
    const PanelSection copy = s;
    const bool empty = controls == 0;  // a path place the path editor has not filled
    refreshers_.push_back([this, section, copy, fields, hint, empty] {
      const Config& c = bound_->config();
      for (const auto& [w, f] : fields) w->setVisible(f.visible(c));
      if (hint && copy.hintFn) {
        const RichText text = copy.hintFor(c);
        hint->setText(richText(text));
        hint->setVisible(!text.empty());
      }
      // A section with no controls stays hidden whatever its own visibility test says.
      section->setVisible(!empty && copy.visible(c));
    });
    body_->addWidget(section);
  }
}

QWidget* ObjectPanel::rowControl(const PanelRow& row) {
  // PanelRow holds a choice, a material or a schema field; anything that is neither of the first
  // two is treated as a schema field.
  if (const auto* c = std::get_if<ChoiceField>(&row)) return choiceControl(*c);
  if (const auto* m = std::get_if<MaterialField>(&row)) return materialControl(*m);
  return fieldControl(std::get<SchemaField>(row));
}

QWidget* ObjectPanel::linesControl(std::function<std::vector<RichText>()> lines) {
  auto* box = new QWidget(this);
  box->setObjectName("messages");
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(4);
  // The last texts shown are kept between refreshes, so the labels are rebuilt only when the lines
  // actually change.
  auto shown = std::make_shared<std::vector<QString>>();
  refreshers_.push_back([box, v, lines, shown] {
    std::vector<QString> texts;
    for (const RichText& m : lines()) texts.push_back(richText(m));
    if (texts == *shown) return;
    *shown = texts;
    // Deletes the old label widgets along with their layout items before adding the new lines; the
    // box hides when there are no lines.
    while (QLayoutItem* item = v->takeAt(0)) {
      delete item->widget();
      delete item;
    }
    for (const QString& t : texts) v->addWidget(hintLabel(t, box));
    box->setVisible(!texts.empty());
  });
  return box;
}

QWidget* ObjectPanel::compositeBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName("compositeBar");
  bar->setStyleSheet(QString("#compositeBar { border-bottom: 1px solid %1; }").arg(theme::kBorder.name()));
  auto* v = new QVBoxLayout(bar);
  v->setContentsMargins(14, 10, 14, 8);
  v->setSpacing(4);
  v->addWidget(caption("O que editar", bar));
  auto gen = services_.context.registry.generatorFor(owner_->kind());
  // The owner's own kind comes first, labelled with its generator label, followed by each part the
  // generator lists.
  std::vector<SegmentOption> options{{owner_->kind(), gen ? gen->label : owner_->kind()}};
  if (gen)
    for (const auto& [kind, label] : gen->parts) options.push_back({kind, label});
  partChoice_ = new Segmented(bar);
  partChoice_->setAccessibleName("O que editar");
  partChoice_->setOptions(options);
  partChoice_->setValue(owner_->selected());
  // Choosing rebuilds the properties panel around the chosen part.
  ObjectPtr owner = owner_;
  // Captures the shared owner pointer by value rather than this, so the handler does not depend on
  // this panel.
  partChoice_->onChoose = [owner](const std::string& id) { owner->select(id); };
  v->addWidget(partChoice_);
  return bar;
}

QWidget* ObjectPanel::splitControl(const std::pair<std::string, std::string>& action) {
  // Splitting is offered only when editing the whole object and when this node is the only one
  // selected.
  if (bound_ != owner_ || services_.scene.selection() != IdList{id_}) return nullptr;
  auto* box = new QWidget(this);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 6, 0, 0);
  v->setSpacing(4);
  auto* button = new QPushButton(QString::fromStdString(action.first), box);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                                " padding: 6px 12px; font-size: 12px; } QPushButton:hover { border-color: %4; }")
                            .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(),
                                 theme::kMuted.name()));
  SceneStore& scene = services_.scene;
  const std::string id = id_;
  // Captures the store by reference and the id by value; the button only asks the scene to split
  // the node.
  QObject::connect(button, &QPushButton::clicked, button, [&scene, id] { scene.split(id); });
  v->addWidget(button);
  v->addWidget(hintLabel(htmlEscape(action.second), box));
  splitButton_ = button;
  return box;
}

QWidget* ObjectPanel::pathControl(const PathPlace& place) {
  if (!services_.pathEdit || bound_ != owner_) return nullptr;
  // Without a path editor, or while a part is bound, there is no path control. Empty place texts
  // fall back to the defaults "a mesa" and "no tampo".
  return new PathSection(services_.scene, *services_.pathEdit, id_, bound_, place.what.empty() ? "a mesa" : place.what,
                         place.where.empty() ? "no tampo" : place.where, this);
}

QWidget* ObjectPanel::choiceControl(const ChoiceField& field) {
  auto* box = new QWidget(this);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 4);
  v->setSpacing(4);
  if (!field.heading.empty()) {
    auto* h = new QLabel(QString::fromStdString(field.heading), box);
    h->setStyleSheet(QString("color: %1; font-size: 12px; font-weight: 600; padding-top: 4px;").arg(theme::kText.name()));
    v->addWidget(h);
  }
  if (field.picker) {
    // The label is given to the picker only when it differs from the heading, so the same text is
    // not shown twice.
    v->addWidget(pickerChoice(field, field.label != field.heading ? field.label : std::string(), box));
    return box;
  }
  if (!field.label.empty() && field.label != field.heading) v->addWidget(caption(QString::fromStdString(field.label), box));
  auto* seg = new Segmented(box);
  v->addWidget(seg);
  const ChoiceField f = field;
  seg->onChoose = [this, f](const std::string& id) {
    // A choice with a lock name pins the value as a lock; otherwise it writes the config key
    // directly.
    if (!f.lock.empty())
      bound_->setLock(f.lock, id);
    else
      bound_->set(Config{{f.configKey(), Value(id)}});
  };
  refreshers_.push_back([this, box, seg, f] {
    const Config& c = bound_->config();
    box->setVisible(f.visible(c));
    const SchemaOptions options = f.autoOption ? withAuto(f.optionsFor(c)) : f.optionsFor(c);
    seg->setOptions(segmentOptions(options, f.disabledFor(c)));
    // With an automatic option the segment highlights the lock, which may be automatic, while
    // setPicked marks the value the build actually chose from the config.
    if (f.autoOption) {
      seg->setValue(lockValue(bound_->locks(), f.lock));
      seg->setPicked(c.str(f.configKey()));
    } else {
      seg->setValue(c.str(f.configKey()));
      seg->setPicked({});
    }
  });
  return box;
}

QWidget* ObjectPanel::pickerChoice(const ChoiceField& field, const std::string& label, QWidget* box) {
  auto* picker = new Picker(QString::fromStdString(label), box);
  const ChoicePicker& how = *field.picker;
  picker->setAutoText(QString::fromStdString(how.autoText), QString::fromStdString(how.autoHint));
  const ChoiceField f = field;
  // Thumbnails in the colour the config gives the choice; the plain colour until drawn.
  auto colorOf = [this, f] { return f.picker->color ? f.picker->color(bound_->config()) : std::string("#ffffff"); };
  picker->thumbnail = [this, f, colorOf](const std::string& id) -> QImage {
    if (!services_.previews || !f.picker->scene) return {};
    const std::string color = colorOf();
    auto scene = f.picker->scene;
    // The cache key combines the preview name, option id and colour. The scene is built only when
    // the preview's turn comes, so it captures copies rather than the field.
    return services_.previews->get(previewKey(f.picker->preview + "/" + id, color),
                                   [scene, id, color] { return scene(id, color); });
  };
  picker->onChoose = [this, f](const std::string& id) { bound_->setLock(f.lock, id); };
  auto shown = std::make_shared<std::pair<SchemaOptions, std::string>>();
  refreshers_.push_back([this, box, picker, f, colorOf, shown] {
    const Config& c = bound_->config();
    box->setVisible(f.visible(c));
    std::pair<SchemaOptions, std::string> now{f.optionsFor(c), colorOf()};
    // The options are rebuilt, shown in their plain colour, only when the option list or the
    // colour changes. Otherwise only the thumbnails are asked for again, picking up previews that
    // have just been drawn.
    if (now != *shown) {
      *shown = now;
      const QColor plain(QString::fromStdString(now.second));
      std::vector<PickerOption> opts;
      for (const auto& [id, label] : now.first) opts.push_back({id, label, plain});
      picker->setOptions(std::move(opts));
    } else {
      picker->refreshThumbnails();
    }
    // Shows both the config's current value and the lock, which may differ when the choice is
    // automatic.
    picker->setState(c.str(f.configKey()), lockValue(bound_->locks(), f.lock));
  });
  return picker;
}

QWidget* ObjectPanel::materialControl(const MaterialField& field) {
  auto* picker = new Picker(QString::fromStdString(field.label), this);
  std::vector<PickerOption> opts;
  // The options are fixed when the control is built. Each shows its row's first colour until its
  // thumbnail is ready; an unknown id shows its own id on grey #888888.
  for (const auto& id : field.materials) {
    const MaterialDef* row = findMaterial(id);
    opts.push_back({id, row ? std::string(row->label) : id,
                    QColor(QString::fromUtf8(row ? row->firstColor().data() : "#888888",
                                             row ? static_cast<int>(row->firstColor().size()) : 7))});
  }
  picker->setOptions(opts);
  picker->setAutoText(QString::fromStdString(field.autoText), QString::fromStdString(field.autoHint));
  const MaterialField f = field;
  picker->thumbnail = [this, f](const std::string& id) -> QImage {
    if (!services_.previews) return {};
    const Config& c = bound_->config();
    std::string color;
    // The configured colour tints only the thumbnail of the material currently in use, read from
    // key or from lock when key is empty. Every other option uses its row's first colour.
    if (id == c.str(f.key.empty() ? f.lock : f.key) && !f.colorKey.empty()) color = c.str(f.colorKey);
    if (color.empty()) {
      const MaterialDef* row = findMaterial(id);
      color = row ? std::string(row->firstColor()) : "#888888";
    }
    return services_.previews->get(id, color);
  };
  picker->onChoose = [this, f](const std::string& id) { bound_->setLock(f.lock, id); };
  refreshers_.push_back([this, picker, f] {
    const Config& c = bound_->config();
    // Reads the current material from key, falling back to the lock name when the field has no
    // separate key.
    picker->setState(c.str(f.key.empty() ? f.lock : f.key), lockValue(bound_->locks(), f.lock));
  });
  return picker;
}

QWidget* ObjectPanel::fieldControl(const SchemaField& field) {
  const SchemaField f = field;
  switch (field.kind) {
    case FieldKind::Select: {
      auto* box = new QWidget(this);
      auto* v = new QVBoxLayout(box);
      v->setContentsMargins(0, 0, 0, 2);
      v->setSpacing(3);
      auto* label = caption({}, box);
      auto* seg = new Segmented(box);
      v->addWidget(label);
      v->addWidget(seg);
      // A select field writes the chosen id under its config key directly, with no locks involved.
      seg->onChoose = [this, f](const std::string& id) { bound_->set(Config{{f.k, Value(id)}}); };
      refreshers_.push_back([this, label, seg, f] {
        const Config& c = bound_->config();
        // The label and options are recomputed from the config on every refresh, so both can
        // depend on other settings.
        label->setText(QString::fromStdString(f.labelFor(c)));
        seg->setOptions(segmentOptions(f.optionsFor(c), f.disabledFor(c)));
        seg->setValue(c.str(f.k));
      });
      return box;
    }
    case FieldKind::Color: {
      auto* cf = new ColorField(QString::fromStdString(f.label), this);
      cf->onPick = [this, f](const std::string& hex) { bound_->set(Config{{f.k, Value(hex)}}); };
      refreshers_.push_back([this, cf, f] {
        const Config& c = bound_->config();
        cf->setLabel(QString::fromStdString(f.labelFor(c)));
        // A missing colour value is shown as white.
        cf->setColor(c.str(f.k, "#ffffff"));
      });
      return cf;
    }
    case FieldKind::Toggle: {
      auto* sw = new Switch(QString::fromStdString(f.label), this);
      sw->onToggle = [this, f](bool on) { bound_->set(Config{{f.k, Value(on)}}); };
      // flag reads the toggle's key from the config, and the switch follows it on every refresh.
      refreshers_.push_back([this, sw, f] { sw->setChecked(bound_->config().flag(f.k)); });
      return sw;
    }
    case FieldKind::Slider:
    default: {
      Slider::Options o;
      o.label = QString::fromStdString(f.label);
      o.min = f.min;
      o.max = f.max;
      o.step = f.step;
      o.unit = f.unit;
      auto* s = new Slider(o, this);
      s->onChange = [this, f](double v) { bound_->set(Config{{f.k, Value(v)}}); };
      refreshers_.push_back([this, s, f] {
        const Config& c = bound_->config();
        s->setLabel(QString::fromStdString(f.labelFor(c)));
        // The value the build uses: a hand-edited file may hold one far
        // outside the field's range, which the build brings back into it.
        double v = c.num(f.k, f.min);
        // A non-finite value shows as the minimum. The clamp applies only when the field's range
        // is well formed; otherwise the value is shown as stored.
        if (!std::isfinite(v)) v = f.min;
        if (f.lowest() <= f.highest()) v = std::clamp(v, f.lowest(), f.highest());
        s->setValue(v);
      });
      return s;
    }
  }
}

void ObjectPanel::refresh() {
  if (!bound_) return;
  // The closures run first, then the title and footer functions, each given the same current
  // config.
  for (auto& r : refreshers_) r();
  if (titleFn_) title_->setText(QString::fromStdString(titleFn_(bound_->config())));
  if (footerFn_) footer_->setText(richText(footerFn_(bound_->config())));
}

QString ObjectPanel::footerText() const { return footer_ ? footer_->text() : QString(); }
QString ObjectPanel::titleText() const { return title_ ? title_->text() : QString(); }

std::vector<Section*> ObjectPanel::sections() const {
  std::vector<Section*> out;
  // Searches every descendant widget, including those in nested sections, in the order
  // findChildren returns them.
  for (auto* w : findChildren<QWidget*>())
    if (auto* s = dynamic_cast<Section*>(w)) out.push_back(s);
  return out;
}

Slider* ObjectPanel::slider(const QString& label) const {
  for (auto* w : findChildren<QWidget*>())
    if (auto* s = dynamic_cast<Slider*>(w); s && s->label() == label) return s;
  return nullptr;
}

// ---------------------------------------------------------------------------

MissingPanel::MissingPanel(PanelServices services, std::string nodeId, QWidget* parent) : QWidget(parent) {
  auto n = services.scene.node(nodeId);
  // The object's yaml() text is shown as the missing type name. A node without an object gives an
  // empty name.
  const std::string yaml = n && n->object ? n->object->yaml() : std::string();
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* title = new QLabel("Pacote faltando", this);
  title->setStyleSheet(QString("color: %1; font-size: 15px; font-weight: 600; padding: 10px 14px 8px 14px;")
                           .arg(theme::kWarning.name()));
  v->addWidget(title);
  auto* bodyWidget = new QWidget(this);
  auto* body = new QVBoxLayout(bodyWidget);
  body->setContentsMargins(14, 0, 14, 8);
  // The node keeps an editable transform even though its object's package is not installed.
  body->addWidget(new TransformSection(services, nodeId, bodyWidget));
  auto* what = new Section("O que é", bodyWidget);
  bool living = false;
  // Compares the type name against each listed living-room kind; a match adds the pack name to the
  // notice.
  for (const char* k : kLivingRoomKinds) living = living || yaml == k;
  QString text = "Este objeto é do tipo <b>" + htmlEscape(yaml) +
                 "</b>, que vem de um pacote que não está instalado. Ele continua na cena com todos os dados e "
                 "volta a aparecer quando o pacote for instalado";
  if (living) text += " (<b>Modern Cozy Living Room</b>)";
  text += ".";
  body_ = new QLabel(text, what);
  body_->setWordWrap(true);
  body_->setTextFormat(Qt::RichText);
  body_->setStyleSheet(QString("color: %1; font-size: 12px;").arg(theme::kText.name()));
  what->addWidget(body_);
  body->addWidget(what);
  v->addWidget(bodyWidget);
  v->addStretch(1);
  footer_ = new QLabel("<b>" + htmlEscape(yaml) + "</b> · pacote não instalado", this);
  footer_->setStyleSheet(QString("color: %1; font-size: 11px; padding: 8px 14px; border-top: 1px solid %2;")
                             .arg(theme::kMuted.name(), theme::kBorder.name()));
  v->addWidget(footer_);
}

QString MissingPanel::bodyText() const { return body_->text(); }
QString MissingPanel::footerText() const { return footer_->text(); }

}  // namespace mobris::panels
