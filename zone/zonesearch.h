// Zone search: from the lines of a problem to the trial lattices.
#pragma once

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// Driver steps from the line coverage through zone finding, both zone
// evaluations, zone combination and the three-dimensional search. On return
// LATT[1..NLATT] hold the trial lattices (columns 1..6 the constants,
// column 7 the hit count >= 1, column 8 the pedigree number), compacted to
// the front; reduction to standard form follows in the driver.
void find_trial_lattices(Hurp6State& st);

}  // namespace halvorin::hurp6
