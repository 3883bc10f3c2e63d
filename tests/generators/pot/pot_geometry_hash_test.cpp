// The same seed must give the same mesh, bit for bit, release after release
// and in every build: scene files store only seeds and settings, so a change
// in any vertex would silently change every saved pot. A change here is a
// change users will see in their scenes. (These were taken again when the
// soil's ring stopped depending on a vectorizer fault of optimised builds.)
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
      {"abc", "", "", {1, 0, false}, 0x45aea7eab59d51a2ull},
      {"a", "", "", {1, 0, false}, 0x88a95454eb5b78d9ull},
      {"vaso-7", "classico", "", {1, 0, false}, 0x683318da54d646ceull},
      {"vaso-7", "classico", "", {0.3, 0.003, true}, 0x7917d89bb83c123ull},
      {"mesa", "moderno", "cubo", {1.4, 0.002, false}, 0x9a6a8853191d9cd9ull},
      {"z9", "classico", "bojudo", {1, 0, false}, 0xfa88e2a68f98d3a7ull},
      {"m1", "minimal", "", {1, 0, false}, 0x10f415c2611ca406ull},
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
