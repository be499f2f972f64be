// Runs the foundation on the simulated machine: settings written and read back through the
// catalogue, and log lines through a console and a file destination. Prints what landed.
#include <iostream>

#include "Logging/ConsoleDestination.h"
#include "Logging/FileDestination.h"
#include "Logging/Logging.h"
#include "Platform/sim/SimMachine.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace {

using tavrin::SettingsCatalogue;

// Prints every matching record the recorder holds and removes none, so a second call for the same
// key would repeat the earlier lines.
void printRecords(tavrin::sim::SimMachine& machine, const std::string& key) {
  for (const auto& record : machine.recorder().records()) {
    if (record.key == key) std::cout << "  " << tavrin::sim::SimRecorder::line(record) << '\n';
  }
}

}  // namespace

int main() {
  tavrin::sim::SimMachine machine;
  // The platform is handed over as a bare pointer, so the machine has to outlive its use; it is
  // therefore the first object in main.
  tavrin::platform::installPlatform(&machine);

  // What the user's store held before this run.
  machine.simSettings().seed("mutateClickEvents", std::int64_t{2});
  machine.simSettings().seed("mouseTwoSideBound", 0.0);
  machine.simSettings().seed("helperRelaunch", std::int64_t{9});
  machine.simSettings().seed("altMouseDragIds", std::string("not json"));
  machine.simSettings().seed("trackpadThreeClick", true);

  // Fetched only after the seeds, so that the values printed next can reflect what was stored.
  SettingsCatalogue& settings = SettingsCatalogue::shared();
  std::cout << "settings read at start:\n"
            << "  mutateClickEvents (stored 2): " << settings.mutateClickEvents.effective() << '\n'
            << "  rightClickBlock (unset): " << settings.rightClickBlock.effective() << '\n'
            << "  mouseTwoSideBound (stored 0.0): " << settings.mouseTwoSideBound.value() << '\n'
            << "  helperRelaunch (stored 9): " << tavrin::toString(settings.helperRelaunch.value())
            << '\n'
            << "  altMouseDragIds (unreadable): " << settings.altMouseDragIds.effective().size()
            << " default identifiers\n"
            << "  enabled gestures: 0x" << std::hex << int(settings.enabledGestures().bits())
            << std::dec << '\n';

  settings.selectGesture(tavrin::Gesture::trackpadThreeTap, tavrin::kTrackpadGestures, true);
  settings.selectGesture(tavrin::Gesture::mouseOneCenter, tavrin::kMouseGestures, false);
  // Gives the simulated machine a turn, with no time added, before its records are printed.
  machine.runFor(0);
  std::cout << "after choosing trackpadThreeTap and mouseOneCenter, the store was written:\n";
  printRecords(machine, "store");
  // The cast makes the bits print as a number even if their type is character-sized. std::hex
  // stays set on the stream until std::dec undoes it.
  std::cout << "  enabled gestures: 0x" << std::hex << int(settings.enabledGestures().bits())
            << std::dec << '\n';

  const std::string logFile =
      *tavrin::Logging::applicationSupportDirectory() + "/Tavrin/tavrin.log";
  // Both destinations are attached before the two messages are logged, and the console one has its
  // option set before it is attached.
  tavrin::Logging::attachDestination(std::make_shared<tavrin::FileDestination>(logFile));
  auto console = std::make_shared<tavrin::ConsoleDestination>();
  console->useMacConsole = true;
  tavrin::Logging::attachDestination(console);
  // 12 × 3600 + 34 × 60 + 56.789 = 45296.789. runUntil takes a point in time, where runFor takes a
  // duration.
  machine.runUntil(45296.789);  // 12:34:56.789 on the simulated machine's first day
  TAVRIN_LOG_INFO("build 57");
  TAVRIN_LOG_WARNING("no gesture for the mouse until it is connected");
  machine.runFor(0);
  std::cout << "log lines, in the file and in the unified log:\n";
  printRecords(machine, "log");
  printRecords(machine, "syslog");
  return 0;
}
