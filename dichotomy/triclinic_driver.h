// The triclinic search of one volume window: hypotheses on the indices of the two lowest
// lines, the small-index combinations of the basis they give, and the dichotomy of the
// powder constants left free.
#pragma once

#include "dichotomy/state.h"
#include "dichotomy/triclinic_levels.h"

namespace halvorin::merdan {

// The search for cell volumes VL to VH (A**3); solutions reach the solution handler.
void TRISRCH(MerdanState& s, float VL, float VH);
// Pairs of lines that behave as (h k 0) and (h -k 0) of the basis of lines 1 and 2: each
// gives a window of Q(F) and an upper bound for Q(C).
void TRICOMB(const MerdanState& s, TriState& t);
// Windows, flags and relations of hypothesis c (1 to 14).
void set_hypothesis(const MerdanState& s, TriState& t, int32_t c);

}  // namespace halvorin::merdan
