#include "Platform/linux/input/X11Pointer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "Platform/linux/input/LinuxEventServices.h"
#include "tests/linux/LinuxTestSupport.h"
#include "tests/linuxtap/TapTestSupport.h"

namespace tavrin::linux_os::testing {
namespace {

// An X server of the test's own (Xvfb) on a display number no one else uses. It never starts
// afresh when its last client goes, which would centre the pointer again.
class Xvfb {
 public:
  Xvfb() {
    for (int number = 90 + (::getpid() % 300);; ++number) {
      if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
        display_ = ":" + std::to_string(number);
        socket_ = "/tmp/.X11-unix/X" + std::to_string(number);
        break;
      }
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("Xvfb", "Xvfb", display_.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~Xvfb() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  // True once the server takes connections.
  bool waitReady() {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (std::filesystem::exists(socket_)) {
        xcb_connection_t* probe = xcb_connect(display_.c_str(), nullptr);
        const bool ok = xcb_connection_has_error(probe) == 0;
        xcb_disconnect(probe);
        if (ok) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  std::string socket_;
  pid_t pid_ = -1;
};

TEST(X11Pointer, ReadsThePointerWhereTheServerHasIt) {
  Xvfb server;
  ASSERT_TRUE(server.waitReady());
  ScopedEnvironment environment;
  environment.set("DISPLAY", server.display());

  xcb_connection_t* mover = xcb_connect(server.display().c_str(), nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(mover)).data->root;
  xcb_warp_pointer(mover, XCB_NONE, root, 0, 0, 0, 0, 123, 45);
  // A round trip: the warp has happened once the reply is here.
  std::free(xcb_get_input_focus_reply(mover, xcb_get_input_focus(mover), nullptr));

  X11Pointer pointer;
  ASSERT_TRUE(pointer.connect());
  const auto state = pointer.query();
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->location, (platform::EventLocation{123, 45}));
  EXPECT_TRUE(state->modifiers.empty());
  xcb_disconnect(mover);
}

TEST(X11Pointer, WithoutADisplayThereIsNothingToAsk) {
  ScopedEnvironment environment;
  environment.set("DISPLAY", std::nullopt);
  X11Pointer pointer;
  EXPECT_FALSE(pointer.connect());
  EXPECT_FALSE(pointer.query().has_value());
}

// The modifier click is offered with Ctrl where the X server reports it, and not at all where
// nothing reports a modifier: the function key reaches no reader.
TEST(X11Pointer, TheModifierClickIsOfferedWhereTheSessionReportsModifiers) {
  CollectingLog log;
  RecordingOutputs outputs;
  {
    ScopedEnvironment environment;
    environment.set("DISPLAY", std::nullopt);
    LinuxEventServices services(log, outputs, {.readX11 = true, .readKeyboards = false});
    EXPECT_EQ(services.modifierClickFlag(), std::nullopt);
  }
  Xvfb server;
  ASSERT_TRUE(server.waitReady());
  ScopedEnvironment environment;
  environment.set("DISPLAY", server.display());
  LinuxEventServices services(log, outputs, {.readX11 = true, .readKeyboards = false});
  EXPECT_EQ(services.modifierClickFlag(), platform::EventFlags::command);
  EXPECT_TRUE(services.currentModifierFlags().empty()) << "nothing held on the server";
}

}  // namespace
}  // namespace tavrin::linux_os::testing
