#pragma once

#include "Platform/Platform.h"
#include "Tavrin/settings/SettingsCatalogue.h"

namespace tavrin {

// The services the device registrars and the device listener work with. Tests that run them on
// real threads hand in thread-safe stand-ins.
struct TouchPorts {
  platform::MultitouchFramework& framework;
  platform::HIDSystem& hid;
  platform::DeviceRegistry& registry;
  platform::Dispatch& dispatch;
  platform::SystemLog& systemLog;
  SettingsCatalogue& settings;

  // The installed platform's, with the process's settings.
  static TouchPorts installed() {
    platform::Platform& p = platform::currentPlatform();
    return {p.multitouchFramework(), p.hidSystem(),
            p.deviceRegistry(),      p.dispatch(),
            p.systemLog(),           SettingsCatalogue::shared()};
  }
};

}  // namespace tavrin
