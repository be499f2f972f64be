/*
 * Keeps the two directions of traffic apart: the program's own posts are only recorded and reach
 * no subscriber here, while posts from other processes are matched against the subscriptions and
 * handed to the main queue. Tokens come from a counter, so none is reused after unsubscribing.
 */
#include "Platform/sim/SimDistributedNotificationCenter.h"

#include <algorithm>

namespace tavrin::sim {

void SimDistributedNotificationCenter::post(const std::string& name,
                                            const std::optional<std::string>& object) {
  Json record;
  record["name"] = name;
  record["object"] = object ? Json(*object) : Json(nullptr);
  recorder_.emit("distributedPost", std::move(record));
}

platform::DistributedNotificationCenter::Token SimDistributedNotificationCenter::subscribe(
    const std::string& name, const std::optional<std::string>& object, Handler handler) {
  const Token token = nextToken_++;
  subscriptions_.push_back(Subscription{token, name, object, std::move(handler)});
  return token;
}

void SimDistributedNotificationCenter::unsubscribe(Token token) {
  subscriptions_.erase(std::remove_if(subscriptions_.begin(), subscriptions_.end(),
                                      [token](const Subscription& s) { return s.token == token; }),
                       subscriptions_.end());
}

void SimDistributedNotificationCenter::postFromOtherProcess(
    const std::string& name, const std::optional<std::string>& object) {
  for (const Subscription& subscription : subscriptions_) {
    if (subscription.name != name) continue;
    // A subscription without an object takes posts with any object or none. One for "a" skips both
    // "b" and a post without an object.
    if (subscription.object && subscription.object != object) continue;
    // The task holds its own copies, since the subscription and the caller's strings may be gone
    // when it runs.
    mainQueue_.async([handler = subscription.handler, name, object] { handler(name, object); });
  }
}

}  // namespace tavrin::sim
