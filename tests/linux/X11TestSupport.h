#pragma once

// A private X server and X clients for the tests that need a real one.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/linux/SpawnedProcess.h"

extern char** environ;

namespace tavrin::linux_os::testing {

// A private X server (Xvfb) on a display number it picks itself (-displayfd), so tests running
// side by side never meet; its readiness is the display number arriving through the pipe.
// `options` are added to the server's command line ("-extension XFIXES" leaves that one out).
class VirtualDisplay {
 public:
  explicit VirtualDisplay(const std::vector<std::string>& options = {}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"Xvfb", "-displayfd", "3", "-nolisten",
                                      "tcp",  "-screen",    "0", "320x240x24"};
    words.insert(words.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const bool spawned = server_.spawn(&actions, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (!spawned) {
      ::close(fds[0]);
      return;
    }
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  const std::optional<std::string>& name() const { return name_; }
  // Ends the server now, as a desktop that goes away does.
  void stop() { server_.stop(); }

 private:
  SpawnedProcess server_;
  std::optional<std::string> name_;
};

// One X client: a connection of its own, with helpers to make windows and set properties.
class Client {
 public:
  explicit Client(const std::string& display) {
    connection_ = ::xcb_connect(display.c_str(), nullptr);
    screen_ = ::xcb_setup_roots_iterator(::xcb_get_setup(connection_)).data;
  }
  ~Client() { ::xcb_disconnect(connection_); }
  bool ok() const { return ::xcb_connection_has_error(connection_) == 0; }
  xcb_window_t root() const { return screen_->root; }

  xcb_atom_t atom(const char* name) {
    auto* reply = ::xcb_intern_atom_reply(
        connection_,
        ::xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
  }
  xcb_window_t window(const std::string& instanceAndClass,
                      const std::optional<std::string>& applicationId = std::nullopt) {
    const xcb_window_t window = ::xcb_generate_id(connection_);
    ::xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root(), 0, 0, 10, 10, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    set(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, instanceAndClass.data(),
        static_cast<std::uint32_t>(instanceAndClass.size()));
    if (applicationId)
      set(window, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8, applicationId->data(),
          static_cast<std::uint32_t>(applicationId->size()));
    sync();
    return window;
  }
  void set(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format,
           const void* data, std::uint32_t count) {
    ::xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window, property, type, format, count,
                          data);
  }
  // A window over the whole screen, shown, with the pointer moved into it; no window manager
  // runs, so nothing else lies over it.
  xcb_window_t windowUnderThePointer() {
    const xcb_window_t window = ::xcb_generate_id(connection_);
    ::xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root(), 0, 0,
                        screen_->width_in_pixels, screen_->height_in_pixels, 0,
                        XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    ::xcb_map_window(connection_, window);
    ::xcb_warp_pointer(connection_, XCB_WINDOW_NONE, window, 0, 0, 0, 0, 40, 30);
    sync();
    return window;
  }
  // A cursor from a 16×16 bitmap with that hot spot, named as libXcursor names a themed cursor
  // it loads (none: unnamed, as a cursor made by hand is).
  xcb_cursor_t cursor(std::uint16_t xHot, std::uint16_t yHot,
                      const std::optional<std::string>& name) {
    const xcb_pixmap_t bitmap = ::xcb_generate_id(connection_);
    ::xcb_create_pixmap(connection_, 1, bitmap, root(), 16, 16);
    const xcb_cursor_t cursor = ::xcb_generate_id(connection_);
    ::xcb_create_cursor(connection_, cursor, bitmap, bitmap, 0, 0, 0, 0xffff, 0xffff, 0xffff, xHot,
                        yHot);
    ::xcb_free_pixmap(connection_, bitmap);
    if (name) {
      std::free(::xcb_xfixes_query_version_reply(
          connection_, ::xcb_xfixes_query_version(connection_, 2, 0), nullptr));
      ::xcb_xfixes_set_cursor_name(connection_, cursor, static_cast<std::uint16_t>(name->size()),
                                   name->data());
    }
    sync();
    return cursor;
  }
  void show(xcb_window_t window, xcb_cursor_t cursor) {
    ::xcb_change_window_attributes(connection_, window, XCB_CW_CURSOR, &cursor);
    sync();
  }
  // Takes a selection, as a tray manager takes its screen's, and tells the clients on the root
  // window with the MANAGER message that follows it.
  void ownAndAnnounce(xcb_atom_t selection, xcb_window_t owner) {
    ::xcb_set_selection_owner(connection_, owner, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = root();
    message.type = atom("MANAGER");
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = selection;
    message.data.data32[2] = owner;
    ::xcb_send_event(connection_, 0, root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&message));
    sync();
  }
  void destroy(xcb_window_t window) {
    ::xcb_destroy_window(connection_, window);
    sync();
  }
  // Waits until the server has handled everything sent so far.
  void sync() {
    std::free(
        ::xcb_get_input_focus_reply(connection_, ::xcb_get_input_focus(connection_), nullptr));
  }

 private:
  xcb_connection_t* connection_;
  xcb_screen_t* screen_;
};

}  // namespace tavrin::linux_os::testing
