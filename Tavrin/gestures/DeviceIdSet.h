#pragma once

#include "Platform/InlineIdSet.h"

namespace tavrin {

// The devices whose current press became a middle press. Rarely more than one or two at a time.
using DeviceIdSet = platform::InlineIdSet<8>;

}  // namespace tavrin
