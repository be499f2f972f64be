// The shipped program carries no probes.
#include "Programs/ApplicationProbes.h"

namespace tavrin::programs {

ApplicationProbes* applicationProbes() {
  return nullptr;
}

}  // namespace tavrin::programs
