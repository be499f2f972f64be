// A Wayland client with xdg-shell windows of one app_id, for the front application tests.
//
//   tavrin-test-wayland-window APP_ID
//
// Opens a window with that app_id and prints "mapped" once the compositor has shown it. Lines on
// standard input: "window" opens another window of the same app_id, "title TEXT" retitles the
// newest window; each is answered with "done" once the compositor has handled it. The end of the
// input closes the windows and ends the program.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xdg-shell-client-protocol.h"

namespace {

// Side of the square buffer. whiteSquare() sizes the memory with it and configure() damages the
// same area, so both must keep using this one value.
constexpr int kSide = 16;  // pixels

// Filled in by global() during main's first roundtrip. A member still null after that was not
// advertised, and main gives up.
struct Globals {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
};

// The address of a Window is handed to its listeners, so it must stay put while the surface lives.
// main holds each one through a unique_ptr, so growth of the vector moves the pointers and not the
// windows.
struct Window {
  wl_surface* surface = nullptr;
  xdg_surface* shellSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  wl_buffer* buffer = nullptr;
  // Set by the first configure: it ends the wait in open() and keeps later configures from
  // attaching the buffer again.
  bool configured = false;
};

// Binds each interface at version 1, whatever version the compositor advertises, so events added
// in later versions are not sent to this client.
void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t) {
  auto* globals = static_cast<Globals*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    globals->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    globals->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    globals->shell =
        static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
  }
}
// Does nothing but has to exist: libwayland aborts when an event arrives for a null listener
// entry.
void globalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistry = {global, globalRemove};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void ping(void*, xdg_wm_base* shell, std::uint32_t serial) {
  xdg_wm_base_pong(shell, serial);
}
const xdg_wm_base_listener kShell = {ping};

// xdg-shell forbids a buffer before the first configure, so the first attach happens here, after
// the acknowledgement and before the commit that maps the window. Later configures are just
// acknowledged.
void configure(void* data, xdg_surface* shellSurface, std::uint32_t serial) {
  auto* window = static_cast<Window*>(data);
  xdg_surface_ack_configure(shellSurface, serial);
  if (window->configured) return;
  window->configured = true;
  wl_surface_attach(window->surface, window->buffer, 0, 0);
  wl_surface_damage(window->surface, 0, 0, kSide, kSide);
  wl_surface_commit(window->surface);
}
const xdg_surface_listener kShellSurface = {configure};

// The suggested size is ignored, so a window stays 16 by 16.
void toplevelConfigure(void*, xdg_toplevel*, std::int32_t, std::int32_t, wl_array*) {}
// A request to close is ignored too; windows last until the input ends.
void toplevelClose(void*, xdg_toplevel*) {}
void toplevelBounds(void*, xdg_toplevel*, std::int32_t, std::int32_t) {}
void toplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevel = {toplevelConfigure, toplevelClose, toplevelBounds,
                                         toplevelCapabilities};

// The pool holds one image: 16 * 16 * 4 = 1024 bytes, in rows of 64. Filling it with 0xff makes
// each XRGB8888 pixel white.
wl_buffer* whiteSquare(wl_shm* shm) {
  const int size = kSide * kSide * 4;
  const int fd = memfd_create("tavrin-test-window", MFD_CLOEXEC);
  if (fd < 0 || ftruncate(fd, size) != 0) return nullptr;
  void* pixels = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (pixels != MAP_FAILED) {
    std::memset(pixels, 0xff, size);
    munmap(pixels, size);
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
  wl_buffer* buffer =
      wl_shm_pool_create_buffer(pool, 0, kSide, kSide, kSide * 4, WL_SHM_FORMAT_XRGB8888);
  // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when the
  // request was queued, so both can be let go here.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

// A window with the app_id, shown once its first configure is answered with a buffer.
bool open(wl_display* display, const Globals& globals, const std::string& appId, Window& window) {
  window.buffer = whiteSquare(globals.shm);
  window.surface = wl_compositor_create_surface(globals.compositor);
  window.shellSurface = xdg_wm_base_get_xdg_surface(globals.shell, window.surface);
  xdg_surface_add_listener(window.shellSurface, &kShellSurface, &window);
  window.toplevel = xdg_surface_get_toplevel(window.shellSurface);
  xdg_toplevel_add_listener(window.toplevel, &kToplevel, &window);
  xdg_toplevel_set_app_id(window.toplevel, appId.c_str());
  xdg_toplevel_set_title(window.toplevel, appId.c_str());
  // This commit carries no buffer; it asks the compositor for the first configure. The app_id is
  // set before it, so it is known by the time the window is mapped.
  wl_surface_commit(window.surface);
  // Dispatching runs configure() on this thread, which sets the flag.
  while (!window.configured) {
    if (wl_display_dispatch(display) < 0) return false;
  }
  // configure() merely queued the attach and commit; the roundtrip returns once the compositor has
  // processed them.
  return wl_display_roundtrip(display) >= 0;
}

// Flushes at once because stdout is fully buffered on a pipe, and a parent waiting for the answer
// would otherwise not see it.
void answer(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s APP_ID\n", argv[0]);
    return 2;
  }
  const std::string appId = argv[1];
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "no Wayland display\n");
    return 1;
  }
  Globals globals;
  wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistry, &globals);
  // The globals are announced in reply to get_registry, so they have all been delivered when this
  // returns.
  wl_display_roundtrip(display);
  if (globals.compositor == nullptr || globals.shm == nullptr || globals.shell == nullptr) {
    std::fprintf(stderr, "the compositor lacks wl_compositor, wl_shm or xdg_wm_base\n");
    return 1;
  }
  xdg_wm_base_add_listener(globals.shell, &kShell, nullptr);

  std::vector<std::unique_ptr<Window>> windows;
  windows.push_back(std::make_unique<Window>());
  if (!open(display, globals, appId, *windows.back())) return 1;
  answer("mapped");

  std::string input;
  for (;;) {
    // Requests queued by listeners, such as a pong, would otherwise stay in the client's buffer
    // while poll sleeps without a timeout.
    wl_display_flush(display);
    pollfd fds[2] = {{wl_display_get_fd(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    // Errors and hang-ups go to dispatch as well, which then fails and ends the program with 1.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      if (wl_display_dispatch(display) < 0) return 1;
    }
    // A closed pipe can report POLLHUP without POLLIN; read then returns 0 and ends the loop.
    if (!(fds[1].revents & (POLLIN | POLLHUP))) continue;
    char chunk[256];
    const ssize_t count = read(STDIN_FILENO, chunk, sizeof chunk);
    if (count <= 0) break;  // end of input
    input.append(chunk, static_cast<std::size_t>(count));
    // One read may bring several lines or part of one. After "title A\nwin" the title is handled
    // and "win" waits for the rest; an unfinished line at the end of input is dropped.
    for (auto end = input.find('\n'); end != std::string::npos; end = input.find('\n')) {
      const std::string line = input.substr(0, end);
      input.erase(0, end + 1);
      bool handled = true;
      if (line == "window") {
        windows.push_back(std::make_unique<Window>());
        if (!open(display, globals, appId, *windows.back())) return 1;
      } else if (line.rfind("title ", 0) == 0) {
        // Skips the six characters of "title ", so the text may itself contain spaces.
        xdg_toplevel_set_title(windows.back()->toplevel, line.substr(6).c_str());
        wl_surface_commit(windows.back()->surface);
        if (wl_display_roundtrip(display) < 0) return 1;
      } else {
        // An unrecognised line still gets exactly one answer, which keeps the sender in step.
        handled = false;
      }
      answer(handled ? "done" : "unknown");
    }
  }
  // The protocol wants the role object destroyed before its xdg_surface, that before the
  // wl_surface, and all of them before the xdg_wm_base.
  for (const auto& window : windows) {
    xdg_toplevel_destroy(window->toplevel);
    xdg_surface_destroy(window->shellSurface);
    wl_surface_destroy(window->surface);
    wl_buffer_destroy(window->buffer);
  }
  xdg_wm_base_destroy(globals.shell);
  wl_shm_destroy(globals.shm);
  wl_compositor_destroy(globals.compositor);
  wl_registry_destroy(registry);
  // Sends the queued destroy requests and waits for them to be handled before the connection
  // closes.
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
