#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin::linux_os {

// The identifiers the engine gives special treatment (the system settings application, the
// browsers whose links a force click opens, the applications whose drags are rewritten, the CAD
// application, this application itself), found from what a Linux desktop says of a window: its
// desktop file's id, its application id (a Wayland toplevel's app_id) or its WM_CLASS. One table,
// in the .cpp file; matching is exact, then on the lower-cased text. Applications without an entry
// keep their own Linux identifier, which the per-application lists then hold.
std::optional<std::string> engineIdentifierFor(std::string_view linuxIdentifier);

// The engine's identifier when the table has one, else the Linux identifier itself.
std::string applicationIdentifierFor(const std::string& linuxIdentifier);

}  // namespace tavrin::linux_os
