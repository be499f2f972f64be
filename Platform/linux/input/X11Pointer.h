#pragma once

#include <optional>

#include "Platform/EventConstants.h"
#include "Platform/EventRecord.h"

struct xcb_connection_t;

namespace tavrin::linux_os {

// The pointer as the X server knows it: its position on the root window and the modifier keys.
// Wayland offers no such query; there `connect` finds no display and the caller keeps the last
// known position. Queries are serialised by the caller.
class X11Pointer {
 public:
  struct State {
    platform::EventLocation location;
    platform::EventFlags modifiers;
  };

  X11Pointer() = default;
  ~X11Pointer();
  X11Pointer(const X11Pointer&) = delete;
  X11Pointer& operator=(const X11Pointer&) = delete;

  // Connects to $DISPLAY; false when there is none or the server refuses.
  bool connect();
  bool connected() const { return connection_ != nullptr; }
  // None when the server cannot be asked (it went away: the connection is then dropped).
  std::optional<State> query();

 private:
  void disconnect();

  xcb_connection_t* connection_ = nullptr;
  unsigned root_ = 0;
};

}  // namespace tavrin::linux_os
