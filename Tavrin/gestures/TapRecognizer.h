#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <mutex>
#include <optional>

#include "Platform/EventServices.h"
#include "Platform/InlineVector.h"
#include "Platform/NotificationCenter.h"
#include "Tavrin/gestures/Recognizer.h"
#include "Tavrin/gestures/TapBeginRecord.h"

namespace tavrin {

// Recognizes a three- or four-finger tap (the fingers land together and lift within 0.35 s
// without sliding, exactly that many touches) in the touch events of each device, and answers it
// with one middle click at the pointer.
//
// State: per device, a begin record, empty while idle; one device's touches never start, end or
// cancel another's tap (except the two notifications, which cancel every tap).
//   idle    + frame with a begin digest                      -> started (touches and time kept)
//   started + frame with a begin digest                      -> started (touches replaced, time
//                                                               of the first frame kept)
//   started + ended frame                                    -> idle, a middle click if it was a
//   tap started + more touches than configured                   -> idle started + "rightMouseDown"
//   or "humanClickDownUp"         -> idle
// Fewer fingers than configured neither start nor cancel a tap. `forgetDevice` empties the
// device's record without a click (its touches will report no end).
//
// Threads: touch events arrive on the contact-frame thread or the event-tap thread, the two
// notifications on the event-tap thread. The records are guarded by `mutex_`; each input reads
// and replaces them in one hold of the lock, and the click is posted after the lock is released.
// A touch event that cannot start a tap while no record is held changes nothing and takes no lock.
class TapRecognizer : public Recognizer {
 public:
  // Subscribes to the cancel notifications of the installed platform's notification centre.
  explicit TapRecognizer(bool fourFingers);
  ~TapRecognizer() override;
  TapRecognizer(const TapRecognizer&) = delete;
  TapRecognizer& operator=(const TapRecognizer&) = delete;

  void processTouchEvent(const TouchEvent& touchEvent) override;
  void forgetDevice(std::int64_t deviceId) override;
  void forgetAll() override;

  std::int64_t matchingTouchCount() const { return matchingTouchCount_; }
  bool isBeginPhase(std::int64_t phaseHex) const;
  // A copy of a begin record: of the device, or of any device.
  std::optional<TapBeginRecord> beginEvent() const;
  std::optional<TapBeginRecord> beginEvent(std::int64_t deviceId) const;

 private:
  // A physical click or a right press between landing and lifting means the fingers were not
  // tapping.
  void cancel();
  // Devices tapping at once, beyond which the least recently begun record makes way.
  static constexpr std::size_t kDevices = 4;
  struct Slot {
    std::int64_t deviceId = 0;
    std::optional<TapBeginRecord> record;
  };

  // One touch event's transition on its device's record, under `mutex_`; true when it finished
  // a tap.
  bool apply(const TouchEvent& e, std::optional<TapBeginRecord>& beginEvent);
  // The device's slot; one is taken (an empty one, else the oldest record's) when `make`.
  Slot* slotOf(std::int64_t deviceId, bool make);

  const std::int64_t matchingTouchCount_;
  const platform::InlineVector<std::int64_t, 4> beginPhases_;
  platform::NotificationCenter& notifications_;
  platform::EventServices& events_;
  platform::ObserverToken rightMouseDownToken_ = 0;
  platform::ObserverToken humanClickToken_ = 0;
  platform::ObserverToken configToken_ = 0;

  // True when the event would start a record on a device that has none.
  bool startsTap(const TouchEvent& e) const;
  // Under `mutex_`, after any change of a record.
  void countRecords();

  mutable std::mutex mutex_;  // guards slots_
  std::atomic<int> recordsHeld_{0};
  std::array<Slot, kDevices> slots_{};
  // How many slots hold a record; written under `mutex_`, read without it by the frame path.
};

}  // namespace tavrin
