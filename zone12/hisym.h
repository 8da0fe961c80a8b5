// High-symmetry lattices of ZEL12: the metric hints, the refinement of a candidate on all
// lines, its report, and the direct cell of a solution.
#pragma once

#include <cstdint>

#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

void SYMCHK(Zel12State& st);
void REFSYM(Zel12State& st);
void HISYMP(Zel12State& st);
void UNTCEL(Zel12State& st, float WMOL, float DOBS, float& VOL, int32_t MODE);

}  // namespace halvorin::zel12
