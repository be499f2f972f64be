/*
 * Opens the X connection and finds the root window of the screen that the display name selects.
 */
#include "Platform/linux/desktop/X11Screen.h"

namespace tavrin::linux_os {

std::optional<X11Screen> X11Screen::connect(const std::optional<std::string>& display,
                                            std::string& whyNot) {
  int screenNumber = 0;
  xcb_connection_t* connection = ::xcb_connect(display ? display->c_str() : nullptr, &screenNumber);
  // xcb_connect does not return null; even a failed connection must be released with
  // xcb_disconnect.
  if (::xcb_connection_has_error(connection)) {
    ::xcb_disconnect(connection);
    whyNot = "no X11 display could be reached";
    return std::nullopt;
  }
  xcb_screen_iterator_t screens = ::xcb_setup_roots_iterator(::xcb_get_setup(connection));
  // For ":0.1" screenNumber is 1 and one step is taken; rem reaches 0 past the last screen.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) ::xcb_screen_next(&screens);
  if (screens.rem == 0) {
    ::xcb_disconnect(connection);
    whyNot = "the X11 display has no such screen";
    return std::nullopt;
  }
  return X11Screen{connection, screens.data->root};
}

}  // namespace tavrin::linux_os
