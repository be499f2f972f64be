/*
 * Turns RandR output notifications into display added and removed flags, posted to the main queue.
 * The constructor subscribes, records the outputs' connection states in outputs_ and only then
 * starts the thread, so the map passes to that thread without a lock. run() hands each output
 * change to outputChanged(), which compares it with the recorded state. The destructor wakes the
 * thread through wakeFd_ and joins it before closing what it uses.
 */
#include "Platform/linux/desktop/X11Displays.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "Platform/linux/desktop/X11Screen.h"

namespace tavrin::linux_os {

// No earlier state and the unknown state both count as not connected, so none or 2 to 0 is an
// addition. A removal needs the explicit disconnected value: 0 to 1 removes, while 0 to 2 reports
// nothing.
std::optional<std::uint32_t> X11Displays::flagsForChange(std::optional<std::uint8_t> before,
                                                         std::uint8_t after) {
  const bool wasConnected = before == XCB_RANDR_CONNECTION_CONNECTED;
  const bool isConnected = after == XCB_RANDR_CONNECTION_CONNECTED;
  if (!wasConnected && isConnected) return platform::kDisplayAddFlag;
  if (wasConnected && after == XCB_RANDR_CONNECTION_DISCONNECTED)
    return platform::kDisplayRemoveFlag;
  return std::nullopt;
}

X11Displays::X11Displays(const std::optional<std::string>& display,
                         platform::DispatchQueue& mainQueue)
    : mainQueue_(mainQueue) {
  std::string whyNot;
  const std::optional<X11Screen> screen = X11Screen::connect(display, whyNot);
  // connection_ stays null on this return, which tells the destructor that there is no thread to
  // join.
  if (!screen) return;
  const xcb_query_extension_reply_t* randr =
      ::xcb_get_extension_data(screen->connection, &xcb_randr_id);
  if (randr == nullptr || !randr->present) {
    ::xcb_disconnect(screen->connection);
    return;
  }
  connection_ = screen->connection;
  // The server assigns extension event numbers at run time, so run() adds this base to RandR's own
  // event code.
  firstEvent_ = randr->first_event;
  const xcb_window_t root = screen->root;
  auto* version = ::xcb_randr_query_version_reply(
      connection_, ::xcb_randr_query_version(connection_, 1, 2), nullptr);
  std::free(version);
  ::xcb_randr_select_input(connection_, root, XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
  // The outputs as they are now, so that only changes are reported.
  auto* resources = ::xcb_randr_get_screen_resources_current_reply(
      connection_, ::xcb_randr_get_screen_resources_current(connection_, root), nullptr);
  // Without this reply the map stays empty, and an output first heard of as connected counts as
  // added.
  if (resources != nullptr) {
    const xcb_randr_output_t* outputs = ::xcb_randr_get_screen_resources_current_outputs(resources);
    const int count = ::xcb_randr_get_screen_resources_current_outputs_length(resources);
    for (int i = 0; i < count; ++i) {
      auto* info = ::xcb_randr_get_output_info_reply(
          connection_,
          ::xcb_randr_get_output_info(connection_, outputs[i], resources->config_timestamp),
          nullptr);
      if (info == nullptr) continue;
      outputs_[outputs[i]] = info->connection;
      std::free(info);
    }
    std::free(resources);
  }
  ::xcb_flush(connection_);
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

X11Displays::~X11Displays() {
  if (connection_ == nullptr) return;
  const std::uint64_t one = 1;
  // The counter is never read back, so wakeFd_ stays readable and the stop is seen even if the
  // thread is not yet in poll(2).
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(wakeFd_);
  ::xcb_disconnect(connection_);
}

void X11Displays::CGDisplayRegisterReconfigurationCallback(
    platform::DisplayReconfigurationCallback callback, void* context) {
  callbacks_.add(callback, context);
}

void X11Displays::CGDisplayRemoveReconfigurationCallback(
    platform::DisplayReconfigurationCallback callback, void* context) {
  callbacks_.remove(callback, context);
}

// RandR also notifies when an output's mode or position changes; the connection then equals the
// recorded one and nothing is posted.
void X11Displays::outputChanged(std::uint32_t output, std::uint8_t connection) {
  const auto known = outputs_.find(output);
  const auto flags = flagsForChange(
      known == outputs_.end() ? std::nullopt : std::optional<std::uint8_t>(known->second),
      connection);
  outputs_[output] = connection;
  if (flags) callbacks_.post(mainQueue_, output, *flags);
}

void X11Displays::run() {
  const int xcbFd = ::xcb_get_file_descriptor(connection_);
  for (;;) {
    // Empty xcb's queue before sleeping: events it read together with replies no longer make the
    // descriptor readable.
    while (xcb_generic_event_t* event = ::xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == firstEvent_ + XCB_RANDR_NOTIFY) {
        const auto* notify = reinterpret_cast<xcb_randr_notify_event_t*>(event);
        if (notify->subCode == XCB_RANDR_NOTIFY_OUTPUT_CHANGE)
          outputChanged(notify->u.oc.output, notify->u.oc.connection);
      }
      std::free(event);
    }
    if (::xcb_connection_has_error(connection_)) return;
    pollfd fds[2] = {{xcbFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
  }
}

}  // namespace tavrin::linux_os
