/*
 * Builds the library, scene tree and properties panels and the asset browser for an editor shell's
 * window, puts them into the window's slots and returns pointers to all four. Without a window it
 * returns an all-null result. Without a viewport no browser is made, and the library's
 * open-browser callback then does nothing.
 */
#include "ui/panels/install_panels.h"

#include "ui/panels/asset_browser.h"
#include "ui/panels/library_panel.h"
#include "ui/panels/material_previews.h"
#include "ui/panels/properties_panel.h"
#include "ui/panels/scene_tree.h"
#include "ui/shell/editor_shell.h"
#include "ui/shell/main_window.h"

namespace mobris::panels {

InstalledPanels installPanels(EditorShell& shell) {
  InstalledPanels out;
  MainWindow* window = shell.window();
  if (!window) return out;
  MaterialPreviews* previews = &MaterialPreviews::shared();
  QWidget* viewport = window->viewportWidget();
  // The browser's parent is the viewport's parent when it has one, otherwise the viewport itself.
  QWidget* area = viewport && viewport->parentWidget() ? viewport->parentWidget() : viewport;
  if (area) out.browser = new AssetBrowser(previews, area);
  AssetBrowser* browser = out.browser;
  out.library = new LibraryPanel(shell.context(), shell.scene(), shell.store(),
                                 [browser](const std::string& section, const std::string& category) {
                                   if (browser) browser->open(section, category);
                                 });
  LibraryPanel* library = out.library;
  // Closing the browser clears the library's highlighted row.
  if (browser) browser->onClosed = [library] { library->setOpenBrowser({}, {}); };
  out.tree = new SceneTreePanel(shell.context(), shell.scene());
  out.properties = new PropertiesPanel(PanelServices{shell.context(), shell.scene(), previews, &shell.pathEdit()}, shell.viewer());
  window->setLibraryWidget(out.library);
  window->setSceneTreeWidget(out.tree);
  window->setPropertiesWidget(out.properties);
  return out;
}

}  // namespace mobris::panels
