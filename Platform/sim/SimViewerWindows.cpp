/*
 * Simulates the viewer's windows and records what a user would see of them. A window is first
 * shown, then ordered front, and only from that second step until it closes do its changes print
 * `viewer` records. The collection creates windows and finds them again by identifier for the
 * user's close and miniaturize actions.
 */
#include "Platform/sim/SimViewerWindows.h"

#include <charconv>
#include <cmath>

namespace tavrin::sim {
namespace {

// Points to a thousandth: finer is no place on a screen, and the scene's single-precision
// arithmetic (300 × 0.66f) would otherwise print as 198.00001525878906.
Json point(double value) {
  // 198.00001525878906 becomes 198000 after scaling and rounding, then 198.0, which prints as 198.
  return jsonNumber(std::round(value * 1000) / 1000);
}

}  // namespace

using platform::SceneShape;

void SimViewerWindow::showWindow() {
  if (onScreen_) return;
  onScreen_ = true;
  // Reset at each showing, so a window reopened after a close does not start from its old place.
  origin_ = kDefaultOrigin;
}

void SimViewerWindow::makeKeyAndOrderFront() {
  // Needs `showWindow` first; repeated calls while open print no second `open` record.
  if (!onScreen_ || open_) return;
  open_ = true;
  record(Json{{"op", "open"},
              {"width", point(contentSize_.width)},
              {"height", point(contentSize_.height)},
              {"x", point(origin_.x)},
              {"y", point(origin_.y)}});
}

void SimViewerWindow::setBackgroundColor(platform::SceneColor color) {
  background_ = color;
  if (open_) record(Json{{"op", "background"}, {"color", platform::toString(color)}});
}

void SimViewerWindow::setShapes(std::span<const SceneShape> shapes) {
  // Kept even while the window is not open, but opening it later prints no `draw` record for them.
  shapes_.assign(shapes.begin(), shapes.end());
  if (!open_) return;
  Json touches = Json::array();
  Json withdrawn = Json::array();
  Json guides = Json::array();
  for (const SceneShape& shape : shapes_) {
    switch (shape.kind) {
      case SceneShape::Kind::circle:
        // A label marks a withdrawn touch: it is listed apart with the label as its reason and
        // left out of `touches`.
        if (!shape.label.empty()) {
          withdrawn.push_back(Json{{"x", point(shape.position.x)},
                                   {"y", point(shape.position.y)},
                                   {"reason", std::string(shape.label)}});
          break;
        }
        touches.push_back(Json{{"x", point(shape.position.x)}, {"y", point(shape.position.y)}});
        break;
      case SceneShape::Kind::rect:
        // A guide is recorded by its x position alone.
        guides.push_back(point(shape.position.x));
        break;
    }
  }
  Json drawn{{"op", "draw"}, {"touches", std::move(touches)}, {"guides", std::move(guides)}};
  // Only when there are any, so that the record of an ordinary frame stays as it was.
  if (!withdrawn.empty()) drawn["withdrawn"] = std::move(withdrawn);
  record(std::move(drawn));
}

bool SimViewerWindow::pressCloseButton() {
  if (!onScreen_) return false;
  // The delegate hears of it while the window is still up, as `windowWillClose` does.
  if (willClose_) {
    // Called through a copy, so the running handler stays alive even if it replaces `willClose_`.
    const auto handler = willClose_;
    handler(*this);
  }
  onScreen_ = false;
  miniaturized_ = false;
  // Follows whatever the handler recorded, and must come before `open_` is cleared. A window shown
  // but never ordered front closes without a record.
  if (open_) record(Json{{"op", "close"}});
  open_ = false;
  return true;
}

bool SimViewerWindow::miniaturize() {
  if (!onScreen_ || miniaturized_) return false;
  miniaturized_ = true;
  if (open_) record(Json{{"op", "miniaturize"}});
  return true;
}

Json SimViewerWindow::deviceField() const {
  if (!identifier_) return nullptr;
  std::uint64_t id = 0;
  const char* begin = identifier_->data();
  const char* end = begin + identifier_->size();
  const auto [ptr, ec] = std::from_chars(begin, end, id);
  // The whole identifier must be a decimal number that fits 64 bits: "12" gives 12, while "12a",
  // an empty string or an overflowing number gives null.
  if (ec != std::errc() || ptr != end || begin == end) return nullptr;
  return id;
}

void SimViewerWindow::record(Json value) {
  // The device goes in first because the JSON type keeps insertion order, so it leads every
  // `viewer` record.
  Json out{{"device", deviceField()}};
  for (auto& [key, item] : value.items()) out[key] = item;
  recorder_.emit("viewer", std::move(out));
}

platform::ViewerWindow* SimViewerWindows::instantiateViewerWindow(std::string_view resource,
                                                                  std::string_view identifier) {
  // Only this one controller is supported, and the resource must actually contain it; otherwise
  // the caller gets null.
  if (identifier != "ViewerWindowController" || !application_.hasController(resource, identifier)) {
    return nullptr;
  }
  return &windows_.emplace_back(recorder_, spriteContent_);
}

SimViewerWindow* SimViewerWindows::window(std::string_view identifier) {
  // Newest first, skipping closed windows: if two on screen share an identifier, the one made last
  // is found.
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it) {
    if (it->isOnScreen() && it->identifier() == identifier) return &*it;
  }
  return nullptr;
}

bool SimViewerWindows::closeWindow(std::string_view identifier) {
  SimViewerWindow* found = window(identifier);
  // False when no such window is on screen.
  return found != nullptr && found->pressCloseButton();
}

bool SimViewerWindows::miniaturizeWindow(std::string_view identifier) {
  SimViewerWindow* found = window(identifier);
  return found != nullptr && found->miniaturize();
}

}  // namespace tavrin::sim
