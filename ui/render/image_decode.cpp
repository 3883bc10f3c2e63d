/*
 * Decodes picture files with a copy of stb_image compiled privately into this file. Embedded Qt
 * resources are first read into memory; other paths are read by stb_image directly. Each call asks
 * for a fixed channel count whatever the file holds: 4 bytes RGBA for textures, 3 floats RGB for
 * HDR. The result is copied into a vector owned by the returned struct, and stb's buffer is then
 * freed. On failure the caller gets a default-constructed, empty picture and, when asked, the
 * decoder's reason.
 */
#include "ui/render/image_decode.h"

#include <cstring>

#include <QByteArray>
#include <QFile>
#include <QString>

// The decoder is compiled privately into this file so that other parts of the
// program may carry their own copy without clashing symbols.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_GIF
#define STBI_NO_PSD
#define STBI_NO_PIC
#define STBI_NO_PNM
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace mobris::render {

namespace {

// Paths into the program's embedded resources (":/...") are read through Qt.
bool isResource(const std::string& path) { return path.rfind(":/", 0) == 0; }

bool readResource(const std::string& path, QByteArray* bytes, std::string* error) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = "can't open resource";
    return false;
  }
  *bytes = file.readAll();
  return true;
}

}  // namespace

Image decodeImageFile(const std::string& path, std::string* error) {
  int w = 0, h = 0, n = 0;
  stbi_uc* data = nullptr;
  if (isResource(path)) {
    QByteArray bytes;
    if (!readResource(path, &bytes, error)) return {};
    // The final 4 forces RGBA output, so the copy below can size the buffer as width*height*4
    // whatever channel count n the file reports.
    data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.constData()),
                                 static_cast<int>(bytes.size()), &w, &h, &n, 4);
  } else {
    data = stbi_load(path.c_str(), &w, &h, &n, 4);
  }
  if (!data) {
    // stbi_failure_reason can be null, and a std::string cannot be assigned from null, hence the
    // literal fallback.
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
    return {};
  }
  Image img;
  img.width = w;
  img.height = h;
  img.pixels.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  // The pixels are copied out before stbi_image_free, because the returned Image must not point
  // into stb's buffer.
  std::memcpy(img.pixels.data(), data, img.pixels.size());
  stbi_image_free(data);
  return img;
}

HdrImage decodeHdrFile(const std::string& path, std::string* error) {
  int w = 0, h = 0, n = 0;
  float* data = nullptr;
  if (isResource(path)) {
    QByteArray bytes;
    if (!readResource(path, &bytes, error)) return {};
    // Forcing 3 channels makes rgb hold exactly width*height*3 floats, which is the layout
    // HdrImage describes.
    data = stbi_loadf_from_memory(reinterpret_cast<const stbi_uc*>(bytes.constData()),
                                  static_cast<int>(bytes.size()), &w, &h, &n, 3);
  } else {
    data = stbi_loadf(path.c_str(), &w, &h, &n, 3);
  }
  if (!data) {
    if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "unknown";
    return {};
  }
  HdrImage img;
  img.width = w;
  img.height = h;
  // The range constructor copies the floats, so freeing stb's buffer on the next line leaves img
  // intact.
  img.rgb.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  stbi_image_free(data);
  return img;
}

}  // namespace mobris::render
