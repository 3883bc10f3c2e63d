#pragma once
// The floor path of path-following furniture (tables, sofas), edited in the
// viewport while such an object is the only selection: its points and
// segments are drawn over everything at the height of the top (or seat), a
// press on a point drags it (Shift: drags a new branch out of it), a press on
// a segment bends it at a new point, and the dragged point snaps in the
// object's frame. The marked point lives in a PathEditState shared with the
// object's panel and the window's keyboard handling.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMatrix4x4>
#include <QPointF>
#include <QPointer>

#include "core/object_state.h"
#include "core/path_edit.h"
#include "ui/viewport/viewport_widget.h"

class QPointingDevice;

namespace mobris {
struct EditorContext;
class PackRegistry;
class SceneStore;
}  // namespace mobris

namespace mobris::viewport {

// The object whose path is shown: the only selected node, an object whose
// generator edits a path for its current config.
struct PathTarget {
  std::string id;
  ObjectPtr object;
  FloorPath path;
  QMatrix4x4 model;  // the object's frame in the world
  double height = 0;  // the overlay plane's height in the object's frame
};

std::optional<PathTarget> pathTargetOf(const SceneStore& scene, const PackRegistry& registry);

// Height of the drawn path in the object's frame: `seatH` when the config has
// it, else `height`, plus 4 mm.
double overlayHeight(const Config& config);

// min(grid, 5 cm): the step a dragged point snaps to.
double pathSnapStep(double grid);

// Writes a path to the object as a manual adjustment.
void writePath(ObjectState& object, const FloorPath& path);

// The panel's and the keyboard's edits of the marked point of the object
// `id`; each does nothing when no point of that object is marked.
// "Novo ramo": a branch 0.6 m to the side of the marked point, then marked.
bool addBranch(SceneStore& scene, PathEditState& marks, const std::string& id);
// "Apagar ponto": removes the marked point (paths of more than 2 points) and
// clears the mark.
bool removeMarked(SceneStore& scene, PathEditState& marks, const std::string& id);
// "Voltar ao reto": the default straight path again, no mark.
void backToStraight(SceneStore& scene, PathEditState& marks, const std::string& id);

// A key press while a point of the shown path is marked: Escape clears the
// mark; Delete or Backspace removes the point (when more than 2 are left) and
// clears the mark. True when the key was used; other keys, or no mark of the
// shown object, leave it to the keyboard map.
bool pathEditKey(SceneStore& scene, const PackRegistry& registry, PathEditState& marks, int key,
                 Qt::KeyboardModifiers modifiers);

class PathEditing : public ViewportInteraction {
 public:
  // `marks` must outlive the layer; the layer clears a mark whose object's
  // path is no longer shown (deselected, removed, reseeded or reset).
  PathEditing(EditorContext& context, SceneStore& scene, PathEditState& marks);
  ~PathEditing() override;

  bool pointerPressed(ViewportWidget& view, QMouseEvent* event) override;
  bool pointerMoved(ViewportWidget& view, QMouseEvent* event) override;
  bool pointerReleased(ViewportWidget& view, QMouseEvent* event) override;
  void addOverlays(ViewportWidget& view, std::vector<render::Overlay>& overlays) override;

  bool dragging() const { return drag_.has_value(); }

  // What lies under a screen point: a path point (its index) or a segment
  // (the index of its child end). Points win over segments.
  struct Hit {
    enum class Kind { Point, Segment } kind = Kind::Point;
    int index = -1;
  };
  static std::optional<Hit> hitAt(const ViewportWidget& view, const PathTarget& target, const QPointF& at);
  // Where the pointer meets the overlay plane, in the object's frame; none
  // when the ray runs parallel to it or points away.
  static std::optional<Vec2> planePoint(const ViewportWidget& view, const PathTarget& target, const QPointF& at);

 private:
  class ReleaseWatch;
  struct Drag {
    std::string id;
    int index = -1;
    const QPointingDevice* device = nullptr;
    int pointId = -1;
  };

  void finish();
  void lateRelease(bool cancelled);
  void setCursor(ViewportWidget& view, std::optional<Qt::CursorShape> shape);
  // Keeps the mark to a shown path and an existing point.
  void checkMark();
  void watchTarget();

  EditorContext& context_;
  SceneStore& scene_;
  PathEditState& marks_;
  std::optional<Drag> drag_;
  QPointer<ViewportWidget> view_;
  std::unique_ptr<ReleaseWatch> watch_;
  std::optional<Qt::CursorShape> cursor_;
  std::shared_ptr<bool> alive_;
  std::size_t sceneToken_ = 0;
  std::size_t marksToken_ = 0;
  std::weak_ptr<ObjectState> watched_;
  std::size_t objectToken_ = 0;
};

}  // namespace mobris::viewport
