#pragma once
// The editor's assets (textures, HDR, packs, credits): embedded in the
// executable when the build found them baked, else read from the assets folder.
#include <QByteArray>
#include <QString>
#include <optional>

namespace mobris {

// True when the running program carries its assets inside.
bool assetsEmbedded();

// The bytes of an asset given relative to the assets root ("hdri/studio_small_08_1k.hdr"):
// the embedded copy when present, else the file under the assets folder on disk;
// none when neither exists.
std::optional<QByteArray> readAsset(const QString& relative);

}  // namespace mobris
