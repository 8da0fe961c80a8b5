// Zone combination and the three-dimensional search: trial lattices from
// pairs of zones that share a row.
#pragma once

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// Work area WORK[1..6] holds zone 1 (A1, B1, F1) and zone 2 (A2, B2, F2).
// When the zones share a row (within 1.0 Q unit) it leaves Q(A), Q(B),
// Q(C), A2 (the found flag), Q(E), Q(F); otherwise WORK[4] = 0.
void ZONCOMB(Hurp6State& st);

// For every combination row 4, 8, ... up to NLATT of the lattice table,
// finds Q(D) by hit counting and writes up to four lattices into rows
// r..r+3 (column 7 the hits, column 8 the lattice number).
void THREED(Hurp6State& st);

}  // namespace halvorin::hurp6
