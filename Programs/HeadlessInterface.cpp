/*
 * Stands in for the interface toolkit in a program without one. Menus and controllers come back
 * null and the pasteboard is ignored, while termination still ends the process through endProcess.
 * Bundle lookups pass straight to the wrapped bundle, and the ports that have no object to return
 * abort.
 */
#include "Programs/HeadlessInterface.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Programs/CommandLine.h"

namespace tavrin::programs {

namespace {

class HeadlessApplication : public platform::Application {
 public:
  platform::WindowController* instantiateController(std::string_view, std::string_view) override {
    return nullptr;
  }
  platform::MenuResource* menus(std::string_view) override { return nullptr; }
  std::unique_ptr<platform::Menu> makeMenu(std::string) override { return nullptr; }
  void activateIgnoringOtherApps() override {}
  void copyToPasteboard(const std::string&) override {}  // no clipboard without a display

 protected:
  void terminateProcess(std::optional<int> exitStatus) override {
    // No status given means success, 0.
    endProcess(exitStatus.value_or(0));
  }
};

// The bundle as it is: every key is its own text.
class UntranslatedBundle : public platform::BundleInfo {
 public:
  explicit UntranslatedBundle(const platform::BundleInfo& bundle) : bundle_(bundle) {}
  std::optional<std::string> infoValue(std::string_view key) const override {
    return bundle_.infoValue(key);
  }
  std::optional<std::string> bundleIdentifier() const override {
    return bundle_.bundleIdentifier();
  }
  std::string bundlePath() const override { return bundle_.bundlePath(); }

 private:
  // Not owned: the wrapped bundle must outlive this object.
  const platform::BundleInfo& bundle_;
};

}  // namespace

HeadlessInterface::HeadlessInterface() : application_(std::make_unique<HeadlessApplication>()) {}

HeadlessInterface::~HeadlessInterface() = default;

platform::BundleInfo& HeadlessInterface::translatedBundle(const platform::BundleInfo& bundle) {
  // Only the first call's bundle is wrapped; a later call with another bundle still gets the first
  // wrapper.
  if (!bundle_) bundle_ = std::make_unique<UntranslatedBundle>(bundle);
  return *bundle_;
}

// Must not return: its callers promise a reference and have no object to give.
void HeadlessInterface::noInterface(const char* what) {
  std::fprintf(stderr, "TavrinLauncher: has no interface, yet was asked for %s\n", what);
  std::abort();
}

}  // namespace tavrin::programs
