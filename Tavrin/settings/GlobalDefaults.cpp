/*
 * Looks up single values in the system's preference domains and reduces them to an integer or a
 * yes/no answer, treating anything missing or of the wrong type as not set.
 */
#include "Tavrin/settings/GlobalDefaults.h"

#include <cmath>
#include <string>

#include "Platform/Overloaded.h"

namespace tavrin {
namespace {

using platform::Overloaded;

// True gives 1 and 2.0 gives 2, while 2.5 and the text "1" give none.
std::optional<std::int64_t> asInteger(const platform::SettingsValue& value) {
  return std::visit(
      Overloaded{
          [](bool b) -> std::optional<std::int64_t> { return b ? 1 : 0; },
          [](std::int64_t i) -> std::optional<std::int64_t> { return i; },
          [](double d) -> std::optional<std::int64_t> {
            // Only integral values that an int64 holds exactly.
            if (!std::isfinite(d) || std::trunc(d) != d) return std::nullopt;
            // The limits are minus and plus 2^63. The lower one fits an int64 and the upper one
            // does not, hence the unequal comparisons; casting a value outside them would be
            // undefined behaviour.
            if (d < -9.2233720368547758e18 || d >= 9.2233720368547758e18) return std::nullopt;
            return static_cast<std::int64_t>(d);
          },
          [](const std::string&) -> std::optional<std::int64_t> { return std::nullopt; },
      },
      value);
}

}  // namespace

std::optional<std::int64_t> GlobalDefaults::trackpadSetting(std::string_view key) const {
  const auto domain = store_.domain(kTrackpadDomain);
  if (!domain) return std::nullopt;
  const auto found = domain->find(key);
  if (found == domain->end()) return std::nullopt;
  return asInteger(found->second);
}

bool GlobalDefaults::mouseIsOneButton() const {
  const auto domain = store_.domain(kMultitouchMouseDomain);
  if (!domain) return false;
  const auto found = domain->find(std::string_view("MouseButtonMode"));
  if (found == domain->end()) return false;
  // A value that is not text yields a null pointer here and so reads as false.
  const auto* mode = std::get_if<std::string>(&found->second);
  return mode != nullptr && *mode == "OneButton";
}

}  // namespace tavrin
