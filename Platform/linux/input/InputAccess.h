#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Platform/SystemLog.h"
#include "Platform/linux/input/EvdevOutputs.h"

namespace tavrin::linux_os {

// Where the program's input descriptors come from: the pointing devices' event nodes it reads and
// grabs, and the devices it writes (a clone per grabbed device, the virtual pointer). Either the
// system service tavrin-inputd hands them out to the active session (InputServiceClient), or the
// program opens them itself where its user may (DirectInputAccess: the group "input", a source
// install without the service).
//
// Any thread; each call waits for its answer.
class InputAccess {
 public:
  virtual ~InputAccess() = default;

  // Told, on a thread of the access's own, that what was handed out has been taken back
  // (`available` false: the session went inactive; every descriptor now reads and writes nothing)
  // or that it may be asked for again (true). The virtual pointer comes back by itself; the
  // devices must be opened again.
  using AvailabilityHandler = std::function<void(bool available)>;

  // An event node opened read-only, non-blocking and close-on-exec; -1 (errno set) when it cannot
  // be opened or is refused.
  virtual int openEventNode(const std::string& devnode) = 0;
  // What makes the clones and the virtual pointer.
  virtual EvdevOutputs& outputs() = 0;
  // Set once, before anything is asked for; none by default.
  virtual void setAvailabilityHandler(AvailabilityHandler handler) { (void)handler; }

  // The service when its socket answers, else opening the nodes here.
  static std::unique_ptr<InputAccess> forThisProgram(platform::SystemLog& log);
};

}  // namespace tavrin::linux_os
