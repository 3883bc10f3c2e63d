/*
 * Builds the "Caminho" section. It holds a hint on editing the path in the viewport, three buttons
 * that call the viewport path-editing functions for this node, and a closing line with the point
 * count and the marked point. The section subscribes to both the PathEditState marks and the
 * object and re-runs refresh on either change. The destructor removes both callbacks, so the marks
 * must outlive the section. Each refresh re-reads the path from the object's current config
 * instead of caching it.
 */
#include "ui/panels/path_section.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "ui/shell/theme.h"
#include "ui/viewport/path_editing.h"

namespace mobris::panels {

namespace {

// Two decimals with a decimal comma; a negative zero shows as zero.
std::string twoDecimals(double v) {
  // The value is rounded to hundredths before the zero test, so -0.004 becomes -0 and then prints
  // as 0. Non-finite values also print as 0. Example: 1.199 → 1.2 → "1,20".
  double r = std::round(v * 100) / 100;
  if (r == 0 || !std::isfinite(r)) r = 0;
  QString s = QString::number(r, 'f', 2);
  return s.replace('.', ',').toStdString();
}

QPushButton* pathButton(const QString& text, QWidget* parent) {
  auto* b = new QPushButton(text, parent);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QString("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 7px;"
                           " padding: 6px 10px; font-size: 12px; } QPushButton:hover { border-color: %4; }"
                           " QPushButton:disabled { color: %4; background: transparent; }")
                       .arg(theme::kRaised.name(), theme::kText.name(), theme::kBorder.name(), theme::kMuted.name()));
  return b;
}

}  // namespace

RichText pathHint(const std::string& what, const std::string& where) {
  // rfind at position 0 is a prefix test: "o sofá" gives "selecionado", "a mesa" gives
  // "selecionada".
  const std::string ending = what.rfind("o ", 0) == 0 ? "o" : "a";
  return {{"Com " + what + " selecionad" + ending + ", o traçado aparece " + where + ". ", false},
          {"Arraste", true},
          {" um ponto para mover; ", false},
          {"Shift + arrastar", true},
          {" puxa um ramo novo; arraste a ", false},
          {"linha", true},
          {" para criar uma dobra; ", false},
          {"Delete", true},
          {" apaga o ponto marcado.", false}};
}

std::string pathClosingLine(const FloorPath& path, std::optional<int> marked) {
  std::string out = std::to_string(path.size()) + " pontos";
  // A mark that is absent, negative or past the end shows the prompt instead. For example, 3
  // points with mark 1 at (1.2, -0.35) gives "3 pontos · marcado: (1,20, -0,35) m".
  if (marked && *marked >= 0 && *marked < static_cast<int>(path.size())) {
    const PathPoint& p = path[*marked];
    out += " · marcado: (" + twoDecimals(p.x) + ", " + twoDecimals(p.z) + ") m";
  } else {
    out += " · clique num ponto para marcar";
  }
  return out;
}

PathSection::PathSection(SceneStore& scene, PathEditState& marks, std::string nodeId, ObjectPtr object,
                         const std::string& what, const std::string& where, QWidget* parent)
    : Section("Caminho", parent), scene_(scene), marks_(marks), id_(std::move(nodeId)), object_(std::move(object)) {
  hint_ = hintLabel(richText(pathHint(what, where)), this);
  addWidget(hint_);

  auto* buttons = new QWidget(this);
  auto* grid = new QGridLayout(buttons);
  grid->setContentsMargins(0, 4, 0, 0);
  grid->setSpacing(6);
  branch_ = pathButton("Novo ramo", buttons);
  delete_ = pathButton("Apagar ponto", buttons);
  straight_ = pathButton("Voltar ao reto", buttons);
  grid->addWidget(branch_, 0, 0);
  grid->addWidget(delete_, 0, 1);
  grid->addWidget(straight_, 1, 0, 1, 2);
  addWidget(buttons);

  closing_ = new QLabel(this);
  closing_->setStyleSheet(QString("color: %1; font-size: 11px; padding-top: 4px;").arg(theme::kMuted.name()));
  addWidget(closing_);

  // Each button passes this node's id, so the viewport functions act on this node's path and
  // marks.
  QObject::connect(branch_, &QPushButton::clicked, this, [this] { viewport::addBranch(scene_, marks_, id_); });
  QObject::connect(delete_, &QPushButton::clicked, this, [this] { viewport::removeMarked(scene_, marks_, id_); });
  QObject::connect(straight_, &QPushButton::clicked, this, [this] { viewport::backToStraight(scene_, marks_, id_); });

  // The callbacks capture `this`, so their tokens are kept for the destructor to unsubscribe.
  marksToken_ = marks_.subscribe([this](const PathMarkChange&) { refresh(); });
  // Without an object nothing is subscribed, and refresh shows an empty path ("0 pontos") with the
  // buttons disabled.
  if (object_) objectToken_ = object_->subscribe([this](const ObjectChange&) { refresh(); });
  refresh();
}

PathSection::~PathSection() {
  marks_.unsubscribe(marksToken_);
  if (object_) object_->unsubscribe(objectToken_);
}

void PathSection::refresh() {
  const FloorPath path = object_ ? currentPath(object_->config()) : FloorPath{};
  // A point counts as marked only if the marks belong to this node and the index is still below
  // the current point count. An index left over from a longer path, after a deletion, counts as
  // unmarked.
  const bool marked = marks_.marks(id_) && marks_.index() && *marks_.index() < static_cast<int>(path.size());
  branch_->setEnabled(marked);
  // Deleting needs more than two points, so a path is never reduced below two points from here.
  delete_->setEnabled(marked && path.size() > 2);
  closing_->setText(QString::fromStdString(pathClosingLine(path, marked ? marks_.index() : std::nullopt)));
}

}  // namespace mobris::panels
