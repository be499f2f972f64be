/*
 * Obtains input devices from the input service over one local socket. A request goes through ask,
 * which sends a packet and sleeps until the receiving thread queues the reply; openEventNode
 * passes the descriptor on, while makeOutput wraps it in an Output that writes events to it.
 * Unasked notices take their own queue to the notice thread, which marks outputs revoked, renews
 * the virtual pointer and calls the availability handler. Queues, flags and the output list are
 * shared under mutex_ and one condition variable; ask locks requestMutex_ before mutex_. Outputs
 * refer back to the client, so they must go before it does.
 */
#include "Platform/linux/input/InputServiceClient.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "Platform/linux/input/InputPermission.h"
#include "Platform/linux/input/PointingDeviceAccess.h"
#include "Platform/linux/system/DescriptorPassing.h"

namespace tavrin::linux_os {

using input_service::Reply;
using input_service::ReplyKind;
using input_service::Request;
using input_service::RequestKind;

namespace {

// Longer than any open or uinput creation takes; a service that says nothing for this long is
// taken for gone, so no caller waits for ever.
constexpr std::chrono::seconds kReplyTimeout{10};

// The node an open descriptor is of, as the kernel names it.
std::string nodeOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[256];
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  // readlink adds no terminator, so the length bounds the string. A descriptor that is not open
  // gives an empty string; a node already unlinked reads like "/dev/input/event9 (deleted)", which
  // isEventNodePath then turns down.
  if (length <= 0) return {};
  return std::string(target, static_cast<std::size_t>(length));
}

// The kernel fills a bit array, eight codes to a byte: code 272 is bit 0 of byte 34. When the
// ioctl fails the set stays empty, so hasKey answers false for every code.
std::bitset<KEY_CNT> keysOf(int fd) {
  unsigned char bits[KEY_CNT / 8 + 1] = {};
  std::bitset<KEY_CNT> keys;
  if (::ioctl(fd, EVIOCGBIT(EV_KEY, sizeof bits), bits) < 0) return keys;
  for (unsigned code = 0; code < KEY_CNT; ++code)
    keys.set(code, (bits[code / 8] >> (code % 8)) & 1);
  return keys;
}

// The log is optional: connect passes null by default, and the text is then dropped.
void log(platform::SystemLog* log, platform::SystemLogLevel level, const std::string& text) {
  if (log != nullptr) log->write(level, "com-brackwell-Tavrin " + text);
}

}  // namespace

// A device the service made for this program, written through the write-only descriptor of its
// event node. Going, it lets go of what it holds and tells the service to remove the device.
class InputServiceClient::Output : public EvdevSink {
 public:
  Output(InputServiceClient& client, Request request, int fd)
      : client_(client), request_(std::move(request)), fd_(fd), keys_(keysOf(fd)) {}

  // The order matters. The held keys are released while the descriptor still writes, and here
  // rather than in the base destructor, where writeEvents would no longer reach this class. Then
  // forget takes the output off the list before its descriptor closes, so regrant cannot put a new
  // device under a number that has been given up.
  ~Output() override {
    releaseAll();
    // A revoked device is gone from the service already.
    const bool revoked = client_.forget(*this);
    // The node is read from the descriptor because the request does not name it: a clone's request
    // holds the source device's node, and closing must name the created one.
    const std::string node = nodeOf(fd_);
    if (!revoked && input_service::isEventNodePath(node)) {
      int none = -1;
      client_.ask({.kind = RequestKind::close, .devnode = node}, none);
    }
    ::close(fd_);
  }

  // The range is checked first because bitset::test throws for a position past its end.
  bool hasKey(unsigned code) const override { return code < KEY_CNT && keys_.test(code); }
  // Under the client's mutex.
  bool revoked = false;
  int fd() const override { return fd_; }
  const Request& request() const { return request_; }

 protected:
  // A write interrupted by a signal is repeated. Any other failure ends the loop and the events
  // are dropped, as happens with a revoked device until regrant puts a new one under the same
  // number.
  void writeEvents(const input_event* events, std::size_t count) override {
    const std::size_t bytes = count * sizeof(input_event);
    ssize_t written = 0;
    do {
      written = ::write(fd_, events, bytes);
    } while (written < 0 && errno == EINTR);
  }

 private:
  InputServiceClient& client_;
  // Kept after creation so that regrant can ask for the same thing again.
  const Request request_;
  const int fd_;
  const std::bitset<KEY_CNT> keys_;
};

std::unique_ptr<InputServiceClient> InputServiceClient::connect(const std::string& socketPath,
                                                                std::string& error,
                                                                platform::SystemLog* log) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating zero, which the memcpy below copies too; a path that
  // exactly fills sun_path is therefore refused.
  if (socketPath.size() >= sizeof address.sun_path) {
    error = "socket path too long: " + socketPath;
    return nullptr;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Sequenced packets keep message boundaries, so one receive yields one message and no framing is
  // needed.
  const int socket = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (socket < 0) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return nullptr;
  }
  if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = "cannot reach " + socketPath + ": " + std::strerror(errno);
    ::close(socket);
    return nullptr;
  }
  return std::unique_ptr<InputServiceClient>(new InputServiceClient(socket, log));
}

// Takes ownership of the socket. The threads start in the body, once every member they use has
// been initialised.
InputServiceClient::InputServiceClient(int socket, platform::SystemLog* log)
    : socket_(socket), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), log_(log) {
  receiver_ = std::thread([this] { receive(); });
  notifier_ = std::thread([this] { handleNotices(); });
}

// The flag is set under the mutex so that a waiter cannot test it and then miss the notification.
// The eventfd wakes the receiving thread, which sleeps in poll and not on the condition variable.
// Both threads are joined before the descriptors they use are closed.
InputServiceClient::~InputServiceClient() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] const auto written = ::write(stopFd_, &one, sizeof one);
  receiver_.join();
  notifier_.join();
  // A reply nobody collected still owns its descriptor.
  for (Received& received : replies_) {
    if (received.fd >= 0) ::close(received.fd);
  }
  ::close(stopFd_);
  ::close(socket_);
}

void InputServiceClient::receive() {
  for (;;) {
    pollfd fds[2] = {{stopFd_, POLLIN, 0}, {socket_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Stopping is looked at before the socket, so pending packets do not delay the destructor.
    // closed_ need not be set here, since waiters also watch stopping_.
    if (fds[0].revents != 0) return;
    // The spare byte lets a message one byte over the limit arrive at its full length, and
    // parseReply then refuses it for its size.
    char buffer[input_service::kMaxMessageBytes + 1];
    // A reply carries one descriptor at most; any more are closed as they come.
    int fd = -1;
    std::size_t fdCount = 0;
    const ReceivedPacket received =
        receiveWithDescriptors(socket_, buffer, sizeof buffer, &fd, 1, fdCount, /*wait=*/true);
    if (received.length <= 0) break;
    const auto reply = received.whole() ? input_service::parseReply(std::string_view(
                                              buffer, static_cast<std::size_t>(received.length)))
                                        : std::nullopt;
    // After a packet that cannot be read, replies could no longer be matched to requests, so the
    // loop ends and the connection counts as closed.
    if (!reply) {
      if (fd >= 0) ::close(fd);
      log(log_, platform::SystemLogLevel::error, "The input service said something unknown");
      break;
    }
    std::lock_guard lock(mutex_);
    // Notices are kept apart from replies; otherwise a waiting ask would take one for its answer.
    if (reply->kind == ReplyKind::revoked || reply->kind == ReplyKind::active) {
      if (fd >= 0) ::close(fd);
      notices_.push_back(reply->kind);
    } else {
      replies_.push_back({*reply, fd});
    }
    // Callers of ask, the notice thread and setAvailabilityHandler all wait on this one variable
    // with different conditions, so all are woken.
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

// Takes notices one at a time in the order they arrived, so a revocation followed by an activation
// is seen as both.
void InputServiceClient::handleNotices() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || !notices_.empty(); });
    if (stopping_) return;
    const ReplyKind notice = notices_.front();
    notices_.pop_front();
    const bool available = notice == ReplyKind::active;
    if (!available) {
      for (Output* output : outputs_) output->revoked = true;
    }
    if (available) {
      const std::vector<Output*> outputs = outputs_;
      // regrant calls ask, which locks this mutex itself and waits for the receiving thread, which
      // needs it too.
      lock.unlock();
      for (Output* output : outputs) regrant(*output);
      lock.lock();
    }
    log(log_, platform::SystemLogLevel::info,
        available ? "The session is active again: the input devices may be opened again"
                  : "The session is no longer active: the input service took its devices back");
    // The handler is copied and run without the lock, so it may call ask or replace itself.
    // handlerRunning_ tells setAvailabilityHandler to wait in the meantime.
    if (AvailabilityHandler handler = handler_) {
      handlerRunning_ = true;
      lock.unlock();
      handler(available);
      lock.lock();
      handlerRunning_ = false;
      changed_.notify_all();
    }
  }
}

// Under no lock. Only the virtual pointer stands alone; a clone comes back with its device.
void InputServiceClient::regrant(Output& output) {
  if (output.request().kind != RequestKind::pointer) return;
  int fd = -1;
  const Reply reply = ask(output.request(), fd);
  if (reply.kind != ReplyKind::granted || fd < 0) {
    log(log_, platform::SystemLogLevel::error,
        "The input service gave no virtual pointer back: " + reply.reason);
    return;
  }
  // forget needs this mutex too, so an output found in the list cannot close its number before
  // dup3 has replaced what is behind it. dup3 closes the old device and leaves fd unchanged, hence
  // the close of the temporary number below.
  std::lock_guard lock(mutex_);
  // The output may have gone while the request was out; its number may be another file's now.
  if (std::find(outputs_.begin(), outputs_.end(), &output) != outputs_.end()) {
    ::dup3(fd, output.fd(), O_CLOEXEC);
    output.revoked = false;
  }
  ::close(fd);
}

// Removal and the reading of the flag share one lock, so no notice can change the answer in
// between.
bool InputServiceClient::forget(Output& output) {
  std::lock_guard lock(mutex_);
  std::erase(outputs_, &output);
  return output.revoked;
}

// The wait is skipped on the notice thread: a handler that replaces itself would otherwise wait
// for its own return.
void InputServiceClient::setAvailabilityHandler(AvailabilityHandler handler) {
  std::unique_lock lock(mutex_);
  // Once this returns, the handler it replaces is not running and never runs again.
  if (std::this_thread::get_id() != notifier_.get_id())
    changed_.wait(lock, [this] { return !handlerRunning_; });
  handler_ = std::move(handler);
}

// requestMutex_ is held until the reply is in, which is what ties the next queued reply to this
// request. The caller owns the descriptor left in fd. A grant may come without one, as for close,
// so callers that need it check both the kind and fd.
Reply InputServiceClient::ask(const Request& request, int& fd) {
  fd = -1;
  std::lock_guard requestLock(requestMutex_);
  std::unique_lock lock(mutex_);
  if (closed_) return {ReplyKind::refused, "the input service has gone"};
  const std::string packet = input_service::formatRequest(request);
  // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
  // the process.
  if (::send(socket_, packet.data(), packet.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(packet.size())) {
    return {ReplyKind::refused,
            std::string("cannot reach the input service: ") + std::strerror(errno)};
  }
  if (!changed_.wait_for(lock, kReplyTimeout,
                         [this] { return !replies_.empty() || closed_ || stopping_; })) {
    // A reply that comes later would be taken for the next request's.
    closed_ = true;
    ::shutdown(socket_, SHUT_RDWR);
    return {ReplyKind::refused, "the input service does not answer"};
  }
  // The queue is checked before the flags count, so a reply that arrived just ahead of the
  // disconnection is still delivered.
  if (replies_.empty()) return {ReplyKind::refused, "the input service has gone"};
  Received received = std::move(replies_.front());
  replies_.pop_front();
  if (received.reply.kind != ReplyKind::granted && received.fd >= 0) {
    ::close(received.fd);
    received.fd = -1;
  }
  fd = received.fd;
  return received.reply;
}

int InputServiceClient::openEventNode(const std::string& devnode) {
  // Discovery opens every node to classify it: the service is asked for pointing devices only,
  // so that its journal is not filled with refusals of the keyboards.
  const std::string refusal = InputPermission::refusalOf(devnode);
  if (!refusal.empty()) {
    bool firstTime = false;
    // rfind at position 0 tests for a prefix. Only this kind of refusal is logged; other nodes are
    // passed over silently.
    if (refusal.rfind(PointingDeviceAccess::kTypingKeysRefusal, 0) == 0) {
      std::lock_guard lock(mutex_);
      firstTime = leftAlone_.insert(devnode).second;
    }
    // Once per node: discovery looks at every node again on each listing of the devices.
    if (firstTime)
      log(log_, platform::SystemLogLevel::info, "Tavrin leaves " + devnode + " alone: " + refusal);
    errno = EACCES;
    return -1;
  }
  int fd = -1;
  const Reply reply = ask({.kind = RequestKind::open, .devnode = devnode}, fd);
  if (reply.kind == ReplyKind::granted && fd >= 0) return fd;
  log(log_, platform::SystemLogLevel::info,
      "The input service does not open " + devnode + ": " + reply.reason);
  // Set after logging, which may itself change errno, so that the caller sees a failure like that
  // of open.
  errno = EACCES;
  return -1;
}

std::unique_ptr<EvdevSink> InputServiceClient::makeOutput(const Request& request,
                                                          std::string& error) {
  int fd = -1;
  const Reply reply = ask(request, fd);
  if (reply.kind != ReplyKind::granted || fd < 0) {
    error = "the input service refused: " + reply.reason;
    return nullptr;
  }
  auto output = std::make_unique<Output>(*this, request, fd);
  std::lock_guard lock(mutex_);
  // From here on notices reach the output; the list does not own it, and its destructor takes it
  // off again.
  outputs_.push_back(output.get());
  return output;
}

// The source's node is found through its open descriptor, so a source without one gives an empty
// path and is refused here, before the service is asked.
std::unique_ptr<EvdevSink> InputServiceClient::makeClone(const libevdev& source,
                                                         std::string& error) {
  const std::string devnode = nodeOf(libevdev_get_fd(&source));
  if (!input_service::isEventNodePath(devnode)) {
    error = "the device to clone is no event node: " + devnode;
    return nullptr;
  }
  return makeOutput({.kind = RequestKind::clone, .devnode = devnode}, error);
}

std::unique_ptr<EvdevSink> InputServiceClient::makeVirtualPointer(std::string& error) {
  return makeOutput({.kind = RequestKind::pointer, .devnode = {}}, error);
}

}  // namespace tavrin::linux_os
