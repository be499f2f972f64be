#pragma once

#include <cstdint>
#include <vector>

#include "Platform/MTTouch.h"

namespace tavrin::platform {

// A device of the multitouch framework. Opaque: only the framework knows what it points to.
// Handles are never stopped or released; a caller drops a device by forgetting its handle.
struct MTDevice;
using MTDeviceRef = MTDevice*;

// 0 is success; anything else is a failure code of the framework.
using MTStatus = std::int32_t;
inline constexpr MTStatus kMTSuccess = 0;

// The run mode callers pass to `MTDeviceStart`.
inline constexpr std::int32_t kMTRunModeDefault = 0x10000000;

// The family id of a multi-touch mouse.
inline constexpr std::int32_t kMTFamilyMultiTouchMouse = 112;

// Called on a thread of the framework for every contact frame of a device the callback was
// registered for: the device's handle, the frame's contacts (`count` records), the frame's
// timestamp in seconds, the frame number and the context given at registration.
using MTContactFrameCallback = void (*)(MTDeviceRef device, const MTTouch* contacts,
                                        std::int32_t count, double timestamp,
                                        std::int32_t frameNumber, void* context);

// The private multitouch framework, as far as the touch input uses it. Every call may come from
// any thread. Out values are written only on success.
class MultitouchFramework {
 public:
  virtual ~MultitouchFramework() = default;

  // Handles of all multitouch devices; empty when there are none.
  virtual std::vector<MTDeviceRef> MTDeviceCreateList() = 0;
  virtual MTStatus MTDeviceGetDeviceID(MTDeviceRef device, std::uint64_t& deviceId) = 0;
  virtual MTStatus MTDeviceGetFamilyID(MTDeviceRef device, std::int32_t& familyId) = 0;
  virtual bool MTDeviceIsBuiltIn(MTDeviceRef device) = 0;
  virtual bool MTDeviceSupportsForce(MTDeviceRef device) = 0;
  // A handle, or nullptr when no device has that id.
  virtual MTDeviceRef MTDeviceCreateFromDeviceID(std::uint64_t deviceId) = 0;
  // From now on every contact frame of the device calls `callback` with `context`.
  virtual void MTRegisterContactFrameCallbackWithRefcon(MTDeviceRef device,
                                                        MTContactFrameCallback callback,
                                                        void* context) = 0;
  // Frames begin to flow once this succeeds.
  virtual MTStatus MTDeviceStart(MTDeviceRef device, std::int32_t runMode) = 0;
  virtual MTStatus MTDeviceGetSensorSurfaceDimensions(MTDeviceRef device, std::int32_t& width,
                                                      std::int32_t& height) = 0;
};

}  // namespace tavrin::platform
