// The listing of one solution: system heading and cell, standard deviations, Z, the
// index table, the line counts, the mean discrepancies and the figures of merit.
#pragma once

#include <cstdint>

#include "dichotomy/cellmath.h"
#include "dichotomy/indexing.h"
#include "dichotomy/refine.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

// One cell with its lists and merits; `r` is null for a cell listed unrefined.
void list_solution(MerdanState& s, const WorkCell& cell, int32_t ISYS, const IndexLists& lists,
                   const Evaluation& e, const Refinement* r);

}  // namespace halvorin::merdan
