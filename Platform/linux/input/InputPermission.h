#pragma once

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Accessibility.h"

namespace tavrin::linux_os {

// The permission to intercept and post pointer events on Linux. Either the input service
// (tavrin-inputd, socket-activated) answers on its socket and hands the session at the seat its
// pointing devices and pointer-only virtual devices, or the process may itself write /dev/uinput
// (to make the clones and the virtual pointer) and open every pointing device's event node (to
// grab it; the grab itself needs nothing more than an open file). Keyboards are never asked for.
class InputPermission : public platform::Accessibility {
 public:
  // The service's socket unit, and where an installed one is looked for.
  static constexpr const char* kSocketUnit = "tavrin-inputd.socket";
  static constexpr const char* kUnitDirectories[] = {
      "/etc/systemd/system", "/usr/lib/systemd/system", "/lib/systemd/system"};

  InputPermission();
  // `pointingNodes` gives the event nodes to check (by default the pointing devices found under
  // /dev/input), `serviceSocket` the service's socket, `unitDirectories` where its unit is
  // looked for.
  InputPermission(std::string uinputPath, std::vector<std::string> pointingNodes,
                  std::string serviceSocket, std::vector<std::string> unitDirectories);

  ~InputPermission() override;
  InputPermission(const InputPermission&) = delete;
  InputPermission& operator=(const InputPermission&) = delete;

  bool AXIsProcessTrusted() const override;
  // The command that switches the service on, where its units are installed and it does not
  // answer.
  std::optional<std::string> grantCommand() const override;
  // A thread sleeps in inotify on the folders of the service's socket, /dev/uinput and the
  // pointing devices' nodes (the socket came, permissions changed, a node came or went) and calls
  // `changed` on each wake.
  bool watchTrust(std::function<void()> changed) override;
  void stopWatchingTrust() override;
  // No settings pane grants this: the permission window shows the instructions.
  std::optional<std::string> grantInstructions() const override { return instructions(); }
  // The text of the permission window: the service to switch on (or to install), and what the
  // process would need to go without it.
  std::string instructions() const;

  // The service's socket is there and this user may connect to it.
  bool serviceAnswers() const;
  bool serviceInstalled() const;
  bool canWriteUinput() const;
  // The pointing devices' nodes that cannot be opened.
  std::vector<std::string> unreadablePointingNodes() const;

  // Event nodes of pointing devices (relative pointers and touchpads, not keyboards), skipping
  // this program's own virtual devices.
  static std::vector<std::string> findPointingNodes();
  // One of those: a device the access rule grants, by udev's properties where it has them, else by
  // the same classification from the capabilities; never one of this program's own.
  static bool isPointingNode(const std::string& node);
  // Why a node is not one ("a keyboard", "a pointing device with keys that type: KEY_Q, ...");
  // empty when it is.
  static std::string refusalOf(const std::string& node);

 private:
  std::vector<std::string> pointingNodes() const;

  std::string uinputPath_ = "/dev/uinput";
  std::vector<std::string> pointingNodes_;
  bool findNodes_ = true;
  std::string serviceSocket_;
  std::vector<std::string> unitDirectories_;
  std::thread watcher_;
  int stopFd_ = -1;
};

}  // namespace tavrin::linux_os
