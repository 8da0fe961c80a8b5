// Solution handler: refinement of a trial cell, indexing, figures of merit and the
// solution listing.
#pragma once

#include <cstdint>

#include "dichotomy/cellmath.h"
#include "dichotomy/indexing.h"
#include "dichotomy/refine.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

// The solution handler: called by every search for a trial cell of its last level.
void CELLREF(MerdanState& s, int32_t ISYS, int32_t NPAR, float V);

}  // namespace halvorin::merdan
