#pragma once

#include <deque>
#include <functional>
#include <optional>

#include "Platform/EventServices.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// The login session's event stream. An event entering it passes, in order, each enabled tap whose
// mask has the event's type bit and whose run-loop source is attached (the newest head-inserted
// tap first); a tap may change it in place or drop it. What is left reaches the front
// application, which prints a `deliver` record. Every tap life-cycle step prints a `tap` record. An
// event posted while another one is being handled enters after that one has left (posted events
// queue in FIFO order), with the timestamp "now" and device id 0. Every mouse event that enters
// moves the pointer.
class SimEventStream : public platform::EventServices {
 public:
  SimEventStream(SimRecorder& recorder, const SimScheduler& scheduler)
      : recorder_(recorder), scheduler_(scheduler) {}

  platform::EventSource CGEventSourceCreate(std::int32_t stateId) override { return {stateId}; }
  std::optional<platform::EventLocation> currentPointerLocation(
      const platform::EventSource& source) override;
  std::optional<platform::EventRecord> CGEventCreateMouseEvent(
      const platform::EventSource& source, platform::EventType type,
      platform::EventLocation location, platform::MouseButton button) override;
  void CGEventPost(platform::EventTapLocation location,
                   const platform::EventRecord& event) override;
  platform::EventFlags currentModifierFlags() const override { return keys_; }

  platform::EventTapRef CGEventTapCreate(platform::EventTapLocation location,
                                         platform::EventTapPlacement placement,
                                         platform::EventTapOptions options,
                                         std::uint64_t eventsOfInterest,
                                         platform::EventTapCallback callback,
                                         void* context) override;
  platform::RunLoopSourceRef CFMachPortCreateRunLoopSource(platform::EventTapRef tap,
                                                           std::int64_t order) override;
  void CFRunLoopAddSourceToCurrentRunLoop(platform::RunLoopSourceRef source) override;
  void CFRunLoopSourceInvalidate(platform::RunLoopSourceRef source) override;
  void CFMachPortInvalidate(platform::EventTapRef tap) override;
  // The simulator's scheduler is the main run loop itself: a nested run has nothing to add and
  // returns at once, and so does stopping it.
  void CFRunLoopRunCurrent() override {}
  void CFRunLoopStopCurrent() override {}
  void CGEventTapEnable(platform::EventTapRef tap, bool enable) override;
  bool CGEventTapIsEnabled(platform::EventTapRef tap) const override;

  // Taps can be created only while the process is trusted for accessibility.
  void setTrustCheck(std::function<bool()> isTrusted) { isTrusted_ = std::move(isTrusted); }
  // The trace's `tapDisabled` input: every enabled tap is switched off and called with the
  // matching notice.
  void disableTaps(platform::EventType notice);
  // Taps that would receive an event now.
  int liveTapCount() const;
  // Taps in the stream, live or not: every tap made and not yet released.
  int tapCount() const { return static_cast<int>(taps_.size()); }

  // Trace inputs: a hardware event enters the stream; the pointer and keys change.
  void enterHardwareEvent(platform::EventRecord event);
  // Measuring hook: the event passes the live taps as a hardware event would, changed in place,
  // but is neither delivered nor recorded; true when no tap dropped it. Events the taps post
  // meanwhile enter the stream as usual once it has passed. Allocates nothing of its own.
  bool intercept(platform::EventRecord& event);
  void setPointer(std::optional<platform::EventLocation> pointer);
  std::optional<platform::EventLocation> pointer() const { return pointer_; }
  // Where the pointer was last seen, also while it cannot be read.
  platform::EventLocation lastKnownPointer() const { return lastPointer_; }
  void setKeys(platform::EventFlags keys) { keys_ = keys; }
  // The modifier the click may use (the function key unless a test says otherwise; none: no
  // modifier can be read).
  std::optional<platform::EventFlags> modifierClickFlag() const override { return modifierFlag_; }
  void setModifierClickFlag(std::optional<platform::EventFlags> flag) { modifierFlag_ = flag; }
  // Test hook: the next mouse events cannot be made.
  void setEventCreationFails(bool fails) { creationFails_ = fails; }

 private:
  void enter(platform::EventRecord event, bool synthetic);
  void pass(platform::EventRecord& event, bool synthetic);
  // Through the live taps of its type; false when one dropped it.
  bool passTaps(platform::EventRecord& event);
  void enterPosted();
  // Takes the released taps out of the stream, once no pass is under way.
  void dropReleasedTaps();
  void deliver(const platform::EventRecord& event, bool synthetic);

  struct Tap {
    platform::EventTapRef ref;
    std::uint64_t mask;
    platform::EventTapCallback callback;
    void* context;
    bool enabled = false;
    platform::RunLoopSourceRef source = 0;
    bool sourceAttached = false;
    bool released = false;
  };

  Tap* tapOf(platform::EventTapRef ref);
  const Tap* tapOf(platform::EventTapRef ref) const;
  Tap* tapOfSource(platform::RunLoopSourceRef source);
  void tapRecord(const char* op, std::optional<std::uint64_t> mask = std::nullopt);
  bool isLive(const Tap& tap) const { return tap.enabled && tap.sourceAttached; }

  SimRecorder& recorder_;
  const SimScheduler& scheduler_;
  // The last known pointer position; none while the trace makes it unreadable.
  std::optional<platform::EventLocation> pointer_ = platform::EventLocation{};
  platform::EventLocation lastPointer_{};
  platform::EventFlags keys_{};
  std::optional<platform::EventFlags> modifierFlag_ = platform::EventFlags::secondaryFn;
  bool creationFails_ = false;
  bool handling_ = false;
  std::deque<platform::EventRecord> posted_;
  std::function<bool()> isTrusted_ = [] { return false; };
  std::deque<Tap> taps_;  // newest head-inserted first
  // Head insertions so far: a pass that is under way skips the taps made during it.
  std::uint64_t headInserts_ = 0;
  std::uint64_t nextRef_ = 1;
};

}  // namespace tavrin::sim
