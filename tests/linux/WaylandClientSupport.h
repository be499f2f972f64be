/*
 * Starts programs with posix_spawn and talks to the Wayland test window over two pipes. The
 * helpers prepare what a spawn needs: a search of PATH, an environment with replacements, and the
 * null-terminated pointer arrays for argv and envp. Client joins them: it spawns the window
 * program, writes commands to its standard input and reads answers through a LineReader on its
 * standard output. A client counts as mapped once its first line says so, and after that a command
 * is a line sent and a "done" read back. Waits for a line end at a deadline, so a silent client
 * makes a test fail, not hang.
 */
#pragma once

// Programs the desktop tests start: any program with an environment of its own, and the
// project's own Wayland test window (tavrin-test-wayland-window) as a client of a compositor.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace tavrin::linux_os::testing {

using Clock = std::chrono::steady_clock;
inline constexpr auto kDesktopPatience = std::chrono::seconds(20);

inline bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t start = 0; start <= directories.size();) {
    // The min turns npos into the string's length, so the last directory needs no colon after it.
    // With "/a:/b" the ends are 2 and 5; start then becomes 6, past the length of 5, and the loop
    // stops.
    const auto end = std::min(directories.find(':', start), directories.size());
    const std::string candidate = directories.substr(start, end - start) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

// This process's environment with some variables replaced or added.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    // Names are compared up to the '=', so "WAYLAND_DISPLAY=x" drops the inherited WAYLAND_DISPLAY
    // entry. The overrides are appended after the loop, which leaves no inherited duplicate for
    // the child to find first.
    for (const std::string& override : overrides)
      replaced = replaced || override.substr(0, override.find('=')) == name;
    if (!replaced) result.push_back(text);
  }
  result.insert(result.end(), overrides.begin(), overrides.end());
  return result;
}

// The result points into the strings of words, so words must outlive it and stay unchanged until
// the spawn. The closing nullptr is the end mark that exec expects.
inline std::vector<char*> pointers(std::vector<std::string>& words) {
  std::vector<char*> result;
  for (auto& word : words) result.push_back(word.data());
  result.push_back(nullptr);
  return result;
}

// Lines from a descriptor, each waited for until a deadline.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  std::optional<std::string> next(Clock::time_point deadline) {
    for (;;) {
      // The buffer is searched before the descriptor is polled: one read may bring several lines,
      // and the later ones would otherwise wait for input that never comes.
      if (const auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // The cast drops fractions, so less than a millisecond left counts as over.
      if (left.count() <= 0) return std::nullopt;
      pollfd fd = {fd_, POLLIN, 0};
      // A timeout or an interrupted poll goes round again, where the time left is worked out
      // afresh.
      if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[256];
      const ssize_t count = ::read(fd_, chunk, sizeof chunk);
      if (count == 0 && !(fd.revents & POLLIN)) return std::nullopt;  // the writer is gone
      if (count > 0) buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }

 private:
  int fd_;
  std::string buffer_;
};

// One client program with windows of one app_id (tavrin-test-wayland-window).
class Client {
 public:
  Client(const std::string& display, const std::string& appId) {
    int input[2], output[2];
    // Close-on-exec keeps the parent's pipe ends out of programs started later. A second client
    // that inherited this one's write end would keep the first from seeing its input end.
    if (::pipe2(input, O_CLOEXEC) != 0) return;
    if (::pipe2(output, O_CLOEXEC) != 0) {
      ::close(input[0]);
      ::close(input[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    ::posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<std::string> words = {TAVRIN_WAYLAND_WINDOW_PATH, appId};
    auto environment = environmentWith({"WAYLAND_DISPLAY=" + display});
    auto argv = pointers(words);
    auto envp = pointers(environment);
    // posix_spawn returns an error number and leaves the pid unspecified on failure, hence the
    // explicit -1 that the later checks of pid_ rely on.
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    reader_ = std::make_unique<LineReader>(output_);
    // An empty optional compares unequal to the text, so a timeout and an ended client both leave
    // mapped_ false.
    mapped_ = pid_ > 0 && reader_->next(Clock::now() + kDesktopPatience) == "mapped";
  }
  ~Client() {
    close();
    if (output_ >= 0) ::close(output_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool mapped() const { return mapped_; }
  // Sends a line and waits until the client has had the compositor handle it.
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    if (::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      return false;
    return reader_->next(Clock::now() + kDesktopPatience) == "done";
  }
  // Closes its windows and waits until it has ended.
  void close() {
    // input_ also marks whether closing is still to be done, so a test may close early and the
    // destructor's call does nothing more. The end of its input is the client's sole request to
    // leave; no signal is sent.
    if (input_ < 0) return;
    ::close(input_);
    input_ = -1;
    if (pid_ <= 0) return;
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::unique_ptr<LineReader> reader_;
  bool mapped_ = false;
};

}  // namespace tavrin::linux_os::testing
