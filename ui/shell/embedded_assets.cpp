/*
 * Reads asset bytes from the Qt resource tree first and falls back to the file under the assets
 * root on disk.
 */
#include "ui/shell/embedded_assets.h"

#include <QDir>
#include <QFile>

#include "ui/render/asset_locator.h"

namespace mobris {

bool assetsEmbedded() { return QDir(":/assets").exists(); }

std::optional<QByteArray> readAsset(const QString& relative) {
  // Empty names, and any name containing "..", are refused before either source is tried.
  if (relative.isEmpty() || relative.contains("..")) return std::nullopt;
  QFile embedded(":/assets/" + relative);
  if (embedded.open(QIODevice::ReadOnly)) return embedded.readAll();
  QFile disk(QString::fromStdString(render::assetPath(relative.toStdString())));
  if (disk.open(QIODevice::ReadOnly)) return disk.readAll();
  return std::nullopt;
}

}  // namespace mobris
