/*
 * Connects named trace lines to the simulated machine, and the machine's notifications to its
 * recorder. One call registers a handler for each input; when a line arrives, its handler takes
 * what it needs from the line's value and acts on the matching simulated part. The handlers and
 * the observer hold the machine by reference, so it must outlive their use.
 */
#include "TavrinSim/SimInputs.h"

namespace tavrin {
namespace {

// A missing field and an explicit null both read as no value.
std::optional<std::string> optionalText(const sim::Json& object, const char* field) {
  if (!object.contains(field) || object[field].is_null()) return std::nullopt;
  return object[field].get<std::string>();
}

}  // namespace

void addMachineInputs(sim::TraceRunner& runner, sim::SimMachine& machine) {
  runner.handle("trusted", [&machine](const sim::TraceLine& line) {
    machine.simAccessibility().setTrusted(line.value.get<bool>());
  });
  runner.handle("running", [&machine](const sim::TraceLine& line) {
    // When a line has both fields, `add` wins and `remove` is not read.
    if (line.value.contains("add")) {
      const sim::Json& add = line.value["add"];
      machine.simWorkspace().addRunning(
          {add["bundleId"].get<std::string>(), optionalText(add, "name")});
    } else {
      machine.simWorkspace().removeRunning(line.value["remove"].get<std::string>());
    }
  });
  runner.handle("front", [&machine](const sim::TraceLine& line) {
    machine.simWorkspace().bringToFront(
        {optionalText(line.value, "bundleId"), optionalText(line.value, "name")});
  });
  // Only the text "timeout" selects the timeout event; every other value counts as disabled by
  // user input.
  runner.handle("tapDisabled", [&machine](const sim::TraceLine& line) {
    machine.simEvents().disableTaps(line.value == "timeout"
                                        ? platform::EventType::tapDisabledByTimeout
                                        : platform::EventType::tapDisabledByUserInput);
  });
  // The line's value is not read; its arrival is the whole input.
  runner.handle("wake", [&machine](const sim::TraceLine&) {
    machine.simWorkspace().post({platform::WorkspaceNotificationName::didWake, {}});
  });
  runner.handle("sessionActive", [&machine](const sim::TraceLine&) {
    machine.simWorkspace().post({platform::WorkspaceNotificationName::sessionDidBecomeActive, {}});
  });
  runner.handle("display", [&machine](const sim::TraceLine& line) {
    machine.simDisplays().reconfigure(line.value["flags"].get<std::uint32_t>());
  });
  runner.handle("openFails", [&machine](const sim::TraceLine& line) {
    machine.simWorkspace().failNextOpen(line.value["error"].get<std::string>());
  });
  runner.handle("hidArrive", [&machine](const sim::TraceLine& line) {
    const sim::Json& value = line.value;
    // An absent number stays unset instead of turning into 0, so a device without an id differs
    // from one whose id is 0.
    const auto integer = [&value](const char* field) {
      return value.contains(field) ? std::optional<std::int64_t>(value[field].get<std::int64_t>())
                                   : std::nullopt;
    };
    sim::SimHIDDeviceInfo info;
    info.locationId = integer("locationId");
    info.vendorId = integer("vendorId");
    info.productId = integer("productId");
    info.product = optionalText(value, "product");
    // Without the field, `info` keeps the default it was made with.
    if (value.contains("forceSupported")) info.forceSupported = value["forceSupported"].get<bool>();
    machine.simHID().arrive(info);
  });
  runner.handle("hidRemove", [&machine](const sim::TraceLine& line) {
    machine.simHID().remove(line.value["locationId"].get<std::int64_t>());
  });
  machine.notificationCenter().addObserver("", [&machine](const platform::Notification& note) {
    sim::Json record;
    record["name"] = std::string(note.name);
    // A notification without an object is written with a null, so both fields are present in each
    // record.
    record["object"] = note.object ? sim::Json(note.object->caseName()) : sim::Json(nullptr);
    machine.recorder().emit("notify", std::move(record));
  });
}

}  // namespace tavrin
