/*
 * A timer owned by the window fires every 120 ms and builds one compact JSON snapshot. The
 * snapshot holds the visible top-level windows, their identifiable widgets, any open menus, the
 * popup, modal and focus widgets, and the scene's nodes projected through the viewport. describe
 * turns a widget into its identifying fields. addWidgets keeps only the visible widgets that have
 * such a field. sceneJson adds world positions and screen points. The report file is rewritten
 * only when the snapshot differs from the previous one, and each rewrite carries a sequence
 * number; the tick file is rewritten on every turn.
 */
#include "host/geometry_report.h"

#include <QAbstractButton>
#include <QApplication>
#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "core/scene_store.h"
#include "ui/panels/scene_tree.h"
#include "ui/viewport/viewport_widget.h"

namespace mobris {
namespace {

// Timer period in milliseconds. It bounds how stale a reader's picture of the window can be, and
// it sets how often the tick count advances while the interface thread is free.
constexpr int kIntervalMs = 120;

// Screen rectangles are written as [x, y, width, height] arrays in global coordinates.
QJsonArray rectJson(const QRect& r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; }

// Tooltips and label texts may hold HTML. Strings that do not look like markup pass through
// untouched, and probable markup is reduced to its visible text.
QString plain(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QTextDocumentFragment::fromHtml(text).toPlainText();
}

// What identifies a widget to a reader: its class, names, texts and state.
QJsonObject describe(const QWidget* w) {
  QJsonObject o;
  o["cls"] = QString::fromLatin1(w->metaObject()->className());
  if (!w->objectName().isEmpty()) o["name"] = w->objectName();
  if (!w->accessibleName().isEmpty()) o["acc"] = w->accessibleName();
  // Only the first line of the tooltip is kept, after markup is stripped, so a long help text
  // still reads as a short key.
  if (!w->toolTip().isEmpty()) o["tip"] = plain(w->toolTip()).section('\n', 0, 0).trimmed();
  if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
    QString text = b->text();
    // A button drawn with labels of its own reads as those labels.
    if (text.isEmpty()) {
      QStringList parts;
      for (const QLabel* l : b->findChildren<QLabel*>())
        if (!l->text().isEmpty()) parts << plain(l->text());
      text = parts.join(' ');
    }
    if (!text.isEmpty()) o["text"] = text;
    if (b->isCheckable()) o["checked"] = b->isChecked();
  } else if (const auto* l = qobject_cast<const QLabel*>(w)) {
    if (!l->text().isEmpty()) o["text"] = plain(l->text());
  } else if (const auto* e = qobject_cast<const QLineEdit*>(w)) {
    o["text"] = e->text();
    if (!e->placeholderText().isEmpty()) o["placeholder"] = e->placeholderText();
  }
  // A widget carrying an optionId property exposes it as option, which makes it identifiable even
  // when it has no text.
  const QVariant option = w->property("optionId");
  if (option.isValid()) o["option"] = option.toString();
  // Scene tree rows report their node id, and also the part id when the row stands for a part.
  if (const auto* row = dynamic_cast<const panels::TreeRow*>(w)) {
    o["row"] = QString::fromStdString(row->id());
    if (row->isPart()) o["part"] = QString::fromStdString(row->part());
  }
  // The named widgets around it, innermost first ("treeList", "sceneTree", …).
  QJsonArray within;
  for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (!p->objectName().isEmpty()) within.append(p->objectName());
  if (!within.isEmpty()) o["in"] = within;
  // enabled and focus are written only when they differ from the usual state, which keeps each
  // entry small.
  if (!w->isEnabled()) o["enabled"] = false;
  if (w->hasFocus()) o["focus"] = true;
  return o;
}

// A widget described only by its class and position is not reported. Any one of these keys lets a
// reader find it by something other than its place in the hierarchy; cls, in and checked do not
// count.
bool identified(const QJsonObject& o) {
  return o.contains("name") || o.contains("acc") || o.contains("tip") || o.contains("text") ||
         o.contains("placeholder") || o.contains("row") || o.contains("option");
}

// findChildren returns every descendant. isVisible drops widgets hidden directly or through an
// ancestor, and an empty visible region drops widgets that are fully covered or clipped.
void addWidgets(QJsonArray& out, QWidget* top) {
  QList<QWidget*> all = top->findChildren<QWidget*>();
  all.prepend(top);
  for (QWidget* w : all) {
    if (!w->isVisible()) continue;
    const QRect shown = w->visibleRegion().boundingRect();
    if (shown.isEmpty()) continue;
    QJsonObject o = describe(w);
    if (!identified(o)) continue;
    // rect is the whole widget; vis is only its uncovered part, so a reader can aim at a point
    // that is actually shown.
    o["rect"] = rectJson(QRect(w->mapToGlobal(QPoint(0, 0)), w->size()));
    o["vis"] = rectJson(QRect(w->mapToGlobal(shown.topLeft()), shown.size()));
    out.append(o);
  }
}

// Actions are not widgets, so menu entries are reported through the menu's own action geometry.
// The text drops the shortcut after the tab and the & marks: "&Salvar\tCtrl+S" becomes "Salvar".
QJsonArray menuItems(const QMenu* menu) {
  QJsonArray items;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator() || !a->isVisible()) continue;
    const QRect r = menu->actionGeometry(a);
    if (r.isEmpty()) continue;
    QJsonObject o;
    o["text"] = a->text().section('\t', 0, 0).remove('&');
    if (!a->isEnabled()) o["enabled"] = false;
    if (a->isCheckable()) o["checked"] = a->isChecked();
    if (a->menu()) o["submenu"] = true;
    o["rect"] = rectJson(QRect(menu->mapToGlobal(r.topLeft()), r.size()));
    items.append(o);
  }
  return items;
}

// A point the camera cannot project yields an empty array, so the key is still written, just
// empty.
QJsonArray point(const std::optional<QPointF>& p, const QWidget& view) {
  if (!p) return {};
  const QPoint g = view.mapToGlobal(p->toPoint());
  return QJsonArray{g.x(), g.y()};
}

QJsonObject sceneJson(const SceneStore& store, const viewport::ViewportWidget& view) {
  const SceneDoc& doc = store.doc();
  QJsonObject out;
  QJsonArray nodes;
  for (const auto& [id, node] : doc.nodes) {
    QJsonObject o;
    o["id"] = QString::fromStdString(id);
    o["name"] = QString::fromStdString(node->name);
    o["kind"] = QString::fromStdString(node->nodeKind());
    if (node->parent) o["parent"] = QString::fromStdString(*node->parent);
    // The node's composed world position. Its scale multiplies the heights and the radius of the
    // extent used below.
    const WorldTransform w = doc.worldTransform(id);
    o["world"] = QJsonArray{w.x, w.y, w.z};
    o["selected"] = std::find(doc.selection.begin(), doc.selection.end(), id) != doc.selection.end();
    const auto extent = doc.extents.find(id);
    // Screen points need a built extent and a visible view. Nodes without either still list their
    // id, name, kind, parent, world position and selection.
    if (extent != doc.extents.end() && view.isVisible()) {
      const Extent& e = extent->second;
      // Projects a point on the node's vertical axis at a local height. For example, minY 0,
      // height 0.8 and scale 2 put top at world y + 1.6.
      const auto at = [&](double height) {
        return point(view.project(QVector3D(float(w.x), float(w.y + height * w.scale), float(w.z))), view);
      };
      o["radius"] = e.radius * w.scale;
      o["base"] = at(e.minY);
      o["centre"] = at(e.minY + 0.5 * e.height);
      o["top"] = at(e.minY + e.height);
      // The screen rectangle around the object's upright box.
      QRect box;
      // Takes the eight corners of a square prism with half-side r around the axis. Each corner
      // that projects is unioned in as a 1×1 rectangle, so box is their screen bounding rectangle;
      // corners that do not project are skipped.
      const double r = e.radius * w.scale;
      for (double dx : {-r, r})
        for (double dz : {-r, r})
          for (double h : {e.minY, e.minY + e.height}) {
            const auto p = view.project(QVector3D(float(w.x + dx), float(w.y + h * w.scale), float(w.z + dz)));
            if (p) box |= QRect(view.mapToGlobal(p->toPoint()), QSize(1, 1));
          }
      if (!box.isEmpty()) o["box"] = rectJson(box);
    }
    nodes.append(o);
  }
  out["nodes"] = nodes;
  QJsonArray roots;
  for (const auto& id : doc.roots) roots.append(QString::fromStdString(id));
  out["roots"] = roots;
  // viewport, eye and floor are written only while the view is visible, the same condition the
  // per-node screen points use.
  if (view.isVisible()) {
    out["viewport"] = rectJson(QRect(view.mapToGlobal(QPoint(0, 0)), view.size()));
    const QVector3D eye = view.camera().position;
    out["eye"] = QJsonArray{eye.x(), eye.y(), eye.z()};
    // Floor points for a reader that places the pointer on the floor:
    // a lattice of 10 cm cells, 2 m either way of the origin.
    QJsonArray floor;
    // This gives 41 × 41 = 1681 candidate points. Each entry is [i, k, screenX, screenY], with i
    // and k counted in tenths along x and z.
    for (int i = -20; i <= 20; ++i)
      for (int k = -20; k <= 20; ++k) {
        const auto p = view.project(QVector3D(float(i) * 0.1f, 0.0f, float(k) * 0.1f));
        if (!p) continue;
        const QPoint g = view.mapToGlobal(p->toPoint());
        floor.append(QJsonArray{i, k, g.x(), g.y()});
      }
    out["floor"] = floor;
  }
  return out;
}

class GeometryReport : public QObject {
 public:
  // Parented to the window, so the report is destroyed with it; the timer is parented to the
  // report and stops with it.
  GeometryReport(QWidget& window, const SceneStore& scene, const viewport::ViewportWidget& view, QString file)
      : QObject(&window), scene_(scene), view_(view), file_(std::move(file)) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this] {
      write();
      beat();
    });
    timer->start(kIntervalMs);
  }

 private:
  void write() {
    QJsonObject root;
    QJsonArray windows, widgets, menus;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible()) continue;
      QJsonObject w = describe(top);
      w["rect"] = rectJson(top->frameGeometry());
      if (top->isModal()) w["modal"] = true;
      if (!top->windowTitle().isEmpty()) w["title"] = top->windowTitle();
      windows.append(w);
      if (const auto* menu = qobject_cast<const QMenu*>(top)) {
        QJsonObject m;
        m["title"] = menu->title().remove('&');
        m["rect"] = rectJson(menu->geometry());
        m["items"] = menuItems(menu);
        menus.append(m);
      }
      addWidgets(widgets, top);
    }
    root["windows"] = windows;
    root["widgets"] = widgets;
    root["menus"] = menus;
    if (QWidget* popup = QApplication::activePopupWidget()) root["popup"] = describe(popup);
    if (QWidget* modal = QApplication::activeModalWidget()) root["modal"] = describe(modal);
    if (QWidget* focus = QApplication::focusWidget()) {
      QJsonObject f = describe(focus);
      f["rect"] = rectJson(QRect(focus->mapToGlobal(QPoint(0, 0)), focus->size()));
      root["focus"] = f;
    }
    root["scene"] = sceneJson(scene_, view_);
    const QByteArray body = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // The body is compared before seq is added, so an unchanged window writes nothing and seq
    // counts only real changes.
    if (body == last_) return;
    last_ = body;
    root["seq"] = ++seq_;
    // QSaveFile writes to a temporary file and replaces the target on commit, so a reader never
    // sees a half-written report. A failed open skips this turn silently.
    QSaveFile out(file_);
    if (!out.open(QIODevice::WriteOnly)) return;
    out.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    out.commit();
  }

  // "<file>.tick" counts the report's turns: it only advances while the
  // interface thread is free, so a reader can tell a quiet window from a busy one.
  void beat() {
    QSaveFile out(file_ + ".tick");
    if (!out.open(QIODevice::WriteOnly)) return;
    // The tick file holds "ticks seq"; for example, "57 12" means 57 turns and 12 changed reports.
    out.write(QByteArray::number(++ticks_) + ' ' + QByteArray::number(seq_));
    out.commit();
  }

  const SceneStore& scene_;
  const viewport::ViewportWidget& view_;
  QString file_;
  QByteArray last_;
  qint64 seq_ = 0;
  qint64 ticks_ = 0;
};

}  // namespace

// When the variable is missing or empty, no report object is created and no timer runs.
void installGeometryReport(QWidget& window, const SceneStore& scene, const viewport::ViewportWidget& view) {
  const char* file = std::getenv("MOBRIS_E2E_GEOMETRY");
  if (!file || !*file) return;
  // The pointer is not kept: the window owns the report as its QObject parent.
  new GeometryReport(window, scene, view, QString::fromLocal8Bit(file));
}

}  // namespace mobris
