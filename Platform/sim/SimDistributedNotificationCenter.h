#pragma once

#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// The deliverable's posts print `distributedPost` records; posts from other processes (the
// trace's `distributed` lines) reach the subscribers on the main queue.
class SimDistributedNotificationCenter : public platform::DistributedNotificationCenter {
 public:
  SimDistributedNotificationCenter(SimRecorder& recorder, platform::DispatchQueue& mainQueue)
      : recorder_(recorder), mainQueue_(mainQueue) {}

  void post(const std::string& name, const std::optional<std::string>& object) override;
  Token subscribe(const std::string& name, const std::optional<std::string>& object,
                  Handler handler) override;
  void unsubscribe(Token token) override;

  void postFromOtherProcess(const std::string& name, const std::optional<std::string>& object);

 private:
  struct Subscription {
    Token token;
    std::string name;
    std::optional<std::string> object;
    Handler handler;
  };

  SimRecorder& recorder_;
  platform::DispatchQueue& mainQueue_;
  std::vector<Subscription> subscriptions_;
  Token nextToken_ = 1;
};

}  // namespace tavrin::sim
