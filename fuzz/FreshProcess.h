#pragma once

#include "Logging/Logging.h"
#include "Tavrin/devices/DeviceListener.h"
#include "Tavrin/gestures/MouseClickSupport.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/synthesis/Clicker.h"
#include "Tavrin/touch/TouchViewer.h"

namespace tavrin::fuzz {

// The process-wide objects of the application made afresh around one input, so that no input
// depends on the ones before it (a crash found then replays alone). Made after the machine of the
// input and ended before it: the log destinations' queues live on that machine.
class FreshProcess {
 public:
  FreshProcess() { reset(); }
  ~FreshProcess() { reset(); }
  FreshProcess(const FreshProcess&) = delete;
  FreshProcess& operator=(const FreshProcess&) = delete;

  static void reset() {
    Logging::detachAllForTesting();
    SettingsCatalogue::resetForTesting();
    Clicker::resetForTesting();
    MouseClickSupport::resetForTesting();
    DeviceListener::resetForTesting();
    viewerActive().store(false);
  }
};

}  // namespace tavrin::fuzz
