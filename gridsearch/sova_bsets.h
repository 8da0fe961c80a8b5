// SOVA's basis sets: the record of each completed basis set, the tally of the summary lines
// it produced, and the basis-set list SOVA.BSL.
#pragma once

#include <cstdint>

#include "gridsearch/sova_state.h"

namespace halvorin::sova {

// Clears every per-basis-set value of the 20 entries.
void BSETCLR(SovaState& st);

// NBS = NBSNEW; Q(A), Q(B), Q(C), Q(F) of solution-table row ROW into entry NBSNEW.
void BSETREC(SovaState& st, int32_t NBSNEW, int32_t ROW);

// The first summary line of a basis set records its I20 and merit and its place in the
// list; PED / 10000 names the basis set (a given lattice, below 10000, names none).
void PEDTALLY(SovaState& st, int32_t PED, int32_t I20, float MERIT);

// SOVA.BSL: the number of basis sets, then one record per basis set, those with a summary
// line first in the order of their first line.
void BSLWRITE(SovaState& st);

}  // namespace halvorin::sova
