/*
 * Checks how the devices model merges two sources into one list and what it derives from it. HID
 * adds a device by location, and the model makes up its multitouch id; the multitouch framework
 * adds one by id, whose low 56 bits are the location. Accepted additions and removals refresh the
 * trackpad and force-touch flags and notify their observers, while the magic mouse flag is set
 * from outside. Further tests cover reading the machine's model name, which decides whether a
 * trackpad is built in, and writers on two threads.
 */
#include "Tavrin/touch/DevicesModel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/sim/SimMachine.h"
#include "Tavrin/touch/MacModel.h"

namespace tavrin {
namespace {

using platform::RegistryData;

// A desktop machine: no built-in trackpad unless a device says so.
class DevicesModelTest : public ::testing::Test {
 protected:
  // A name without "book" keeps the built-in trackpad out of the flags, so in these tests they
  // depend on the added devices alone.
  DevicesModel model{std::optional<std::string>("Macmini9,1")};
};

TEST_F(DevicesModelTest, StartsEmptyWithEveryFlagFalse) {
  EXPECT_TRUE(model.devices().empty());
  EXPECT_FALSE(model.hasBuiltInTrackpad());
  EXPECT_FALSE(model.magicMouseExists());
  EXPECT_FALSE(model.magicMouseConnected().get());
  EXPECT_FALSE(model.trackpadConnected().get());
  EXPECT_FALSE(model.forceTouchConnected().get());
}

// A reader's remembered lookup answers as the locked one does after every kind of change.
TEST_F(DevicesModelTest, RememberedLookupFollowsEveryChange) {
  DevicesModel::TypeLookup last;
  // The order of the calls matters. After a change, the first call with `last` meets a stale
  // memory and has to notice it; the second one finds the memory fresh. `last` is kept across the
  // steps for that reason.
  const auto expectBoth = [&](std::uint64_t location, std::optional<DeviceType> type,
                              const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(model.typeForLocation(location), type);
    EXPECT_EQ(model.typeForLocation(location, last), type);
    EXPECT_EQ(model.typeForLocation(location, last), type);  // answered from `last`
  };
  expectBoth(0x20, std::nullopt, "nothing known");
  model.addHidDevice(0x20, DeviceType::magicTrackpad2);
  expectBoth(0x20, DeviceType::magicTrackpad2, "added by HID");
  // The model has not changed since the previous step, so `last` still remembers 0x20; the
  // location must be compared too, or 0x30 would get the trackpad's type.
  expectBoth(0x30, std::nullopt, "another location");
  model.addMultitouchDevice(0x0200000000000020, DeviceType::internalTrackpad2);
  expectBoth(0x20, DeviceType::internalTrackpad2, "replaced by the framework's list");
  model.removeDevice(0x20);
  expectBoth(0x20, std::nullopt, "removed");
}

TEST_F(DevicesModelTest, HidDevicesGetTheirMultitouchIdAndAreLookedUpByLocation) {
  model.addHidDevice(0x01000000, DeviceType::internalTrackpad2);
  model.addHidDevice(0x12345678, DeviceType::magicMouse);
  // The top byte of a made-up id depends on the type: 0x02 for internalTrackpad2, 0x03 for
  // internalTrackpad and 0x04 for the mice and external trackpads used here. The location fills
  // the rest, and devices keep the order in which they were added.
  EXPECT_EQ(model.devices(), (std::vector<Device>{
                                 {0x0200000001000000, 0x01000000, DeviceType::internalTrackpad2},
                                 {0x0400000012345678, 0x12345678, DeviceType::magicMouse},
                             }));
  // A frame from a multitouch id is looked up under the id's low 56 bits.
  EXPECT_EQ(model.typeForLocation(locationIdForMultitouchId(0x0400000012345678)),
            DeviceType::magicMouse);
  // A location is compared whole, so a multitouch id passed without stripping its top byte finds
  // nothing.
  EXPECT_EQ(model.typeForLocation(0x0400000012345678), std::nullopt);
  EXPECT_TRUE(model.magicMouseExists());
  EXPECT_TRUE(model.trackpadConnected().get());
  EXPECT_TRUE(model.forceTouchConnected().get());
}

TEST_F(DevicesModelTest, HidKeepsTheFirstDeviceAtALocationAndOnlyOneInternalTrackpad) {
  model.addHidDevice(0x02000000, DeviceType::internalTrackpad);
  model.addHidDevice(0x02000000, DeviceType::magicMouse);         // location known
  model.addHidDevice(0x01000000, DeviceType::internalTrackpad2);  // second internal trackpad
  model.addHidDevice(0x03000000, DeviceType::magicTrackpad);
  EXPECT_EQ(model.devices(), (std::vector<Device>{
                                 {0x0300000002000000, 0x02000000, DeviceType::internalTrackpad},
                                 {0x0400000003000000, 0x03000000, DeviceType::magicTrackpad},
                             }));
  // Neither internalTrackpad nor magicTrackpad counts as a force-touch device; internalTrackpad2
  // and magicTrackpad2 do.
  EXPECT_FALSE(model.forceTouchConnected().get());
}

TEST_F(DevicesModelTest, HidReplacesADeviceWithTheSameMultitouchId) {
  // Locations that differ above the low 56 bits map to the same multitouch id.
  model.addHidDevice(0x0100000000000042, DeviceType::magicMouse);
  // The locations differ in full, so the rule that the first device at a location stays does not
  // apply. Both give the id 0x0400000000000042, and an id may appear once, so the newer device
  // takes the entry.
  model.addHidDevice(0x0000000000000042, DeviceType::magicMouse2);
  EXPECT_EQ(model.devices(), (std::vector<Device>{
                                 {0x0400000000000042, 0x42, DeviceType::magicMouse2},
                             }));
}

TEST_F(DevicesModelTest, TheFrameworksInternalTrackpadReplacesTheRecordedOne) {
  model.addHidDevice(0x01000000, DeviceType::internalTrackpad);
  // The locations differ, so it is the kind that clashes: there is one internal trackpad at most.
  // HID would ignore the second one, but the framework's word wins over what HID recorded.
  model.addMultitouchDevice(0x0300000002000000, DeviceType::internalTrackpad2);
  EXPECT_EQ(model.devices(), (std::vector<Device>{
                                 {0x0300000002000000, 0x02000000, DeviceType::internalTrackpad2},
                             }));
  EXPECT_EQ(model.typeForLocation(0x01000000), std::nullopt);
  EXPECT_TRUE(model.forceTouchConnected().get());
}

TEST_F(DevicesModelTest, TheFrameworksDeviceReplacesTheOneAtItsLocationAndKnownIdsStay) {
  model.addHidDevice(0x12345678, DeviceType::unknown);                    // id 0x0400000012345678
  model.addMultitouchDevice(0x0400000012345678, DeviceType::magicMouse);  // id known: ignored
  EXPECT_EQ(model.typeForLocation(0x12345678), DeviceType::unknown);
  // The top byte makes this a new id, so it is not ignored, and its low 56 bits are the location
  // of the unknown device, which it replaces.
  model.addMultitouchDevice(0x0500000012345678, DeviceType::magicMouse);  // same location
  EXPECT_EQ(model.devices(), (std::vector<Device>{
                                 {0x0500000012345678, 0x12345678, DeviceType::magicMouse},
                             }));
  // An external device does not displace the internal trackpad.
  model.addHidDevice(0x01000000, DeviceType::internalTrackpad);
  model.addMultitouchDevice(0x0400000005000000, DeviceType::magicTrackpad2);
  EXPECT_EQ(model.devices().size(), 3u);
}

TEST_F(DevicesModelTest, RemovingReturnsTheTypeAndAnUnknownLocationChangesNothing) {
  model.addHidDevice(0x12345678, DeviceType::magicMouse);
  int notifications = 0;
  model.trackpadConnected().observe([&](bool) { ++notifications; });
  EXPECT_EQ(model.removeDevice(0x99), std::nullopt);
  EXPECT_EQ(notifications, 0);
  EXPECT_EQ(model.devices().size(), 1u);
  // Removing a mouse leaves the trackpad flag at false, yet its observer is called, because a
  // refresh notifies whether or not the value changed. The removal of 0x99 above found nothing and
  // so did not refresh.
  EXPECT_EQ(model.removeDevice(0x12345678), DeviceType::magicMouse);
  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(model.devices().empty());
  EXPECT_FALSE(model.magicMouseExists());
  EXPECT_EQ(model.removeDevice(0x12345678), std::nullopt);
}

TEST_F(DevicesModelTest, ObserversHearEveryRefreshChangedOrNot) {
  std::vector<bool> trackpad;
  std::vector<bool> force;
  std::vector<bool> mouse;
  model.trackpadConnected().observe([&](bool value) { trackpad.push_back(value); });
  model.forceTouchConnected().observe([&](bool value) { force.push_back(value); });
  const auto token = model.magicMouseConnected().observe([&](bool v) { mouse.push_back(v); });
  model.refreshFlags();
  model.refreshFlags();
  model.addHidDevice(0x30, DeviceType::magicTrackpad2);
  model.addHidDevice(0x30, DeviceType::magicTrackpad2);  // ignored: no refresh
  model.addMultitouchDevice(0x0400000000000040, DeviceType::magicMouse);
  model.removeDevice(0x30);
  // Two explicit refreshes give false twice, adding the trackpad gives true, adding the mouse
  // repeats true, and removing the trackpad gives false. The ignored duplicate adds no entry.
  EXPECT_EQ(trackpad, (std::vector<bool>{false, false, true, true, false}));
  EXPECT_EQ(force, (std::vector<bool>{false, false, true, true, false}));
  // Refreshes leave the registrar's flag alone; its own assignments notify every time.
  EXPECT_TRUE(mouse.empty());
  model.magicMouseConnected().set(true);
  model.magicMouseConnected().set(true);
  model.magicMouseConnected().removeObserver(token);
  // The observer is gone, so `mouse` stays at two entries, but the value itself is still stored.
  model.magicMouseConnected().set(false);
  EXPECT_EQ(mouse, (std::vector<bool>{true, true}));
  EXPECT_FALSE(model.magicMouseConnected().get());
}

TEST(DevicesModelBuiltIn, AModelNameWithBookInAnyCaseSetsTheTrackpadFlag) {
  struct Row {
    std::optional<std::string> model;
    bool builtIn;
  };
  const Row rows[] = {
      {"MacBookPro18,3", true}, {"MACBOOKAIR10,1", true}, {"ibook", true},
      {"Macmini9,1", false},    {"iMac21,1", false},      {std::nullopt, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model.value_or("(none)"));
    DevicesModel model(row.model);
    EXPECT_EQ(model.hasBuiltInTrackpad(), row.builtIn);
    model.refreshFlags();
    EXPECT_EQ(model.trackpadConnected().get(), row.builtIn);  // even with no device known
  }
}

TEST(DevicesModelBuiltIn, TheDefaultConstructorReadsTheSimulatedMachinesModel) {
  sim::SimMachineConfig config;
  config.model = "MacBookAir10,1";
  sim::SimMachine laptop(config);
  platform::installPlatform(&laptop);
  EXPECT_EQ(MacModel::modelName(), "MacBookAir10,1");
  EXPECT_TRUE(DevicesModel().hasBuiltInTrackpad());

  config.model = "Mac14,13";
  sim::SimMachine desktop(config);
  platform::installPlatform(&desktop);
  EXPECT_FALSE(DevicesModel().hasBuiltInTrackpad());
  // The platform is installed by pointer to a local machine, so it is taken out before that
  // machine is destroyed.
  platform::installPlatform(nullptr);
}

TEST(MacModel, TakesAUtf8ByteStringWholeAndNothingElse) {
  struct Row {
    const char* name;
    std::optional<platform::RegistryValue> value;
    std::optional<std::string> expected;
  };
  using namespace std::string_literals;
  // The trailing zero counts: that value has 15 bytes, not 14. "\xC3" lacks its second byte,
  // "\xC0\xAF" spells a slash in two bytes where one is required, and "\xED\xA0\x80" is the
  // surrogate U+D800; strict UTF-8 refuses the three.
  const Row rows[] = {
      {"bytes", RegistryData{"MacBookPro18,3"}, "MacBookPro18,3"},
      {"trailing zero kept", RegistryData{"MacBookPro18,3\0"s}, "MacBookPro18,3\0"s},
      {"utf-8", RegistryData{"Mac\xC3\xA9"}, "Mac\xC3\xA9"},
      {"invalid utf-8", RegistryData{"Mac\xC3"}, std::nullopt},
      {"overlong", RegistryData{"\xC0\xAF"}, std::nullopt},
      {"surrogate", RegistryData{"\xED\xA0\x80"}, std::nullopt},
      {"text, not bytes", platform::RegistryValue{std::string("MacBookPro18,3")}, std::nullopt},
      {"a number", platform::RegistryValue{std::int64_t{3}}, std::nullopt},
      {"missing", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    sim::SimMachine machine;
    machine.simRegistry().setServiceProperty("IOPlatformExpertDevice", "model", row.value);
    EXPECT_EQ(MacModel::modelName(machine.deviceRegistry()), row.expected);
  }
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// Writers on two threads and a frame-thread reader; the flags end up matching the devices
// because observers hear the updates in the order they happened.
TEST(DevicesModelConcurrency, FlagsFollowTheLastUpdateUnderConcurrentWriters) {
  DevicesModel model(std::optional<std::string>("Macmini9,1"));
  std::atomic<int> heard{0};
  model.trackpadConnected().observe([&](bool) { heard.fetch_add(1); });
  std::atomic<bool> stop{false};
  // Runs both lookups against the writers. The remembered lookup belongs to this thread alone, as
  // the model's lock does not cover a caller's `last`.
  std::thread reader([&] {
    DevicesModel::TypeLookup last;
    while (!stop.load()) {
      (void)model.typeForLocation(0x20);
      (void)model.typeForLocation(0x20, last);
    }
  });
  // The two writers use different locations, so each addition is accepted and each removal finds
  // its device. That makes the number of refreshes exact.
  const auto churn = [&](std::uint64_t location, DeviceType type) {
    for (int i = 0; i < 2000; ++i) {
      model.addHidDevice(location, type);
      model.removeDevice(location);
    }
  };
  std::thread trackpads(churn, 0x20, DeviceType::magicTrackpad2);
  std::thread mice(churn, 0x30, DeviceType::magicMouse);
  trackpads.join();
  mice.join();
  // Stopped after the writers have finished, so the lookups overlap with the updates.
  stop.store(true);
  reader.join();
  EXPECT_TRUE(model.devices().empty());
  // If two updates could deliver their flags out of order, a late true might remain here with no
  // device left.
  EXPECT_FALSE(model.trackpadConnected().get());
  EXPECT_FALSE(model.forceTouchConnected().get());
  // Two writers, 2000 rounds each, one addition and one removal per round: 8000 refreshes, each
  // heard once.
  EXPECT_EQ(heard.load(), 4 * 2000);
}

}  // namespace
}  // namespace tavrin
