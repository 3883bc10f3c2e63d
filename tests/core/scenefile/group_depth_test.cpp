// Chains of groups: the editing commands stop at kMaxGroupDepth, so whatever
// they make is saved as a file the reader opens again.
#include <gtest/gtest.h>

#include <string>

#include "core/scene_file.h"
#include "tests/core/scenefile/test_kinds.h"

namespace mobris {
namespace {

void quiet(const std::string&) {}

class GroupDepth : public ::testing::Test {
 protected:
  GroupDepth() { testing::registerTestKinds(ctx); }

  // Groups a new pot with the top node until grouping is refused; the top group.
  std::string deepestChain() {
    std::string top = *scene.add("pot", Pos3{0, 0, 0}, false);
    for (int i = 0; i < kMaxGroupDepth + 5; ++i) {
      const std::string pot = *scene.add("pot", Pos3{1, 0, 0}, false);
      const auto made = scene.group(IdList{top, pot});
      if (!made) break;
      top = *made;
    }
    return top;
  }

  // A chain of `levels` groups at the top of the scene; its innermost group.
  std::string chain(int levels) {
    std::string inner, top;
    for (int i = 0; i < levels; ++i) {
      const std::string a = top.empty() ? *scene.add("plant", Pos3{0, 0, 0}, false) : top;
      const std::string b = *scene.add("plant", Pos3{2, 0, 0}, false);
      top = *scene.group(IdList{a, b});
      if (inner.empty()) inner = top;
    }
    return inner;
  }

  EditorContext ctx;
  SceneStore scene{ctx};
  ViewerSettings viewer;
};

TEST_F(GroupDepth, GroupingStopsAtTheDeepestChainAndThatChainIsSavedAndReadBack) {
  const std::string top = deepestChain();
  EXPECT_EQ(scene.doc().groupHeight(top), kMaxGroupDepth);
  const std::string pot = *scene.add("pot", Pos3{3, 0, 0}, false);
  EXPECT_FALSE(scene.canGroup(IdList{top, pot}));
  EXPECT_FALSE(scene.group(IdList{top, pot}));

  const std::string text = serializeScene(ctx, scene.doc(), viewer);
  SceneStore again(ctx);
  ViewerSettings viewerAgain;
  ASSERT_NO_THROW(applyScene(ctx, again, viewerAgain, text, quiet));
  EXPECT_EQ(serializeScene(ctx, again.doc(), viewerAgain), text);
}

TEST_F(GroupDepth, MovingAChainIntoAnotherStopsWhereTheirDepthsTogetherPassTheLimit) {
  const int half = kMaxGroupDepth / 2 + 5;
  const std::string innerA = chain(half);
  const std::string topA = scene.doc().ancestorChain(innerA).back();
  const std::string innerB = chain(half);
  const std::string topB = scene.doc().ancestorChain(innerB).back();
  ASSERT_NE(topA, topB);

  const std::string before = serializeScene(ctx, scene.doc(), viewer);
  EXPECT_FALSE(scene.move(topB, innerA, MovePlace::Inside));
  EXPECT_FALSE(scene.move(topB, innerA, MovePlace::After));  // a sibling inside the chain, just as deep
  EXPECT_EQ(serializeScene(ctx, scene.doc(), viewer), before);

  // Near the top of the other chain it fits.
  const IdList ancestors = scene.doc().ancestorChain(innerA);
  const std::string shallow = ancestors[ancestors.size() - 3];  // two groups down from the top
  EXPECT_TRUE(scene.move(topB, shallow, MovePlace::Inside));
  EXPECT_EQ(scene.doc().groupDepth(topB), 4);
  EXPECT_LE(scene.doc().groupHeight(topA), kMaxGroupDepth);
}

}  // namespace
}  // namespace mobris
