// tavrin-sim-qt: the menu-bar application on the simulated machine, in real time, with its real
// Qt interface: the status item, menus, windows, alerts and touch viewer can be seen and used on
// any display, without input devices. Records are printed as tavrin-sim prints them.
#include <QApplication>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Platform/qt/IconArtwork.h"
#include "Platform/qt/SingleInstance.h"
#include "TavrinSim/SimInputs.h"
#include "TavrinSim/TouchEventRecorder.h"
#include "TavrinSim/qt/InteractiveHost.h"
#include "TavrinSim/qt/QtSimMachine.h"
#include "TavrinSim/qt/RealTimeDriver.h"

namespace {

int usage() {
  std::cerr
      << "usage: tavrin-sim-qt [--notifications] [--touch-events] [--describe-controls] [TRACE]\n";
  return 1;
}

// Without a trace: a trusted machine with a front application, on which the application starts
// at once.
constexpr const char* kDefaultTrace =
    "{\"t\":0,\"machine\":{\"settle\":0}}\n"
    "{\"t\":0,\"trusted\":true}\n"
    "{\"t\":0,\"front\":{\"bundleId\":\"com.example.Modeler\",\"name\":\"Modeler\"}}\n"
    "{\"t\":0,\"launch\":{}}\n";

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
  QApplication::setWindowIcon(tavrin::qt_ui::IconArtwork::applicationIcon());
  QApplication::setQuitOnLastWindowClosed(false);  // a menu-bar application has no main window

  bool notifications = false;
  bool touchEvents = false;
  bool describeControls = false;
  std::string tracePath;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--notifications") {
      notifications = true;
    } else if (arg == "--touch-events") {
      touchEvents = true;
    } else if (arg == "--describe-controls") {
      describeControls = true;
    } else if (tracePath.empty() && arg[0] != '-') {
      tracePath = arg;
    } else {
      return usage();
    }
  }
  std::ifstream file;
  std::istringstream builtIn(kDefaultTrace);
  if (!tracePath.empty()) {
    file.open(tracePath);
    if (!file) {
      std::cerr << "tavrin-sim-qt: cannot read " << tracePath << '\n';
      return 1;
    }
  }
  std::istream& trace = tracePath.empty() ? static_cast<std::istream&>(builtIn) : file;

  tavrin::qt_ui::SingleInstance instance(QStringLiteral("tavrin-sim-qt"));
  switch (instance.claim()) {
    case tavrin::qt_ui::SingleInstance::Claim::reopenSent:
      return 0;  // the running one shows itself
    case tavrin::qt_ui::SingleInstance::Claim::failed:
      std::cerr << "tavrin-sim-qt: cannot tell whether another instance runs; going on\n";
      break;
    case tavrin::qt_ui::SingleInstance::Claim::first:
      break;
  }

  tavrin::QtSimMachine machine({}, QStringLiteral(TAVRIN_RESOURCE_DIR));
  tavrin::platform::installPlatform(&machine);
  machine.recorder().printTo(&std::cout);
  if (notifications) machine.recorder().enableOptional("notify");
  std::unique_ptr<tavrin::TouchEventRecorder> touchEventRecorder;
  if (touchEvents) {
    machine.recorder().enableOptional("touchEvent");
    touchEventRecorder = std::make_unique<tavrin::TouchEventRecorder>(machine.recorder());
  }
  if (describeControls) {
    // For a driver of the real interface (xdotool): where each control of a shown window is.
    machine.qtApplication().setShownHandler([&machine](tavrin::qt_ui::QtWindowController& window) {
      tavrin::sim::Json outlets = tavrin::sim::Json::object();
      for (const auto& [outlet, rect] : window.controlGeometry()) {
        outlets[outlet] = {
            {"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
      }
      machine.recorder().emit("geometry",
                              tavrin::sim::Json{{"id", window.identifier()}, {"outlets", outlets}});
    });
  }
  if (describeControls) {
    tavrin::qt_ui::setEntriesOpenedHandler([&machine](const tavrin::qt_ui::OpenedEntries& opened) {
      tavrin::sim::Json entries = tavrin::sim::Json::object();
      for (const auto& [title, rect] : opened) {
        entries[title] = {
            {"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
      }
      machine.recorder().emit("menuGeometry", tavrin::sim::Json{{"entries", entries}});
    });
  }
  tavrin::RealTimeDriver driver(machine.scheduler());
  tavrin::InteractiveHost host(machine);
  instance.setReopenHandler([&host] { host.reopen(); });
  tavrin::sim::TraceRunner runner(machine, host);
  tavrin::addMachineInputs(runner, machine);
  runner.setAdvance([&driver](double seconds) { driver.waitUntil(seconds); });
  try {
    if (const int status = runner.run(trace, std::cerr); status != 0) return status;
  } catch (const std::exception& e) {
    std::cerr << "tavrin-sim-qt: " << e.what() << '\n';
    return 1;
  }
  // The trace has run (and settled); the application runs on until it quits.
  return QApplication::exec();
}
