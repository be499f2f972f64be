/*
 * Keeps the observers in a list that is not modified once published: subscribing and unsubscribing
 * swap in an edited copy. A post walks the list it picked up under the lock, so later changes
 * reach only later posts. Asynchronous posts take the same path from the main queue.
 */
#include "Platform/NotificationCenter.h"

#include <algorithm>

namespace tavrin::platform {

NotificationCenter::NotificationCenter(Dispatch& dispatch)
    : dispatch_(dispatch), observers_(std::make_shared<const ObserverList>()) {}

ObserverToken NotificationCenter::addObserver(std::string name, NotificationHandler handler) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<ObserverList>(*observers_);
  const ObserverToken token = nextToken_++;
  next->push_back(Observer{token, std::move(name), std::move(handler)});
  observers_ = std::move(next);
  return token;
}

// An unknown token removes nothing. A post already walking an older list can still call the
// handler after this returns.
void NotificationCenter::removeObserver(ObserverToken token) {
  std::lock_guard lock(mutex_);
  auto next = std::make_shared<ObserverList>(*observers_);
  next->erase(std::remove_if(next->begin(), next->end(),
                             [token](const Observer& o) { return o.token == token; }),
              next->end());
  observers_ = std::move(next);
}

void NotificationCenter::post(std::string_view name, std::optional<NotificationObject> object) {
  std::shared_ptr<const ObserverList> snapshot;
  {
    std::lock_guard lock(mutex_);
    snapshot = observers_;
  }
  const Notification notification{name, object};
  for (const Observer& observer : *snapshot) {
    if (observer.name.empty() || observer.name == name) observer.handler(notification);
  }
}

void NotificationCenter::postAsyncOnMain(std::string name,
                                         std::optional<NotificationObject> object) {
  // The block owns its copy of the name but only points to the centre, which must outlive it.
  dispatch_.mainQueue().async([this, name = std::move(name), object] { post(name, object); });
}

}  // namespace tavrin::platform
