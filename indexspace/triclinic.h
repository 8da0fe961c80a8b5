// The monoclinic search and the triclinic cases.
#pragma once

#include <cstdint>

#include "indexspace/handover.h"
#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

// The monoclinic search with its second trial of new base lines; finished
// when its time limit ends the run.
SearchEnd MONO(JarvState& st, float V1Z, float VD1Z, int32_t NZMAX, int32_t NQ, int32_t& MOM, int32_t IUNAB, float Q20);

// Chooses four base lines on a rectangular net and brings them to the front
// of Q (ascending); W the weight of the choice. W0 is the net tolerance
// factor; a first net of six lines closes it for the rest of the choice only,
// the caller's value stays. `fourth` keeps the fourth base line of the first
// trial for the second.
void RECTNET(JarvState& st, float* Q, float W0, float& W, int32_t ITRIAL, float& fourth);

// One triclinic case st.opa.IZE (1..4) on the working lines.
SearchEnd TRICASE(JarvState& st);

}  // namespace halvorin::jarv
