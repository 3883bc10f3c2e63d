// The same seed and settings must give the same table mesh, bit for bit:
// scene files store only seeds and settings, so a change in any vertex
// changes every saved table of that kind. These digests were taken from the
// builds as they stand; a change here is a change users will see in their
// scenes.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "generators/table/table_generator.h"
#include "generators/table/table_roll.h"
#include "tests/support/digest.h"

namespace mobris {
namespace {

using testing::digestOf;

Value pathOf(std::initializer_list<std::array<double, 3>> nodes) {
  Array a;
  for (const auto& n : nodes) a.push_back(Value(Array{n[0], n[1], n[2]}));
  return Value(a);
}

struct Case {
  const char* name;
  const char* seed;
  std::vector<std::pair<std::string, std::string>> locks;
  std::vector<std::pair<std::string, Value>> set;
  Quality quality;
  std::uint64_t digest;
};

void expectStored(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Locks locks = tableDefaultLocks();
    for (const auto& [k, v] : c.locks) locks.set(k, v);
    Config config = generateTable(c.seed, locks);
    for (const auto& [k, v] : c.set) config.set(k, v);
    const std::uint64_t got = digestOf(buildTable(config, c.quality));
    EXPECT_EQ(got, c.digest) << c.name << ": 0x" << std::hex << got;
  }
}

const Value kL = pathOf({{0, 0, -1}, {1.2, 0, 0}, {1.2, 1.2, 1}});
const Value kT = pathOf({{-1, 0, -1}, {0, 0, 0}, {1, 0, 1}, {0, 1, 1}});
const Value kU = pathOf({{0, 1, -1}, {0, 0, 0}, {1.6, 0, 1}, {1.6, 1, 2}});
const Value kZ = pathOf({{0, 0, -1}, {1, 0, 0}, {1.3, 0.8, 1}, {2.4, 0.9, 2}});

TEST(TableGeometryDigest, StraightTables) {
  expectStored({
      {"abc", "abc", {}, {}, {1, 0, false}, 0xd8266ce0515fa85eull},
      {"t12", "t12", {}, {}, {1, 0, false}, 0xb6d5ab0f4b24f9dull},
      {"dining", "mesa-3", {{"use", "jantar"}}, {}, {1, 0, false}, 0x31c49a199b1ac7adull},
      {"sideboard, coarse", "x1", {{"use", "aparador"}}, {}, {0.3, 0.002, false}, 0xb2188ce2b2082135ull},
      {"side table", "s4", {{"use", "lateral"}}, {}, {1, 0, false}, 0xfb148bf993c3d3c5ull},
  });
}

// The C-shaped side table in both shapes. Its column stands on the base
// plate: where the plate is narrower than the top less the inset (every
// rolled one), the column sits at the plate's edge; with a wide inset it
// stays where it always stood.
TEST(TableGeometryDigest, SideTablesOfTypeC) {
  const std::vector<std::pair<std::string, std::string>> c = {{"use", "lateral"}, {"variant", "lat_c"}};
  expectStored({
      {"lat_c 1", "c1", c, {}, {1, 0, false}, 0x8a5b371bd123000eull},
      {"lat_c 2", "c2", c, {}, {1, 0, false}, 0x90c0754edcbaac8cull},
      {"lat_c 3", "c3", c, {}, {1, 0, false}, 0x31e906fa7167abf2ull},
      {"lat_c 4", "c4", c, {}, {1, 0, false}, 0xc02901a777042467ull},
      {"lat_c square, wide inset", "c1", c, {{"shape", "ret"}, {"inset", 0.05}}, {1, 0, false}, 0xacfedaa090b9072cull},
      {"lat_c square, no inset", "c1", c, {{"shape", "ret"}, {"inset", 0.0}}, {1, 0, false}, 0xff2df2fc514d2c80ull},
      {"lat_c round", "c1", c, {{"shape", "redonda"}}, {1, 0, false}, 0x8a5b371bd123000eull},
      {"lat_c oval", "c1", c, {{"shape", "oval"}}, {0.3, 0, false}, 0xeaff1f6085e295cdull},
  });
}

// Ordinary path tables: every leg stands well under the top.
TEST(TableGeometryDigest, PathTables) {
  const std::vector<std::pair<std::string, Value>> path = {{"follow", true}, {"inset", 0.04}, {"splay", 0.0}};
  auto with = [&](std::vector<std::pair<std::string, Value>> more) {
    std::vector<std::pair<std::string, Value>> all = path;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  expectStored({
      {"default path", "abc", {}, with({{"legs", "quadrada"}}), {1, 0, false}, 0xafab9a2924a08eaeull},
      {"default path, legs at the edge", "abc", {}, with({{"legs", "quadrada"}, {"inset", 0.0}}), {1, 0, false}, 0x3f144f8db6aefbaeull},
      {"L sharp", "abc", {}, with({{"path", kL}, {"legs", "quadrada"}, {"rails", true}}), {1, 0, false}, 0x5a2ca8b177f7250full},
      {"L soft", "abc", {}, with({{"path", kL}, {"legs", "redonda"}, {"turn", "suave"}, {"curve", 0.4}}), {1, 0, false}, 0x9eba0994d7b3d9e0ull},
      {"L soft, legs at the edge", "abc", {},
       with({{"path", kL}, {"legs", "redonda"}, {"turn", "suave"}, {"curve", 0.4}, {"inset", 0.0}}), {0.3, 0, false}, 0xbb1bf1800de4e5b0ull},
      {"T splayed", "abc", {}, with({{"path", kT}, {"legs", "conica"}, {"splay", 6.0}}), {1, 0, false}, 0x7ef59904ad46699cull},
      {"U hairpin legs", "abc", {}, with({{"path", kU}, {"legs", "grampo"}}), {1, 0, false}, 0x3bdf5185dee92dddull},
      {"U oval ends", "abc", {}, with({{"path", kU}, {"legs", "redonda"}, {"shape", "oval"}}), {1, 0, false}, 0x3bfbc90c84984880ull},
      {"Z cabinet", "abc", {}, with({{"path", kZ}, {"legs", "armario"}, {"plinth", 0.1}, {"turn", "suave"}}),
       {1, 0, false}, 0xed6f3f6510c5b7e0ull},
  });
}

}  // namespace
}  // namespace mobris
