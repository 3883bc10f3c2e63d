// Start-up with installed packs: a hostile one is listed with its message,
// logged, and the editor opens anyway with the working packs' kinds.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QPixmap>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/store.h"
#include "ui/panels/controls.h"
#include "ui/panels/install_panels.h"
#include "packs/pack_loader.h"
#include "tests/ui/shell/shell_fixture.h"

namespace mobris::testing {
namespace {

// Builds a pack's stored text: a JSON object with "mobpack" set to 1, a manifest holding only the
// id, and the Lua code passed through quoteJson, so code containing quotes or line breaks still
// yields valid JSON.
std::string packText(const std::string& id, const std::string& code) {
  return R"({"mobpack":1,"manifest":{"id":")" + id + R"("},"code":)" + quoteJson(code) + "}";
}

TEST_F(ShellTest, AHostileStoredPackIsLoggedAndListedAndTheEditorStarts) {
  {
    // The store lives only in this scope, so it is destroyed before startShell reads the same data
    // folder that SetUp put in MOBRIS_DATA_DIR.
    PersistentStore store;
    ASSERT_TRUE(store.ok());
    // The first pack grows a table without end and the second loops forever, even inside pcall;
    // the log checks below expect start-up to stop the first on memory and the second on the
    // instruction limit, rather than hang.
    ASSERT_TRUE(store.storePack("hostil", packText("hostil", "local t = {} while true do t[#t + 1] = {} end")));
    ASSERT_TRUE(store.storePack("lento", packText("lento", "while true do pcall(function() while true do end end) end")));
    // MOBRIS_SOURCE_DIR points at the source tree holding the fixture; without it the path is
    // taken from the current directory.
    const char* src = std::getenv("MOBRIS_SOURCE_DIR");
    auto tiny = readPackText(std::filesystem::path(src ? src : ".") / "tests/packs/fixtures/tiny.mobpack");
    ASSERT_TRUE(tiny);
    ASSERT_TRUE(store.storePack("tiny", *tiny));
  }
  ::testing::internal::CaptureStderr();
  startShell();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("pacote hostil: memória esgotada"), std::string::npos) << log;
  EXPECT_NE(log.find("pacote lento: o código passou do limite de instruções"), std::string::npos) << log;

  // The two failing packs stay in the registry with status "erro" while tiny is "ativo" and its
  // kind "tiny-box" can be added, so a failing pack does not stop the others from loading.
  const auto& packs = shell_->context().registry.packs();
  EXPECT_EQ(packs.at("hostil").status, "erro");
  EXPECT_EQ(packs.at("lento").status, "erro");
  EXPECT_EQ(packs.at("tiny").status, "ativo");
  ASSERT_TRUE(shell_->context().registry.generatorFor("tiny-box"));
  EXPECT_TRUE(scene().add("tiny-box"));

  // The window is up and draws.
  const QImage shot = window().grab().toImage();
  EXPECT_FALSE(shot.isNull());
  // The picture is saved only when MOBRIS_SHELL_SHOTS names a folder; the test does not depend on
  // it.
  if (const char* out = std::getenv("MOBRIS_SHELL_SHOTS")) shot.save(QString(out) + "/hostile-pack-start.png");
}

// A pack installed while the window is up (the living-room pack at the
// first start) brings its style into the "Estilo" row and its template into
// "Modelos de cena" at once, and they go when the pack goes.
TEST_F(ShellTest, APackInstalledWhileTheWindowIsUpAddsItsStyleAndTemplate) {
  using panels::Segmented;
  startShell();
  // The side panels are installed on the running shell before any style row or menu is searched
  // for.
  panels::installPanels(*shell_);
  // Clears the selection; processEvents then lets queued updates run before the rows are read.
  scene().select({});
  QCoreApplication::processEvents();
  // Finds style rows as every Segmented widget whose ids include "realista"; there can be more
  // than one, so each check below loops over all of them.
  const auto styleRows = [&] {
    std::vector<Segmented*> rows;
    for (QWidget* w : window().findChildren<QWidget*>()) {
      auto* s = dynamic_cast<Segmented*>(w);
      if (!s) continue;
      const auto ids = s->ids();
      if (std::find(ids.begin(), ids.end(), "realista") != ids.end()) rows.push_back(s);
    }
    return rows;
  };
  // Emitting aboutToShow lets a menu that fills itself on opening build its actions before their
  // texts are read; every menu titled "Modelos de cena" is read.
  const auto templates = [&] {
    QStringList labels;
    for (QMenu* m : window().findChildren<QMenu*>())
      if (m->title() == "Modelos de cena") {
        emit m->aboutToShow();
        for (QAction* a : m->actions()) labels << a->text();
      }
    return labels;
  };
  // Without at least one style row the loops below would run zero times and pass without checking
  // anything.
  ASSERT_FALSE(styleRows().empty());
  // The pack declares no generators, one style "aconchegante" with detail 1.5 and one scene
  // template "sala"; its labels are the texts the row buttons and the menu must show.
  const std::string code =
      "__mobpack = {id = 'aconchego', name = 'Aconchego', generators = {},"
      " styles = {aconchegante = {label = 'Aconchegante', detail = 1.5}},"
      " scenes = {{id = 'sala', label = 'Sala de estar', description = 'Uma sala', yaml = 'objetos: []'}}}";
  PersistentStore store;
  installPack(shell_->context(), store, packText("aconchego", code), &scene());
  QCoreApplication::processEvents();
  // Every style row, shown or hidden, must gain the new id with a button carrying the pack's
  // label.
  for (Segmented* row : styleRows()) {
    const auto ids = row->ids();
    EXPECT_NE(std::find(ids.begin(), ids.end(), "aconchegante"), ids.end());
    ASSERT_TRUE(row->button("aconchegante"));
    EXPECT_EQ(row->button("aconchegante")->text(), "Aconchegante");
  }
  EXPECT_TRUE(templates().contains("Sala de estar")) << templates().join(", ").toStdString();

  // Chosen, the style applies and the row shows it.
  for (Segmented* row : styleRows()) {
    if (!row->isVisible()) continue;
    row->button("aconchegante")->click();
    break;
  }
  QCoreApplication::processEvents();
  // The click reaches the shared style: the preset becomes the style id and detail takes the
  // pack's 1.5.
  EXPECT_EQ(shell_->context().style.preset(), "aconchegante");
  EXPECT_DOUBLE_EQ(shell_->context().style.detail(), 1.5);

  // Unregistering the pack must take its style out of every row and its template out of the menu.
  shell_->context().registry.unregisterPack("aconchego");
  QCoreApplication::processEvents();
  for (Segmented* row : styleRows()) {
    const auto ids = row->ids();
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "aconchegante"), ids.end());
  }
  EXPECT_FALSE(templates().contains("Sala de estar"));
}

}  // namespace
}  // namespace mobris::testing
