/*
 * Builds the Qt side of the interface on demand: an accessor makes its object at the first call,
 * keeps it in a unique_ptr and returns that same object by reference afterwards, so the references
 * stay good as long as this QtInterface lives. Nothing here is locked.
 */
#include "Programs/QtInterface.h"

#include "Platform/qt/QtApplication.h"
#include "Platform/qt/QtDialogs.h"
#include "Platform/qt/QtStatusBar.h"
#include "Platform/qt/QtStringTable.h"
#include "Platform/qt/QtViewerWindows.h"
#include "Platform/qt/TranslatedBundleInfo.h"
#include "Programs/CommandLine.h"

namespace tavrin::programs {

QtInterface::QtInterface(QString resourceDirectory, std::function<void(const std::string&)> warn)
    : resources_(std::move(resourceDirectory)), warn_(std::move(warn)) {}

// Defined here, where the Qt classes are complete: the header forward-declares them, and
// unique_ptr needs the full type to delete its object.
QtInterface::~QtInterface() = default;

platform::Application& QtInterface::application() {
  return qtApplication();
}

qt_ui::QtApplication& QtInterface::qtApplication() {
  if (!application_) {
    application_ = std::make_unique<qt_ui::QtApplication>(resources_);
    application_->setExit([](int status) { endProcess(status); });
  }
  return *application_;
}

platform::StatusBar& QtInterface::statusBar() {
  if (!statusBar_)
    statusBar_ = std::make_unique<qt_ui::QtStatusBar>(resources_ + QStringLiteral("/Images"), warn_,
                                                      QStringLiteral(TAVRIN_PANEL_ICON));
  return *statusBar_;
}

platform::Dialogs& QtInterface::dialogs() {
  if (!dialogs_) dialogs_ = std::make_unique<qt_ui::QtDialogs>();
  return *dialogs_;
}

platform::ViewerWindows& QtInterface::viewerWindows() {
  if (!viewerWindows_) viewerWindows_ = std::make_unique<qt_ui::QtViewerWindows>(viewerNames_);
  return *viewerWindows_;
}

platform::BundleInfo& QtInterface::translatedBundle(const platform::BundleInfo& bundle) {
  if (!translated_) {
    // The strings come first because the bundle info is built over them. The bundle of the first
    // call decides the result; later calls do not look at their argument.
    strings_ = std::make_unique<qt_ui::QtStringTable>(QStringList{QStringLiteral("Linux")});
    translated_ = std::make_unique<qt_ui::TranslatedBundleInfo>(bundle, *strings_);
  }
  return *translated_;
}

}  // namespace tavrin::programs
