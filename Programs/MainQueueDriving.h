#pragma once

#include "Platform/linux/system/ThreadDispatch.h"
#include "Platform/qt/QtMainQueueDriver.h"

namespace tavrin::programs {

// The Linux dispatch's main queue as the Qt event loop drives it.
inline qt_ui::QtMainQueueDriver::Queue drivenByQt(linux_os::MainQueue& queue) {
  return {[&queue](std::function<void()> wake) { queue.setWakeHandler(std::move(wake)); },
          [&queue] { queue.runDue(); }, [&queue] { return queue.nextDue(); }};
}

}  // namespace tavrin::programs
