/*
 * Tests TextureSetStore, which loads texture sets by id through a loader callback the caller
 * supplies. Repeated requests for one id share a single load. A completion moves the set to Ready
 * or Failed, notifies subscribers and logs failures. The store's providers feed average colours
 * into resolveMaterial. DeferredLoader holds the completions so each test chooses when a load
 * finishes, even after the store is gone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "procedural/materials/texture_store.h"

namespace mobris {
namespace {

using ::testing::HasSubstr;

// A loader that keeps the completions so the test decides when loads finish.
struct DeferredLoader {
  // Each entry keeps the requested id with its completion, in request order.
  std::vector<std::pair<std::string, TextureSetStore::Done>> pending;
  TextureSetStore::Loader fn() {
    // The lambda captures `this`, so the DeferredLoader must outlive every call the store makes
    // through it.
    return [this](const std::string& id, TextureSetStore::Done done) {
      pending.emplace_back(id, std::move(done));
    };
  }
};

// A 4×4 image whose three channels all equal v.
ImagePtr grey(std::uint8_t v) { return std::make_shared<const Image>(4, 4, v, v, v); }

TEST(TextureSetStore, RequestsShareOneLoadAndNotifyWhenReady) {
  DeferredLoader loader;
  std::vector<std::string> log;
  TextureSetStore store(loader.fn(), [&](const std::string& l) { log.push_back(l); });
  std::vector<std::string> events;
  store.subscribe([&](const TextureSetEvent& e) { events.push_back(e.id); });

  EXPECT_EQ(store.request("linho_x"), TextureSetStatus::Loading);
  // The repeat request joins the pending load, so the loader runs once.
  EXPECT_EQ(store.request("linho_x"), TextureSetStatus::Loading);
  ASSERT_EQ(loader.pending.size(), 1u);
  EXPECT_FALSE(store.average("linho_x"));

  // A completion carries an image and an error text; an empty text with a full-white image gives
  // an average red of exactly 1.
  loader.pending[0].second({grey(255), ""});
  EXPECT_EQ(store.status("linho_x"), TextureSetStatus::Ready);
  ASSERT_TRUE(store.average("linho_x"));
  EXPECT_DOUBLE_EQ(store.average("linho_x")->r, 1);
  EXPECT_EQ(events, std::vector<std::string>{"linho_x"});
  // A successful load writes nothing to the log.
  EXPECT_TRUE(log.empty());

  // A second completion of the same load is ignored.
  loader.pending[0].second({grey(0), ""});
  EXPECT_DOUBLE_EQ(store.average("linho_x")->r, 1);
  EXPECT_EQ(events.size(), 1u);
  // Asking again for a Ready set returns at once without calling the loader.
  EXPECT_EQ(store.request("linho_x"), TextureSetStatus::Ready);
  EXPECT_EQ(loader.pending.size(), 1u);
}

TEST(TextureSetStore, FailuresAreLoggedWithTexturaAndTheId) {
  struct Case {
    TextureSetLoad load;
    std::string reason;
  };
  // One case has a null image with its own reason text. The other has an empty image with no
  // reason, which is logged as "inválida".
  Case cases[] = {
      {{nullptr, "arquivo ausente"}, "arquivo ausente"},
      {{std::make_shared<const Image>(), ""}, "inválida"},
  };
  for (auto& c : cases) {
    std::vector<std::string> log;
    TextureSetStore store(
        [&](const std::string&, TextureSetStore::Done done) { done(c.load); },
        [&](const std::string& l) { log.push_back(l); });
    int failures = 0;
    // The bool comparison adds 1 for each Failed event.
    store.subscribe([&](const TextureSetEvent& e) { failures += e.status == TextureSetStatus::Failed; });
    EXPECT_EQ(store.request("tiger_rock"), TextureSetStatus::Failed);
    EXPECT_EQ(failures, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_THAT(log[0], HasSubstr("textura"));
    EXPECT_THAT(log[0], HasSubstr("tiger_rock"));
    EXPECT_THAT(log[0], HasSubstr(c.reason));
    // Failed sets are not retried and resolve to the plain material.
    EXPECT_EQ(store.request("tiger_rock"), TextureSetStatus::Failed);
    SurfaceSettings s;
    s.average = store.provider();
    EXPECT_FALSE(resolveMaterial(MaterialSpec::library("pedra", "#6e5140"), s).textured());
  }
}

TEST(TextureSetStore, MaterialsTakeOnTexturesWhenTheSetsArrive) {
  DeferredLoader loader;
  TextureSetStore store(loader.fn(), [](const std::string&) {});
  SurfaceSettings s;
  // Unlike provider(), this provider starts a load the first time a set is looked up. That is why
  // the loader sees a request after the first resolveMaterial.
  s.average = store.requestingProvider();
  auto spec = MaterialSpec::library("terracota", "#c4673f");

  EXPECT_FALSE(resolveMaterial(spec, s).textured());  // first shown plain
  ASSERT_EQ(loader.pending.size(), 1u);
  EXPECT_EQ(loader.pending[0].first, "clay_floor_001");
  loader.pending[0].second({grey(128), ""});
  PbrMaterial m = resolveMaterial(spec, s);
  EXPECT_TRUE(m.colorMap.present());
  // #808080's channel value in linear form (≈ 0.2159) is the texture's average.
  const double avg = srgbChannelToLinear(128 / 255.0);
  // The tint is the hex colour divided by the texture average, so texture times tint gives back
  // the chosen colour on average.
  EXPECT_NEAR(m.color.r, parseHexColor("#c4673f")->r / avg, 1e-12);

  // In "cores" mode nothing is requested.
  s.surface = "cores";
  resolveMaterial(MaterialSpec::library("pedra", "#6e5140"), s);
  EXPECT_EQ(loader.pending.size(), 1u);
}

TEST(TextureSetStore, CompletionAfterTheStoreIsGoneIsHarmless) {
  DeferredLoader loader;
  {
    TextureSetStore store(loader.fn(), [](const std::string&) {});
    // The load is still pending when the store is destroyed at the closing brace.
    store.request("plywood");
  }
  ASSERT_EQ(loader.pending.size(), 1u);
  loader.pending[0].second({grey(10), ""});  // must not crash
  TextureSetStore noLoader(nullptr, [](const std::string&) {});
  // Without a loader every request fails at once.
  EXPECT_EQ(noLoader.request("plywood"), TextureSetStatus::Failed);
}

}  // namespace
}  // namespace mobris
