/*
 * Subscribing and unsubscribing replace an immutable shared observer list with an edited copy, so
 * an assignment can walk its snapshot unlocked.
 */
#include "Tavrin/touch/ObservableFlag.h"

#include <algorithm>

namespace tavrin {

// Starts empty rather than null, since the list is dereferenced unchecked.
ObservableFlag::ObservableFlag() : observers_(std::make_shared<const Entries>()) {}

bool ObservableFlag::get() const {
  std::lock_guard lock(mutex_);
  return value_;
}

void ObservableFlag::set(bool value) {
  std::shared_ptr<const Entries> snapshot;
  {
    std::lock_guard lock(mutex_);
    value_ = value;
    snapshot = observers_;
  }
  // An observer removed after the snapshot still gets this value; one added since waits for the
  // next assignment.
  for (const Entry& entry : *snapshot) entry.observer(value);
}

ObservableFlag::Token ObservableFlag::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<Entries>(*observers_);
  const Token token = nextToken_++;
  next->push_back(Entry{token, std::move(observer)});
  observers_ = std::move(next);
  return token;
}

void ObservableFlag::removeObserver(Token token) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<Entries>(*observers_);
  // An unknown token matches nothing, leaving the contents as they were.
  next->erase(std::remove_if(next->begin(), next->end(),
                             [token](const Entry& entry) { return entry.token == token; }),
              next->end());
  observers_ = std::move(next);
}

}  // namespace tavrin
