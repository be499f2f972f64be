#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Workspace.h"
#include "tests/linux/LinuxTestSupport.h"

namespace tavrin::linux_os::testing {

// An executable shell script at the path (folders made on the way).
inline void writeScript(const std::string& path, const std::string& body) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  writeFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A named pipe whose reader blocks until a writer has written and closed: a started program
// reports through it, and the test waits for the report without any timer.
class ReportPipe {
 public:
  explicit ReportPipe(std::string path) : path_(std::move(path)) { ::mkfifo(path_.c_str(), 0600); }
  const std::string& path() const { return path_; }
  // Everything written until the last writer closes.
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// A bundle whose programs write their arguments, one per line, to the report pipe.
inline void writeReportingProgram(const std::string& path, const std::string& report) {
  writeScript(path, "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + report + "'\n");
}

// A private data directory whose applications hold only the text editor's desktop entry, and the
// environment that has the desktop-file lookup read it and nothing else.
struct PrivateDesktopEntries {
  PrivateDesktopEntries() {
    std::filesystem::create_directories(directory / "applications");
    writeFile(directory / "applications/org.gnome.gedit.desktop",
              "[Desktop Entry]\nType=Application\nName=Text Editor\n");
    environment.set("XDG_DATA_HOME", directory.path());
    environment.set("XDG_DATA_DIRS", directory / "none");
    environment.set("LC_ALL", "C");
  }
  TempDirectory directory;
  ScopedEnvironment environment;
};

// The front-application changes a monitor reports, for a test to wait for.
class FrontApplicationChanges {
 public:
  void add(const platform::RunningApplication& application) {
    std::lock_guard lock(mutex_);
    items_.push_back(application);
    changed_.notify_all();
  }
  // The changes once there are at least `count`; fails the test after 20 s.
  std::vector<platform::RunningApplication> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return items_.size() >= count; }))
        << "waited for " << count << " changes, have " << items_.size();
    return items_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<platform::RunningApplication> items_;
};

}  // namespace tavrin::linux_os::testing
