#pragma once

namespace tavrin {

// Which producer made a touch.
enum class TouchOrigin {
  nsEvent = 0,  // a gesture event of the window system
  mtEvent = 1,  // a contact frame of the multitouch framework
};

inline const char* toString(TouchOrigin origin) {
  switch (origin) {
    case TouchOrigin::nsEvent:
      return "nsEvent";
    case TouchOrigin::mtEvent:
      return "mtEvent";
  }
  return "?";
}

}  // namespace tavrin
