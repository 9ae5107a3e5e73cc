// Whether this build runs under AddressSanitizer, for tests whose measurements it changes.
#pragma once

#include "kel_helper/sanitizers.hpp"

namespace kel_testing {

using kel_helper::kAddressSanitizer;

}  // namespace kel_testing
