#pragma once
// The live state behind one object: kind, seed, locks, config, seed history
// and the statistics of its last build.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "procedural/observable.h"
#include "procedural/value.h"

namespace mobris {

// Lock key -> "auto" or a pinned option id (texts), in the kind's lock order.
using Locks = Record;

struct Bounds {
  double radius = 0;
  double height = 0;
  double minY = 0;
  bool operator==(const Bounds&) const = default;
};

// What an object's view reports after each build.
struct Stats {
  int tris = 0;
  int ms = 0;
  Bounds bounds;
  Record slot;  // kind-specific socket data (pot: free radius and height of its soil)
  bool operator==(const Stats& o) const {
    return tris == o.tris && ms == o.ms && bounds == o.bounds && slot == o.slot;
  }
};

// Fields of an ObjectState that a change touched.
enum ObjectField : unsigned {
  kFieldSeed = 1u << 0,
  kFieldLocks = 1u << 1,
  kFieldConfig = 1u << 2,
  kFieldHistory = 1u << 3,
  kFieldStats = 1u << 4,
  kFieldSelected = 1u << 5,
  kFieldParts = 1u << 6,
};

struct ObjectChange {
  unsigned fields = 0;
  bool has(ObjectField f) const { return (fields & f) != 0; }
};

class ObjectState;
using ObjectPtr = std::shared_ptr<ObjectState>;

constexpr std::size_t kHistoryLimit = 50;

class ObjectState : public Observable<ObjectChange> {
 public:
  virtual ~ObjectState() = default;

  const std::string& kind() const { return kind_; }
  const std::string& seed() const { return seed_; }
  const Locks& locks() const { return locks_; }
  const Config& config() const { return config_; }
  const std::vector<std::string>& history() const { return history_; }
  const std::optional<Stats>& stats() const { return stats_; }

  // Seed operations (no-ops on a missing object).
  virtual void setSeed(std::string_view seed, bool remember = true) = 0;
  virtual void randomize() = 0;
  virtual void back() = 0;
  virtual void setLock(const std::string& key, const std::string& value) = 0;
  virtual void set(const Config& partial) = 0;
  virtual void reset() = 0;
  void setStats(const Stats& stats);

  // Composite objects (pot with plant).
  virtual bool isComposite() const { return false; }
  virtual const std::map<std::string, ObjectPtr>* parts() const { return nullptr; }
  virtual std::string selected() const { return kind_; }
  virtual void select(const std::string& /*part*/) {}

  // Missing objects (kind "missing").
  bool isMissing() const { return kind_ == "missing"; }
  virtual const std::string& yaml() const;
  virtual const Record& raw() const;

 protected:
  explicit ObjectState(std::string kind) : kind_(std::move(kind)) {}
  // Replace fields and notify once with what changed.
  void publish(unsigned fields) {
    if (fields) notify(ObjectChange{fields});
  }

  std::string kind_;
  std::string seed_;
  Locks locks_;
  Config config_;
  std::vector<std::string> history_;
  std::optional<Stats> stats_;
};

}  // namespace mobris
