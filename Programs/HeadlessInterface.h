#pragma once

#include <memory>

#include "Programs/InterfacePorts.h"

namespace tavrin::programs {

// The interface of a program without one (the launcher): no windows, menus, alerts or status
// item, and no string tables. Its application object only ends the process; asking for any
// other view is a fault of the program and stops it.
class HeadlessInterface : public InterfacePorts {
 public:
  HeadlessInterface();
  ~HeadlessInterface() override;

  platform::Application& application() override { return *application_; }
  platform::StatusBar& statusBar() override { noInterface("a status item"); }
  platform::Dialogs& dialogs() override { noInterface("an alert"); }
  platform::ViewerWindows& viewerWindows() override { noInterface("a touch viewer"); }
  void nameViewersBy(std::function<std::optional<std::string>(std::uint64_t)>) override {}
  platform::BundleInfo& translatedBundle(const platform::BundleInfo& bundle) override;

 private:
  [[noreturn]] static void noInterface(const char* what);

  std::unique_ptr<platform::Application> application_;
  std::unique_ptr<platform::BundleInfo> bundle_;
};

}  // namespace tavrin::programs
