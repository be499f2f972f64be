// TavrinLauncher: starts the application at login and relaunches it; no windows, no menus.
#include <QCoreApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/linux/system/BundleLayout.h"
#include "Platform/qt/QtMainQueueDriver.h"
#include "Programs/CommandLine.h"
#include "Programs/HeadlessInterface.h"
#include "Programs/LinuxPlatform.h"
#include "Programs/MainQueueDriving.h"
#include "TavrinLauncher/AppDelegate.h"

namespace {

constexpr tavrin::programs::ProgramDescription kLauncher = {
    "TavrinLauncher",
    "usage: TavrinLauncher [relaunch SECONDS]\n"
    "       TavrinLauncher --help | --version\n"
    "\n"
    "Tavrin's launcher, started at login from the autostart entry and by Tavrin itself when it\n"
    "restarts. Without arguments it starts Tavrin unless it runs; with \"relaunch SECONDS\" it\n"
    "waits that long for the old instance to quit, then starts Tavrin. It ends itself a few\n"
    "seconds later. Log: ~/.local/share/Tavrin/tavrinHelper.log. See tavrin(1).\n"};

}  // namespace

// Command-line answers come before any Qt object, so help, version and usage errors need no event
// loop.
int main(int argc, char** argv) {
  using namespace tavrin;
  const std::vector<std::string> arguments(argv, argv + argc);
  if (const auto status = programs::answerInformationRequest(kLauncher, arguments)) return *status;
  // "relaunch SECONDS" is the one form with arguments; the delegate reads the seconds.
  const bool relaunch = arguments.size() == 3 && arguments[1] == "relaunch";
  // The count includes the program name: "relaunch 3" makes three arguments and passes, while
  // "relaunch" alone makes two and is refused with status 2. The seconds themselves are not
  // checked here.
  if (arguments.size() > 1 && !relaunch) {
    std::fprintf(stderr, "TavrinLauncher: unknown argument '%s'\n%s", arguments[1].c_str(),
                 kLauncher.usage);
    return 2;
  }

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("TavrinLauncher"));
  const auto self = linux_os::BundleLayout::runningProgramPath();
  if (!self) {
    std::fputs("TavrinLauncher: cannot read its own location from /proc/self/exe\n", stderr);
    return 1;
  }
  const auto layout = linux_os::BundleLayout::aroundProgram(*self);

  // From here on each object uses the ones declared before it, and they are destroyed in reverse:
  // the delegate first, then the driver, the platform and the interface. Keep this order when
  // adding another.
  programs::HeadlessInterface interface;
  programs::LinuxPlatform platform(
      {programs::LinuxPlatform::Program::launcher, arguments, layout, programs::programVersion(),
       programs::programCopyright(), false},
      interface);
  platform::installPlatform(&platform);
  qt_ui::QtMainQueueDriver driver(programs::drivenByQt(platform.threadDispatch().mainQueue()));

  launcher::AppDelegate delegate(platform);
  // Queued rather than called, so that launching happens inside the running event loop, where a
  // request to quit takes effect. The reference to the delegate stays valid because it lives in
  // this frame until exec() returns.
  platform.threadDispatch().mainQueue().async(
      [&delegate] { delegate.applicationDidFinishLaunching(); });
  return QCoreApplication::exec();
}
