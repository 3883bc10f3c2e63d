// The table's panel as the editor draws it: title by use, its sections in
// order, the base hint and the footer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QTemporaryDir>
#include <memory>

#include "editor/core/objects.h"
#include "editor/ui/panels/controls.h"
#include "editor/ui/panels/object_panel.h"
#include "editor/ui/shell/theme.h"
#include "generators/essentials.h"

namespace mobris::panels {
namespace {

// Creates the QApplication only on the first call, and every later fixture reuses it. argc and
// argv are static because QApplication keeps references to them for as long as it lives, so they
// must outlive this function.
void startApplication() {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static char name[] = "test_editor_ui_panels";
  static char* argv[] = {name, nullptr};
  auto* app = new QApplication(argc, argv);  // kept for the whole run
  theme::apply(*app);
}

class TablePanelTest : public ::testing::Test {
 protected:
  // The order matters. The application must exist before any widget is built. MOBRIS_DATA_DIR
  // points at the temporary directory before the context and scene are set up. The object gets its
  // fixed seed before the panel is built, so each test starts from the same object state.
  void SetUp() override {
    startApplication();
    ASSERT_TRUE(dir_.isValid());
    qputenv("MOBRIS_DATA_DIR", dir_.path().toUtf8());
    registerEssentials(context_);
    scene_ = std::make_unique<SceneStore>(context_);
    // value_or("") turns a failed add into an empty id, which the next assertion reports instead
    // of letting the test go on with a missing node.
    id_ = scene_->add("table", Pos3{0, 0, 0}, false).value_or("");
    ASSERT_FALSE(id_.empty());
    object()->setSeed("abc");
    panel_ = std::make_unique<ObjectPanel>(PanelServices{context_, *scene_, nullptr}, id_);
  }

  // Looks the object up through the scene on every call instead of keeping a pointer, so it always
  // returns the node's current object.
  ObjectPtr object() const { return scene_->node(id_)->object; }

  // The panel is never shown, so isVisibleTo(panel) is used instead of isVisible(). This asks
  // whether a section would be visible once the panel is shown. Sections with an empty title are
  // skipped, and the list keeps the panel's section order.
  QStringList visibleTitles() const {
    QStringList out;
    for (Section* s : panel_->sections())
      if (s->isVisibleTo(panel_.get()) && !s->title().isEmpty()) out << s->title();
    return out;
  }

  // Returns "" when the "messages" box is missing or hidden, so "no message" and "empty message"
  // compare the same. Otherwise it joins the text of the box's QLabel items and ignores any other
  // widgets in its layout.
  QString messageText() const {
    auto* box = panel_->findChild<QWidget*>("messages");
    if (!box || !box->isVisibleTo(panel_.get())) return {};
    QString out;
    for (int i = 0; i < box->layout()->count(); ++i)
      if (auto* l = qobject_cast<QLabel*>(box->layout()->itemAt(i)->widget())) out += l->text();
    return out;
  }

  QTemporaryDir dir_;
  EditorContext context_;
  std::unique_ptr<SceneStore> scene_;
  std::string id_;
  std::unique_ptr<ObjectPanel> panel_;
};

// Only the relative order of the wanted titles is checked, so other sections may sit between them.
// A missing title gives indexOf == -1, which fails EXPECT_GT because at never drops below -1.
TEST_F(TablePanelTest, TitleSectionsAndFooter) {
  EXPECT_EQ(panel_->titleText(), "Mesa de centro");
  const QStringList titles = visibleTitles();
  const QStringList wanted = {"Tipo de mesa", "Estilo", "Tampo", "Base", "Materiais"};
  int at = -1;
  for (const QString& t : wanted) {
    const int i = titles.indexOf(t);
    EXPECT_GT(i, at) << t.toStdString() << " in " << titles.join(", ").toStdString();
    at = i;
  }
  EXPECT_TRUE(panel_->footerText().contains("industrial")) << panel_->footerText().toStdString();
  EXPECT_TRUE(panel_->footerText().contains("Pernas retas · Madeira")) << panel_->footerText().toStdString();

  // Locking "use" on the object must update the open panel's title and footer without building a
  // new panel.
  object()->setLock("use", "jantar");
  EXPECT_EQ(panel_->titleText(), "Mesa jantar");
  EXPECT_TRUE(panel_->footerText().contains("cascata")) << panel_->footerText().toStdString();
}

// Setting the shape and the legs together leaves a legs choice that the message says does not fit
// that top, and the footer shows straight legs instead. Setting only "shape" back to "ret" must
// clear the message again.
TEST_F(TablePanelTest, BaseThatDoesNotFitTheTopIsExplained) {
  EXPECT_EQ(messageText(), "");
  object()->set(Config{{"shape", "redonda"}, {"legs", "treno"}});
  EXPECT_EQ(messageText(), "Trenó de metal não serve nesta forma de tampo: a mesa usa pernas retas.");
  EXPECT_TRUE(panel_->footerText().contains("Pernas retas")) << panel_->footerText().toStdString();
  object()->set(Config{{"shape", "ret"}});
  EXPECT_EQ(messageText(), "");
}

}  // namespace
}  // namespace mobris::panels
