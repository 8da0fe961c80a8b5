// The refinement stage of JARV: reads the generated deck, reduces, refines,
// ranks and reports the candidate lattices and writes the summary lines.
#pragma once

#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

void GAPKRUN(JarvState& st, float WLENG);

}  // namespace halvorin::jarv
