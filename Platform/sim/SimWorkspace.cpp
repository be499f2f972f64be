/*
 * Stands in for the desktop during a trace run: open requests become printed records, while the
 * front application and the running list are plain members that inputs change. Whatever has to
 * reach other code, a completion or a notification, goes out as a task on the main queue. `post`
 * makes one task for each matching observer, and that task finds its observer again by token.
 */
#include "Platform/sim/SimWorkspace.h"

#include <algorithm>

namespace tavrin::sim {

bool SimWorkspace::openURL(const std::string& address) {
  recorder_.emit("openURL", address);
  return true;
}

void SimWorkspace::openApplication(const platform::ApplicationReference& application,
                                   const std::vector<std::string>& arguments,
                                   platform::OpenApplicationCompletion completion) {
  const char* field = "path";
  switch (application.kind) {
    case platform::ApplicationReference::Kind::path:
      field = "path";
      break;
    case platform::ApplicationReference::Kind::bundleIdentifier:
      field = "bundleId";
      break;
    case platform::ApplicationReference::Kind::name:
      field = "name";
      break;
  }
  recorder_.emit("open", Json{{field, application.value}, {"args", arguments}});
  std::optional<std::string> error;
  // A queued failure is used up even when the request brought no completion, so failures stay
  // matched to requests.
  if (!openFailures_.empty()) {
    error = std::move(openFailures_.front());
    openFailures_.pop_front();
  }
  if (completion) {
    mainQueue_.async([completion = std::move(completion), error] { completion(error); });
  }
}

platform::Workspace::Token SimWorkspace::addObserver(platform::WorkspaceNotificationName name,
                                                     Handler handler) {
  const Token token = nextToken_++;
  // Tokens only count up, so a task still queued for a removed observer can't find a later one by
  // mistake.
  observers_.push_back(Observer{token, name, std::move(handler)});
  return token;
}

void SimWorkspace::removeObserver(Token token) {
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [token](const Observer& o) { return o.token == token; }),
                   observers_.end());
}

void SimWorkspace::bringToFront(const platform::RunningApplication& app) {
  // The state changes before the post, so a handler that asks for the front application already
  // gets the new one.
  front_ = app;
  addRunning(app);
  post(platform::WorkspaceNotification{platform::WorkspaceNotificationName::didActivateApplication,
                                       {{platform::kWorkspaceApplicationKey, app}}});
}

void SimWorkspace::addRunning(const platform::RunningApplication& app) {
  if (std::find(running_.begin(), running_.end(), app) == running_.end()) running_.push_back(app);
}

void SimWorkspace::removeRunning(const std::optional<std::string>& bundleId) {
  running_.erase(std::remove_if(running_.begin(), running_.end(),
                                [&](const platform::RunningApplication& a) {
                                  // Two empty ids compare equal, so a null id removes the entries
                                  // that have no bundle identifier.
                                  return a.bundleIdentifier == bundleId;
                                }),
                 running_.end());
  // An application that quit is in front no more; nothing says so, as on a desktop whose last
  // window closed.
  if (front_ && front_->bundleIdentifier == bundleId) front_.reset();
}

void SimWorkspace::post(platform::WorkspaceNotification notification) {
  for (const Observer& observer : observers_) {
    if (observer.name != notification.name) continue;
    // The task holds `this` and its own copy of the notification, so the workspace must outlive
    // its queued tasks.
    mainQueue_.async([this, token = observer.token, notification] {
      // Looked up again: the observer may have gone since the post.
      const auto it = std::find_if(observers_.begin(), observers_.end(),
                                   [token](const Observer& o) { return o.token == token; });
      if (it == observers_.end()) return;
      const Handler handler = it->handler;  // the handler may unsubscribe itself
      handler(notification);
    });
  }
}

}  // namespace tavrin::sim
