// A pack's own kind icon in a started editor: the library tile, the scene tree
// row and the properties breadcrumb draw the pack's line drawing, not the cube
// every kind without an icon gets.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/store.h"
#include "ui/panels/install_panels.h"
#include "ui/panels/panel_icons.h"
#include "ui/shell/editor_shell.h"
#include "ui/shell/main_window.h"
#include "ui/shell/theme.h"
#include "packs/pack_loader.h"
#include "tests/ui/pack_icons/pack_icons_support.h"

namespace mobris::testing {
namespace {

// Converts every pixmap to premultiplied ARGB, so label pixmaps and icon pixmaps are compared in
// one format.
QImage imageOf(const QPixmap& pm) { return pm.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); }
QImage imageOf(const QIcon& icon, int size) { return imageOf(icon.pixmap(size, size)); }

// Each test runs the editor against its own temporary data folder, named through MOBRIS_DATA_DIR
// before the shell starts.
class PackIconsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    iconTestApp();
    ASSERT_TRUE(dataDir_.isValid());
    setenv("MOBRIS_DATA_DIR", dataDir_.path().toLocal8Bit().constData(), 1);
  }
  void TearDown() override {
    // The shell is destroyed before the variable is unset and before dataDir_ is removed with the
    // fixture, so it shuts down while its folder still exists.
    shell_.reset();
    unsetenv("MOBRIS_DATA_DIR");
  }

  QTemporaryDir dataDir_;
  std::unique_ptr<EditorShell> shell_;
};

TEST_F(PackIconsWindow, APacksKindShowsItsOwnDrawingInTheLibraryTreeAndBreadcrumb) {
  {
    PersistentStore store;
    ASSERT_TRUE(store.ok());
    // MOBRIS_SOURCE_DIR locates the fixture pack; without it, the path is resolved from the
    // working directory.
    const char* src = std::getenv("MOBRIS_SOURCE_DIR");
    auto shelf = readPackText(std::filesystem::path(src ? src : ".") / "tests/packs/fixtures/objects_shelf.mobpack");
    ASSERT_TRUE(shelf);
    ASSERT_TRUE(store.storePack("objects-shelf", *shelf));
  }
  ShellOptions options;
  // Runs non-interactive, and the file-save and link-opening services do nothing, so no dialog or
  // outside program is started.
  options.interactive = false;
  options.services.saveFile = [](QWidget*, const SaveFileRequest&) {};
  options.services.openUrl = [](const std::string&) {};
  shell_ = std::make_unique<EditorShell>(options);
  shell_->start();
  panels::installPanels(*shell_);
  MainWindow& window = *shell_->window();
  window.show();
  window.settle();

  const GeneratorPtr gen = shell_->context().registry.generatorFor("objects-shelf");
  ASSERT_TRUE(gen);
  ASSERT_TRUE(gen->extra.get("icon").isRecord()) << "the fixture's kind has a drawing";

  QToolButton* tile = nullptr;
  // The tile is found by its shown label together with a non-null icon; the last match is kept.
  for (auto* b : window.findChildren<QToolButton*>())
    if (b->text() == "Prateleira" && !b->icon().isNull()) tile = b;
  ASSERT_TRUE(tile) << "the library lists the pack's kind";
  const QImage shown = imageOf(tile->icon(), 22);
  const QImage cube = imageOf(panels::kindIcon(QString("objects-shelf"), theme::kText, 22), 22);
  EXPECT_NE(shown, cube) << "not the default cube";
  // The tile must show exactly the drawing that kindIcon makes from the generator, in the
  // library's text colour at 22 px.
  EXPECT_EQ(shown, imageOf(panels::kindIcon(gen.get(), gen->kind, theme::kText, 22), 22));

  // Added and selected: its scene tree row and the breadcrumb draw it too.
  auto id = shell_->scene().add("objects-shelf");
  ASSERT_TRUE(id);
  shell_->scene().select({*id});
  window.settle();
  QCoreApplication::processEvents();
  // The expected pictures are the accent-coloured drawing at 16 px for the tree row and at 14 px
  // for the breadcrumb; labels are matched by their pixmaps.
  const QImage row = imageOf(panels::kindIcon(gen.get(), gen->kind, theme::kAccent, 16), 16);
  const QImage crumb = imageOf(panels::kindIcon(gen.get(), gen->kind, theme::kAccent, 14), 14);
  bool rowShown = false, crumbShown = false;
  for (auto* label : window.findChildren<QLabel*>()) {
    const QPixmap pm = label->pixmap();
    if (pm.isNull()) continue;
    const QImage img = imageOf(pm);
    rowShown = rowShown || img == row;  // the tree sits behind the "Cena" tab
    // The breadcrumb must also be visible, unlike the tree row.
    crumbShown = crumbShown || (img == crumb && label->isVisible());
  }
  EXPECT_TRUE(rowShown) << "scene tree row";
  EXPECT_TRUE(crumbShown) << "properties breadcrumb";

  // When MOBRIS_SHELL_SHOTS names a folder, the whole window and the tile are saved there for a
  // visual check.
  if (const char* out = std::getenv("MOBRIS_SHELL_SHOTS")) {
    window.grab().save(QString(out) + "/pack-kind-icon.png");
    tile->grab().save(QString(out) + "/pack-kind-icon-tile.png");
  }
}

}  // namespace
}  // namespace mobris::testing
