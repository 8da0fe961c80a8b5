// The dichotomy scheme on its simplest member: the cubic search over the edge a.
#pragma once

#include <cstdint>

#include "dichotomy/scheme.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

// Scans a from a_low in n_a first-level boxes of 0.4 A; every box that passes level 7
// goes to the solution handler.
void CUBSRCH(MerdanState& s, float a_low, float a_max, int32_t n_a);
// Level-1 lists of the current first-level box.
void CUBFIRST(MerdanState& s, int32_t IQA, int32_t IQB);
// Lists of `level` (2 to 7) from those of level - 1.
void CUBLEVEL(MerdanState& s, int32_t IQA, int32_t IQB, int32_t level);

}  // namespace halvorin::merdan
