#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "Platform/linux/input/EvdevDeviceInfo.h"

namespace tavrin::linux_os {

// How a device's contact sizes and pressure map onto the engine's.
//
// The engine's thresholds (a contact is too large beyond 8 × 18, a resting thumb is 1.3 to 3 times
// as long as wide, a touch lighter than 0.4 does not count) are in the units of its reference
// platform: `majorAxis` and `minorAxis` are the axes of the contact's ellipse in millimetres (an
// ordinary fingertip about 8–12 × 5–10, a palm beyond 18 × 8), and `zTotal` is 0.4 for the
// lightest touch that counts and about 1 or more for a finger pressed normally. Drivers report
// ABS_MT_TOUCH_MAJOR/MINOR and ABS_MT_PRESSURE in units of their own, so each device family gets
// the factor that makes its ordinary fingers, thumbs and palms land where those thresholds
// expect them. ABS_MT_ORIENTATION is not read by the engine's filters; it becomes the record's
// `angle` as its share of the axis's positive range times pi/2.
struct ContactScale {
  std::string family;  // the table entry that matched, "default" when none did
  // ABS_MT_TOUCH_MAJOR/MINOR units per millimetre; 0: the kernel's own definition (surface
  // units: the touch axis's resolution, else the position's).
  float sizeUnitsPerMm = 0;
  // The ABS_MT_PRESSURE value of the lightest touch that counts (zTotal 0.4); 0: 10% of the
  // axis's range, where touchpad stacks put the border between a touch and a hover.
  float lightPressure = 0;

  bool operator==(const ContactScale&) const = default;
};

// Which devices an entry is for; an absent field matches any device.
struct ContactScaleMatch {
  std::optional<std::uint16_t> bus;
  std::optional<std::uint16_t> vendor;
  std::optional<std::uint16_t> product;
  std::string nameContains;  // empty: any name

  bool matches(const EvdevDeviceInfo& info) const;
};

struct ContactScaleEntry {
  ContactScaleMatch match;
  ContactScale scale;
};

// The device table: the built-in entries, with the evidence for each beside it in the source,
// and a user's override file read in front of them (the first matching entry wins).
//
// The override file, like a libinput quirk:
//   # comment
//   [My Magic Mouse]
//   MatchBus=0x0005
//   MatchVendor=0x004C
//   MatchProduct=0x0269
//   MatchName=Magic Mouse
//   SizeUnitsPerMm=50
//   LightPressure=25
// A value the section does not set stays the built-in entry's. Every section needs at least one
// Match line and at least one of the two values; a key not
// listed, a repeated key, a value that is not a number in range or a line outside a section is
// refused with its line number.
class ContactScaleTable {
 public:
  // The built-in entries only.
  static const ContactScaleTable& builtIn();
  // The override text's entries in front of the built-in ones; none, with `error`, when the text
  // breaks the format.
  static std::optional<ContactScaleTable> withOverrides(std::istream& text, std::string& error);
  // The same from a file; a missing file is no error (the built-in table).
  static std::optional<ContactScaleTable> withOverrideFile(const std::string& path,
                                                           std::string& error);

  // The built-in entries behind the user's file (userContactScaleFile()), read once; a file that
  // breaks the format is reported once on standard error and the built-in table used.
  static const ContactScaleTable& ofUser();

  ContactScale scaleFor(const EvdevDeviceInfo& info) const;
  const std::vector<ContactScaleEntry>& entries() const { return entries_; }

 private:
  std::vector<ContactScaleEntry> entries_;  // the user's first
  std::size_t overrideCount_ = 0;
};

// The user's override file: $XDG_CONFIG_HOME/tavrin/touch-devices.conf (~/.config by default).
std::string userContactScaleFile();

}  // namespace tavrin::linux_os
