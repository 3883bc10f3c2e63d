#pragma once
// Object states shared by tests that need scene objects without real
// generators: a plain object that only keeps its seed, and a pot-with-plant
// composite that edits one part at a time.
#include <map>
#include <memory>
#include <string>

#include "core/objects.h"

namespace mobris::test {

// A plain object: a kind and a seed, nothing rolled.
class TestObject : public FixedObject {
 public:
  TestObject(std::string kind, std::string seed) : FixedObject(std::move(kind)) { seed_ = std::move(seed); }
  void setSeed(std::string_view seed, bool = true) override {
    seed_ = std::string(seed);
    publish(kFieldSeed);
  }
};

// A composite of parts keyed by kind that can edit one part at a time.
class TestComposite : public FixedObject {
 public:
  explicit TestComposite(std::map<std::string, ObjectPtr> parts) : FixedObject("combo"), parts_(std::move(parts)) {
    seed_ = "combo";
  }
  bool isComposite() const override { return true; }
  const std::map<std::string, ObjectPtr>* parts() const override { return &parts_; }
  std::string selected() const override { return selected_; }
  void select(const std::string& part) override {
    if (part == selected_) return;
    selected_ = part;
    publish(kFieldSelected);
  }

 private:
  std::map<std::string, ObjectPtr> parts_;
  std::string selected_ = "combo";
};

}  // namespace mobris::test
