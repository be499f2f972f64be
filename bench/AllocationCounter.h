#pragma once

#include <cstdint>

namespace tavrin::bench {

// Heap allocations made by the process so far, through every form of the global operator new.
// Linking AllocationCounter.cpp into a binary replaces those operators with counting ones; give
// it to benchmark binaries and to tests that assert a path allocates nothing.
std::int64_t allocationsSoFar();

// Counts the allocations made, on any thread, while it lives.
class AllocationCounter {
 public:
  AllocationCounter() : start_(allocationsSoFar()) {}
  std::int64_t count() const { return allocationsSoFar() - start_; }

 private:
  std::int64_t start_;
};

}  // namespace tavrin::bench
