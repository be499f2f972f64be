#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin::linux_os {

// A connection to an X server with the root window of the display's screen, as each X11 adapter
// opens its own.
struct X11Screen {
  xcb_connection_t* connection;
  std::uint32_t root;

  // `display` names the server, the environment's $DISPLAY when none; none, with why not, when no
  // server answers or it has no such screen (the connection is then closed).
  static std::optional<X11Screen> connect(const std::optional<std::string>& display,
                                          std::string& whyNot);
};

}  // namespace tavrin::linux_os
