// Start-up with installed packs: a hostile one is listed with its message,
// logged, and the editor opens anyway with the working packs' kinds.
#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/core/store.h"
#include "packs/pack_loader.h"
#include "tests/editor/ui/shell/shell_fixture.h"

namespace mobris::testing {
namespace {

std::string packText(const std::string& id, const std::string& code) {
  return R"({"mobpack":1,"manifest":{"id":")" + id + R"("},"code":)" + quoteJson(code) + "}";
}

TEST_F(ShellTest, AHostileStoredPackIsLoggedAndListedAndTheEditorStarts) {
  {
    PersistentStore store;
    ASSERT_TRUE(store.ok());
    ASSERT_TRUE(store.storePack("hostil", packText("hostil", "local t = {} while true do t[#t + 1] = {} end")));
    ASSERT_TRUE(store.storePack("lento", packText("lento", "while true do pcall(function() while true do end end) end")));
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

  const auto& packs = shell_->context().registry.packs();
  EXPECT_EQ(packs.at("hostil").status, "erro");
  EXPECT_EQ(packs.at("lento").status, "erro");
  EXPECT_EQ(packs.at("tiny").status, "ativo");
  ASSERT_TRUE(shell_->context().registry.generatorFor("tiny-box"));
  EXPECT_TRUE(scene().add("tiny-box"));

  // The window is up and draws.
  const QImage shot = window().grab().toImage();
  EXPECT_FALSE(shot.isNull());
  if (const char* out = std::getenv("MOBRIS_SHELL_SHOTS")) shot.save(QString(out) + "/hostile-pack-start.png");
}

}  // namespace
}  // namespace mobris::testing
