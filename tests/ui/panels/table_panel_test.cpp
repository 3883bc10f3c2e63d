// The table's panel as the editor draws it: title by use, its sections in
// order, the base hint and the footer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <memory>

#include "ui/panels/controls.h"
#include "ui/panels/object_panel.h"
#include "tests/ui/panels/panel_test_support.h"

namespace mobris::panels {
namespace {

// Fixture for a "table" object's ObjectPanel, built once per test over the object that the base
// fixture provides.
class TablePanelTest : public paneltest::KindPanelTest {
 protected:
  TablePanelTest() : KindPanelTest("table") {}

  void SetUp() override {
    KindPanelTest::SetUp();
    // Stops if the base setup failed fatally, so the panel is never built over a missing object.
    if (HasFatalFailure()) return;
    // A fixed seed, so that the default title, sections and footer the tests expect are always the
    // same.
    object()->setSeed("abc");
    panel_ = std::make_unique<ObjectPanel>(PanelServices{context_, *scene_, nullptr}, id_);
  }

  // Uses isVisibleTo rather than isVisible, so the check works while the panel itself is never
  // shown; sections without a title are skipped.
  QStringList visibleTitles() const {
    QStringList out;
    for (Section* s : panel_->sections())
      if (s->isVisibleTo(panel_.get()) && !s->title().isEmpty()) out << s->title();
    return out;
  }

  QString messageText() const {
    auto* box = panel_->findChild<QWidget*>("messages");
    // An absent or hidden message box counts as no message, which is the empty string the tests
    // compare against.
    if (!box || !box->isVisibleTo(panel_.get())) return {};
    QString out;
    for (int i = 0; i < box->layout()->count(); ++i)
      if (auto* l = qobject_cast<QLabel*>(box->layout()->itemAt(i)->widget())) out += l->text();
    return out;
  }

  std::unique_ptr<ObjectPanel> panel_;
};

TEST_F(TablePanelTest, TitleSectionsAndFooter) {
  EXPECT_EQ(panel_->titleText(), "Mesa de centro");
  const QStringList titles = visibleTitles();
  const QStringList wanted = {"Tipo de mesa", "Estilo", "Tampo", "Base", "Materiais"};
  // Starting at -1 means a missing title fails too, since indexOf gives -1 and -1 is not greater
  // than -1.
  int at = -1;
  for (const QString& t : wanted) {
    const int i = titles.indexOf(t);
    EXPECT_GT(i, at) << t.toStdString() << " in " << titles.join(", ").toStdString();
    at = i;
  }
  EXPECT_TRUE(panel_->footerText().contains("industrial")) << panel_->footerText().toStdString();
  EXPECT_TRUE(panel_->footerText().contains("Pernas retas · Madeira")) << panel_->footerText().toStdString();

  // The same panel is checked after the lock, so its title and footer must follow changes to the
  // object.
  object()->setLock("use", "jantar");
  EXPECT_EQ(panel_->titleText(), "Mesa jantar");
  EXPECT_TRUE(panel_->footerText().contains("cascata")) << panel_->footerText().toStdString();
}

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
