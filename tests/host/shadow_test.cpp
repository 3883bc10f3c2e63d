// The main light's shadow reaches the objects in the pictures people look at:
// `mobris --render` and the editor's own window (`mobris --screenshot`), each
// run as its own process on a scene file. A pot stands on the floor in the
// shadow of a table top (the main light comes from above, to the right and in
// front); the same scene without the table is the reference. Clay surfaces
// paint both objects one strong colour, so the pot's pixels are found by
// colour alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QImage>
#include <QProcess>
#include <QStringList>

namespace {

namespace fs = std::filesystem;

// The pot's lit side faces the camera; the table's top covers it from the
// main light, whose shadow on the floor falls towards -x and -z.
std::string sceneText(bool table, double envIntensity) {
  std::string s =
      "estilo:\n  preset: personalizado\n  surface: argila\n  clay: \"#c8402a\"\n"
      "camera:\n  posicao: [ 0.2, 0.35, 2.4 ]\n  alvo: [ -0.25, 0.2, -0.35 ]\n"
      "visual:\n  envIntensity: " + std::to_string(envIntensity) + "\n"
      "objetos:\n";
  if (table)
    s += "  - nome: Mesa\n    tipo: mesa\n    posicao: [ 0, 0, 0 ]\n    seed: abc\n"
         "    ajustes:\n      width: 1.2\n      depth: 0.9\n      height: 0.75\n";
  s += "  - nome: Vaso\n    tipo: vaso\n    posicao: [ -0.25, 0, -0.35 ]\n    seed: abc\n";
  return s;
}

class MainLightShadow : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* build = std::getenv("MOBRIS_BUILD_DIR");
    ASSERT_TRUE(build);
    mobris_ = QString::fromStdString((fs::path(build) / "bin" / "mobris").string());
    if (!fs::exists(mobris_.toStdString())) GTEST_SKIP() << "mobris not built";
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    dir_ = fs::temp_directory_path() / ("mobris_shadow_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::string writeScene(const std::string& name, bool table, double env) {
    const fs::path path = dir_ / (name + ".yaml");
    std::ofstream(path) << sceneText(table, env);
    return path.string();
  }

  // Runs mobris with the arguments and returns the picture it wrote.
  QImage run(const QStringList& args, const QString& png) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MOBRIS_DATA_DIR", QString::fromStdString((dir_ / "data").string()));
    process.setProcessEnvironment(env);
    process.start(mobris_, args);
    const bool finished = process.waitForFinished(120000);
    EXPECT_TRUE(finished) << args.join(' ').toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QImage(png).convertToFormat(QImage::Format_RGB32);
  }
  QImage render(bool table, double env) {
    const std::string name = std::string(table ? "com" : "sem") + "_" + std::to_string(int(env * 10));
    const QString png = QString::fromStdString((dir_ / (name + ".png")).string());
    return run({"--render", QString::fromStdString(writeScene(name, table, env)), "--png", png, "--size", "480x300"},
               png);
  }
  QImage screenshot(bool table, double env) {
    const std::string name = std::string(table ? "janela_com" : "janela_sem");
    const QString png = QString::fromStdString((dir_ / (name + ".png")).string());
    return run({"--screenshot", png, "--scene", QString::fromStdString(writeScene(name, table, env))}, png);
  }

  static bool clay(QRgb c) { return qRed(c) - qGreen(c) > 40 && qRed(c) - qBlue(c) > 40; }
  static double luminance(QRgb c) { return 0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c); }

  // The pot's pixels: the largest clay-coloured patch of the picture without
  // the table (the window's own red marks are small and far from it).
  static std::vector<int> potPixels(const QImage& image) {
    const int w = image.width(), h = image.height();
    std::vector<int> label(std::size_t(w) * h, -1);
    std::vector<int> best;
    for (int start = 0; start < w * h; ++start) {
      if (label[start] >= 0 || !clay(image.pixel(start % w, start / w))) continue;
      std::vector<int> patch{start}, stack{start};
      label[start] = start;
      while (!stack.empty()) {
        const int p = stack.back();
        stack.pop_back();
        const int x = p % w, y = p / w;
        constexpr int kSteps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& step : kSteps) {
          const int nx = x + step[0], ny = y + step[1];
          if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
          const int q = ny * w + nx;
          if (label[q] >= 0 || !clay(image.pixel(nx, ny))) continue;
          label[q] = start;
          patch.push_back(q);
          stack.push_back(q);
        }
      }
      if (patch.size() > best.size()) best = std::move(patch);
    }
    return best;
  }

  // How bright the pot's lit side (its brighter half in the reference) is
  // with the table, as a share of the reference.
  static double litSideRatio(const QImage& withTable, const QImage& reference) {
    EXPECT_EQ(withTable.size(), reference.size());
    std::vector<int> pot = potPixels(reference);
    EXPECT_GT(pot.size(), 300u) << "the pot is not in view";
    if (pot.empty() || withTable.size() != reference.size()) return 1;
    const int w = reference.width();
    std::sort(pot.begin(), pot.end(), [&](int a, int b) {
      return luminance(reference.pixel(a % w, a / w)) > luminance(reference.pixel(b % w, b / w));
    });
    pot.resize(pot.size() / 2);
    double lit = 0, shaded = 0;
    for (const int p : pot) {
      lit += luminance(reference.pixel(p % w, p / w));
      shaded += luminance(withTable.pixel(p % w, p / w));
    }
    return shaded / lit;
  }

  QString mobris_;
  fs::path dir_;
};

TEST_F(MainLightShadow, RenderCommandDarkensAPotUnderATable) {
  // Without the environment light only the three lights and the ambient
  // term remain, and the main light is most of what reaches the pot's front.
  const double bare = litSideRatio(render(true, 0), render(false, 0));
  EXPECT_LT(bare, 0.5) << "with only the studio lights, the shaded pot keeps " << bare << " of its light";
  // The environment light is never shadowed, so the difference is smaller
  // at the default strength, but still clear.
  const double studio = litSideRatio(render(true, 0.6), render(false, 0.6));
  EXPECT_LT(studio, 0.92) << "at the default environment strength the shaded pot keeps " << studio;
  EXPECT_GT(studio, bare);
}

TEST_F(MainLightShadow, EditorWindowDarkensAPotUnderATable) {
  const double ratio = litSideRatio(screenshot(true, 0), screenshot(false, 0));
  EXPECT_LT(ratio, 0.5) << "in the window, the shaded pot keeps " << ratio << " of its light";
}

}  // namespace
