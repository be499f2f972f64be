/*
 * Checks what LinuxDeviceRegistry answers for device entries added to it and for the machine's
 * model, which it reads from a product_name file in the directory given to its constructor. Both
 * tests also ask for things that are not there, which must come back empty instead of as a default
 * value.
 */
#include "Platform/linux/input/LinuxDeviceRegistry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tavrin::linux_os {
namespace {

namespace fs = std::filesystem;
using platform::RegistryData;
using platform::RegistryValue;

TEST(LinuxDeviceRegistry, DeviceEntriesCarryForceSupported) {
  // With no such directory, the model lookup at the end of this test has to come back empty.
  LinuxDeviceRegistry registry("/nonexistent");
  const platform::RegistryEntryId force = registry.addDeviceEntry(true);
  const platform::RegistryEntryId plain = registry.addDeviceEntry(false);
  EXPECT_NE(force, plain);
  EXPECT_EQ(registry.IORegistryEntrySearchCFProperty(force, "IOService", "ForceSupported", true),
            RegistryValue(true));
  EXPECT_EQ(registry.IORegistryEntrySearchCFProperty(plain, "IOService", "ForceSupported", true),
            RegistryValue(false));
  EXPECT_FALSE(
      registry.IORegistryEntrySearchCFProperty(plain + 100, "IOService", "ForceSupported", true));
  EXPECT_FALSE(registry.IORegistryEntrySearchCFProperty(force, "IOService", "Other", true));
  EXPECT_FALSE(registry.matchingServiceProperty("IOPlatformExpertDevice", "model"));
}

TEST(LinuxDeviceRegistry, TheModelIsTheFirmwaresProductName) {
  const fs::path dmi = fs::temp_directory_path() / ("tavrin-dmi-" + std::to_string(::getpid()));
  fs::create_directories(dmi);
  // The file ends in a newline and the value expected below does not, so the registry must strip
  // it.
  std::ofstream(dmi / "product_name") << "ThinkBook 14 G4\n";
  LinuxDeviceRegistry registry(dmi.string());
  EXPECT_EQ(registry.matchingServiceProperty("IOPlatformExpertDevice", "model"),
            RegistryValue(RegistryData{"ThinkBook 14 G4"}));
  EXPECT_FALSE(registry.matchingServiceProperty("IOPlatformExpertDevice", "serial"));
  fs::remove_all(dmi);
}

}  // namespace
}  // namespace tavrin::linux_os
