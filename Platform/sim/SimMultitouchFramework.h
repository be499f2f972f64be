#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "Platform/MultitouchFramework.h"
#include "Platform/sim/SimDispatch.h"
#include "Platform/sim/SimScheduler.h"

namespace tavrin::sim {

// A device of the simulated framework, as the trace's `mtDevice` input describes it. The three
// statuses are what the matching calls return, so that failures can be provoked.
struct SimMTDeviceInfo {
  std::uint64_t id = 0;
  std::int32_t family = 0;
  bool builtIn = false;
  bool force = false;
  std::int32_t width = 0;
  std::int32_t height = 0;
  platform::MTStatus idStatus = platform::kMTSuccess;     // MTDeviceGetDeviceID
  platform::MTStatus sizeStatus = platform::kMTSuccess;   // MTDeviceGetSensorSurfaceDimensions
  platform::MTStatus startStatus = platform::kMTSuccess;  // MTDeviceStart
};

// One contact of the trace's `frame` input; missing numbers are 0, a missing timestamp is the
// time of the frame.
struct SimContact {
  std::int32_t pathIndex = 0;
  std::uint32_t stage = 0;
  float x = 0;
  float y = 0;
  float vx = 0;
  float vy = 0;
  float absX = 0;
  float absY = 0;
  float zTotal = 0;
  float majorAxis = 0;
  float minorAxis = 0;
  std::optional<double> timestamp{};
};

// The multitouch framework of the simulated machine. Devices are known by id; each time a
// device id appears (again) it gets one handle that every lookup returns, so a device that was
// removed and comes back is a new device whose old handle and callbacks are dead. Frames are
// delivered synchronously on the framework's own logical thread to every callback registered on
// the device, once the device was started successfully. `devices_` is guarded by `mutex_`;
// callbacks run outside the lock.
class SimMultitouchFramework : public platform::MultitouchFramework {
 public:
  // The status of calls on a handle whose device is gone or that the framework never made.
  static constexpr platform::MTStatus kNoDeviceStatus = static_cast<platform::MTStatus>(0xE00002C0);

  SimMultitouchFramework(SimScheduler& scheduler, SimDispatch& dispatch);

  std::vector<platform::MTDeviceRef> MTDeviceCreateList() override;
  platform::MTStatus MTDeviceGetDeviceID(platform::MTDeviceRef device,
                                         std::uint64_t& deviceId) override;
  platform::MTStatus MTDeviceGetFamilyID(platform::MTDeviceRef device,
                                         std::int32_t& familyId) override;
  bool MTDeviceIsBuiltIn(platform::MTDeviceRef device) override;
  bool MTDeviceSupportsForce(platform::MTDeviceRef device) override;
  platform::MTDeviceRef MTDeviceCreateFromDeviceID(std::uint64_t deviceId) override;
  void MTRegisterContactFrameCallbackWithRefcon(platform::MTDeviceRef device,
                                                platform::MTContactFrameCallback callback,
                                                void* context) override;
  platform::MTStatus MTDeviceStart(platform::MTDeviceRef device, std::int32_t runMode) override;
  platform::MTStatus MTDeviceGetSensorSurfaceDimensions(platform::MTDeviceRef device,
                                                        std::int32_t& width,
                                                        std::int32_t& height) override;

  // Trace input `mtDevice`: the framework knows this device. A device already known with this
  // id keeps its handle, callbacks and started state and takes the new description.
  void addDevice(const SimMTDeviceInfo& info);
  // Trace input `mtRemove`: the framework forgets the device; its frames stop. Returns false
  // when no such device was known.
  bool removeDevice(std::uint64_t deviceId);
  // Trace input `frame`: one contact frame, timestamped now. Returns the number of callbacks
  // that received it (0 for an unknown, removed or unstarted device).
  int deliverFrame(std::uint64_t deviceId, const std::vector<SimContact>& contacts);

  // The contact record for a trace contact; `frameTimestamp` stands in for a missing timestamp.
  static platform::MTTouch makeTouch(const SimContact& contact, double frameTimestamp);

  SimContext& frameThread() { return frameThread_; }
  // For tests: the device is known and started, and how many callbacks it has.
  bool isStarted(std::uint64_t deviceId) const;
  int callbackCount(std::uint64_t deviceId) const;

 private:
  struct Registration {
    platform::MTContactFrameCallback callback;
    void* context;
  };
  struct Device {
    SimMTDeviceInfo info;
    bool present = true;
    bool started = false;
    std::int32_t frameNumber = 0;
    std::vector<Registration> registrations;
  };

  static platform::MTDeviceRef handleOf(Device& device) {
    return reinterpret_cast<platform::MTDeviceRef>(&device);
  }
  // The live device behind a handle; nullptr for a foreign handle or a removed device.
  Device* find(platform::MTDeviceRef handle);
  const Device* findPresent(std::uint64_t deviceId) const;
  Device* findPresent(std::uint64_t deviceId);

  SimScheduler& scheduler_;
  SimContext& frameThread_;
  mutable std::mutex mutex_;
  std::deque<Device> devices_;  // stable addresses: a handle is the address of its entry
};

}  // namespace tavrin::sim
