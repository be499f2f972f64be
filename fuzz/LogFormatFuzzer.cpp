// The log format language: the bytes are a format string and the values of one message (level,
// message, thread label, file path, operation name, line, context), separated by NUL bytes. Every
// format gives one line without trailing white space; no input may fault or run long.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "Logging/BaseDestination.h"
#include "Platform/sim/SimMachine.h"
#include "fuzz/FuzzSupport.h"

namespace {

// One machine and one destination for the whole run: a line's output does not depend on the lines
// before it, except for token Z switching the destination to UTC, which is part of the language.
struct Rig {
  tavrin::sim::SimMachine machine;
  tavrin::BaseDestination destination{machine};
};

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts = tavrin::fuzz::split(bytes, '\0');
  parts.resize(8);
  const auto level = static_cast<tavrin::Level>(
      parts[1].empty() ? 0 : static_cast<unsigned char>(parts[1][0]) % 5);
  std::uint32_t lineBits = 0;
  for (const char c : parts[6]) lineBits = lineBits * 31 + static_cast<unsigned char>(c);
  const int line = static_cast<int>(lineBits);
  const std::optional<std::string> context =
      parts[7].empty() ? std::nullopt : std::optional<std::string>(parts[7]);
  rig.machine.runFor(static_cast<double>(size % 97) * 0.731);
  const std::string out = rig.destination.formatLine(parts[0], level, parts[2], parts[3], parts[4],
                                                     parts[5], line, context);
  if (!out.empty()) {
    const char last = out.back();
    check(last != ' ' && last != '\t' && last != '\n' && last != '\r' && last != '\f');
  }
  return 0;
}
