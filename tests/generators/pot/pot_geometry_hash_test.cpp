// The same seed must give the same mesh, bit for bit, release after release:
// scene files store only seeds and settings, so a change in any vertex would
// silently change every saved pot. These digests were taken from the builds
// as they stand; a change here is a change users will see in their scenes.
#include <gtest/gtest.h>

#include <cstdint>

#include "generators/pot/pot_build.h"
#include "generators/pot/pot_roll.h"
#include "tests/support/digest.h"

namespace mobris {
namespace {

using testing::digestOf;

TEST(PotGeometry, SameSeedsGiveTheStoredMeshes) {
  struct Case {
    const char* seed;
    const char* type;     // locked type, or "" for the rolled one
    const char* variant;  // locked variant, or ""
    Quality quality;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"abc", "", "", {1, 0, false}, 0xab2fcc281c3ff9ebull},
      {"a", "", "", {1, 0, false}, 0x38d38b3f30c933f2ull},
      {"vaso-7", "classico", "", {1, 0, false}, 0x353a0e78c83ba10full},
      {"vaso-7", "classico", "", {0.3, 0.003, true}, 0xc505a50b81acc561ull},
      {"mesa", "moderno", "cubo", {1.4, 0.002, false}, 0xe142d552602fd373ull},
      {"z9", "classico", "bojudo", {1, 0, false}, 0xf580ced0da4d3fc9ull},
      {"m1", "minimal", "", {1, 0, false}, 0x139208340954534cull},
  };
  for (const Case& c : cases) {
    Locks locks = potDefaultLocks();
    if (*c.type) locks.set("type", c.type);
    if (*c.variant) locks.set("variant", c.variant);
    const std::uint64_t got = digestOf(buildPot(generatePot(c.seed, locks), c.quality));
    EXPECT_EQ(got, c.digest) << c.seed << " " << c.type << " detail " << c.quality.detail << ": 0x" << std::hex
                             << got;
  }
}

}  // namespace
}  // namespace mobris
