/*
 * Makes the process's one settings catalogue on demand and maps gestures to their Boolean
 * settings. Reading the enabled set and selecting a gesture both go through the switch in
 * `gesture()`, so they work on the same objects. A selection writes the settings first and
 * announces the change afterwards, if asked to.
 */
#include "Tavrin/settings/SettingsCatalogue.h"

#include <atomic>
#include <mutex>

namespace tavrin {
namespace {

// The catalogue is never destroyed in a run: threads still reading settings while the process
// exits must not find it gone. Only `resetForTesting` deletes it.
std::mutex sharedMutex;                           // serialises making and resetting
std::atomic<SettingsCatalogue*> sharedCatalogue;  // read without the lock once made

}  // namespace

SettingsCatalogue::SettingsCatalogue(platform::SettingsStore& store,
                                     platform::NotificationCenter& notifications)
    : store_(store), notifications_(notifications) {}

SettingsCatalogue& SettingsCatalogue::shared() {
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // catalogue.
  if (SettingsCatalogue* made = sharedCatalogue.load(std::memory_order_acquire)) return *made;
  std::lock_guard lock(sharedMutex);
  // Looks again under the lock, since another thread may have made the catalogue after the first
  // load. Relaxed is enough because the mutex already orders the two threads.
  SettingsCatalogue* made = sharedCatalogue.load(std::memory_order_relaxed);
  if (made == nullptr) {
    made = new SettingsCatalogue(platform::currentPlatform());
    sharedCatalogue.store(made, std::memory_order_release);
  }
  return *made;
}

void SettingsCatalogue::resetForTesting() {
  std::lock_guard lock(sharedMutex);
  // References obtained from an earlier `shared()` dangle after this. With no catalogue made, it
  // deletes null, which does nothing.
  delete sharedCatalogue.exchange(nullptr, std::memory_order_acq_rel);
}

const BundleIdList& SettingsCatalogue::defaultAltMouseDragIds() {
  static const BundleIdList ids = {"com.unity3d.UnityEditor5.x", "com.epicgames.UE4Editor",
                                   "com.epicgames.UE4EditorServices",
                                   "ca.derivative.TouchDesigner"};
  return ids;
}

BoolDefault& SettingsCatalogue::gesture(Gesture gesture) {
  switch (gesture) {
    case Gesture::trackpadThreeClick:
      return trackpadThreeClick;
    case Gesture::trackpadThreeTap:
      return trackpadThreeTap;
    case Gesture::trackpadFourTap:
      return trackpadFourTap;
    case Gesture::trackpadOneForce:
      return trackpadOneForce;
    case Gesture::mouseThreeClick:
      return mouseThreeClick;
    case Gesture::mouseThreeTap:
      return mouseThreeTap;
    case Gesture::mouseOneCenter:
      return mouseOneCenter;
    case Gesture::mouseTwoClick:
      return mouseTwoClick;
  }
  return trackpadThreeClick;  // not reached: every case returns
}

const BoolDefault& SettingsCatalogue::gesture(Gesture gesture) const {
  // Reuses the one switch; it changes nothing, and the result becomes const again on return.
  return const_cast<SettingsCatalogue*>(this)->gesture(gesture);
}

GestureSet SettingsCatalogue::enabledGestures() const {
  GestureSet set;
  for (const Gesture g : allCases(Gesture{})) {
    if (gesture(g).enabled()) set.insert(g);
  }
  return set;
}

void SettingsCatalogue::selectGesture(std::optional<Gesture> chosen, const GestureList& list,
                                      bool notify) {
  for (const Gesture g : list) {
    BoolDefault& setting = gesture(g);
    // An empty `chosen` equals no gesture, so the whole list goes off.
    const bool on = chosen == g;
    if (setting.enabled() != on) setting.setEnabled(on);
  }
  if (notify) notifications_.postAsyncOnMain("gestureConfigUpdated");
}

}  // namespace tavrin
