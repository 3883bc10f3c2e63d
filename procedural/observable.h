#pragma once
// Minimal observer list. Observers are told after a change, with a description
// of what changed. Subscribing or unsubscribing from inside a notification is safe.
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace mobris {

template <class Change>
class Observable {
 public:
  using Observer = std::function<void(const Change&)>;
  using Token = std::size_t;

  Observable() = default;
  Observable(const Observable&) : Observable() {}  // observers are not copied
  Observable& operator=(const Observable&) { return *this; }

  Token subscribe(Observer fn) {
    auto entry = std::make_shared<Entry>(Entry{++last_, std::move(fn), true});
    entries_.push_back(entry);
    return entry->token;
  }

  void unsubscribe(Token token) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if ((*it)->token == token) {
        (*it)->alive = false;
        entries_.erase(it);
        return;
      }
    }
  }

  std::size_t observerCount() const { return entries_.size(); }

 protected:
  void notify(const Change& change) {
    auto snapshot = entries_;
    for (auto& e : snapshot)
      if (e->alive) e->fn(change);
  }

 private:
  struct Entry {
    Token token;
    Observer fn;
    bool alive;
  };
  std::vector<std::shared_ptr<Entry>> entries_;
  Token last_ = 0;
};

}  // namespace mobris
