#include "Tavrin/shell/AboutViewController.h"

#include <string>

#include "Logging/Logging.h"

namespace tavrin {

AboutViewController::AboutViewController(platform::WindowController& view,
                                         platform::BundleInfo& bundle,
                                         platform::MenuEntry* viewerMenuItem)
    : view_(view), viewerMenuItem_(viewerMenuItem) {
  viewDidLoad(bundle);
}

AboutViewController::~AboutViewController() {
  // The window may outlive this controller; its button must not reach it then.
  view_.setActionHandler(nullptr);
}

void AboutViewController::viewDidLoad(platform::BundleInfo& bundle) {
  view_.setActionHandler([this](std::string_view action, platform::View& sender) {
    if (action == "debugClicked") debugClicked(sender);
  });
  if (platform::TextField* version = view_.textField("versionField")) {
    // Version 3.1 with build 42 gives "Version 3.1 (42)"; a missing value leaves its place empty.
    version->setText("Version " + bundle.infoValue("CFBundleShortVersionString").value_or("") +
                     " (" + bundle.infoValue("CFBundleVersion").value_or("") + ")");
  } else {
    TAVRIN_LOG_ERROR("About window lacks outlet versionField");
  }
  if (platform::TextField* copyright = view_.textField("copyrightField")) {
    copyright->setText(bundle.infoValue("NSHumanReadableCopyright").value_or(""));
  } else {
    TAVRIN_LOG_ERROR("About window lacks outlet copyrightField");
  }
}

void AboutViewController::debugClicked(platform::View& sender) {
  platform::Menu* menu = viewerMenuItem_ != nullptr ? viewerMenuItem_->menu() : nullptr;
  if (menu == nullptr) return;
  const platform::ViewSize size = sender.size();
  // For a button of 80 by 20 the point is (80, 10): full width, half height.
  menu->popUp({size.width, size.height / 2}, sender);
}

}  // namespace tavrin
