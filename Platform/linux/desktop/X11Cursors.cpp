#include "Platform/linux/desktop/X11Cursors.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "Platform/linux/desktop/X11Screen.h"

namespace tavrin::linux_os {

std::unique_ptr<X11Cursors> X11Cursors::connect(const std::optional<std::string>& display,
                                                std::string& whyNot) {
  const std::optional<X11Screen> screen = X11Screen::connect(display, whyNot);
  if (!screen) return nullptr;
  xcb_connection_t* connection = screen->connection;
  const xcb_query_extension_reply_t* extension =
      ::xcb_get_extension_data(connection, &xcb_xfixes_id);
  if (extension == nullptr || !extension->present) {
    ::xcb_disconnect(connection);
    whyNot = "the X server lacks the XFixes extension";
    return nullptr;
  }
  // The server answers a client's XFixes requests only after it has asked for a version.
  xcb_xfixes_query_version_reply_t* version = ::xcb_xfixes_query_version_reply(
      connection, ::xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, 0), nullptr);
  const bool names = version != nullptr && version->major_version >= 2;
  std::free(version);
  if (!names) {
    ::xcb_disconnect(connection);
    whyNot = "the X server's XFixes extension is older than version 2, which names cursors";
    return nullptr;
  }
  return std::unique_ptr<X11Cursors>(
      new X11Cursors(connection, screen->root, extension->first_event));
}

X11Cursors::X11Cursors(xcb_connection_t* connection, std::uint32_t root, std::uint8_t firstEvent)
    : connection_(connection), root_(root), firstEvent_(firstEvent) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Listen before looking, so that no change falls between the look and the first event.
  ::xcb_xfixes_select_cursor_input(connection_, root_,
                                   XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
  readCursor();
  thread_ = std::thread([this] { run(); });
}

X11Cursors::~X11Cursors() {
  const std::uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(wakeFd_);
  ::xcb_disconnect(connection_);
}

std::optional<platform::CursorHotSpot> X11Cursors::currentSystemCursorHotSpot() const {
  const std::uint64_t current = current_.load(std::memory_order_acquire);
  if ((current & kKnown) == 0) return std::nullopt;
  if ((current & kHand) != 0) return kPointingHand;
  return platform::CursorHotSpot{static_cast<double>(current & 0xffff),
                                 static_cast<double>((current >> 16) & 0xffff)};
}

bool X11Cursors::isPointingHandName(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "hand2",  // X11's cursor font (XC_hand2), GTK 2, most themes' file
      "hand1",
      "hand",
      "pointer",        // the CSS name: GTK 3 and 4, browsers; Qt without pointing_hand
      "pointing_hand",  // Qt's first choice, KDE's Breeze
      // The hashes of the hand's core-font bitmap, under which older themes file the hand.
      "e29285e634086352946a0e7090d73106",
      "9d800788f1b08800ae810202380a0822",
  };
  for (const std::string_view known : kNames) {
    if (name == known) return true;
  }
  return false;
}

void X11Cursors::readCursor() {
  xcb_xfixes_get_cursor_image_and_name_reply_t* reply =
      ::xcb_xfixes_get_cursor_image_and_name_reply(
          connection_, ::xcb_xfixes_get_cursor_image_and_name(connection_), nullptr);
  if (reply == nullptr) return;  // the connection is gone: run() ends and forgets the cursor
  const std::string_view name(
      ::xcb_xfixes_get_cursor_image_and_name_name(reply),
      static_cast<std::size_t>(::xcb_xfixes_get_cursor_image_and_name_name_length(reply)));
  std::uint64_t current = kKnown | reply->xhot | (std::uint64_t{reply->yhot} << 16);
  if (isPointingHandName(name)) current |= kHand;
  std::free(reply);
  current_.store(current, std::memory_order_release);
}

void X11Cursors::run() {
  const int xcbFd = ::xcb_get_file_descriptor(connection_);
  const std::uint8_t cursorNotify = firstEvent_ + XCB_XFIXES_CURSOR_NOTIFY;
  for (;;) {
    bool changed = false;
    while (xcb_generic_event_t* event = ::xcb_poll_for_event(connection_)) {
      changed = changed || (event->response_type & 0x7f) == cursorNotify;
      std::free(event);
    }
    if (changed) {
      // One look for a burst of changes; what happened meanwhile is queued and looked at again.
      readCursor();
      continue;
    }
    if (::xcb_connection_has_error(connection_)) break;
    pollfd fds[2] = {{xcbFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
    if (fds[1].revents & POLLIN) return;
  }
  current_.store(0, std::memory_order_release);
}

}  // namespace tavrin::linux_os
