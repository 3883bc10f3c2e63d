// Placeholder translation unit; the widgets and renderer live beside it.
namespace mobris::ui {
int uiLayerVersion() { return 1; }
}  // namespace mobris::ui
