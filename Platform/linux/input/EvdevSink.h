#pragma once

#include <linux/input.h>

#include <bitset>
#include <cstddef>

namespace tavrin::linux_os {

// Where the tap writes events: a device's clone or the virtual pointer. Keeps the state of the
// buttons it has written, so that a release goes only where its press went and whatever is still
// held can be let go.
class EvdevSink {
 public:
  virtual ~EvdevSink() = default;

  // Writes the events (a whole frame, ending in its SYN_REPORT) in one call.
  void write(const input_event* events, std::size_t count);
  // The device can send this key or button.
  virtual bool hasKey(unsigned code) const = 0;
  // The file the events are written to, for what must let go of them without this object (a
  // fatal signal's handler, the grab watchdog); -1 when there is none.
  virtual int fd() const { return -1; }
  bool isHeld(unsigned code) const { return code < KEY_CNT && held_.test(code); }
  bool holdsAny() const { return held_.any(); }
  // A release of every held key, one frame.
  void releaseAll();

 protected:
  virtual void writeEvents(const input_event* events, std::size_t count) = 0;

 private:
  std::bitset<KEY_CNT> held_;
};

}  // namespace tavrin::linux_os
