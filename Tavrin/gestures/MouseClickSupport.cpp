#include "Tavrin/gestures/MouseClickSupport.h"

#include <atomic>
#include <bit>
#include <string>

#include "Platform/Platform.h"

namespace tavrin {
namespace {

constexpr const char* kSystemMouseDomain = "com.apple.AppleMultitouchMouse";
constexpr float kDefaultSideBound = 0.34f;
constexpr float kDefaultDivision = 0.55f;

std::atomic<float> centerMinX{MouseClickSupport::kDefaultCenterMinX};
std::atomic<float> centerMaxX{MouseClickSupport::kDefaultCenterMaxX};

// Both bounds of the side range in one word (lower in the low half). All ones, two NaNs, is no
// range made yet.
constexpr std::uint64_t kSideRangeUnmade = ~std::uint64_t{0};
std::atomic<std::uint64_t> sideRangeBits{kSideRangeUnmade};

std::uint64_t pack(MouseClickSupport::SideRange range) {
  return std::uint64_t{std::bit_cast<std::uint32_t>(range.lower)} |
         (std::uint64_t{std::bit_cast<std::uint32_t>(range.upper)} << 32);
}

MouseClickSupport::SideRange unpack(std::uint64_t bits) {
  return {std::bit_cast<float>(static_cast<std::uint32_t>(bits)),
          std::bit_cast<float>(static_cast<std::uint32_t>(bits >> 32))};
}

// "MouseButtonDivision" as the zone's right bound: a float not above 1.0; anything else (an
// integer too: the system stores the division as a float) reads as the default.
float divisionFrom(const platform::SettingsDictionary& domain) {
  const auto found = domain.find("MouseButtonDivision");
  if (found == domain.end()) return kDefaultDivision;
  const double* value = std::get_if<double>(&found->second);
  if (value == nullptr) return kDefaultDivision;
  const double division = *value;
  if (!(division <= 1.0) || division < 0) return kDefaultDivision;  // also NaN
  return static_cast<float>(division);
}

}  // namespace

MouseClickSupport::MouseClickSupport(ClickRecognizer& clickRecognizer)
    : clickRecognizer_(clickRecognizer) {
  refreshCenterZone();
}

float MouseClickSupport::centerZoneMinX() {
  return centerMinX.load();
}

float MouseClickSupport::centerZoneMaxX() {
  return centerMaxX.load();
}

void MouseClickSupport::resetForTesting() {
  centerMinX.store(kDefaultCenterMinX);
  centerMaxX.store(kDefaultCenterMaxX);
  sideRangeBits.store(kSideRangeUnmade);
}

// A bound above 1.0 would leave no right part at all (and, swapped, a range below 0), so the
// two-finger side click could never arm while the user has it switched on. Such a value is taken
// as not set, like a stored 0.0: the default 0.34 applies.
float MouseClickSupport::sideBound() const {
  const float bound = clickRecognizer_.settings().mouseTwoSideBound.value();
  return bound > 1.0f ? kDefaultSideBound : bound;
}

MouseClickSupport::SideRange MouseClickSupport::twoFingerSideRange() const {
  std::uint64_t bits = sideRangeBits.load();
  if (bits != kSideRangeUnmade) return unpack(bits);
  const std::uint64_t made = pack(SideRange{sideBound(), 1.0f});
  // A refresh may have stored a range meanwhile; it wins.
  if (sideRangeBits.compare_exchange_strong(bits, made)) return unpack(made);
  return unpack(bits);
}

bool MouseClickSupport::isInCenterZone(float x, float y) const {
  const SettingsCatalogue& settings = clickRecognizer_.settings();
  const float minY = settings.oneCenterClickMinY.value();
  const float maxY = settings.oneCenterClickMaxY.value();
  return centerMinX.load() < x && x < centerMaxX.load() && (minY <= 0 || y >= minY) &&
         (maxY <= 0 || y <= maxY);
}

void MouseClickSupport::refreshCenterZone() {
  const SettingsCatalogue& settings = clickRecognizer_.settings();
  // From the defaults, not the current zone: a wide zone the user switched off must narrow.
  float minX = kDefaultCenterMinX;
  float maxX = kDefaultCenterMaxX;

  const std::optional<platform::SettingsDictionary> system =
      platform::currentPlatform().settingsStore().domain(kSystemMouseDomain);
  if (system) {
    const float division = divisionFrom(*system);
    const auto found = system->find("MouseButtonMode");
    const std::optional<std::string> mode =
        found != system->end() ? platform::settingsValueAsString(found->second) : std::nullopt;
    // The side range follows the mode both ways: a mouse switched back from swapped buttons gets
    // its right part back at the next refresh rather than at the next launch.
    if (mode == "OneButton") {
      minX = kDefaultCenterMinX;
      maxX = kWideCenterMaxX;
      sideRangeBits.store(pack(SideRange{sideBound(), 1.0f}));
    } else if (mode == "TwoButton") {
      minX = kDefaultCenterMinX;
      maxX = division;
      sideRangeBits.store(pack(SideRange{sideBound(), 1.0f}));
    } else if (mode == "TwoButtonSwapped") {
      minX = 1.0f - division;
      maxX = kWideCenterMaxX;
      sideRangeBits.store(pack(SideRange{0.0f, 1.0f - sideBound()}));
    }
  }
  if (settings.wideOneCenterClick.enabled() == true) {
    minX = kDefaultCenterMinX;
    maxX = kWideCenterMaxX;
  }
  if (const float overrideMin = settings.oneCenterClickMinX.value(); overrideMin > 0) {
    minX = overrideMin;
  }
  if (const float overrideMax = settings.oneCenterClickMaxX.value(); overrideMax > 0) {
    maxX = overrideMax;
  }
  centerMinX.store(minX);
  centerMaxX.store(maxX);
  platform::currentPlatform().notificationCenter().post("refreshOneCenter");
}

void MouseClickSupport::touchesLost(std::int64_t deviceId) {
  // A pending release (`stopNextMouseUp`) stays: the press it belongs to is still down. Another
  // device's arming stays too: its touches are still there to end it.
  clickRecognizer_.endGesture(deviceId);
}

[[gnu::hot]] void MouseClickSupport::processTouchEvent(const TouchEvent& event) {
  if (event.gestureEnded) {
    touchesLost(event.deviceId);
    return;
  }

  const SettingsCatalogue& settings = clickRecognizer_.settings();
  bool armed = false;
  switch (event.touches.size()) {
    case 1:
      if (settings.mouseOneCenter.enabled()) {
        const Touch& touch = *event.touches.begin();
        armed = isInCenterZone(touch.pos.x, touch.pos.y);
      }
      break;
    case 2:
      if (settings.mouseTwoClick.enabled()) {
        armed = true;
        if (settings.mouseTwoClickSide.enabled() == true) {
          const SideRange side = twoFingerSideRange();
          for (const Touch& touch : event.touches) armed = armed && side.contains(touch.pos.x);
        }
      }
      break;
    case 3:
      armed = settings.mouseThreeClick.enabled();
      break;
    default:
      break;
  }
  const unsigned pattern = armed ? 1 : 0;
  if (clickRecognizer_.changesNothing(lastHandedOver_, event.deviceId, pattern)) return;
  lastHandedOver_ = ClickRecognizer::HandedOver{
      event.deviceId, pattern, clickRecognizer_.mouseTouches(event.deviceId, armed)};
}

}  // namespace tavrin
