/*
 * Installs the editing layers on a viewport (handles, optional path editing, scene editing, added
 * in that order) and repaints the viewport on any UI change so the handles follow the tool.
 */
#include "ui/viewport/viewport_editing.h"

#include <QPointer>

#include "ui/shell/ui_state.h"
#include "ui/viewport/path_editing.h"
#include "ui/viewport/scene_editing.h"
#include "ui/viewport/transform_handles.h"

namespace mobris::viewport {

void installViewportEditing(ViewportWidget& viewport, UiState& ui, PathEditState* paths) {
  // The tool is read through `ui`, which must outlive the viewport's interactions.
  viewport.addInteraction(std::make_unique<TransformHandles>([&ui] { return ui.tool(); }));
  if (paths)
    viewport.addInteraction(std::make_unique<PathEditing>(viewport.editorContext(), viewport.scene(), *paths));
  viewport.addInteraction(std::make_unique<SceneEditing>());
  // The handles follow the tool.
  QPointer<ViewportWidget> view(&viewport);
  const auto token = ui.subscribe([view](const UiChange&) {
    if (view) view->update();
  });
  QObject::connect(&viewport, &QObject::destroyed, [&ui, token] { ui.unsubscribe(token); });
}

}  // namespace mobris::viewport
