#pragma once

#include <deque>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/Workspace.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// The trace's `front` and `running` inputs. Requests to open an address print `openURL` records;
// requests to open an application print `open` {path, bundleId or name; args} and succeed unless
// an `openFails` input queued a failure for them (one per request, oldest first). An open changes
// no running list: the trace says when an application runs.
// Notifications reach the handlers subscribed when they are posted, each from its own main-queue
// task, and only while the handler is still subscribed; so a `front` line before `launch` reaches
// nobody.
class SimWorkspace : public platform::Workspace {
 public:
  SimWorkspace(SimRecorder& recorder, platform::DispatchQueue& mainQueue)
      : recorder_(recorder), mainQueue_(mainQueue) {}

  std::optional<platform::RunningApplication> frontmostApplication() const override {
    return front_;
  }
  std::vector<platform::RunningApplication> runningApplications() const override {
    return running_;
  }
  bool openURL(const std::string& address) override;
  void openApplication(const platform::ApplicationReference& application,
                       const std::vector<std::string>& arguments,
                       platform::OpenApplicationCompletion completion) override;
  Token addObserver(platform::WorkspaceNotificationName name, Handler handler) override;
  void removeObserver(Token token) override;

  // `front`: the application becomes frontmost, joins the running list when it is not on it, and
  // the application-activated notification is posted.
  void bringToFront(const platform::RunningApplication& app);
  // `running`: `add` (nothing when already listed) and `remove` (every entry with the id; when
  // it is the front application, nothing is in front afterwards and nothing is posted).
  void addRunning(const platform::RunningApplication& app);
  void removeRunning(const std::optional<std::string>& bundleId);
  void post(platform::WorkspaceNotification notification);
  // `openFails`: the next open request ends with this error description.
  void failNextOpen(std::string error) { openFailures_.push_back(std::move(error)); }
  // Test hook: the front application alone, nothing posted.
  void setFront(std::optional<platform::RunningApplication> front) { front_ = std::move(front); }

 private:
  struct Observer {
    Token token;
    platform::WorkspaceNotificationName name;
    Handler handler;
  };

  SimRecorder& recorder_;
  platform::DispatchQueue& mainQueue_;
  std::optional<platform::RunningApplication> front_;
  std::vector<platform::RunningApplication> running_;
  std::vector<Observer> observers_;
  std::deque<std::string> openFailures_;
  Token nextToken_ = 1;
};

}  // namespace tavrin::sim
