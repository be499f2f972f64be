#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "Platform/Cursors.h"

struct xcb_connection_t;

namespace tavrin::linux_os {

// The cursor an X11 desktop shows, from the XFixes extension: the server reports every change of
// the displayed cursor (CursorNotify on the root window) to a connection of this class's own, and
// one thread, asleep in poll(2) until the server or the destructor wakes it, then reads the new
// cursor's name and hot spot (GetCursorImageAndName) into one atomic word. The engine's query
// reads that word only: no request, no lock.
//
// The pointing hand is told by its name, not by its hot spot: every theme draws the hand with a
// hot spot of its own (and at every size another), and some put the arrow's at the same point,
// so no fixed point identifies it. The name is the one the toolkit found in the theme, which the
// cursor libraries give the cursor they load ("hand2" from X11's cursor font and GTK 2, "pointer"
// from CSS and GTK 3/4, "pointing_hand" or else "pointer" from Qt, "hand1"/"hand" and two image
// hashes in older themes).
// Every cursor so named reports `kPointingHand`, a point no X cursor has (the protocol's hot spots
// are unsigned), so the engine's comparison of hot spots holds for this desktop too; any other
// cursor reports its image's own hot spot. An unnamed cursor (one made from a bitmap) is never the
// hand.
class X11Cursors : public platform::Cursors {
 public:
  static constexpr platform::CursorHotSpot kPointingHand{-1, -1};

  // None, with the reason, when there is no X display or it lacks XFixes 2 (cursor names).
  // `display` none: $DISPLAY.
  static std::unique_ptr<X11Cursors> connect(const std::optional<std::string>& display,
                                             std::string& whyNot);
  ~X11Cursors() override;
  X11Cursors(const X11Cursors&) = delete;
  X11Cursors& operator=(const X11Cursors&) = delete;

  // Any thread. None before the first answer and after the X server has gone.
  std::optional<platform::CursorHotSpot> currentSystemCursorHotSpot() const override;
  platform::CursorHotSpot pointingHandCursorHotSpot() const override { return kPointingHand; }

  // The names themes give the pointing hand.
  static bool isPointingHandName(std::string_view name);

 private:
  X11Cursors(xcb_connection_t* connection, std::uint32_t root, std::uint8_t firstEvent);
  void run();
  void readCursor();  // monitor thread (and the constructor, before it starts)

  // The packed cursor: kKnown, kHand, and the hot spot's x in bits 0–15 and y in bits 16–31.
  static constexpr std::uint64_t kKnown = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kHand = std::uint64_t{1} << 62;

  xcb_connection_t* connection_;
  const std::uint32_t root_;
  const std::uint8_t firstEvent_;  // XFixes' first event code on this connection
  int wakeFd_ = -1;
  std::atomic<std::uint64_t> current_{0};
  std::thread thread_;
};

}  // namespace tavrin::linux_os
