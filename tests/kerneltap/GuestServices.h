#pragma once

// What the guest lacks for a system service and an ordinary user (scripts/qemu-guest-test.sh
// boots into the test program as root, with no init system): a process with its output
// collected, a private system bus, a socket handed over as systemd hands it to a socket-activated
// service, and the command line that runs a program as an ordinary uid.
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/kerneltap/KernelDevices.h"

namespace tavrin::linux_os::kernel {

// Lines that arrive on another thread, kept in order; a test waits for the one it needs.
class Lines {
 public:
  void add(std::string line) {
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(std::move(line));
    }
    changed_.notify_all();
  }
  // The first line at or after `from` that contains every one of `parts`; none after the wait.
  std::optional<std::string> waitFor(const std::vector<std::string>& parts, std::size_t from = 0,
                                     double seconds = 5) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    changed_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        bool all = true;
        for (const std::string& part : parts)
          all = all && lines_[i].find(part) != std::string::npos;
        if (all) {
          found = lines_[i];
          return true;
        }
      }
      return false;
    });
    return found;
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }
  // How many lines contain `part`.
  std::size_t count(const std::string& part) {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(lines_.begin(), lines_.end(), [&](auto& line) {
      return line.find(part) != std::string::npos;
    }));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// A program started with its standard output and error collected line by line (and echoed to
// the guest's console with a prefix), its input a pipe of the test's, and optionally one socket
// as its descriptor 3 with LISTEN_FDS and LISTEN_PID set as systemd sets them. Ended with
// SIGTERM when it goes out of scope.
class GuestProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::vector<std::string> environment{};  // NAME=value, added to the test's own
    std::string prefix{};                    // for the echoed lines
    int listenSocket = -1;
    std::string listenName{};  // LISTEN_FDNAMES
  };

  explicit GuestProcess(const Options& options) : prefix_(options.prefix) {
    int output[2];
    int input[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(input, O_CLOEXEC) != 0) std::abort();
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
      environment.push_back(*variable);
    for (const std::string& variable : options.environment) environment.push_back(variable);
    if (options.listenSocket >= 0) {
      environment.push_back("LISTEN_FDS=1");
      if (!options.listenName.empty())
        environment.push_back("LISTEN_FDNAMES=" + options.listenName);
      environment.push_back("LISTEN_PID=0000000000");  // the child's own, written in after fork
    }
    std::vector<char*> argv;
    for (const std::string& argument : options.argv)
      argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    char* listenPid = options.listenSocket >= 0 ? envp[envp.size() - 2] : nullptr;
    const int listenSocket = options.listenSocket;

    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only what is safe between fork and exec from here.
      ::dup2(input[0], 0);
      ::dup2(output[1], 1);
      ::dup2(output[1], 2);
      if (listenSocket >= 0) {
        if (listenSocket == 3) {
          ::fcntl(3, F_SETFD, 0);
        } else {
          ::dup2(listenSocket, 3);
        }
        char* digits = listenPid + std::strlen("LISTEN_PID=");
        unsigned long pid = static_cast<unsigned long>(::getpid());
        char reversed[16];
        int count = 0;
        do {
          reversed[count++] = static_cast<char>('0' + pid % 10);
          pid /= 10;
        } while (pid != 0);
        for (int i = 0; i < count; ++i) digits[i] = reversed[count - 1 - i];
        digits[count] = '\0';
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
    reader_ = std::thread([this] { collect(); });
  }
  ~GuestProcess() {
    stop();
    reader_.join();
    ::close(output_);
  }
  GuestProcess(const GuestProcess&) = delete;
  GuestProcess& operator=(const GuestProcess&) = delete;

  pid_t pid() const { return pid_; }
  Lines& lines() { return lines_; }
  // Writes a line to the program's standard input.
  bool tell(const std::string& line) {
    const std::string text = line + "\n";
    return input_ >= 0 &&
           ::write(input_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  }
  // Ends the program (SIGTERM, then SIGKILL after five seconds) and returns its wait status.
  int stop() {
    if (pid_ <= 0) return status_;
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    ::kill(pid_, SIGTERM);
    if (!waitForExit(5)) {
      ::kill(pid_, SIGKILL);
      waitForExit(5);
    }
    return status_;
  }
  // True once the program ended by itself within the time; its status is then status().
  bool waitForExit(double seconds) {
    if (pid_ <= 0) return true;
    const double deadline = nowSeconds() + seconds;
    for (;;) {
      if (::waitpid(pid_, &status_, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
      }
      if (nowSeconds() > deadline) return false;
      ::usleep(10000);
    }
  }
  int status() const { return status_; }

 private:
  void collect() {
    std::string pending;
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(output_, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      pending.append(buffer, static_cast<std::size_t>(got));
      for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        std::fprintf(stderr, "%s%s\n", prefix_.c_str(), line.c_str());
        lines_.add(std::move(line));
      }
    }
    if (!pending.empty()) lines_.add(pending);
  }

  std::string prefix_;
  pid_t pid_ = -1;
  int status_ = -1;
  int input_ = -1;
  int output_ = -1;
  Lines lines_;
  std::thread reader_;
};

// A listening Unix socket of the type (SOCK_STREAM, SOCK_SEQPACKET) at a path: bound, opened to
// every user (the service checks its peers itself), as a socket unit with SocketMode=0666
// leaves it.
inline int listeningSocket(const std::string& path, int type) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 16) != 0) {
    std::fprintf(stderr, "socket %s: %s\n", path.c_str(), std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

inline bool canConnect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// The system bus, private to the test: dbus-daemon (in the guest's /data) on its usual socket,
// every user let in and every name free to own; the stand-in login manager owns its name there.
class PrivateSystemBus {
 public:
  static constexpr const char* kSocket = "/run/dbus/system_bus_socket";
  static constexpr const char* kConfig = "/run/dbus/tavrin-test-system.conf";

  PrivateSystemBus() : daemon_(start()) {
    ready_ = eventually([] { return canConnect(kSocket); }, 10);
  }
  bool ready() const { return ready_; }
  static std::string address() { return std::string("unix:path=") + kSocket; }

 private:
  static GuestProcess::Options start() {
    std::filesystem::create_directories("/run/dbus");
    std::ofstream(kConfig) << R"(<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
)";
    return {.argv = {"/data/dbus-daemon", "--nofork", "--nopidfile",
                     std::string("--config-file=") + kConfig},
            .prefix = "dbus-daemon: "};
  }
  GuestProcess daemon_;
  bool ready_ = false;
};

// The ordinary user the program runs as, and the command line that makes a program one of its
// processes: setpriv (in the guest's /data) drops the ids, every supplementary group and every
// capability, and forbids gaining any back.
inline constexpr uid_t kOrdinaryUid = 1000;

inline std::vector<std::string> asOrdinaryUser(uid_t uid, std::vector<std::string> argv) {
  std::vector<std::string> command = {"/data/setpriv",
                                      "--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(uid),
                                      "--clear-groups",
                                      "--inh-caps=-all",
                                      "--bounding-set=-all",
                                      "--no-new-privs"};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace tavrin::linux_os::kernel
