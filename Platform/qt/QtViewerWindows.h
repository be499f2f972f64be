#pragma once

#include <list>
#include <memory>

#include "Platform/ViewerWindows.h"
#include "Platform/qt/QtViewerWindow.h"

namespace tavrin::qt_ui {

// Makes the touch-viewer windows of the interface resource "Main" and keeps every one until the
// process ends. Main thread only.
class QtViewerWindows : public platform::ViewerWindows {
 public:
  ~QtViewerWindows() override;

  platform::ViewerWindow* instantiateViewerWindow(std::string_view resource,
                                                  std::string_view identifier) override;

  const std::list<std::unique_ptr<QtViewerWindow>>& windows() const { return windows_; }

 private:
  std::list<std::unique_ptr<QtViewerWindow>> windows_;
};

}  // namespace tavrin::qt_ui
