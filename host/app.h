#pragma once
// The native process: application metadata, the window of the editor, the
// resources folder beside the executable and the screenshot mode.
#include <optional>
#include <string>
#include <vector>

namespace mobris {

// The command line of the host: no arguments, or `--screenshot OUT.png [--scene FILE.yaml]`.
struct HostArguments {
  std::optional<std::string> screenshot;
  std::optional<std::string> scene;
  std::string error;  // not empty when the arguments could not be read
};
HostArguments parseHostArguments(const std::vector<std::string>& args);

// Runs the editor until its window closes; the process exit code.
int runHost(int argc, char** argv);

}  // namespace mobris
