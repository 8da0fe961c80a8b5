// The refinement of ZEL12: lines matched and fitted in theta with a zero shift, windows that
// narrow from cycle to cycle, the Bravais type from the absences, and the merged list of
// observed and calculated lines.
#pragma once

#include <cstdint>

#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

void REFPAR(Zel12State& st, int32_t N, bool FLAG);
void REFINE(Zel12State& st, int32_t NCYC, bool FLAG, bool PRINT, bool PICTURE, bool LISTING);
void OBSCALC(Zel12State& st);

}  // namespace halvorin::zel12
