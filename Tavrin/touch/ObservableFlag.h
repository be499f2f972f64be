#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tavrin {

// A Boolean property whose observers hear of every assignment, changed or not, on the assigning
// thread. Observers run outside the flag's lock, so they may read the flag or (un)subscribe.
// Assigning takes a snapshot of the observer list and allocates nothing.
class ObservableFlag {
 public:
  using Observer = std::function<void(bool value)>;
  using Token = std::uint64_t;

  ObservableFlag();

  bool get() const;
  void set(bool value);
  Token observe(Observer observer);
  void removeObserver(Token token);

 private:
  struct Entry {
    Token token;
    Observer observer;
  };
  using Entries = std::vector<Entry>;

  mutable std::mutex mutex_;  // guards value_, observers_ (the pointer) and nextToken_
  bool value_ = false;
  std::shared_ptr<const Entries> observers_;
  Token nextToken_ = 1;
};

}  // namespace tavrin
