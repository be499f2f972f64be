#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "Platform/ViewerWindows.h"
#include "Platform/qt/QtViewerWindow.h"

namespace tavrin::qt_ui {

// Makes the touch-viewer windows of the interface resource "Main" and keeps every one until the
// process ends. Main thread only.
class QtViewerWindows : public platform::ViewerWindows {
 public:
  // A device's name by its id, for the windows' titles; none: the title names no device.
  using DeviceNames = std::function<std::optional<std::string>(std::uint64_t deviceId)>;
  explicit QtViewerWindows(DeviceNames names = {}) : names_(std::move(names)) {}
  ~QtViewerWindows() override;

  platform::ViewerWindow* instantiateViewerWindow(std::string_view resource,
                                                  std::string_view identifier) override;

  const std::list<std::unique_ptr<QtViewerWindow>>& windows() const { return windows_; }

 private:
  DeviceNames names_;
  std::list<std::unique_ptr<QtViewerWindow>> windows_;
};

}  // namespace tavrin::qt_ui
