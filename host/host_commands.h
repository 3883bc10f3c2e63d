#pragma once
// The three host commands: save_file, open_url and export_blend. A call carries
// a command name, a JSON argument or a raw byte body, and optional ASCII
// headers; it answers a JSON result or a single error text. The replies arrive
// on the UI thread; the Blender run happens on a worker thread and the save
// dialogs never block the event loop.
#include <QObject>
#include <QString>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "export/blend_build.h"

class QWidget;

namespace mobris {

// One file-type entry of a save dialog: label and extensions without the dot.
struct SaveFilter {
  std::string label;
  std::vector<std::string> extensions;
  bool operator==(const SaveFilter&) const = default;
};

// Raw header values by name (names compare without regard to case).
using HostHeaders = std::map<std::string, std::string>;

struct HostCall {
  std::string command;
  std::variant<nlohmann::json, Bytes> argument;  // JSON object, or the raw body
  HostHeaders headers;
};

struct HostReply {
  nlohmann::json result;  // null for "nothing" (a cancelled dialog)
  std::optional<std::string> error;
  bool ok() const { return !error; }
};

using HostReplyFn = std::function<void(const HostReply&)>;

// A header's text: absent when missing, when it holds a byte other than a tab or
// visible ASCII, or when its percent-decoding is not UTF-8. A '%' without two
// hexadecimal digits after it stays as it is.
std::optional<std::string> readHeader(const HostHeaders& headers, const std::string& name);
std::string percentDecode(const std::string& value);

// The editor's encoding of a header value: every UTF-8 byte percent-encoded
// except ASCII letters, digits and - _ . ! ~ * ' ( ).
std::string percentEncodeHeader(const std::string& text);

// x-filter: JSON null, or [label, [extensions…]]; anything else means no filter.
std::optional<SaveFilter> parseSaveFilter(const std::optional<std::string>& text);

// "https://…" or "http://localhost…", compared exactly.
bool urlAllowed(const std::string& url);

// The platform's dialogs and launcher, behind an interface so tests can answer them.
class HostPlatform {
 public:
  virtual ~HostPlatform() = default;
  // Shows a save-as dialog without blocking; `done` gets the chosen path, or
  // nothing when the user cancelled. Called and answered on the UI thread.
  virtual void askSavePath(const std::string& proposedName, const std::optional<SaveFilter>& filter,
                           std::function<void(std::optional<std::filesystem::path>)> done) = 0;
  // Hands an address to the system browser; an error text when that failed.
  virtual std::optional<std::string> openUrl(const std::string& url) = 0;
};

// The desktop's own: a save dialog over `parent` and QDesktopServices.
class DesktopPlatform : public HostPlatform {
 public:
  explicit DesktopPlatform(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void askSavePath(const std::string& proposedName, const std::optional<SaveFilter>& filter,
                   std::function<void(std::optional<std::filesystem::path>)> done) override;
  std::optional<std::string> openUrl(const std::string& url) override;

 private:
  QWidget* parent_;
};

// The dialog's filter text for one entry: "Label (*.a *.b)".
QString dialogFilter(const SaveFilter& filter);

class HostCommands : public QObject {
  Q_OBJECT
 public:
  using BlendBuilder = std::function<BlendResult(const Bytes& body)>;

  // The builder defaults to the real Blender run.
  explicit HostCommands(HostPlatform& platform, BlendBuilder builder = {}, QObject* parent = nullptr);

  // Runs one command; `reply` is called exactly once on the UI thread (possibly
  // before this returns).
  void invoke(const HostCall& call, HostReplyFn reply);

  void saveFile(const HostCall& call, HostReplyFn reply);
  void openUrl(const HostCall& call, HostReplyFn reply);
  void exportBlend(const HostCall& call, HostReplyFn reply);

 private:
  // Shows the save dialog and writes `bytes` to the chosen file. `lossyPath`:
  // a path that is not valid UTF-8 is answered with replacement characters
  // instead of null.
  void saveWithDialog(const std::string& name, const std::optional<SaveFilter>& filter,
                      std::shared_ptr<const Bytes> bytes, bool lossyPath, HostReplyFn reply);

  HostPlatform& platform_;
  BlendBuilder builder_;
};

}  // namespace mobris
