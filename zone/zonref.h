// Zone refinement over the observed lines, with the zone picture.
#pragma once

#include <cstdint>

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// Lays the net Q(h,k) = h^2 A + k^2 B + hkF up to QMAX over the lines,
// fills ZGRID/ZLINE/NHT/MKT/ZRECT, LINDX and NINDX, and refines A, B, F by
// one least-squares step. P prints the zone picture; J names the zone.
void ZONREF(Hurp6State& st, bool P, float& A, float& B, float& F, float QMAX, int32_t J);

// Picture row builder: MODE 0 adds cell IROW showing QC, MODE 1 marks cell
// IROW with an X, MODE 2 prints the row and starts a new one.
void GRIDROW(Hurp6State& st, int32_t& IROW, float QC, int32_t MODE);

}  // namespace halvorin::hurp6
