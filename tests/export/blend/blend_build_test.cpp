/*
 * Tests buildBlendFile, which takes a request body framed by frameBlendRequest (a JSON header
 * followed by the GLB bytes), writes the files into a work folder and runs the program named by
 * MOBRIS_BLENDER. The fixture points the resources at a temp folder for this process. It saves and
 * restores MOBRIS_BLENDER, and after each test it checks that the work folder was removed. Most
 * tests install a shell-script fake. echoBlender's fake writes the arguments, the studio JSON and
 * the GLB into the output file, so parseEcho can read back what buildBlendFile passed on. The
 * helpers for exit text, stderr tail, installed-folder choice and resource lookup are tested
 * directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "export/blend_build.h"

namespace mobris {
namespace {

namespace fs = std::filesystem;

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The GLB defaults to the text "GLB-BYTES" for tests that only care about the header.
Bytes body(std::string_view header, std::string_view glb = "GLB-BYTES") {
  return frameBlendRequest(header, bytesOf(glb));
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A stand-in for Blender: a shell script given through MOBRIS_BLENDER.
class BlendBuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the folder name keeps test processes running in parallel out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("mobris-blend-test-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    resources_ = {dir_ / "blend", dir_ / "hdri"};
    // An unset variable is remembered as an empty optional, so TearDown unsets it again instead of
    // leaving a test's fake path for later tests.
    const char* old = std::getenv("MOBRIS_BLENDER");
    if (old) saved_ = old;
  }
  void TearDown() override {
    if (saved_) ::setenv("MOBRIS_BLENDER", saved_->c_str(), 1);
    else ::unsetenv("MOBRIS_BLENDER");
    fs::remove_all(dir_);
    // This runs after every test, including the failing-build ones, so buildBlendFile has to
    // remove its folder on error paths too.
    EXPECT_FALSE(fs::exists(blendWorkFolder())) << "the work folder must always be removed";
  }

  void fakeBlender(const std::string& script) {
    fs::path p = dir_ / "fake-blender";
    // owner_all includes the execute bit, without which the run fails as in
    // ProgramThatCannotRunGivesTheSystemMessage.
    std::ofstream(p) << "#!/bin/sh\n" << script;
    fs::permissions(p, fs::perms::owner_all);
    ::setenv("MOBRIS_BLENDER", p.c_str(), 1);
  }

  // Fake that answers its arguments, the studio description and the GLB as the .blend.
  void echoBlender() {
    // Going by the fixed argument list checked in WritesTheFiles…, $8 is the GLB, $9 the studio
    // JSON and ${10} the .blend output. The braces matter because in sh $10 means $1 followed by
    // 0.
    fakeBlender(
        "out=\"${10}\"\n"
        "printf '%s\\n' \"$@\" > \"$out\"\n"
        "cat \"$9\" >> \"$out\"\n"
        "printf '\\n' >> \"$out\"\n"
        "cat \"$8\" >> \"$out\"\n");
  }

  struct Echo {
    std::vector<std::string> args;
    nlohmann::ordered_json studio;
    std::string studioText;
    std::string glb;
  };
  // The first ten lines are the arguments and the next line is the studio JSON, which is
  // single-line because it is compact. rdbuf takes the rest as raw GLB bytes, so newlines or NULs
  // in it survive. ordered_json keeps the keys in the order written, which the key-order check
  // depends on.
  Echo parseEcho(const Bytes& answer) {
    Echo e;
    std::istringstream in(text(answer));
    std::string line;
    for (int i = 0; i < 10 && std::getline(in, line); ++i) e.args.push_back(line);
    std::getline(in, e.studioText);
    e.studio = nlohmann::ordered_json::parse(e.studioText);
    std::ostringstream rest;
    rest << in.rdbuf();
    e.glb = rest.str();
    return e;
  }

  fs::path dir_;
  BlendResources resources_;
  std::optional<std::string> saved_;
};

// The first four bytes are a little-endian header length. Fewer than four bytes gives "pacote
// vazio". A length of 10 with only 2 header bytes, or 0xFFFFFFFF with none, gives "pacote
// cortado".
TEST_F(BlendBuildTest, BodyFramingErrors) {
  struct Case {
    Bytes body;
    const char* error;
  } cases[] = {
      {{}, "pacote vazio"},
      {{5, 0, 0}, "pacote vazio"},
      {{10, 0, 0, 0, '{', '}'}, "pacote cortado"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "pacote cortado"},
  };
  for (const Case& c : cases) EXPECT_EQ(buildBlendFile(c.body, resources_).error, c.error);
}

// {0,0,0,0} declares a zero-length header. That header fails to parse, like the truncated object
// and the lone 0xFF byte, and the error carries the JSON reader's own "parse error" text.
TEST_F(BlendBuildTest, HeaderThatIsNotJsonGivesTheReadersMessage) {
  // Four bytes declaring an empty header get past the size checks.
  for (const Bytes& b : {Bytes{0, 0, 0, 0}, body("{\"name\":"), body("\xFF")}) {
    BlendResult r = buildBlendFile(b, resources_);
    EXPECT_NE(r.error.find("parse error"), std::string::npos) << r.error;
  }
  // Valid JSON that is not an object gets its own message rather than the reader's.
  EXPECT_EQ(buildBlendFile(body("[1,2]"), resources_).error,
            "cabeçalho inválido: esperado um objeto JSON");
}

TEST_F(BlendBuildTest, HdrNamesWithPathPartsAreRefused) {
  echoBlender();
  // "a\\\\b.hdr" reaches the JSON as a\\b, which decodes to a backslash. "x..hdr" is refused while
  // "x.y.hdr" passes, so a ".." anywhere in the name is enough.
  for (const char* name : {"../x.hdr", "a/b.hdr", "a\\\\b.hdr", "x..hdr", ".."}) {
    std::string header = std::string(R"({"env":{"hdri":")") + name + "\"}}";
    EXPECT_EQ(buildBlendFile(body(header), resources_).error, "hdri inválido") << name;
  }
  for (const char* name : {"studio_small_08_1k.hdr", "x.y.hdr", ".hdr"}) {
    std::string header = std::string(R"({"env":{"hdri":")") + name + "\"}}";
    BlendResult r = buildBlendFile(body(header), resources_);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error;
    // buildBlendFile adds hdriPath to the studio JSON, joining the accepted name onto
    // resources_.hdri.
    EXPECT_EQ(parseEcho(r.bytes).studio["hdriPath"], (resources_.hdri / name).string());
  }
}

TEST_F(BlendBuildTest, WritesTheFilesAndRunsBlenderWithTheFixedArguments) {
  echoBlender();
  std::string header =
      R"({"name":"Sofá","camera":{"position":[1,2,3],"target":[0,0,0],"fov":45,"aspect":1.5},)"
      R"("lights":[{"name":"Principal","shadow":true}],"ambient":0.25,)"
      R"("env":{"hdri":"studio_small_08_1k.hdr","intensity":0.6},)"
      R"("backdrop":["#4b4d57"],"floor":{"y":0,"size":0.3},"objects":1})";
  // The length is given explicitly so the embedded NUL does not end the string. The check is that
  // the NUL and 0xFF bytes reach the GLB file unchanged.
  std::string glb("glTF\0\x01\x02\xFF", 8);
  BlendResult r = buildBlendFile(body(header, glb), resources_);
  ASSERT_TRUE(r.ok()) << r.error;
  Echo e = parseEcho(r.bytes);

  fs::path work = blendWorkFolder();
  // "--python-exit-code 1" makes an exception in the script end Blender with exit code 1. After
  // "--", the script gets the three work files in a fixed order: GLB, studio JSON, output .blend.
  EXPECT_EQ(e.args, (std::vector<std::string>{
                        "-b", "--factory-startup", "--python-exit-code", "1", "--python",
                        (resources_.scripts / "build_blend.py").string(), "--",
                        (work / "cena.glb").string(), (work / "estudio.json").string(),
                        (work / "cena.blend").string()}));
  EXPECT_EQ(e.glb, glb);
  std::vector<std::string> keys;
  for (auto& [k, v] : e.studio.items()) keys.push_back(k);
  // The keys come out sorted and include hdriPath, even though the header gave "name" first.
  EXPECT_EQ(keys, (std::vector<std::string>{"ambient", "backdrop", "camera", "env", "floor",
                                            "hdriPath", "lights", "name", "objects"}));
  EXPECT_EQ(e.studioText.find(' '), std::string::npos) << "compact, no spaces";
  // Inside "camera" the keys are sorted too: aspect, fov and position come before target.
  EXPECT_NE(e.studioText.find(R"("camera":{"aspect":1.5,"fov":45,"position":[1,2,3])"),
            std::string::npos)
      << "nested keys sorted too: " << e.studioText;
  EXPECT_EQ(e.studio["name"], "Sofá");
}

TEST_F(BlendBuildTest, MissingOrOddHdrNameStillExports) {
  echoBlender();
  // A missing hdri, a numeric one, a non-object env or a null header still exports. hdriPath is
  // then the HDR folder with an empty name joined on, which ends in "/".
  for (const char* header : {"{}", R"({"env":{"hdri":5}})", R"({"env":"x"})", "null"}) {
    BlendResult r = buildBlendFile(body(header), resources_);
    ASSERT_TRUE(r.ok()) << header << ": " << r.error;
    Echo e = parseEcho(r.bytes);
    EXPECT_EQ(e.studio["hdriPath"], resources_.hdri.string() + "/") << header;
  }
  Echo e = parseEcho(buildBlendFile(body("null"), resources_).bytes);
  // A null header leaves only the added hdriPath in the studio.
  EXPECT_EQ(e.studio.size(), 1u);
}

TEST_F(BlendBuildTest, BlenderPointingToNothingIsNotFound) {
  ::setenv("MOBRIS_BLENDER", (dir_ / "nao-existe" / "blender").c_str(), 1);
  EXPECT_EQ(buildBlendFile(body("{}"), resources_).error, kBlenderNotFound);
}

// The file has no execute bit, so starting it fails and the error is the system's text for that
// failure.
TEST_F(BlendBuildTest, ProgramThatCannotRunGivesTheSystemMessage) {
  fs::path p = dir_ / "nao-executavel";
  std::ofstream(p) << "texto";
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  ::setenv("MOBRIS_BLENDER", p.c_str(), 1);
  EXPECT_EQ(buildBlendFile(body("{}"), resources_).error, "Permission denied");
}

// 40 lines of 49 digits plus a newline make 2000 bytes of stderr. The last line adds 41 bytes. The
// error keeps only the last 1500 bytes, and stdout ("saída normal") is left out.
TEST_F(BlendBuildTest, ScriptErrorGivesExitCodeAndTheTailOfErrorOutput) {
  // 2000 bytes of error output, then a recognisable last line.
  fakeBlender(
      "i=0\nwhile [ $i -lt 40 ]; do printf '%049d\\n' $i >&2; i=$((i+1)); done\n"
      "echo 'saída normal'\n"
      "echo 'Error: Python: Traceback, erro no script' >&2\n"
      "exit 1\n");
  BlendResult r = buildBlendFile(body("{}"), resources_);
  const std::string first = "o Blender terminou com erro (exit code: 1)\n";
  ASSERT_EQ(r.error.substr(0, first.size()), first) << r.error;
  std::string tail = r.error.substr(first.size());
  EXPECT_EQ(tail.size(), 1500u);
  EXPECT_EQ(tail.substr(tail.size() - 41), "Error: Python: Traceback, erro no script\n");
  EXPECT_TRUE(r.bytes.empty());
}

// An exit code of 0 is not enough: reading the missing output gives the system's "No such file or
// directory".
TEST_F(BlendBuildTest, SuccessWithoutTheOutputFileIsAFailure) {
  fakeBlender("exit 0\n");
  EXPECT_EQ(buildBlendFile(body("{}"), resources_).error, "No such file or directory");
}

// 3 MB on each pipe is more than a pipe buffer holds. If one pipe were read to the end before the
// other, the child would block writing and the build would never return.
TEST_F(BlendBuildTest, LargeOutputsOnBothPipesDoNotStall) {
  // Far more than a pipe holds, on both outputs, before the file is written.
  fakeBlender(
      "head -c 3000000 /dev/zero | tr '\\0' o\n"
      "head -c 3000000 /dev/zero | tr '\\0' e >&2\n"
      "echo ok > \"${10}\"\n");
  BlendResult r = buildBlendFile(body("{}"), resources_);
  ASSERT_TRUE(r.ok()) << r.error.substr(0, 200);
  EXPECT_EQ(text(r.bytes), "ok\n");
}

// The leftover "sobra" folder neither blocks the build nor survives it, as TearDown checks.
TEST_F(BlendBuildTest, ExistingWorkFolderIsReused) {
  fs::create_directories(blendWorkFolder() / "sobra");
  echoBlender();
  EXPECT_TRUE(buildBlendFile(body("{}"), resources_).ok());
}

TEST(BlenderFailureText, StatusAndTail) {
  EXPECT_EQ(exitStatusText(1), "exit code: 1");
  // Codes above 0x7FFFFFFF are shown in hex, as with 0xc0000005.
  EXPECT_EQ(exitStatusText(0x7FFFFFFF), "exit code: 2147483647");
  EXPECT_EQ(exitStatusText(0xC0000005), "exit code: 0xc0000005");

  // 1600 bytes with 'Z' at index 99: keeping the last 1500 keeps indices 100–1599, so the Z is
  // exactly the last byte dropped.
  std::string ascii(1600, 'a');
  ascii.replace(99, 1, "Z");  // the last byte left out
  EXPECT_EQ(stderrTail(ascii), std::string(1500, 'a'));
  EXPECT_EQ(stderrTail("curto"), "curto");
  // The cut falls inside "é" (two bytes): the whole text is kept.
  std::string split = "é" + std::string(1499, 'b');
  EXPECT_EQ(stderrTail(split), split);
  // A cut right before the character keeps it.
  std::string whole = "xé" + std::string(1498, 'b');
  EXPECT_EQ(stderrTail(whole), "é" + std::string(1498, 'b'));
  // Broken bytes become U+FFFD before cutting.
  EXPECT_EQ(stderrTail("a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(blenderFailureText(3, "falhou"), "o Blender terminou com erro (exit code: 3)\nfalhou");
}

// "4.2" beats "4.10" and lowercase "blender 1.0" beats "Blender 9.9", so names are compared
// character by character, not as versions. Entries flagged false are skipped, and nullopt comes
// back when none is left.
TEST(InstalledBlender, GreatestFolderNameHoldingTheProgram) {
  using E = FolderEntry;
  EXPECT_EQ(pickInstalledBlender({{"Blender 3.6", true}, {"Blender 4.2", true}, {"Blender 4.10", true}}),
            "Blender 4.2");
  EXPECT_EQ(pickInstalledBlender({{"Blender 4.2", false}, {"Blender 3.6", true}}), "Blender 3.6");
  EXPECT_EQ(pickInstalledBlender({E{"blender 1.0", true}, E{"Blender 9.9", true}}), "blender 1.0");
  EXPECT_EQ(pickInstalledBlender({{"Blender 4.2", false}}), std::nullopt);
  EXPECT_EQ(pickInstalledBlender({}), std::nullopt);
}

// Without a "recursos" folder next to the executable, the development folders are used. Their
// scripts folder is named "blend" and holds build_blend.py. Once "recursos" exists, both folders
// are taken from inside it.
TEST(Resources, BesideTheExecutableOrTheDevelopmentFolders) {
  fs::path exe = fs::temp_directory_path() / ("mobris-res-test-" + std::to_string(::getpid()));
  fs::create_directories(exe);
  BlendResources dev = blendResources(exe);
  EXPECT_EQ(dev.scripts.filename(), "blend");
  EXPECT_TRUE(fs::exists(dev.scripts / "build_blend.py")) << dev.scripts;
  fs::create_directories(exe / "recursos");
  BlendResources beside = blendResources(exe);
  EXPECT_EQ(beside.scripts, exe / "recursos" / "blend");
  EXPECT_EQ(beside.hdri, exe / "recursos" / "hdri");
  fs::remove_all(exe);
}

}  // namespace
}  // namespace mobris
