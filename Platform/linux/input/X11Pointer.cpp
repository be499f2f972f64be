/*
 * Asks the X server over an xcb connection of its own where the pointer is and which modifiers are
 * down. A successful connect stores the connection and root window that query uses; a null
 * connection_ means disconnected. A lost server makes query drop the connection, after which it
 * returns none until connect succeeds again.
 */
#include "Platform/linux/input/X11Pointer.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace tavrin::linux_os {

X11Pointer::~X11Pointer() {
  disconnect();
}

bool X11Pointer::connect() {
  disconnect();
  if (std::getenv("DISPLAY") == nullptr) return false;
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  // xcb_connect reports failure through this check, not by a null result, and even a failed
  // connection must be released.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  // For display ":0.1" screenNumber is 1, so one step reaches the second screen.
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem == 0) {
    xcb_disconnect(connection);
    return false;
  }
  connection_ = connection;
  root_ = screens.data->root;
  return true;
}

void X11Pointer::disconnect() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
  connection_ = nullptr;
}

std::optional<X11Pointer::State> X11Pointer::query() {
  if (connection_ == nullptr) return std::nullopt;
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr);
  if (reply == nullptr) {
    // A null reply can also mean that just this request failed; the connection is kept then.
    if (xcb_connection_has_error(connection_) != 0) disconnect();
    return std::nullopt;
  }
  State state;
  state.location = {static_cast<double>(reply->root_x), static_cast<double>(reply->root_y)};
  if (reply->mask & XCB_MOD_MASK_SHIFT)
    state.modifiers = state.modifiers | platform::EventFlags::shift;
  if (reply->mask & XCB_MOD_MASK_CONTROL) {
    state.modifiers = state.modifiers | platform::EventFlags::command;
  }
  std::free(reply);
  return state;
}

}  // namespace tavrin::linux_os
