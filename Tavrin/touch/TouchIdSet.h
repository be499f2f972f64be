#pragma once

#include "Platform/InlineIdSet.h"

namespace tavrin {

// A set of touch ids (path indexes or identity hashes), for the trackers' per-contact
// bookkeeping, which runs on every frame; a hand's worth stays inside the value.
using TouchIdSet = platform::InlineIdSet<16>;

}  // namespace tavrin
