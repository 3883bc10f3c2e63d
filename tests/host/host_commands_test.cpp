/*
 * Tests the host command layer: header decoding and percent encoding, save-filter parsing, the
 * link allow-list, and the commands HostCommands runs on behalf of the editor. A FakePlatform
 * records every save dialog and link request and answers at once with whatever the test set. The
 * fixture's call helper pumps the Qt event loop until the single reply arrives, because
 * export_blend builds on a worker thread and replies later. The fixture's blend function drops the
 * first four body bytes, and tests swap it to fail, throw or record its thread. The last tests
 * drive BlendExportController through HostBridge and the real DesktopPlatform save dialog.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QDeadlineTimer>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "host/blend_export_controller.h"
#include "host/host_bridge.h"
#include "host/host_commands.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

QApplication& app() {
  // Static because Qt needs argc and argv to stay valid for the whole life of the QApplication.
  static int argc = 1;
  static char name[] = "test_host";
  static char* argv[] = {name, nullptr};
  // Without a display (outside xvfb-run) the dialogs are drawn off screen.
  // Nothing here needs a real display: the offscreen platform keeps these tests
  // independent of the X server the GUI tests share.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Built on the first call only, so the platform variable above must be set before this line
  // runs; every test in the process shares this one instance.
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
std::string fileText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Answers the dialogs and the launcher as a test tells it to.
class FakePlatform : public HostPlatform {
 public:
  struct Ask {
    std::string name;
    std::optional<SaveFilter> filter;
  };
  std::vector<Ask> asks;
  // Handed back to every ask, so consecutive saves go to the same path until a test changes it.
  std::optional<fs::path> answer;  // none: the user cancels
  std::vector<std::string> opened;
  std::optional<std::string> launcherError;

  // Calls done before returning, so a save through this fake finishes without the event loop; the
  // desktop dialog tested at the end returns first and answers later.
  void askSavePath(const std::string& proposedName, const std::optional<SaveFilter>& filter,
                   std::function<void(std::optional<fs::path>)> done) override {
    asks.push_back({proposedName, filter});
    done(answer);
  }
  // Records every address it receives, so the recorded list shows which links HostCommands let
  // through.
  std::optional<std::string> openUrl(const std::string& url) override {
    opened.push_back(url);
    return launcherError;
  }
};

class HostCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app();
    // The process id keeps concurrently running test binaries out of each other's folders;
    // TearDown removes the folder.
    dir_ = fs::temp_directory_path() / ("mobris-host-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs a call and waits (through the event loop) for its one reply.
  HostReply call(const HostCall& c) {
    std::optional<HostReply> reply;
    int replies = 0;
    // Counting replies catches a command that answers twice, which the reply value alone would
    // hide.
    commands_.invoke(c, [&](const HostReply& r) {
      reply = r;
      ++replies;
    });
    QDeadlineTimer deadline(60000);
    while (!reply && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(reply.has_value()) << "no reply";
    EXPECT_LE(replies, 1);
    // With no reply, an error reply comes back so the test goes on with a failed expectation
    // instead of crashing.
    return reply.value_or(HostReply{nullptr, "sem resposta"});
  }

  FakePlatform platform_;
  // With the default, a body "abcdef" builds "ef", as the non-text path test checks.
  std::function<BlendResult(const Bytes&)> blend_ = [](const Bytes& body) {
    return BlendResult{Bytes(body.begin() + 4, body.end()), ""};
  };
  // The call goes through this->blend_, so a test that reassigns blend_ after construction changes
  // what the commands run; platform_ and blend_ are declared first and are therefore ready when
  // commands_ is built.
  HostCommands commands_{platform_, [this](const Bytes& b) { return blend_(b); }};
  fs::path dir_;
};

// readHeader yields nullopt for an absent header, raw non-ASCII bytes, control characters or
// escapes that decode to invalid UTF-8; a malformed escape stays literal, so "%zz%41" becomes
// "%zzA".
TEST(HostHeaders, Decoding) {
  struct Case {
    const char* raw;  // nullptr: header absent
    std::optional<std::string> value;
  } cases[] = {
      {nullptr, std::nullopt},
      {"arquivo.yaml", "arquivo.yaml"},
      {"Sof%C3%A1%20Azul", "Sofá Azul"},
      {"Sof%c3%a1", "Sofá"},                 // either case of hex digits
      {"Sofá", std::nullopt},                // raw non-ASCII bytes
      {"a\x01" "b", std::nullopt},           // control character
      {"a\x7F", std::nullopt},
      {"a\tb c~", "a\tb c~"},                // tab, space and tilde are visible enough
      {"100%", "100%"},                      // a lone '%' stays
      {"50%2", "50%2"},
      {"%zz%41", "%zzA"},
      {"%FF", std::nullopt},                 // decodes to bytes that are not UTF-8
      {"%C3", std::nullopt},
      {"", ""},
  };
  for (const Case& c : cases) {
    HostHeaders h;
    if (c.raw) h["x-name"] = c.raw;
    EXPECT_EQ(readHeader(h, "x-name"), c.value) << (c.raw ? c.raw : "(absent)");
  }
  // The header name is matched without regard to case.
  EXPECT_EQ(readHeader({{"X-Name", "a"}}, "x-name"), "a");
}

TEST(HostHeaders, EditorEncodingTravelsIntact) {
  const std::string name = "Sofá Azul (1)!.blend";
  std::string encoded = percentEncodeHeader(name);
  // Space becomes %20, while parentheses, '!' and '.' pass through unchanged.
  EXPECT_EQ(encoded, "Sof%C3%A1%20Azul%20(1)!.blend");
  EXPECT_EQ(readHeader({{"x-name", encoded}}, "x-name"), name);
  // '%' and '/' are escaped, so a decoded name keeps its own percent signs.
  EXPECT_EQ(percentEncodeHeader("a%b/c"), "a%25b%2Fc");
}

// Only a two-element array of a text label and a list of text extensions is a filter; anything
// else, invalid JSON included, gives nullopt rather than an error.
TEST(SaveFilters, ParsingNeverFails) {
  struct Case {
    std::optional<std::string> text;
    std::optional<SaveFilter> filter;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {"null", std::nullopt},
      {"não é json", std::nullopt},
      {R"(["Cena do Mobris",["yaml","yml"]])", SaveFilter{"Cena do Mobris", {"yaml", "yml"}}},
      {R"(["Vazio",[]])", SaveFilter{"Vazio", {}}},
      {R"(["Cena"])", std::nullopt},
      {R"(["Cena",["yaml"],1])", std::nullopt},
      {R"([1,["yaml"]])", std::nullopt},
      {R"(["Cena","yaml"])", std::nullopt},
      {R"(["Cena",["yaml",2]])", std::nullopt},
      {R"({"label":"Cena"})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSaveFilter(c.text), c.filter) << c.text.value_or("(absent)");
  EXPECT_EQ(dialogFilter({"Cena do Mobris", {"yaml", "yml"}}), "Cena do Mobris (*.yaml *.yml)");
}

TEST(OpenUrl, AllowList) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://mobris.app", true},
      {"https://", true},
      {"http://localhost", true},
      {"http://localhost:5173/docs", true},
      {"http://localhost.evil.com", true},  // the rule is a prefix, nothing more
      {"http://mobris.app", false},
      {"HTTPS://mobris.app", false},
      {"Http://localhost", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {" https://mobris.app", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(urlAllowed(c.url), c.allowed) << c.url;
}

TEST_F(HostCommandsTest, OpenUrlHandsOverOnlyAllowedAddresses) {
  EXPECT_TRUE(call({"open_url", nlohmann::json{{"url", "https://mobris.app"}}, {}}).result.is_null());
  EXPECT_EQ(call({"open_url", nlohmann::json{{"url", "http://mobris.app"}}, {}}).error, "link não permitido");
  // The refused link never reaches the platform launcher.
  EXPECT_EQ(platform_.opened, std::vector<std::string>{"https://mobris.app"});

  for (const nlohmann::json& arg : {nlohmann::json::object(), nlohmann::json{{"url", 5}}})
    EXPECT_TRUE(call({"open_url", arg, {}}).error.has_value()) << arg.dump();
  // A raw byte body is not an argument object, so it fails like a missing url.
  EXPECT_TRUE(call({"open_url", bytesOf("https://x"), {}}).error.has_value());

  platform_.launcherError = "nenhum navegador";
  // The launcher's own message becomes the reply's error unchanged.
  EXPECT_EQ(call({"open_url", nlohmann::json{{"url", "https://x"}}, {}}).error, "nenhum navegador");
  EXPECT_EQ(call({"abrir", nlohmann::json::object(), {}}).error, "comando desconhecido: abrir");
}

TEST_F(HostCommandsTest, SaveFileWritesTheBodyAndAnswersThePath) {
  platform_.answer = dir_ / "cena.yaml";
  HostBridge bridge(commands_);
  std::optional<HostOutcome> outcome;
  bridge.saveFile("Sala de Estar.yaml", std::string("objetos: []\n"),
                  SaveFilter{"Cena do Mobris", {"yaml", "yml"}},
                  [&](const HostOutcome& o) { outcome = o; });
  // The outcome is ready right after saveFile because the fake dialog answers synchronously.
  ASSERT_TRUE(outcome && outcome->ok()) << outcome->error.value_or("");
  EXPECT_EQ(outcome->path, (dir_ / "cena.yaml").string());
  EXPECT_EQ(fileText(dir_ / "cena.yaml"), "objetos: []\n");
  ASSERT_EQ(platform_.asks.size(), 1u);
  EXPECT_EQ(platform_.asks[0].name, "Sala de Estar.yaml");
  EXPECT_EQ(platform_.asks[0].filter, (SaveFilter{"Cena do Mobris", {"yaml", "yml"}}));

  // Replacing an existing file.
  bridge.saveFile("x", std::string("2"), std::nullopt, [&](const HostOutcome& o) { outcome = o; });
  EXPECT_EQ(fileText(dir_ / "cena.yaml"), "2");
  EXPECT_EQ(platform_.asks.back().filter, std::nullopt);
}

TEST_F(HostCommandsTest, SaveFileHeadersFallBackQuietly) {
  platform_.answer = std::nullopt;  // cancelled
  struct Case {
    HostHeaders headers;
    std::string name;
  } cases[] = {
      {{}, "arquivo"},
      {{{"x-name", "Sofá"}}, "arquivo"},  // sent without encoding
      {{{"x-name", "Sof%C3%A1%20Azul.yaml"}, {"x-filter", "null"}}, "Sofá Azul.yaml"},
      {{{"x-name", "a"}, {"x-filter", "%5B%22sem%20fim"}}, "a"},
  };
  for (const Case& c : cases) {
    HostReply r = call({"save_file", bytesOf("x"), c.headers});
    EXPECT_TRUE(r.ok() && r.result.is_null()) << "a cancelled dialog answers null";
    EXPECT_EQ(platform_.asks.back().name, c.name);
    EXPECT_EQ(platform_.asks.back().filter, std::nullopt);
  }
  EXPECT_EQ(call({"save_file", nlohmann::json{{"data", "x"}}, {}}).error, "corpo esperado em bytes");
}

TEST_F(HostCommandsTest, SaveFileReportsTheSystemMessage) {
  platform_.answer = dir_ / "nao-existe" / "cena.yaml";
  // The parent folder is missing, so the open fails and the operating system's message is the
  // error.
  EXPECT_EQ(call({"save_file", bytesOf("x"), {}}).error, "No such file or directory");
}

TEST_F(HostCommandsTest, PathsThatAreNotTextStillGetWritten) {
  // 0xFF is not valid UTF-8, yet the file must be created under exactly these bytes.
  platform_.answer = dir_ / "x\xFF.yaml";
  HostReply saved = call({"save_file", bytesOf("a"), {}});
  EXPECT_TRUE(saved.ok() && saved.result.is_null());
  EXPECT_EQ(fileText(dir_ / "x\xFF.yaml"), "a");
  platform_.answer = dir_ / "x\xFF.blend";
  HostReply exported = call({"export_blend", bytesOf("abcdef"), {}});
  // The path reported back is text, so the invalid byte shows as U+FFFD (EF BF BD), while the file
  // on disk keeps the raw byte.
  EXPECT_EQ(exported.result, (dir_ / "x\xEF\xBF\xBD.blend").string());
  EXPECT_EQ(fileText(dir_ / "x\xFF.blend"), "ef");
}

TEST_F(HostCommandsTest, ExportBlendRunsOnAWorkerThenAsksWhereToSave) {
  platform_.answer = dir_ / "sofa.blend";
  Qt::HANDLE uiThread = QThread::currentThreadId();
  Qt::HANDLE builderThread = nullptr;
  blend_ = [&](const Bytes& body) {
    builderThread = QThread::currentThreadId();
    return BlendResult{Bytes(body.begin() + 4, body.end()), ""};
  };
  // The default blend_ drops four bytes and leaves "{}BLENDER-v300", so the frame is four bytes
  // followed by the JSON text and the payload.
  HostReply r = call({"export_blend", frameBlendRequest("{}", bytesOf("BLENDER-v300")),
                      {{"x-name", "sof%C3%A1.blend"}}});
  ASSERT_TRUE(r.ok()) << *r.error;
  EXPECT_EQ(r.result, (dir_ / "sofa.blend").string());
  // Building must not block the UI thread, and the dialog is asked only after the build returns.
  EXPECT_NE(builderThread, uiThread);
  EXPECT_EQ(fileText(dir_ / "sofa.blend"), "{}BLENDER-v300");
  ASSERT_EQ(platform_.asks.size(), 1u);
  EXPECT_EQ(platform_.asks[0].name, "sofá.blend");
  EXPECT_EQ(platform_.asks[0].filter, (SaveFilter{"Arquivo do Blender", {"blend"}}));
}

TEST_F(HostCommandsTest, ExportBlendFailuresAndCancel) {
  platform_.answer = std::nullopt;
  HostReply r = call({"export_blend", bytesOf("abcdef"), {}});
  EXPECT_TRUE(r.ok() && r.result.is_null());
  // With no x-name header the proposed name is "cena.blend"; a cancel is a success with a null
  // result.
  EXPECT_EQ(platform_.asks.back().name, "cena.blend");

  blend_ = [](const Bytes&) { return BlendResult{{}, "pacote cortado"}; };
  EXPECT_EQ(call({"export_blend", bytesOf("abcdef"), {}}).error, "pacote cortado");
  blend_ = [](const Bytes&) -> BlendResult { throw std::runtime_error("sem memória"); };
  // A thrown exception becomes an error reply prefixed with the task failure text rather than
  // escaping the worker.
  EXPECT_EQ(call({"export_blend", bytesOf("abcdef"), {}}).error,
            "falha na tarefa de exportação: sem memória");
  // Only the cancelled call above opened a dialog; failed builds reply without asking.
  EXPECT_EQ(platform_.asks.size(), 1u) << "no dialog after a failure";
  EXPECT_EQ(call({"export_blend", nlohmann::json::object(), {}}).error, "corpo esperado em bytes");
}

TEST_F(HostCommandsTest, EditorExportIsBusyUntilTheHostAnswers) {
  platform_.answer = dir_ / "out.blend";
  HostBridge bridge(commands_);
  std::vector<std::string> log;
  int gathered = 0;
  BlendExportController controller(
      bridge,
      [&](BlendScope scope) -> std::optional<BlendExportInput> {
        ++gathered;
        BlendExportInput in;
        in.studio.name = scope == BlendScope::Scene ? "Cena" : "Sofá do Canto";
        in.glb = bytesOf("GLB");
        return in;
      },
      nullptr, [&](const std::string& line) { log.push_back(line); });
  std::vector<bool> busy;
  QObject::connect(&controller, &BlendExportController::busyChanged, [&](bool b) { busy.push_back(b); });

  controller.exportToBlender(BlendScope::Selection);
  EXPECT_TRUE(controller.busy());
  EXPECT_FALSE(controller.statusText().isEmpty());
  // Dropped because an export is still running; gathered stays at 1.
  controller.exportToBlender(BlendScope::Scene);  // ignored while busy
  QDeadlineTimer deadline(60000);
  while (controller.busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_FALSE(controller.busy());
  EXPECT_EQ(gathered, 1);
  // busyChanged fires exactly once each way per export.
  EXPECT_EQ(busy, (std::vector<bool>{true, false}));
  // The name proposed for a selection comes from the studio name: "Sofá do Canto" becomes
  // "sofa-do-canto.blend".
  EXPECT_EQ(platform_.asks.back().name, "sofa-do-canto.blend");
  EXPECT_TRUE(log.empty());

  blend_ = [](const Bytes&) { return BlendResult{{}, "hdri inválido"}; };
  controller.exportToBlender(BlendScope::Scene);
  while (controller.busy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  // A failed export logs one line with the prefix and leaves the controller idle.
  EXPECT_EQ(log, std::vector<std::string>{"[exportar .blend] hdri inválido"});
  EXPECT_FALSE(controller.busy());
}

// Returns the first visible file dialog among the top-level widgets, or nullptr.
QFileDialog* openDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(DesktopDialogs, SaveDialogWithOneFileTypeAnswersThePathOrNothing) {
  app();
  fs::path dir = fs::temp_directory_path() / ("mobris-dialog-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  DesktopPlatform platform;
  std::vector<std::optional<fs::path>> answers;
  auto done = [&](std::optional<fs::path> p) { answers.push_back(p); };

  platform.askSavePath("cena.blend", SaveFilter{"Arquivo do Blender", {"blend"}}, done);
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr) << "the dialog is open and the call has returned";
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  EXPECT_EQ(dialog->nameFilters(), QStringList{"Arquivo do Blender (*.blend)"});
  // askSavePath returned while the dialog is still open, so nothing has been answered yet.
  EXPECT_TRUE(answers.empty());
  dialog->reject();
  // Rejecting answers exactly once, with nullopt.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], std::nullopt);

  platform.askSavePath("arquivo", std::nullopt, done);
  dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  dialog->setDirectory(QString::fromStdString(dir.string()));
  dialog->selectFile(QString::fromStdString((dir / "nova.yaml").string()));
  static_cast<QDialog*>(dialog)->accept();  // public as a QDialog slot
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], dir / "nova.yaml");
  QCoreApplication::processEvents();
  fs::remove_all(dir);
}

}  // namespace
}  // namespace mobris
