#pragma once
// Puts the side panels and the asset browser into a started editor's window.
namespace mobris {
class EditorShell;
}

namespace mobris::panels {

class LibraryPanel;
class SceneTreePanel;
class PropertiesPanel;
class AssetBrowser;

struct InstalledPanels {
  LibraryPanel* library = nullptr;
  SceneTreePanel* tree = nullptr;
  PropertiesPanel* properties = nullptr;
  AssetBrowser* browser = nullptr;
};

// The library and scene tree go into the left panel's tabs, the properties
// into the right panel and the browser over the viewport area. Call after
// EditorShell::start() (and after the viewport is in place).
InstalledPanels installPanels(EditorShell& shell);

}  // namespace mobris::panels
