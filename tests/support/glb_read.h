#pragma once
// Reads an exported GLB back with tinygltf; a file it refuses fails the test.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace mobris::testing {

inline tinygltf::Model readGlb(const std::vector<unsigned char>& bytes) {
  tinygltf::TinyGLTF loader;
  tinygltf::Model model;
  std::string err, warn;
  EXPECT_TRUE(loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned>(bytes.size())))
      << err;
  return model;
}

// The values of an accessor as stored (tightly packed), `components` a vertex.
template <typename T>
std::vector<T> accessorData(const tinygltf::Model& m, int index, int components) {
  const auto& acc = m.accessors[static_cast<std::size_t>(index)];
  const auto& view = m.bufferViews[static_cast<std::size_t>(acc.bufferView)];
  const auto& buf = m.buffers[static_cast<std::size_t>(view.buffer)];
  std::vector<T> out(acc.count * static_cast<std::size_t>(components));
  std::memcpy(out.data(), buf.data.data() + view.byteOffset + acc.byteOffset, out.size() * sizeof(T));
  return out;
}

inline std::vector<std::uint32_t> indicesOf(const tinygltf::Model& m, const tinygltf::Primitive& p) {
  const auto& acc = m.accessors[static_cast<std::size_t>(p.indices)];
  if (acc.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT) {
    auto s = accessorData<std::uint16_t>(m, p.indices, 1);
    return {s.begin(), s.end()};
  }
  return accessorData<std::uint32_t>(m, p.indices, 1);
}

}  // namespace mobris::testing
