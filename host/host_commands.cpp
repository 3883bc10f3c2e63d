/*
 * Serves save_file, open_url and export_blend. invoke dispatches by command name, and arguments
 * arrive either as JSON or as raw bytes. Names and filters come in percent-encoded headers, which
 * readHeader validates and decodes. Saving goes through DesktopPlatform's non-blocking save dialog
 * and writes the whole byte body at the chosen path. An export runs the blend builder on a worker
 * thread, then passes the resulting bytes through the same save path with a fixed .blend filter.
 */
#include "host/host_commands.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QUrl>
#include <exception>

#include "procedural/utf8_text.h"
#include "ui/shell/file_dialogs.h"

namespace mobris {

namespace {

// Returns -1 for any character that is not a hex digit, which makes percentDecode keep the '%'
// literally.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Case-insensitive comparison for ASCII letters only, so header names match regardless of case.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Null when the argument came as JSON rather than raw bytes.
const Bytes* rawBody(const HostCall& call) { return std::get_if<Bytes>(&call.argument); }

HostReply failure(std::string text) { return HostReply{nullptr, std::move(text)}; }


}  // namespace

// A '%' needs two characters after it. "%41" becomes "A", while "%zz", or "%4" at the end, is
// copied unchanged.
std::string percentDecode(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%' && i + 2 < value.size()) {
      int hi = hexValue(value[i + 1]), lo = hexValue(value[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(value[i]);
  }
  return out;
}

// If a name appears more than once, the last value wins. The raw value must be printable ASCII or
// tab, and the decoded text must be UTF-8; otherwise the header counts as absent and the callers
// use their defaults.
std::optional<std::string> readHeader(const HostHeaders& headers, const std::string& name) {
  const std::string* raw = nullptr;
  for (const auto& [key, value] : headers)
    if (sameName(key, name)) raw = &value;
  if (!raw) return std::nullopt;
  for (char c : *raw) {
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return std::nullopt;
  }
  std::string decoded = percentDecode(*raw);
  if (!isUtf8Text(decoded)) return std::nullopt;
  return decoded;
}

// Letters, digits and -_.!~*'() are kept; every other byte becomes %XX in uppercase hex. Working
// byte by byte lets UTF-8 survive: a space becomes %20, and a two-byte "ç" becomes two %XX
// triples.
std::string percentEncodeHeader(const std::string& text) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    bool keep = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                std::string_view("-_.!~*'()").find(c) != std::string_view::npos;
    if (keep) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
  }
  return out;
}

// Expects exactly [label, [ext, …]], for example ["Imagem", ["png"]]. Bad JSON, the text null, or
// any extension that is not a string makes the whole filter absent rather than partial.
std::optional<SaveFilter> parseSaveFilter(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  nlohmann::json j = nlohmann::json::parse(*text, nullptr, false);
  if (j.is_discarded() || !j.is_array() || j.size() != 2) return std::nullopt;
  if (!j[0].is_string() || !j[1].is_array()) return std::nullopt;
  SaveFilter f;
  f.label = j[0].get<std::string>();
  for (const auto& e : j[1]) {
    if (!e.is_string()) return std::nullopt;
    f.extensions.push_back(e.get<std::string>());
  }
  return f;
}

bool urlAllowed(const std::string& url) {
  return url.rfind("https://", 0) == 0 || url.rfind("http://localhost", 0) == 0;
}

// For example, label "Imagem" with png and jpg gives "Imagem (*.png *.jpg)"; with no extensions
// the pattern is "(*)".
QString dialogFilter(const SaveFilter& filter) {
  QStringList patterns;
  for (const std::string& e : filter.extensions) patterns << "*." + QString::fromStdString(e);
  if (patterns.isEmpty()) patterns << "*";
  return QString::fromStdString(filter.label) + " (" + patterns.join(' ') + ")";
}

void DesktopPlatform::askSavePath(const std::string& proposedName,
                                  const std::optional<SaveFilter>& filter,
                                  std::function<void(std::optional<std::filesystem::path>)> done) {
  // A window-modal dialog opened without a nested event loop: the window keeps
  // running while it is up, and the answer arrives through its signals.
  auto* dialog = new QFileDialog(parent_);
  portugueseFileDialog(*dialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  if (filter) dialog->setNameFilter(dialogFilter(*filter));
  dialog->selectFile(QString::fromStdString(proposedName));
  // A rejected dialog or an empty selection answers with no path; otherwise the answer is the
  // first selected file.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
    QString file = dialog->selectedFiles().value(0);
    if (result != QDialog::Accepted || file.isEmpty()) return done(std::nullopt);
    done(std::filesystem::path(file.toStdString()));
  });
  dialog->open();
}

// Gives an error text only when the desktop service reports that it failed.
std::optional<std::string> DesktopPlatform::openUrl(const std::string& url) {
  if (QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) return std::nullopt;
  return "não foi possível abrir o navegador para " + url;
}

HostCommands::HostCommands(HostPlatform& platform, BlendBuilder builder, QObject* parent)
    : QObject(parent), platform_(platform), builder_(std::move(builder)) {
  // When no builder is injected, buildBlendFile is used; a builder passed in replaces it.
  if (!builder_) builder_ = [](const Bytes& body) { return buildBlendFile(body); };
}

// Each handler calls reply itself. An unknown command fails at once, and the error names the
// command.
void HostCommands::invoke(const HostCall& call, HostReplyFn reply) {
  if (call.command == "save_file") return saveFile(call, std::move(reply));
  if (call.command == "open_url") return openUrl(call, std::move(reply));
  if (call.command == "export_blend") return exportBlend(call, std::move(reply));
  reply(failure("comando desconhecido: " + call.command));
}

void HostCommands::saveWithDialog(const std::string& name, const std::optional<SaveFilter>& filter,
                                  std::shared_ptr<const Bytes> bytes, bool lossyPath,
                                  HostReplyFn reply) {
  // The bytes are shared so the body stays alive until the dialog answers, long after the calling
  // handler has returned.
  platform_.askSavePath(name, filter, [bytes, reply, lossyPath](std::optional<std::filesystem::path> path) {
    // A cancel gets an empty reply, with no result and no error.
    if (!path) return reply(HostReply{});
    if (auto err = writeWholeFile(*path, bytes->data(), bytes->size())) return reply(failure(*err));
    // save_file answers null for a path that is not text; export_blend answers
    // it with replacement characters. Either way the file has been written.
    std::string text = path->string();
    if (!isUtf8Text(text) && !lossyPath) return reply(HostReply{});
    reply(HostReply{utf8Lossy(text), std::nullopt});
  });
}

void HostCommands::saveFile(const HostCall& call, HostReplyFn reply) {
  const Bytes* body = rawBody(call);
  if (!body) return reply(failure("corpo esperado em bytes"));
  // Missing or invalid headers fall back to defaults: the name to "arquivo" and the filter to
  // none.
  std::string name = readHeader(call.headers, "x-name").value_or("arquivo");
  std::optional<SaveFilter> filter = parseSaveFilter(readHeader(call.headers, "x-filter"));
  // The body is copied because the call may no longer exist when the dialog answers.
  saveWithDialog(name, filter, std::make_shared<const Bytes>(*body), false, std::move(reply));
}

void HostCommands::openUrl(const HostCall& call, HostReplyFn reply) {
  const auto* arg = std::get_if<nlohmann::json>(&call.argument);
  // The argument must be a JSON object with a string url; a raw-bytes argument is rejected here.
  if (!arg || !arg->is_object() || !arg->contains("url") || !(*arg)["url"].is_string())
    return reply(failure("argumento inválido para open_url: campo `url` ausente ou não é texto"));
  std::string url = (*arg)["url"].get<std::string>();
  // The link is checked against urlAllowed before anything reaches the desktop service.
  if (!urlAllowed(url)) return reply(failure("link não permitido"));
  if (auto err = platform_.openUrl(url)) return reply(failure(*err));
  reply(HostReply{});
}

void HostCommands::exportBlend(const HostCall& call, HostReplyFn reply) {
  const Bytes* body = rawBody(call);
  if (!body) return reply(failure("corpo esperado em bytes"));
  // "cena.blend" is proposed when x-name is missing or invalid.
  std::string name = readHeader(call.headers, "x-name").value_or("cena.blend");

  // The Blender run blocks for seconds: it goes to a thread of its own and the
  // outcome comes back through the event loop. Should this object be gone by
  // then, the connection is gone too and the outcome is dropped.
  auto input = std::make_shared<const Bytes>(*body);
  auto outcome = std::make_shared<BlendResult>();
  // builder_ is copied so the thread never touches this object's members.
  BlendBuilder builder = builder_;
  // An exception in the builder becomes an error text with empty bytes, so the finished handler
  // needs only the ok() check.
  QThread* worker = QThread::create([input, outcome, builder] {
    try {
      *outcome = builder(*input);
    } catch (const std::exception& e) {
      outcome->bytes.clear();
      outcome->error = std::string("falha na tarefa de exportação: ") + e.what();
    } catch (...) {
      outcome->bytes.clear();
      outcome->error = "falha na tarefa de exportação";
    }
  });
  // The thread object deletes itself once finished. The second connection has this as its context,
  // so its slot runs on this object's thread rather than on the worker.
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  connect(worker, &QThread::finished, this, [this, outcome, name, reply] {
    if (!outcome->ok()) return reply(failure(outcome->error));
    // The built bytes move into shared storage for the dialog. A lossy path reply is asked for, so
    // a non-text path is still reported.
    auto bytes = std::make_shared<const Bytes>(std::move(outcome->bytes));
    saveWithDialog(name, SaveFilter{"Arquivo do Blender", {"blend"}}, bytes, true, reply);
  });
  worker->start();
}

}  // namespace mobris
