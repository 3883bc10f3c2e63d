/*
 * Locates the asset root and reads its files through caches guarded by one mutex, so each path is
 * read once and misses are kept as null too. `bytes` feeds `image`, which feeds `average`.
 * `encoded` keeps exported pictures as shared futures, so callers asking for a key already being
 * made wait on the first maker. The lock is released while decoding or encoding, so two threads
 * may decode the same image, and the later store replaces the earlier one.
 */
#include "export/assets.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <stb/stb_image.h>

namespace mobris {

namespace fs = std::filesystem;

namespace {
fs::path executableDir() {
  std::error_code ec;
  // When the link cannot be read, the error code yields an empty folder instead of an exception.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

bool looksLikeRoot(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p / "textures", ec) || fs::is_directory(p / "hdri", ec);
}
}  // namespace

std::string findAssetRoot() {
  // An empty MOBRIS_ASSETS counts as unset.
  if (const char* env = std::getenv("MOBRIS_ASSETS"); env && *env) return env;
  const fs::path dir = executableDir();
  // Candidates are tried in order. For /x/build/bin/app they are /x/build/bin/assets,
  // /x/build/assets and /x/assets, and the first holding a textures or hdri folder wins. An
  // unknown executable folder skips all three.
  for (fs::path candidate : {dir / "assets", dir.parent_path() / "assets", dir.parent_path().parent_path() / "assets"})
    if (!dir.empty() && looksLikeRoot(candidate)) return candidate.lexically_normal().string();
  if (const char* build = std::getenv("MOBRIS_BUILD_DIR"); build && *build)
    if (looksLikeRoot(fs::path(build) / "assets")) return (fs::path(build) / "assets").string();
  return {};
}

std::optional<std::vector<unsigned char>> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The extra parentheses keep this a variable declaration rather than a function declaration.
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

ImagePtr decodeImage(const std::vector<unsigned char>& bytes) {
  if (bytes.empty()) return nullptr;
  int w = 0, h = 0, n = 0;
  // The final 4 asks for RGBA whatever the file's channel count, so `n` only reports the original
  // count and the buffer holds w*h*4 bytes, e.g. 2×3 pixels give 24.
  unsigned char* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!px) return nullptr;
  auto img = std::make_shared<Image>();
  img->width = w;
  img->height = h;
  img->pixels.assign(px, px + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(px);
  return img;
}

AssetStore::AssetStore(std::string root) : root_(std::move(root)) {}

std::shared_ptr<const std::vector<unsigned char>> AssetStore::bytes(const std::string& path) {
  std::lock_guard lock(mutex_);
  auto it = bytes_.find(path);
  if (it != bytes_.end()) return it->second;
  std::shared_ptr<const std::vector<unsigned char>> result;
  // Asset paths are relative and never climb out of the root.
  if (!root_.empty() && path.find("..") == std::string::npos && !path.empty() && path[0] != '/') {
    if (auto data = readFileBytes((fs::path(root_) / path).string()))
      result = std::make_shared<const std::vector<unsigned char>>(std::move(*data));
  }
  // A miss is stored as null too, so a missing or refused path is not read again while the store
  // lives.
  bytes_[path] = result;
  return result;
}

ImagePtr AssetStore::image(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    auto it = images_.find(path);
    if (it != images_.end()) return it->second;
  }
  // This is called without the lock held, because `bytes` takes the same non-recursive mutex.
  auto data = bytes(path);
  ImagePtr img = data ? decodeImage(*data) : nullptr;
  std::lock_guard lock(mutex_);
  images_[path] = img;
  return img;
}

std::optional<LinearRgb> AssetStore::average(const std::string& set) {
  {
    std::lock_guard lock(mutex_);
    auto it = averages_.find(set);
    if (it != averages_.end()) return it->second;
  }
  std::optional<LinearRgb> avg;
  if (ImagePtr img = image(averagePicturePath(set))) avg = averageColor(*img);
  std::lock_guard lock(mutex_);
  averages_[set] = avg;
  return avg;
}

AverageColorProvider AssetStore::averageProvider() {
  return [this](std::string_view set) { return average(std::string(set)); };
}

EncodedImagePtr AssetStore::encoded(const std::string& key, const std::function<EncodedImagePtr()>& make) {
  std::promise<EncodedImagePtr> promise;
  {
    std::unique_lock lock(mutex_);
    auto it = encoded_.find(key);
    if (it != encoded_.end()) {
      std::shared_future<EncodedImagePtr> pending = it->second;
      lock.unlock();
      return pending.get();
    }
    // The check runs before adding, so the kept total can pass the budget by up to one picture
    // until the next new key drops everything.
    if (encodedBytes_ > kEncodedBudget) {
      encoded_.clear();  // whoever waits on a dropped entry still holds its future
      encodedBytes_ = 0;
    }
    encoded_.emplace(key, promise.get_future().share());
  }
  EncodedImagePtr result;
  try {
    result = make ? make() : nullptr;
  } catch (...) {
    // A failed encoding is not kept: the next export tries again.
    std::lock_guard lock(mutex_);
    encoded_.erase(key);
    promise.set_exception(std::current_exception());
    throw;
  }
  {
    std::lock_guard lock(mutex_);
    // Bytes are counted only after `make` returns, so pictures still being made do not count
    // toward the budget.
    if (result) encodedBytes_ += result->bytes.size();
  }
  promise.set_value(result);
  return result;
}

void AssetStore::clearEncoded() {
  std::lock_guard lock(mutex_);
  encoded_.clear();
  encodedBytes_ = 0;
}

std::size_t AssetStore::encodedCount() {
  std::lock_guard lock(mutex_);
  return encoded_.size();
}

}  // namespace mobris
