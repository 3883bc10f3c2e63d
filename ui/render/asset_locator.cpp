/*
 * Resolves where the editor's assets live by trying, in order, an environment variable, an assets
 * folder beside or above the executable, and an embedded resource folder, redoing the search on
 * each call.
 */
#include "ui/render/asset_locator.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <QCoreApplication>
#include <QDir>

namespace mobris::render {

namespace fs = std::filesystem;

std::string executableDir() {
  if (QCoreApplication::instance()) {
    const QString dir = QCoreApplication::applicationDirPath();
    if (!dir.isEmpty()) return dir.toStdString();
  }
  std::error_code ec;
  // Without a Qt application object, the Linux /proc/self/exe link names the executable; if it
  // cannot be read, the result is empty.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

std::string assetRoot() {
  if (const char* env = std::getenv("MOBRIS_ASSETS"); env && *env) {
    std::string root = env;
    while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.pop_back();
    return root;
  }
  const std::string dir = executableDir();
  if (dir.empty()) return "assets";
  std::error_code ec;
  const fs::path beside = fs::path(dir) / "assets";
  if (fs::is_directory(beside, ec)) return beside.string();
  const fs::path above = fs::path(dir).parent_path() / "assets";
  if (fs::is_directory(above, ec)) return above.string();
  // A program carrying its assets inside itself.
  if (QDir(QStringLiteral(":/assets")).exists()) return ":/assets";
  return above.string();
}

std::string assetPath(const std::string& relative) {
  return (fs::path(assetRoot()) / relative).string();
}

}  // namespace mobris::render
