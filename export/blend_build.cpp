/*
 * Turns a framed export request into .blend bytes by running Blender as a child process.
 * `buildBlendFile` splits the body into a header length, a JSON header and GLB bytes, and adds the
 * HDR file path to the header. It writes both into a per-process work folder that a guard removes
 * on every return. It then runs Blender on `build_blend.py` with both outputs drained and reads
 * back the .blend it wrote. Each failing step returns at once with its message.
 */
#include "export/blend_build.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <system_error>

#include "export/assets.h"
#include "procedural/utf8_text.h"

// The process environment, passed unchanged to the spawned child.
extern char** environ;

namespace mobris {

namespace fs = std::filesystem;

namespace {

std::string systemMessage(int err) { return std::generic_category().message(err); }

}  // namespace

std::optional<std::string> writeWholeFile(const fs::path& path, const void* data, std::size_t size) {
  // O_TRUNC replaces any earlier contents, and O_CLOEXEC keeps the descriptor out of children
  // spawned meanwhile by other threads.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return systemMessage(errno);
  auto* p = static_cast<const unsigned char*>(data);
  // A write may accept fewer bytes than asked, so the loop advances by what was written until
  // nothing remains.
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return systemMessage(err);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) return systemMessage(errno);
  return std::nullopt;
}

namespace {

// Reads a whole file; the system's message on failure.
std::optional<std::string> readWhole(const fs::path& path, Bytes& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemMessage(errno);
  unsigned char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return systemMessage(err);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return std::nullopt;
}

// Where this source file sits in the tree: the development fallback.
// The source tree, for runs from a build folder. Never __FILE__ alone: with a
// compiler cache base folder it is relative to wherever the compiler ran.
fs::path sourceRoot() {
  // MOBRIS_SOURCE_DIR in the environment wins over the compiled-in root.
  if (const char* env = std::getenv("MOBRIS_SOURCE_DIR"); env && *env) return fs::path(env);
#ifdef MOBRIS_SOURCE_ROOT
  return fs::path(MOBRIS_SOURCE_ROOT);
#else
  std::error_code ec;
  // Two levels up from this file (export/ and then its parent) gives the tree root.
  return fs::absolute(fs::path(__FILE__).parent_path().parent_path(), ec);
#endif
}

// Removes the work folder however the export ends.
struct FolderGuard {
  fs::path path;
  ~FolderGuard() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

constexpr std::size_t kTailBytes = 1500;

}  // namespace

fs::path executableFolder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path();
}

BlendResources blendResources(const fs::path& exeFolder) {
  std::error_code ec;
  fs::path beside = exeFolder / "recursos";
  if (!exeFolder.empty() && fs::exists(beside, ec)) return {beside / "blend", beside / "hdri"};
  BlendResources dev;
  fs::path root = sourceRoot();
  dev.scripts = root / "recursos" / "blend";
  std::string assets = findAssetRoot();
  // The HDR folder prefers the asset root's `hdri`, e.g. $MOBRIS_ASSETS/hdri, and otherwise falls
  // back to the source tree's.
  if (!assets.empty() && fs::exists(fs::path(assets) / "hdri", ec))
    dev.hdri = fs::path(assets) / "hdri";
  else
    dev.hdri = root / "recursos" / "hdri";
  return dev;
}

BlendResources blendResources() { return blendResources(executableFolder()); }

fs::path blendWorkFolder() {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return tmp / ("mobris-blend-" + std::to_string(::getpid()));
}

std::optional<std::string> pickInstalledBlender(const std::vector<FolderEntry>& entries) {
  const FolderEntry* best = nullptr;
  for (const FolderEntry& e : entries) {
    if (!e.hasBlenderExe) continue;
    // std::string compares as unsigned bytes.
    if (!best || e.name > best->name) best = &e;
  }
  if (!best) return std::nullopt;
  return best->name;
}

std::string chooseBlenderProgram() {
  if (const char* env = std::getenv("MOBRIS_BLENDER")) {
    // A value that is not valid UTF-8 is ignored, and the search continues.
    if (isUtf8Text(env)) return env;
  }
#ifdef _WIN32
  const fs::path base = "C:\\Program Files\\Blender Foundation";
  std::vector<FolderEntry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    entries.push_back({it->path().filename().string(),
                       fs::is_regular_file(it->path() / "blender.exe", e2)});
  }
  if (auto name = pickInstalledBlender(entries)) return (base / *name / "blender.exe").string();
#endif
  return "blender";
}

std::vector<std::string> blenderArguments(const fs::path& script, const fs::path& glb,
                                          const fs::path& studio, const fs::path& blend) {
  // `-b` runs without a window, `--factory-startup` skips user settings, and `--python-exit-code
  // 1` makes a script error end Blender with code 1. Everything after `--` is passed to the
  // script.
  return {"-b", "--factory-startup", "--python-exit-code", "1", "--python",
          script.string(), "--", glb.string(), studio.string(), blend.string()};
}

std::string exitStatusText(std::uint32_t code) {
  // Codes with the top bit set print in hexadecimal, e.g. 2147483649 becomes "exit code:
  // 0x80000001".
  if (code & 0x80000000u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%x", code);
    return std::string("exit code: 0x") + buf;
  }
  return "exit code: " + std::to_string(code);
}

std::string stderrTail(std::string_view raw) {
  std::string text = utf8Lossy(raw);
  if (text.size() <= kTailBytes) return text;
  // For 2000 bytes of text the cut falls at 500. If that byte is a UTF-8 continuation byte
  // (10xxxxxx), the whole text is returned instead of the last 1500.
  std::size_t cut = text.size() - kTailBytes;
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) return text;
  return text.substr(cut);
}

std::string blenderFailureText(std::uint32_t code, std::string_view stderrRaw) {
  return "o Blender terminou com erro (" + exitStatusText(code) + ")\n" + stderrTail(stderrRaw);
}

ProcessRun runProcess(const std::string& program, const std::vector<std::string>& args) {
  ProcessRun run;
  int outPipe[2], errPipe[2];
  // The parent's pipe ends carry O_CLOEXEC, so they stay out of the child. The dup2 actions give
  // the child its own inheritable copies on 1 and 2.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) {
    run.startError = systemMessage(errno);
    return run;
  }
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    run.startError = systemMessage(errno);
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return run;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input reads /dev/null, so the child never waits on the editor's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp searches PATH when the name has no slash and reports failure in its return value
  // rather than in errno.
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's write ends were closed just above, so each pipe reaches end of file once every
  // writer in the child has closed it.
  if (rc != 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    run.notFound = rc == ENOENT;
    run.startError = systemMessage(rc);
    return run;
  }
  run.started = true;

  // Drain both outputs together so that neither pipe can fill up and stall the child.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  char buf[65536];
  while (open > 0) {
    // The wait has no time limit, and an interrupting signal simply retries it.
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      // Each ready pipe gets one read per round. A 0 read (end of file) or any error other than
      // EINTR closes that pipe and lowers `open`.
      ssize_t got = ::read(fds[k].fd, buf, sizeof buf);
      if (got > 0) {
        sinks[k]->append(buf, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      }
    }
  }
  for (pollfd& f : fds)
    if (f.fd >= 0) ::close(f.fd);

  int status = 0;
  // waitpid is retried while a signal interrupts it, so the child is reaped after its outputs
  // close.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status))
    run.exitCode = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.exitCode = 128 + WTERMSIG(status);  // as a shell reports it
  return run;
}

BlendResult buildBlendFile(const Bytes& body) { return buildBlendFile(body, blendResources()); }

BlendResult buildBlendFile(const Bytes& body, const BlendResources& resources) {
  BlendResult result;
  // `fail` drops any partly read bytes and records the message, so each step can end with `return
  // fail(...)`.
  auto fail = [&](std::string message) {
    result.bytes.clear();
    result.error = std::move(message);
    return result;
  };

  if (body.size() <= 3) return fail("pacote vazio");
  // The first four bytes are the little-endian header length. E.g. 10 00 00 00 gives n = 16, so
  // the body needs at least 20 bytes and the GLB starts at byte 20.
  std::uint64_t n = std::uint64_t(body[0]) | std::uint64_t(body[1]) << 8 |
                    std::uint64_t(body[2]) << 16 | std::uint64_t(body[3]) << 24;
  if (body.size() < 4 + n) return fail("pacote cortado");

  nlohmann::json header;
  try {
    header = nlohmann::json::parse(body.begin() + 4, body.begin() + 4 + static_cast<long>(n));
  } catch (const nlohmann::json::exception& e) {
    return fail(e.what());
  }

  std::string hdri;
  if (header.is_object()) {
    auto env = header.find("env");
    if (env != header.end() && env->is_object()) {
      auto name = env->find("hdri");
      if (name != env->end() && name->is_string()) hdri = name->get<std::string>();
    }
  }
  // A name holding a separator or ".." is refused, so the HDR path stays inside resources.hdri. An
  // absent name leaves it empty, and the path is then the folder itself.
  if (hdri.find('/') != std::string::npos || hdri.find('\\') != std::string::npos ||
      hdri.find("..") != std::string::npos)
    return fail("hdri inválido");

  // A JSON null header becomes an empty object so that `hdriPath` can be added; any other
  // non-object is refused.
  if (header.is_null()) header = nlohmann::json::object();
  if (!header.is_object()) return fail("cabeçalho inválido: esperado um objeto JSON");
  header["hdriPath"] = (resources.hdri / hdri).string();

  fs::path folder = blendWorkFolder();
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  // The guard is created only once the folder exists, so from here every return removes the folder
  // and its contents.
  FolderGuard guard{folder};

  const fs::path glbPath = folder / "cena.glb";
  const fs::path studioPath = folder / "estudio.json";
  const fs::path blendPath = folder / "cena.blend";
  const unsigned char* glb = body.data() + 4 + n;
  // The GLB is everything after the header: body.size() − 4 − n bytes.
  if (auto err = writeWholeFile(glbPath, glb, body.size() - 4 - n)) return fail(*err);
  std::string studio = header.dump();
  if (auto err = writeWholeFile(studioPath, studio.data(), studio.size())) return fail(*err);

  std::string program = chooseBlenderProgram();
  ProcessRun run = runProcess(
      program, blenderArguments(resources.scripts / "build_blend.py", glbPath, studioPath, blendPath));
  // A missing program gives the install hint; any other start failure gives the system message.
  if (!run.started) return fail(run.notFound ? std::string(kBlenderNotFound) : run.startError);
  if (run.exitCode != 0)
    return fail(blenderFailureText(static_cast<std::uint32_t>(run.exitCode), run.err));

  // The .blend is read from the path given to Blender, so a missing output surfaces as the open
  // error.
  if (auto err = readWhole(blendPath, result.bytes)) return fail(*err);
  return result;
}

}  // namespace mobris
