// The recording reader: the bytes are a recording file, read as evemu and as a libinput recording.
// A recording that reads is played through the contact assembler, as the replay tool plays it:
// every frame holds at most what the assembler can track, each contact's position normalized.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Platform/linux/input/EvdevContactAssembler.h"
#include "Platform/linux/input/EvdevRecording.h"

namespace {

using tavrin::linux_os::EvdevContactAssembler;
using tavrin::linux_os::EvdevRecording;

void check(bool condition) {
  if (!condition) std::abort();
}

void play(const EvdevRecording& recording) {
  tavrin::linux_os::replay(
      recording, 0x100,
      [](std::span<const tavrin::platform::MTTouch> contacts, double timestamp, std::int32_t) {
        check(contacts.size() <= EvdevContactAssembler::kMaxContacts);
        check(!std::isnan(timestamp));
        for (const tavrin::platform::MTTouch& contact : contacts) {
          check(!std::isnan(contact.normalizedVector.position.x));
          check(!std::isnan(contact.normalizedVector.position.y));
        }
      });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto reader : {&tavrin::linux_os::readEvemu, &tavrin::linux_os::readLibinputRecord}) {
    std::istringstream in(text);
    std::string error;
    const auto recording = reader(in, error);
    if (recording) {
      play(*recording);
    } else {
      check(!error.empty());
    }
  }
  return 0;
}
