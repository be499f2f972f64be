#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Dispatch.h"

namespace tavrin::platform {

// The object of an in-process notification: none, or one value of one of the system's small
// enumerations. The type travels with the value so that a receiver can ignore objects of another
// type. An enumeration qualifies when `toString(value)` is found for it.
class NotificationObject {
 public:
  template <class Enum>
  static NotificationObject of(Enum value) {
    return NotificationObject(typeKey<Enum>(), static_cast<int>(value), toString(value));
  }

  template <class Enum>
  std::optional<Enum> as() const {
    if (type_ != typeKey<Enum>()) return std::nullopt;
    return static_cast<Enum>(value_);
  }

  // The case name, as printed in notification records.
  const char* caseName() const { return caseName_; }

 private:
  NotificationObject(const void* type, int value, const char* caseName)
      : type_(type), value_(value), caseName_(caseName) {}

  template <class Enum>
  static const void* typeKey() {
    static const char key = 0;
    return &key;
  }

  const void* type_;
  int value_;
  const char* caseName_;
};

struct Notification {
  std::string_view name;
  std::optional<NotificationObject> object;
};

using NotificationHandler = std::function<void(const Notification&)>;
using ObserverToken = std::uint64_t;

// The process's notification centre. Handlers run on the posting thread, outside the centre's
// lock, so a handler may post or (un)subscribe. Posting takes a snapshot of the observer list
// and allocates nothing, so it is safe on the event path.
class NotificationCenter {
 public:
  explicit NotificationCenter(Dispatch& dispatch);

  // An empty name observes every notification.
  ObserverToken addObserver(std::string name, NotificationHandler handler);
  void removeObserver(ObserverToken token);

  void post(std::string_view name, std::optional<NotificationObject> object = std::nullopt);
  // Posts from the main queue later (the "asynchronously on the main thread" of the callers).
  void postAsyncOnMain(std::string name, std::optional<NotificationObject> object = std::nullopt);

 private:
  struct Observer {
    ObserverToken token;
    std::string name;
    NotificationHandler handler;
  };
  using ObserverList = std::vector<Observer>;

  Dispatch& dispatch_;
  std::mutex mutex_;  // guards observers_ (the pointer) and nextToken_
  std::shared_ptr<const ObserverList> observers_;
  ObserverToken nextToken_ = 1;
};

}  // namespace tavrin::platform
