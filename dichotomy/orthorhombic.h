// The orthorhombic member of the dichotomy scheme: free edges a, b and c.
#pragma once

#include <cstdint>

#include "dichotomy/state.h"

namespace halvorin::merdan {

// Integer box factors of the three edges: QSCALE over the lower and upper edge squared.
struct OrtFactors {
  int32_t IQA = 0, IQB = 0, IQC = 0, IQD = 0, IQE = 0, IQF = 0;
};

// Scans a, b and c from their lower bounds in first-level boxes of 0.4 A; every box that
// passes level 7 goes to the solution handler.
void ORTSRCH(MerdanState& s, float a_low, float b_low, float c_low, int32_t n_a, int32_t n_b,
             int32_t n_c);
// Level-1 lists of the current first-level box.
void ORTFIRST(MerdanState& s, const OrtFactors& f);
// Lists of `level` (2 to 7) from those of level - 1.
void ORTLEVEL(MerdanState& s, const OrtFactors& f, int32_t level);

}  // namespace halvorin::merdan
