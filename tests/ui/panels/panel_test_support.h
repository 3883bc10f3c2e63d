#pragma once
// What the panel test programs share: the application (made once and kept
// for the whole run, with the editor's theme) and a scene of the built-in
// kinds holding one object whose panel is drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <string>

#include "core/objects.h"
#include "ui/panels/object_panel.h"
#include "ui/shell/theme.h"
#include "generators/essentials.h"

namespace mobris::panels::paneltest {

inline void startApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_ui_panels";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);  // kept for the whole run
  theme::apply(*app);
}

// A scene of the built-in kinds with one object of `kind` (the data folder
// inside a temporary folder); the panel is made by the test.
class KindPanelTest : public ::testing::Test {
 protected:
  explicit KindPanelTest(std::string kind) : kind_(std::move(kind)) {}

  void SetUp() override {
    startApplication();
    ASSERT_TRUE(dir_.isValid());
    qputenv("MOBRIS_DATA_DIR", dir_.path().toUtf8());
    registerEssentials(context_);
    scene_ = std::make_unique<SceneStore>(context_);
    id_ = scene_->add(kind_, Pos3{0, 0, 0}, false).value_or("");
    ASSERT_FALSE(id_.empty());
  }

  ObjectPtr object() const { return scene_->node(id_)->object; }

  std::string kind_;
  QTemporaryDir dir_;
  EditorContext context_;
  std::unique_ptr<SceneStore> scene_;
  std::string id_;
};

}  // namespace mobris::panels::paneltest
