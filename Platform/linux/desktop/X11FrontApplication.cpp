/*
 * Finds the application that owns the active window and reports it when another takes its place.
 * connect() subscribes to the root window's property changes and checks that the active window is
 * published before it hands the connection to the object. From there run() turns property events
 * into refresh(), which reads the window id, has classOf() read the identifying properties, looks
 * these up in entries_ and stores the result in front_. Once the thread runs, it alone makes
 * requests on the connection; mutex_ covers just front_.
 */
#include "Platform/linux/desktop/X11FrontApplication.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/linux/desktop/X11Screen.h"

namespace tavrin::linux_os {
namespace {

// The 0 has the server create a name it does not know yet, so XCB_ATOM_NONE comes back from here
// only when the reply fails.
std::uint32_t internAtom(xcb_connection_t* connection, const char* name) {
  const auto cookie =
      ::xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = ::xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  const std::uint32_t atom = reply->atom;
  std::free(reply);
  return atom;
}

// The property's bytes; none when the window has no such property or is gone.
std::optional<std::string> propertyBytes(xcb_connection_t* connection, std::uint32_t window,
                                         std::uint32_t property, std::uint32_t type) {
  // The length is counted in 4-byte units, so at most 16384 bytes are read and a longer value is
  // cut off.
  const auto cookie = ::xcb_get_property(connection, 0, window, property, type, 0, 4096);
  xcb_get_property_reply_t* reply = ::xcb_get_property_reply(connection, cookie, nullptr);
  if (reply == nullptr) return std::nullopt;
  std::optional<std::string> bytes;
  // A property of another type than the one asked for comes back with its real type and no value,
  // which gives an empty string here, not none.
  if (reply->type != XCB_ATOM_NONE) {
    const int length = ::xcb_get_property_value_length(reply);
    bytes = std::string(static_cast<const char*>(::xcb_get_property_value(reply)),
                        static_cast<std::size_t>(length > 0 ? length : 0));
  }
  std::free(reply);
  return bytes;
}

// Splits the value into 32-bit words and drops an incomplete last one: 10 bytes give 2 words. A
// missing property gives an empty vector.
std::vector<std::uint32_t> propertyWords(xcb_connection_t* connection, std::uint32_t window,
                                         std::uint32_t property, std::uint32_t type) {
  std::vector<std::uint32_t> words;
  const auto bytes = propertyBytes(connection, window, property, type);
  if (!bytes) return words;
  words.resize(bytes->size() / 4);
  std::memcpy(words.data(), bytes->data(), words.size() * 4);
  return words;
}

}  // namespace

std::unique_ptr<X11FrontApplication> X11FrontApplication::connect(
    const std::optional<std::string>& display, ChangeHandler changed, std::string& whyNot) {
  const std::optional<X11Screen> screen = X11Screen::connect(display, whyNot);
  if (!screen) return nullptr;
  xcb_connection_t* connection = screen->connection;
  const std::uint32_t root = screen->root;
  Atoms atoms;
  atoms.activeWindow = internAtom(connection, "_NET_ACTIVE_WINDOW");
  atoms.supported = internAtom(connection, "_NET_SUPPORTED");
  atoms.gtkApplicationId = internAtom(connection, "_GTK_APPLICATION_ID");
  atoms.utf8String = internAtom(connection, "UTF8_STRING");
  // Listen before looking, so that no change falls between the look and the first event.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  ::xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
  const auto supported = propertyWords(connection, root, atoms.supported, XCB_ATOM_ATOM);
  bool published = false;
  for (const std::uint32_t atom : supported) published = published || atom == atoms.activeWindow;
  // When the supported list does not name the atom, the property's presence on the root window is
  // enough, even with an empty value.
  published =
      published || propertyBytes(connection, root, atoms.activeWindow, XCB_ATOM_WINDOW).has_value();
  if (!published) {
    ::xcb_disconnect(connection);
    whyNot = "the window manager does not publish the active window (_NET_ACTIVE_WINDOW)";
    return nullptr;
  }
  return std::unique_ptr<X11FrontApplication>(
      new X11FrontApplication(connection, root, atoms, std::move(changed)));
}

X11FrontApplication::X11FrontApplication(xcb_connection_t* connection, std::uint32_t root,
                                         Atoms atoms, ChangeHandler changed)
    : connection_(connection), root_(root), atoms_(atoms), changed_(std::move(changed)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // Runs before the thread exists, so the two never use the connection at once. With false, the
  // handler is not called for the application already in front.
  refresh(false);
  thread_ = std::thread([this] { run(); });
}

// Must not run on the monitor thread, for instance from the change handler, because the thread
// cannot join itself.
X11FrontApplication::~X11FrontApplication() {
  const std::uint64_t one = 1;
  while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
  thread_.join();
  ::close(wakeFd_);
  ::xcb_disconnect(connection_);
}

std::optional<platform::RunningApplication> X11FrontApplication::front() const {
  std::lock_guard lock(mutex_);
  return front_;
}

std::optional<WindowClass> X11FrontApplication::classOf(std::uint32_t window) const {
  const auto wmClass = propertyBytes(connection_, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
  const auto applicationId =
      propertyBytes(connection_, window, atoms_.gtkApplicationId, atoms_.utf8String);
  if (!wmClass && !applicationId) return std::nullopt;
  WindowClass result;
  if (wmClass) {
    // "instance\0class\0"
    const std::string& bytes = *wmClass;
    // For "term\0Term\0" nul is 4 and end is 9, so the class is the 4 characters from index 5.
    // Without any NUL the whole value is the instance and the class is not set.
    const auto nul = bytes.find('\0');
    result.instance = bytes.substr(0, nul);
    if (nul != std::string::npos) {
      const auto end = bytes.find('\0', nul + 1);
      result.windowClass = bytes.substr(nul + 1, end == std::string::npos ? end : end - nul - 1);
    }
  }
  if (applicationId && !applicationId->empty()) result.applicationId = *applicationId;
  return result;
}

void X11FrontApplication::refresh(bool notify) {
  const auto active = propertyWords(connection_, root_, atoms_.activeWindow, XCB_ATOM_WINDOW);
  std::optional<platform::RunningApplication> front;
  // With no active window front stays empty; that clears front_ below but is not reported to the
  // handler.
  if (!active.empty() && active.front() != XCB_WINDOW_NONE) {
    if (const auto window = classOf(active.front())) front = entries_.applicationFor(*window);
  }
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    // Moving between windows of an equal application is no change. Going from one application to
    // none and back is, since front_ was cleared in between.
    changed = front.has_value() && front != front_;
    front_ = front;
  }
  // Called after the lock is released: the mutex is not recursive, and a handler that calls
  // front() would otherwise block itself.
  if (notify && changed && changed_) changed_(*front);
}

void X11FrontApplication::run() {
  const int xcbFd = ::xcb_get_file_descriptor(connection_);
  for (;;) {
    bool activeChanged = false;
    while (xcb_generic_event_t* event = ::xcb_poll_for_event(connection_)) {
      if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        activeChanged =
            activeChanged || (property->window == root_ && property->atom == atoms_.activeWindow);
      }
      std::free(event);
    }
    // Several changes drained together need one refresh, as it reads the property's present value.
    if (activeChanged) {
      refresh(true);
      continue;  // replies read meanwhile may have queued events
    }
    if (::xcb_connection_has_error(connection_)) return;
    pollfd fds[2] = {{xcbFd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // After EINTR both revents still hold their initial 0, so the loop simply goes round again.
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents & POLLIN) return;
  }
}

}  // namespace tavrin::linux_os
