// HURP6's refinement stage: indexing, least-squares refinement and merit of one trial
// lattice held in the lattice buffer, with the print pass of the best solutions.
#pragma once

#include <cstdint>

#include "lib/zone/refine.h"
#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// One refinement cycle (ICYCLE 1..5) or the print pass (ICYCLE 0) of the lattice in
// WORK[1..10]; N is the solution number for the headings.
void REFPAR(Hurp6State& st, int32_t N);

// Prints the combined list of observed and calculated lines (calc[0..NC-1]).
void OBSCALC(Hurp6State& st, int32_t NC, zone::CalcList& calc);

}  // namespace halvorin::hurp6
