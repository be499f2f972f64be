#include "Platform/sim/SimApplication.h"

namespace tavrin::sim {

void SimWindowController::showWindow() {
  visible_ = true;
  record("show");
}

void SimWindowController::close() {
  if (!visible_) return;
  visible_ = false;
  miniaturized_ = false;
  record("close");
}

void SimWindowController::setElementText(std::string_view outlet, std::string text) {
  elements_[std::string(outlet)].text = std::move(text);
}

void SimWindowController::setElementHidden(std::string_view outlet, bool hidden) {
  elements_[std::string(outlet)].hidden = hidden;
}

void SimWindowController::setElementAction(std::string_view outlet, std::function<void()> action) {
  elements_[std::string(outlet)].action = std::move(action);
}

void SimWindowController::deminiaturize() {
  if (!miniaturized_) return;
  miniaturized_ = false;
  record("deminiaturize");
}

bool SimWindowController::miniaturize() {
  if (!visible_ || miniaturized_) return false;
  miniaturized_ = true;
  record("miniaturize");
  return true;
}

bool SimWindowController::pressCloseButton() {
  if (!visible_) return false;
  if (!closeAction_) {
    close();
    return true;
  }
  const std::function<void()> action = closeAction_;  // the action may replace itself
  action();
  return true;
}

bool SimWindowController::pressButton(std::string_view outlet) {
  if (!visible_) return false;
  const auto it = elements_.find(outlet);
  if (it == elements_.end() || !it->second.action) return false;
  const std::function<void()> action = it->second.action;
  action();
  return true;
}

SimWindowController::Element SimWindowController::element(std::string_view outlet) const {
  const auto it = elements_.find(outlet);
  return it == elements_.end() ? Element{} : it->second;
}

void SimWindowController::record(const char* op) {
  recorder_.emit("window", Json{{"op", op}, {"id", identifier_}});
}

SimApplication::SimApplication(SimRecorder& recorder)
    : recorder_(recorder),
      available_{{"Main", "AccessibilityWindowController"},
                 {"Main", "PrefsWindowController"},
                 {"Main", "ViewerWindowController"},
                 {"About", "AboutWindowController"}} {}

platform::WindowController* SimApplication::instantiateController(std::string_view resource,
                                                                  std::string_view identifier) {
  if (available_.find(std::pair<std::string, std::string>(resource, identifier)) ==
      available_.end()) {
    return nullptr;
  }
  return &controllers_.emplace_back(recorder_, std::string(identifier));
}

void SimApplication::terminateProcess(std::optional<int> exitStatus) {
  recorder_.emit("terminate", Json{{"status", exitStatus ? Json(*exitStatus) : Json(nullptr)}});
  throw Terminated{exitStatus};
}

SimWindowController* SimApplication::window(std::string_view identifier) {
  SimWindowController* newest = nullptr;
  for (auto it = controllers_.rbegin(); it != controllers_.rend(); ++it) {
    if (it->identifier() != identifier) continue;
    if (it->isVisible()) return &*it;
    if (newest == nullptr) newest = &*it;
  }
  return newest;
}

bool SimApplication::miniaturizeWindow(std::string_view identifier) {
  SimWindowController* controller = window(identifier);
  return controller != nullptr && controller->miniaturize();
}

bool SimApplication::pressCloseButton(std::string_view identifier) {
  SimWindowController* controller = window(identifier);
  return controller != nullptr && controller->pressCloseButton();
}

bool SimApplication::pressButton(std::string_view identifier, std::string_view outlet) {
  SimWindowController* controller = window(identifier);
  return controller != nullptr && controller->pressButton(outlet);
}

}  // namespace tavrin::sim
