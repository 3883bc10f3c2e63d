#pragma once
// The host's side of a Blender export: reads a framed request, writes the GLB
// and the studio description into a temporary folder, runs Blender in the
// background on the resource script and answers the resulting .blend bytes or
// an error text. Blocking: run it on a worker thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/blend_request.h"

namespace mobris {

inline constexpr std::string_view kBlenderNotFound =
    "Blender não encontrado. Instale o Blender ou indique o executável em MOBRIS_BLENDER.";

struct BlendResult {
  Bytes bytes;        // the .blend file on success
  std::string error;  // empty on success
  bool ok() const { return error.empty(); }
};

// Script and HDR folders of the resources.
struct BlendResources {
  std::filesystem::path scripts;  // holds build_blend.py
  std::filesystem::path hdri;
};

// The folder holding the running executable (empty when unknown).
std::filesystem::path executableFolder();

// `recursos` beside the executable when it exists; otherwise the development
// folders: the source tree's recursos/blend and the baked assets' hdri folder.
BlendResources blendResources();
BlendResources blendResources(const std::filesystem::path& exeFolder);

// "mobris-blend-{pid}" in the system's temporary folder.
std::filesystem::path blendWorkFolder();

// The Blender program from a folder listing of the Windows install folder:
// among the entries that hold blender.exe, the one whose name is greatest in
// byte-wise order. Empty when none qualifies.
struct FolderEntry {
  std::string name;
  bool hasBlenderExe = false;
};
std::optional<std::string> pickInstalledBlender(const std::vector<FolderEntry>& entries);

// MOBRIS_BLENDER when set (used unchanged); else, on Windows, the newest folder
// under "C:\Program Files\Blender Foundation"; else "blender" from the PATH.
std::string chooseBlenderProgram();

// The command-line arguments after the program name.
std::vector<std::string> blenderArguments(const std::filesystem::path& script,
                                          const std::filesystem::path& glb,
                                          const std::filesystem::path& studio,
                                          const std::filesystem::path& blend);

// Status text of an exit code: "exit code: N", hexadecimal with "0x" when the
// top bit is set.
std::string exitStatusText(std::uint32_t code);

// The last 1500 bytes of an error output decoded as UTF-8 (invalid sequences
// replaced by U+FFFD); the whole text when shorter or when the cut would split
// a character.
std::string stderrTail(std::string_view raw);

// The answer for a run that ended with a non-zero exit code.
std::string blenderFailureText(std::uint32_t code, std::string_view stderrRaw);

// Outcome of running a program to its end with both outputs captured.
struct ProcessRun {
  bool started = false;
  bool notFound = false;  // the program does not exist
  std::string startError; // the system's message when not started
  int exitCode = 0;
  std::string out;
  std::string err;
};

// Runs `program` (searched on the PATH when it has no '/') with `args`, an empty
// standard input, the current environment and working folder; both outputs are
// drained while it runs. No time limit.
ProcessRun runProcess(const std::string& program, const std::vector<std::string>& args);

// Creates or replaces a file with the given bytes; the system's message on failure.
std::optional<std::string> writeWholeFile(const std::filesystem::path& path, const void* data,
                                          std::size_t size);

// The whole export run, stopping at the first error (which becomes the answer).
BlendResult buildBlendFile(const Bytes& body);
BlendResult buildBlendFile(const Bytes& body, const BlendResources& resources);

}  // namespace mobris
