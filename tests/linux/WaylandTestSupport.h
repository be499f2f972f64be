#pragma once

// A Wayland compositor for the tests that need one to answer.
#include <wayland-server-core.h>

#include <atomic>
#include <string>
#include <thread>

namespace tavrin::linux_os::testing {

// A compositor that offers nothing but the core protocol, in this process.
class BareCompositor {
 public:
  explicit BareCompositor(const std::string& socket) : display_(::wl_display_create()) {
    if (::wl_display_add_socket(display_, socket.c_str()) != 0) return;
    // Its own loop rather than wl_display_run, which sets its run flag on entry: a terminate that
    // came before the thread got there would be forgotten and the join would wait for ever.
    thread_ = std::thread([this] {
      wl_event_loop* loop = ::wl_display_get_event_loop(display_);
      while (!stopping_.load()) {
        ::wl_display_flush_clients(display_);
        ::wl_event_loop_dispatch(loop, -1);
      }
    });
  }
  ~BareCompositor() {
    if (thread_.joinable()) {
      stopping_.store(true);
      ::wl_display_terminate(display_);  // wakes the loop
      thread_.join();
    }
    ::wl_display_destroy_clients(display_);
    ::wl_display_destroy(display_);
  }
  bool running() const { return thread_.joinable(); }

 private:
  wl_display* display_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tavrin::linux_os::testing
