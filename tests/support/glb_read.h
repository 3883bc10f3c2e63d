#pragma once
// Reads an exported GLB back with tinygltf; a file it refuses fails the test.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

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

}  // namespace mobris::testing
