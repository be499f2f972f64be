#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/linux/input/InputServiceProtocol.h"

struct libevdev;

namespace tavrin::linux_os {
class UinputDevice;
}

namespace tavrin::inputd {

// What the service handed out to one peer: the pointing devices' event nodes it opened (its own
// descriptor of each, the same open file as the peer's), and the devices it made, each a uinput
// device that stays here with a write-only descriptor of its event node for the peer and a
// read-only one of the service's own that tells which of its keys are held.
//
// Only nodes that the one definition of a pointing device accepts are opened; a clone is made
// from the service's own view of a device it opened for this peer. Revoking lets go of every
// held key first, then EVIOCREVOKE makes every descriptor handed out read and write nothing, then
// the devices go.
//
// On the service's one thread.
class InputGrants {
 public:
  // What a request came to: a descriptor to pass (or none, for a grant without one), or the
  // reason it was refused; `detail` says what was granted, for the journal.
  struct Outcome {
    bool granted = false;
    int fd = -1;  // owned by the grants: pass it, do not close it
    std::string detail;
  };

  // No more than this many devices, opened or made, per peer: every pointing device of a machine
  // fits, and a peer cannot make the service hold files without end.
  static constexpr std::size_t kMaxHeld = 64;

  InputGrants();
  ~InputGrants();  // revokes what is still held
  InputGrants(const InputGrants&) = delete;
  InputGrants& operator=(const InputGrants&) = delete;

  Outcome handle(const linux_os::input_service::Request& request);
  // Every descriptor handed out reads and writes nothing from now on; what was held is released
  // first and the made devices are gone. The count of what was revoked.
  std::size_t revokeAll();
  // Forgets the opened devices that have gone (unplugged), and their clones.
  void dropGone();
  bool empty() const { return opened_.empty() && made_.empty(); }

 private:
  struct Opened;
  struct Made;

  Outcome open(const std::string& devnode);
  Outcome clone(const std::string& devnode);
  Outcome pointer();
  Outcome close(const std::string& devnode);
  // Hands a made device out: its event node opened write-only for the peer.
  Outcome handOut(std::unique_ptr<linux_os::UinputDevice> device, std::string source,
                  const std::string& detail);
  void revoke(Made& made);
  Opened* openedAt(const std::string& devnode);

  std::vector<std::unique_ptr<Opened>> opened_;
  std::vector<std::unique_ptr<Made>> made_;
};

}  // namespace tavrin::inputd
