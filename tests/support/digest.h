/*
 * Hashes mesh buffers with 64-bit FNV-1a, one byte at a time. Each vector adds its element count
 * as eight low-first bytes and then its raw bytes, so the same bytes split into buffers
 * differently hash apart. digestOf hashes a Geometry's five buffers in a fixed order, or a mesh's
 * part count followed by each part.
 */
#pragma once
// A 64-bit FNV-1a digest of mesh buffers, for tests that pin geometry bit for bit.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "procedural/mesh/geometry.h"

namespace mobris::testing {

class Digest {
 public:
  template <typename T>
  void add(const std::vector<T>& v) {
    add(v.size());
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    // The raw bytes are hashed, so values that are equal but stored with different bits, such as
    // float 0.0 and -0.0, give different digests.
    for (std::size_t i = 0; i < v.size() * sizeof(T); ++i) mix(p[i]);
  }
  void add(std::size_t n) {
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>(n >> (8 * i)));
  }
  void add(const Geometry& g) {
    add(g.position);
    add(g.normal);
    add(g.uv);
    add(g.color);
    add(g.indices);
  }
  std::uint64_t value() const { return h_; }

 private:
  void mix(unsigned char b) {
    h_ ^= b;
    h_ *= 0x100000001b3ull;
  }
  std::uint64_t h_ = 0xcbf29ce484222325ull;
};

inline std::uint64_t digestOf(const Geometry& g) {
  Digest d;
  d.add(g);
  return d.value();
}

inline std::uint64_t digestOf(const GeneratedMesh& m) {
  Digest d;
  d.add(m.parts.size());
  for (const MeshPart& p : m.parts) d.add(p.geometry);
  return d.value();
}

}  // namespace mobris::testing
