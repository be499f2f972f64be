// tavrin: the menu-bar application on the Linux desktop.
#include <QApplication>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Logging/Logging.h"
#include "Platform/linux/system/BundleLayout.h"
#include "Platform/qt/IconArtwork.h"
#include "Platform/qt/QtMainQueueDriver.h"
#include "Platform/qt/SingleInstance.h"
#include "Programs/ApplicationProbes.h"
#include "Programs/CommandLine.h"
#include "Programs/DisplayFailure.h"
#include "Programs/LinuxPlatform.h"
#include "Programs/MainQueueDriving.h"
#include "Programs/QtInterface.h"
#include "Tavrin/AppDelegate.h"

namespace {

constexpr tavrin::programs::ProgramDescription kTavrin = {
    "tavrin",
    "usage: tavrin [--help | --version]\n"
    "\n"
    "Gives trackpads and multi-touch mice a middle mouse button: the gesture chosen in the\n"
    "preferences becomes a middle click in the application under the pointer. Tavrin lives in\n"
    "the panel's tray; starting it again while it runs opens its menu or preferences.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Settings: ~/.config/tavrin/com.brackwell.Tavrin.json. Log: ~/.local/share/Tavrin/tavrin.log.\n"
    "See tavrin(1).\n"};

// Prints to stderr, unlike requested help, and returns the exit status so that main can return the
// call directly.
int usageError(const std::string& argument) {
  std::fprintf(stderr, "tavrin: unknown argument '%s'\n%s", argument.c_str(), kTavrin.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  // Copied before QApplication edits argv, so the platform below still receives the complete
  // command line, Qt's options included.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const auto status = programs::answerInformationRequest(kTavrin, arguments)) return *status;
  if (const auto unknown = programs::firstArgumentNotForQt(arguments)) return usageError(*unknown);
  // Checked before QApplication is made, because its constructor aborts the process when it finds
  // no display instead of returning an error.
  if (!programs::displayExpected()) {
    std::fputs(
        "tavrin: no display to show its interface on (neither WAYLAND_DISPLAY nor DISPLAY "
        "is set); start it from a desktop session\n",
        stderr);
    return 1;
  }

  // This call and interfaceStarted() enclose the QApplication constructor, the one step here that
  // can end the process by itself. Keep both next to it.
  programs::failWithoutDisplay("tavrin");
  QApplication app(argc, argv);  // takes Qt's own options (-platform, -display) out of argv
  programs::interfaceStarted();
  QApplication::setApplicationName(QStringLiteral("Tavrin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
  QApplication::setApplicationVersion(QString::fromLatin1(programs::programVersion()));
  // Qt uses this name as the window's application id on Wayland, where desktops match it to the
  // .desktop file for the icon and grouping.
  QApplication::setDesktopFileName(QStringLiteral("com.brackwell.Tavrin"));
  QApplication::setQuitOnLastWindowClosed(false);  // a menu-bar application has no main window
  QApplication::setWindowIcon(qt_ui::IconArtwork::applicationIcon());

  const auto self = linux_os::BundleLayout::runningProgramPath();
  if (!self) {
    std::fputs("tavrin: cannot read its own location from /proc/self/exe\n", stderr);
    return 1;
  }
  const auto layout = linux_os::BundleLayout::aroundProgram(*self);

  // Claimed before the platform and the delegate exist, so a second start leaves with status 0
  // without having set up either. A failed claim is treated like a first one, after a warning.
  qt_ui::SingleInstance instance(QStringLiteral("tavrin"));
  switch (instance.claim()) {
    case qt_ui::SingleInstance::Claim::reopenSent:
      return 0;  // the running one shows itself
    case qt_ui::SingleInstance::Claim::failed:
      std::fputs("tavrin: cannot tell whether another instance runs; going on\n", stderr);
      break;
    case qt_ui::SingleInstance::Claim::first:
      break;
  }

  programs::QtInterface interface(
      QString::fromStdString(layout.applicationBundle + "/Contents/Resources"),
      [](const std::string& text) { TAVRIN_LOG_WARNING(text); });
  // May be null, as in NoApplicationProbes.cpp: then nothing is attached and the platform is told
  // not to assume input access. The attachment is declared before the platform, so it outlives
  // both platform and delegate.
  programs::ApplicationProbes* probes = programs::applicationProbes();
  std::unique_ptr<programs::ApplicationProbes::Attachment> probesAttached;
  if (probes != nullptr) probesAttached = probes->attach(app, interface);
  programs::LinuxPlatform platform(
      {programs::LinuxPlatform::Program::application, arguments, layout, programs::programVersion(),
       programs::programCopyright(), probes != nullptr && probes->assumeInputAccess()},
      interface);
  platform::installPlatform(&platform);
  qt_ui::QtMainQueueDriver driver(programs::drivenByQt(platform.threadDispatch().mainQueue()));

  // One line per start in the journal, where the user looks first ("journalctl -t Tavrin").
  platform.systemLog().write(
      platform::SystemLogLevel::info,
      std::string("com-brackwell-Tavrin Tavrin ") + programs::programVersion() + " started");

  // Declared last, so it is destroyed before the driver and the platform it refers to. The reopen
  // handler can be set only now, though the instance was claimed much earlier.
  AppDelegate delegate(platform);
  instance.setReopenHandler([&delegate] { delegate.applicationShouldHandleReopen(); });
  // Runs once exec() below processes the main queue, not here. The delegate is captured by
  // reference and stays in this frame until the loop has ended.
  platform.threadDispatch().mainQueue().async(
      [&delegate] { delegate.applicationDidFinishLaunching(); });
  // The status is kept instead of returned at once, so that contact frames can be stopped while
  // all the objects above still exist.
  const int status = QApplication::exec();
  // The delegate goes first, its device registrars with it; the input devices go on until the
  // platform goes.
  platform.stopContactFrames();
  return status;
}
