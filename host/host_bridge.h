#pragma once
// The editor's single way to the host commands. In the native program the
// editor always runs inside the host, so every call goes straight to the
// command service; the texts travel exactly as the commands expect them
// (headers percent-encoded, the filter as JSON).
#include <functional>
#include <optional>
#include <string>

#include "host/host_commands.h"

namespace mobris {

// A finished call: the saved path (none when the user cancelled) or the host's error text.
struct HostOutcome {
  std::optional<std::string> path;
  std::optional<std::string> error;
  bool ok() const { return !error; }
};

using HostOutcomeFn = std::function<void(const HostOutcome&)>;

class HostBridge {
 public:
  explicit HostBridge(HostCommands& host) : host_(host) {}

  bool insideHost() const { return true; }

  // Forwards one call; `done` gets the result or the error text.
  void invokeHost(const std::string& command, std::variant<nlohmann::json, Bytes> argument,
                  HostHeaders headers, HostReplyFn done);

  // save_file with x-name and x-filter (JSON null without a filter).
  void saveFile(const std::string& name, const Bytes& data, const std::optional<SaveFilter>& filter,
                HostOutcomeFn done);
  void saveFile(const std::string& name, const std::string& text,
                const std::optional<SaveFilter>& filter, HostOutcomeFn done);
  // open_url with {url}; `done` (optional) gets the error text, if any.
  void openUrl(const std::string& url, std::function<void(std::optional<std::string>)> done = {});
  // export_blend with the framed request and x-name.
  void exportBlend(const Bytes& body, const std::string& name, HostOutcomeFn done);

 private:
  HostCommands& host_;
};

}  // namespace mobris
