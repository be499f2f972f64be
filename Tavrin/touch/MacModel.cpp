/*
 * Reads one property from the device registry and returns its bytes as a string only if they pass
 * a strict UTF-8 check, so a caller gets well-formed text or nothing.
 */
#include "Tavrin/touch/MacModel.h"

#include <cstddef>
#include <string_view>
#include <variant>

#include "Platform/Platform.h"

namespace tavrin {
namespace {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    // Bounds of the second byte only; later bytes take 80 to BF. Four leads narrow them: E0 80 80,
    // an overlong form, fails because 80 is below A0.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      // A stray continuation byte, C0 or C1 (overlong by nature), or F5 and above.
      return false;
    }
    // Must precede the loop, which would otherwise read past the end of a truncated sequence.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

std::optional<std::string> MacModel::modelName() {
  return modelName(platform::currentPlatform().deviceRegistry());
}

std::optional<std::string> MacModel::modelName(platform::DeviceRegistry& registry) {
  const std::optional<platform::RegistryValue> value =
      registry.matchingServiceProperty("IOPlatformExpertDevice", "model");
  if (!value) return std::nullopt;
  const auto* data = std::get_if<platform::RegistryData>(&*value);
  // A value of another type leaves `data` null; empty data passes and yields an empty string, not
  // none.
  if (data == nullptr || !isValidUtf8(data->bytes)) return std::nullopt;
  return data->bytes;
}

}  // namespace tavrin
