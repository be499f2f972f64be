#pragma once

// A Wayland compositor for the tests that need one to answer.
#include <wayland-server-core.h>

#include <string>
#include <thread>

namespace tavrin::linux_os::testing {

// A compositor that offers nothing but the core protocol, in this process.
class BareCompositor {
 public:
  explicit BareCompositor(const std::string& socket) : display_(::wl_display_create()) {
    if (::wl_display_add_socket(display_, socket.c_str()) != 0) return;
    thread_ = std::thread([this] { ::wl_display_run(display_); });
  }
  ~BareCompositor() {
    if (thread_.joinable()) {
      ::wl_display_terminate(display_);
      thread_.join();
    }
    ::wl_display_destroy_clients(display_);
    ::wl_display_destroy(display_);
  }
  bool running() const { return thread_.joinable(); }

 private:
  wl_display* display_;
  std::thread thread_;
};

}  // namespace tavrin::linux_os::testing
