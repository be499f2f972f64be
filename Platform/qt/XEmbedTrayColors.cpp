/*
 * Follows a system tray's colour by keeping one window id, the owner of the tray selection, and
 * reading that window's colour property again when X events say it may differ. The constructor
 * resolves the atoms, subscribes to the root window, installs the event filter and then calls
 * findTray, which ends in readColors. Later events enter the same path: a new tray at findTray, a
 * changed property or a destroyed tray at readColors. readColors alone stores the colour and calls
 * the callback, and only when the value differs. Off X11 the connection stays null and the
 * constructor stops before any of this.
 */
#include "Platform/qt/XEmbedTrayColors.h"

#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavrin::qt_ui {
namespace {

// Adds `mask` to what Qt's connection already hears from `window`: the mask is per client, and
// setting it alone would take Qt's own events away.
void listen(xcb_connection_t* connection, xcb_window_t window, std::uint32_t mask) {
  xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  // A window can vanish between being found and being asked; there is then nothing to listen to.
  if (attributes == nullptr) return;
  const std::uint32_t events = attributes->your_event_mask | mask;
  std::free(attributes);
  xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &events);
}

}  // namespace

XEmbedTrayColors::XEmbedTrayColors(std::function<void()> changed) : changed_(std::move(changed)) {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  connection_ = x11->connection();
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  // The tray of the screen Qt shows its windows on: the default one, as Qt's own tray icon uses.
  const char* display = std::getenv("DISPLAY");
  // Only a dot after the last colon separates a screen number: ":0.1" gives 1, while ":0" and
  // "my.host:0" keep 0.
  int screenNumber = 0;
  if (display != nullptr) {
    const char* dot = std::strrchr(display, '.');
    const char* colon = std::strrchr(display, ':');
    if (dot != nullptr && colon != nullptr && dot > colon) screenNumber = std::atoi(dot + 1);
  }
  // `rem` counts the screens from the current one on, so stopping at 1 keeps the iterator on a
  // real screen, the last, when the number is too high.
  for (int i = 0; i < screenNumber && screens.rem > 1; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
  selection_ = atom(("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber)).c_str());
  colors_ = atom("_NET_SYSTEM_TRAY_COLORS");
  manager_ = atom("MANAGER");
  // MANAGER messages reach clients that select this mask on the root. Selecting it before the
  // first lookup means a tray that starts in between is still heard of.
  listen(connection_, root_, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  qGuiApp->installNativeEventFilter(this);
  // Can call `changed` before the constructor returns, when a tray with colours is already there.
  findTray();
}

XEmbedTrayColors::~XEmbedTrayColors() {
  // The filter was installed only if a connection was found, and the application object may
  // already be gone when this runs.
  if (connection_ != nullptr && qGuiApp != nullptr) qGuiApp->removeNativeEventFilter(this);
}

xcb_atom_t XEmbedTrayColors::atom(const char* name) const {
  // Waits for the server's answer. The 0 asks it to create a name it does not know yet, so a tray
  // that starts later shares the same atom.
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection_,
      xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr);
  if (reply == nullptr) return XCB_NONE;
  const xcb_atom_t found = reply->atom;
  std::free(reply);
  return found;
}

void XEmbedTrayColors::findTray() {
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(
      connection_, xcb_get_selection_owner(connection_, selection_), nullptr);
  // An unowned selection is answered with XCB_NONE, so no tray and a failed request end the same
  // way.
  tray_ = owner != nullptr ? owner->owner : XCB_NONE;
  std::free(owner);
  // Its colour changes, and its end: a panel that goes takes its colours with it.
  if (tray_ != XCB_NONE) {
    listen(connection_, tray_, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
  }
  // Read after subscribing, so a change in between arrives as an event. Without a tray this clears
  // the old colour.
  readColors();
}

void XEmbedTrayColors::readColors() {
  std::optional<QColor> foreground;
  if (tray_ != XCB_NONE) {
    // The length counts 32-bit units: 12 of them hold four colours of three channels.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, tray_, colors_, XCB_ATOM_CARDINAL, 0, 12),
        nullptr);
    // Four colours (foreground, error, warning, success), each red, green and blue from 0 to
    // 65535; only the foreground is the panel's ink.
    if (reply != nullptr && reply->format == 32 && xcb_get_property_value_length(reply) >= 12) {
      const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply));
      const auto channel = [](std::uint32_t value) {
        // Clamped, then cut to the 8 bits QColor takes: 65535 becomes 255 and 32768 becomes 128.
        return static_cast<int>(std::min<std::uint32_t>(value, 0xffff) >> 8);
      };
      foreground = QColor(channel(values[0]), channel(values[1]), channel(values[2]));
    }
    std::free(reply);
  }
  if (foreground == foreground_) return;
  // Stored before the callback runs, so that foreground() already gives it the new colour.
  foreground_ = foreground;
  if (changed_) changed_();
}

bool XEmbedTrayColors::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || message == nullptr) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit marks events another client sent, as MANAGER messages are; it is masked off so
  // that they match too.
  switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
      const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
      // Deleting the property also arrives here, and the read then finds no colour.
      if (property->window == tray_ && property->atom == colors_) readColors();
      break;
    }
    case XCB_CLIENT_MESSAGE: {
      const auto* client = static_cast<const xcb_client_message_event_t*>(message);
      // The second data word names the selection that got a new owner; managers of other
      // selections are ignored.
      if (client->window == root_ && client->type == manager_ &&
          client->data.data32[1] == selection_) {
        findTray();
      }
      break;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto* destroyed = static_cast<const xcb_destroy_notify_event_t*>(message);
      // Once a new tray has been found, the end of the old window no longer matches and leaves the
      // new colours alone.
      if (destroyed->window == tray_) {
        tray_ = XCB_NONE;
        readColors();
      }
      break;
    }
    default:
      break;
  }
  return false;  // Qt handles every event as before
}

}  // namespace tavrin::qt_ui
