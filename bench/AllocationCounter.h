#pragma once

namespace tavrin::bench {

// Allocations made through the global operator new since the process started. The benchmark
// binary replaces operator new to count them.
long allocationCount();

}  // namespace tavrin::bench
