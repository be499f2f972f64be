#include "Platform/qt/QtViewerWindows.h"

namespace tavrin::qt_ui {

QtViewerWindows::~QtViewerWindows() {
  // Going away with the process: a window closed now must not call back into the engine.
  for (const auto& window : windows_) window->setWillCloseHandler(nullptr);
}

platform::ViewerWindow* QtViewerWindows::instantiateViewerWindow(std::string_view resource,
                                                                 std::string_view identifier) {
  if (resource != "Main" || identifier != "ViewerWindowController") return nullptr;
  return windows_.emplace_back(std::make_unique<QtViewerWindow>(names_)).get();
}

}  // namespace tavrin::qt_ui
