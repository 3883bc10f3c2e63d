// `mobris --render` draws a scene the way the window does, installed packs
// included: a pack's object comes out as its own mesh, not as the box that
// stands in for an object whose kind is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <QImage>
#include <QProcess>
#include <QStringList>

namespace {

namespace fs = std::filesystem;

class RenderWithPacks : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("MOBRIS_BUILD_DIR");
    const char* source = std::getenv("MOBRIS_SOURCE_DIR");
    ASSERT_TRUE(build && source);
    bin_ = fs::path(build) / "bin";
    pack_ = fs::path(source) / "tests/packs/fixtures/tiny.mobpack";
    if (!fs::exists(bin_ / "mobris") || !fs::exists(bin_ / "mobris-cli")) GTEST_SKIP() << "mobris not built";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    dir_ = fs::temp_directory_path() / ("mobris_render_packs_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
    std::ofstream(dir_ / "cena.yaml") << "camera:\n  posicao: [ 0.9, 0.7, 1.2 ]\n  alvo: [ 0, 0.2, 0 ]\n"
                                         "objetos:\n  - nome: Caixinha 1\n    tipo: caixinha\n"
                                         "    posicao: [ 0, 0, 0 ]\n    seed: abc\n";
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs a program with the test's data folder; its exit code.
  int run(const fs::path& program, const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MOBRIS_DATA_DIR", QString::fromStdString((dir_ / "data").string()));
    process.setProcessEnvironment(env);
    process.start(QString::fromStdString(program.string()), args);
    EXPECT_TRUE(process.waitForFinished(120000)) << args.join(' ').toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    return process.exitCode();
  }
  QImage render(const std::string& name) {
    const QString png = QString::fromStdString((dir_ / (name + ".png")).string());
    EXPECT_EQ(run(bin_ / "mobris", {"--render", QString::fromStdString((dir_ / "cena.yaml").string()), "--png", png,
                                    "--size", "320x200"}),
              0);
    return QImage(png).convertToFormat(QImage::Format_RGB32);
  }

  fs::path bin_, pack_, dir_;
};

TEST_F(RenderWithPacks, AnInstalledPacksObjectIsDrawnAsItself) {
  const QImage missing = render("sem-pacote");
  ASSERT_EQ(run(bin_ / "mobris-cli", {"pack", "install", QString::fromStdString(pack_.string())}), 0);
  const QImage installed = render("com-pacote");
  ASSERT_FALSE(missing.isNull());
  ASSERT_EQ(installed.size(), missing.size());
  // The box on a foot in its wood colour, not the stand-in box: many pixels change.
  int changed = 0;
  for (int y = 0; y < missing.height(); ++y)
    for (int x = 0; x < missing.width(); ++x) {
      const QRgb a = missing.pixel(x, y), b = installed.pixel(x, y);
      if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 30) ++changed;
    }
  EXPECT_GT(changed, missing.width() * missing.height() / 50) << "the render ignores the installed pack";
}

}  // namespace
