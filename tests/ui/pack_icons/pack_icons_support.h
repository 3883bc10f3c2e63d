#pragma once
// One application object for the whole test run of the pack icon tests.
#include <QApplication>

namespace mobris::testing {

inline QApplication& iconTestApp() {
  static int argc = 1;
  static char name[] = "test_ui_pack_icons";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace mobris::testing
