#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/linux/input/InputAccess.h"
#include "Platform/linux/input/InputServiceProtocol.h"

namespace tavrin::linux_os {

// The program's side of tavrin-inputd: one connection to the service's socket, over which the
// event nodes, the clones and the virtual pointer are asked for (see InputServiceProtocol.h).
//
// Threads: any thread asks; one request is on the wire at a time. A receiving thread sleeps in
// poll on the socket and hands each reply to the waiting caller; the service's unasked notices
// (revoked, active) go to a second thread, which gets the virtual pointer back when the session
// is active again (the new device's descriptor takes the old one's number, so that its writer
// never notices) and then tells the availability handler, which may ask for more.
class InputServiceClient : public InputAccess, public EvdevOutputs {
 public:
  // Connected to the service at `socketPath`; none, with the reason in `error`, when nothing
  // answers there.
  static std::unique_ptr<InputServiceClient> connect(const std::string& socketPath,
                                                     std::string& error,
                                                     platform::SystemLog* log = nullptr);
  ~InputServiceClient() override;
  InputServiceClient(const InputServiceClient&) = delete;
  InputServiceClient& operator=(const InputServiceClient&) = delete;

  int openEventNode(const std::string& devnode) override;
  EvdevOutputs& outputs() override { return *this; }
  // The clone of a device opened through `openEventNode`, made by the service from its own view
  // of the device: pointer capabilities only.
  std::unique_ptr<EvdevSink> makeClone(const libevdev& source, std::string& error) override;
  std::unique_ptr<EvdevSink> makeVirtualPointer(std::string& error) override;
  void setAvailabilityHandler(AvailabilityHandler handler) override;

  // One request and its reply; a granted descriptor (close-on-exec) in `fd`, else -1. A refusal
  // when the service has gone.
  input_service::Reply ask(const input_service::Request& request, int& fd);

  class Output;

 private:
  struct Received {
    input_service::Reply reply;
    int fd = -1;
  };

  InputServiceClient(int socket, platform::SystemLog* log);
  void receive();        // the receiving thread
  void handleNotices();  // the notice thread
  void regrant(Output& output);
  // True when the output had been revoked.
  bool forget(Output& output);
  std::unique_ptr<EvdevSink> makeOutput(const input_service::Request& request, std::string& error);

  const int socket_;
  const int stopFd_;
  platform::SystemLog* const log_;

  std::mutex requestMutex_;  // one request on the wire at a time

  std::mutex mutex_;  // guards what follows
  std::condition_variable changed_;
  std::deque<Received> replies_;
  std::deque<input_service::ReplyKind> notices_;
  bool closed_ = false;    // the service went
  bool stopping_ = false;  // this client goes
  AvailabilityHandler handler_;
  bool handlerRunning_ = false;
  std::vector<Output*> outputs_;
  std::set<std::string> leftAlone_;  // pointing nodes refused for their keys, told once

  std::thread receiver_;
  std::thread notifier_;
};

}  // namespace tavrin::linux_os
