#pragma once
// A picture of the window for programs that drive it with real input (the
// end-to-end journey under tests/e2e): when MOBRIS_E2E_GEOMETRY names a file,
// the editor keeps that file current with the on-screen rectangles of its
// visible widgets, menu items and scene objects, as JSON, and "<file>.tick"
// with a count that advances on every turn of the report (so a reader can tell
// an idle window from one whose interface thread is busy). Nothing is written
// without the variable.
class QWidget;

namespace mobris {

class SceneStore;
namespace viewport {
class ViewportWidget;
}

// Starts the report (owned by `window`) when the variable is set.
void installGeometryReport(QWidget& window, const SceneStore& scene, const viewport::ViewportWidget& view);

}  // namespace mobris
