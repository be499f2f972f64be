#pragma once

namespace tavrin::programs {

// Whether a display can be expected: a Wayland or X11 session, or a Qt platform that needs none
// (QT_QPA_PLATFORM=offscreen).
bool displayExpected();

// From here until `interfaceStarted`, a fatal message of Qt (no platform plugin could start: no
// display, or one that refuses the connection) ends the process with status 1 and the program's
// own words, where Qt would abort telling the user to reinstall.
void failWithoutDisplay(const char* program);
void interfaceStarted();

}  // namespace tavrin::programs
