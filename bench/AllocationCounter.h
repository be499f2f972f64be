#pragma once

namespace tavrin::bench {

// The number of global operator new calls made by this program so far.
long allocationCount();

}  // namespace tavrin::bench
