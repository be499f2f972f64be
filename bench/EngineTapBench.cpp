#include <benchmark/benchmark.h>

#include "Platform/sim/SimMachine.h"
#include "Tavrin/gestures/ClickRecognizer.h"
#include "Tavrin/gestures/ForceRecognizer.h"
#include "Tavrin/interception/MainEventTap.h"
#include "Tavrin/policy/ApplicationToggle.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/Clicker.h"
#include "bench/FrameRounds.h"
#include "bench/LinuxTapWorkload.h"

namespace tavrin::bench {
namespace {

// The simulated machine for every port but the event services, which are the Linux tap's.
class TapMachine : public sim::SimMachine {
 public:
  explicit TapMachine(platform::EventServices& services) : services_(services) {}
  platform::EventServices& eventServices() override { return services_; }

 private:
  platform::EventServices& services_;
};

class NoPane : public AccessibilityPaneOpener {
 public:
  void openAccessibilityPane() override {}
};

// The engine's interception path on the Linux tap, with the gestures the program's figures use:
// every pad frame becomes the engine's gesture event and goes through its recognizers.
class EngineTapWorkload {
 public:
  explicit EngineTapWorkload(LinuxTapWorkload::Kind kind) : frames_(kind, false) {
    tap_.startTap();
    frames_.runRound();
  }
  ~EngineTapWorkload() {
    Clicker::resetForTesting();
    SettingsCatalogue::resetForTesting();
    platform::installPlatform(nullptr);
  }
  int runRound() { return frames_.runRound(); }

 private:
  static bool installed(TapMachine& machine) {
    platform::installPlatform(&machine);
    SettingsCatalogue::resetForTesting();
    Clicker::resetForTesting();
    for (const char* gesture :
         {"trackpadThreeClick", "trackpadThreeTap", "mouseOneCenter", "mouseThreeTap"}) {
      machine.simSettings().seed(gesture, true);
    }
    return true;
  }

  LinuxTapWorkload frames_;
  TapMachine machine_{frames_.services()};
  [[maybe_unused]] bool installed_ = installed(machine_);
  ApplicationToggle toggle_;
  ClickRecognizer recognizer_;
  ForceRecognizer force_;
  NoPane pane_;
  MainEventTap tap_{toggle_, recognizer_, force_, nullptr, pane_};
};

// Nanoseconds and allocations per device frame from the tap through the engine's recognizers.
void BM_EngineTapFrame(benchmark::State& state, LinuxTapWorkload::Kind kind) {
  EngineTapWorkload workload(kind);
  measureFrameRounds(state, workload);
}

BENCHMARK_CAPTURE(BM_EngineTapFrame, ThreeFingersMoving,
                  LinuxTapWorkload::Kind::threeFingersMoving);
BENCHMARK_CAPTURE(BM_EngineTapFrame, MouseMotion, LinuxTapWorkload::Kind::mouseMotion);

}  // namespace
}  // namespace tavrin::bench
