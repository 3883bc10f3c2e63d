// Every built-in kind gives the same mesh for the same seed, bit for bit, in
// every build of the program (optimised, unoptimised, with sanitizers) and
// whatever the processor offers: scene files store only seeds and settings,
// so a changed vertex is a changed piece in every saved scene. scripts/test
// runs these once more with the C library's FMA and AVX2 paths masked.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "core/registry.h"
#include "generators/essentials.h"
#include "tests/support/digest.h"

namespace mobris {
namespace {

using testing::digestOf;

TEST(KindDigests, SameSeedsGiveTheStoredMeshes) {
  EditorContext context;
  registerEssentials(context);
  struct Case {
    const char* kind;
    const char* seed;
    Quality quality;
    std::uint64_t digest;
  };
  const Case cases[] = {
      {"pot", "abc", {1, 0, false}, 0x45aea7eab59d51a2ull},
      {"pot", "m1", {2, 0.003, false}, 0xbec0f749493cb036ull},
      {"pot", "z9", {0.3, 0.003, true}, 0x297ef6e243e46fd7ull},
      {"plant", "abc", {1, 0, false}, 0xc7ba4945c6c2f194ull},
      {"plant", "m1", {2, 0.003, false}, 0xccb819481743fd68ull},
      {"plant", "z9", {0.3, 0.003, true}, 0xdafb2365354ec5e3ull},
      {"plant", "folha", {1, 0, false}, 0xbffaf074d14907f2ull},
      {"plant", "q42", {1, 0, false}, 0x459a8a46d6d07b7cull},
      {"plant", "vaso-7", {1.4, 0.002, false}, 0x9415c77dc65fc4ccull},
      {"table", "abc", {1, 0, false}, 0xd8266ce0515fa85eull},
      {"table", "m1", {2, 0.003, false}, 0xd05671107b83eef9ull},
      {"table", "z9", {0.3, 0.003, true}, 0x427c600ae5541ebbull},
  };
  std::set<std::string> covered;
  for (const Case& c : cases) covered.insert(c.kind);
  for (const GeneratorPtr& g : context.registry.sortedGenerators()) {
    if (g->build && g->create) {
      EXPECT_TRUE(covered.count(g->kind)) << "no stored digest for the kind " << g->kind;
    }
  }

  for (const Case& c : cases) {
    const GeneratorPtr g = context.registry.generatorFor(c.kind);
    ASSERT_TRUE(g) << c.kind;
    const ObjectPtr object = g->create(c.seed);
    const std::uint64_t got = digestOf(g->build(object->config(), c.quality));
    EXPECT_EQ(got, c.digest) << "{\"" << c.kind << "\", \"" << c.seed << "\", {" << c.quality.detail << ", "
                             << c.quality.bevel << ", " << (c.quality.flat ? "true" : "false") << "}, 0x" << std::hex
                             << got << "ull},";
  }
}

}  // namespace
}  // namespace mobris
