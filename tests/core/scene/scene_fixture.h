/*
 * Supplies the scene document tests with a test pack of kinds, a builder that assembles
 * SceneContent with fresh ids and parent links, a recorder of store change notifications, and a
 * fixture whose SetUp fills the registry before it creates the store. SceneBuilder needs every
 * parent created before its children, because node() finds the parent with nodes_.at, which throws
 * std::out_of_range for an unknown id. load() passes the built content to SceneStore::replace and
 * fails if it is refused. node() falls back to a shared empty node so later checks can still run.
 * The two expect helpers compare positions and world transforms one component at a time.
 */
#pragma once
// Test objects, test generators and a small scene builder for the scene document tests.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/registry.h"
#include "core/scene_store.h"
#include "tests/support/test_objects.h"

namespace mobris::test {

// The created object's seed is the one passed in or, without one, "s-" plus the kind, so a pot
// made without a seed gets "s-pot".
inline Generator simpleGenerator(const std::string& kind, const std::string& label) {
  Generator g;
  g.kind = kind;
  g.label = label;
  g.create = [kind](std::optional<std::string> seed) -> ObjectPtr {
    return std::make_shared<TestObject>(kind, seed.value_or("s-" + kind));
  };
  return g;
}

// The combo kind joins a pot with a plant and names those two parts; fromParts wraps the given
// parts, while create ignores its seed and always builds fresh parts seeded "p" and "q".
inline Generator comboGenerator() {
  Generator g;
  g.kind = "combo";
  g.label = "Conjunto";
  g.joins = std::make_pair(std::string("pot"), std::string("plant"));
  g.parts = {{"pot", "Vaso"}, {"plant", "Planta"}};
  g.fromParts = [](const std::map<std::string, ObjectPtr>& parts) -> ObjectPtr {
    return std::make_shared<TestComposite>(parts);
  };
  g.create = [](std::optional<std::string>) -> ObjectPtr {
    return std::make_shared<TestComposite>(std::map<std::string, ObjectPtr>{
        {"pot", std::make_shared<TestObject>("pot", "p")}, {"plant", std::make_shared<TestObject>("plant", "q")}});
  };
  // Each part is rebuilt as a new TestObject under the same key and seed, so the clone holds none
  // of the source's part objects.
  g.clone = [](const ObjectState& o) -> ObjectPtr {
    std::map<std::string, ObjectPtr> parts;
    for (const auto& [k, p] : *o.parts()) parts[k] = std::make_shared<TestObject>(k, p->seed());
    return std::make_shared<TestComposite>(parts);
  };
  return g;
}

// Registers a test pack providing the given kinds (pot, plant, combo, chair).
inline void registerKinds(PackRegistry& registry, const std::vector<std::string>& kinds) {
  PackDescriptor pack;
  // All requested kinds go into one pack under a single manifest id.
  pack.manifest.id = "teste";
  // Each listed name adds its generator, so a name listed twice is added twice, and names other
  // than these four add nothing.
  for (const auto& k : kinds) {
    if (k == "pot") pack.generators.push_back(simpleGenerator("pot", "Vaso"));
    if (k == "plant") pack.generators.push_back(simpleGenerator("plant", "Planta"));
    if (k == "chair") pack.generators.push_back(simpleGenerator("chair", "Cadeira"));
    if (k == "combo") pack.generators.push_back(comboGenerator());
  }
  registry.registerPack(pack);
}

// Builds scene content the way the scene file reader does: fresh ids, parents set.
class SceneBuilder {
 public:
  // The object's seed is "seed-" plus its name, so two objects given the same name also get the
  // same seed.
  std::string object(const std::string& kind, const std::string& name, Pos3 pos,
                     std::optional<std::string> parent = std::nullopt, double rot = 0,
                     std::optional<double> scale = std::nullopt) {
    auto n = node(name, pos, parent, rot, scale);
    n->kind = NodeKind::Object;
    n->object = std::make_shared<TestObject>(kind, "seed-" + name);
    return n->id;
  }
  std::string group(const std::string& name, Pos3 pos, std::optional<std::string> parent = std::nullopt,
                    double rot = 0, std::optional<double> scale = std::nullopt) {
    auto n = node(name, pos, parent, rot, scale);
    n->kind = NodeKind::Group;
    return n->id;
  }
  // Returns a reference so a test can replace a node's object before load; through operator[] an
  // unknown id inserts an empty pointer.
  std::shared_ptr<SceneNode>& at(const std::string& id) { return nodes_[id]; }

  // The counts argument is passed through as given, and roots keep the order in which root nodes
  // were created.
  SceneContent content(std::map<std::string, int> counts = {}) const {
    SceneContent c;
    for (const auto& [id, n] : nodes_) c.nodes[id] = n;
    c.roots = roots_;
    c.counts = std::move(counts);
    return c;
  }

 private:
  std::shared_ptr<SceneNode> node(const std::string& name, Pos3 pos, std::optional<std::string> parent, double rot,
                                  std::optional<double> scale) {
    auto n = std::make_shared<SceneNode>();
    n->id = newNodeId();
    n->name = name;
    n->pos = pos;
    n->rot = rot;
    n->scale = scale;
    n->parent = parent;
    // The parent must already be built; the child's id is appended to its children, as root ids
    // are to roots_, in creation order.
    if (parent)
      nodes_.at(*parent)->children.push_back(n->id);
    else
      roots_.push_back(n->id);
    nodes_[n->id] = n;
    return n;
  }

  std::map<std::string, std::shared_ptr<SceneNode>> nodes_;
  IdList roots_;
};

// Records every change notification of a store.
class Recorder {
 public:
  // The callback captures this, and the destructor unsubscribes through store_, so the store must
  // outlive the recorder.
  explicit Recorder(SceneStore& store) : store_(store) {
    token_ = store.subscribe([this](const SceneChange& c) { changes.push_back(c); });
  }
  ~Recorder() { store_.unsubscribe(token_); }
  void clear() { changes.clear(); }
  std::vector<SceneChange> changes;

 private:
  SceneStore& store_;
  SceneStore::Token token_;
};

// A store over a registry holding the given kinds.
struct SceneTest : ::testing::Test {
  EditorContext context;
  std::unique_ptr<SceneStore> store;

  // The kinds are registered before the store is built, so the store starts over a registry that
  // already holds them.
  void SetUp() override {
    registerKinds(context.registry, {"pot", "plant", "combo", "chair"});
    store = std::make_unique<SceneStore>(context);
  }
  // Installs built content; counts as given.
  void load(const SceneBuilder& b, std::map<std::string, int> counts = {}) {
    // An ASSERT inside a helper returns only from load, so the calling test goes on after a
    // refused replace unless it checks for fatal failures.
    ASSERT_TRUE(store->replace(b.content(std::move(counts))));
  }
  const SceneNode& node(const std::string& id) const {
    auto n = store->node(id);
    EXPECT_TRUE(n) << "no node " << id;
    // One static empty node is shared by every failed lookup.
    static const SceneNode none;
    return n ? *n : none;
  }
};

// The default tolerance of 1e-9 suits positions computed exactly; pass a looser eps for values
// that pass through floats.
inline void expectNear3(const Pos3& a, const Pos3& b, double eps = 1e-9) {
  EXPECT_NEAR(a[0], b[0], eps);
  EXPECT_NEAR(a[1], b[1], eps);
  EXPECT_NEAR(a[2], b[2], eps);
}

inline void expectSameWorld(const WorldTransform& a, const WorldTransform& b, double eps = 1e-9) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
  EXPECT_NEAR(a.rot, b.rot, eps);
  EXPECT_NEAR(a.scale, b.scale, eps);
}

}  // namespace mobris::test
