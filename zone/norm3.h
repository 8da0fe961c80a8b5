// HURP6's reduction to standard form and volume of a lattice-table row.
#pragma once

#include <cstdint>

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// Brings the six powder constants of the lattice buffer (WORK[1..6]) to the standard form.
// On return WORK[1] = 0 marks a lattice that is not positive definite; a Q(B) below ABCMIN
// in stage 1 returns at once. Test output prints the constants after each stage.
void NORM3(Hurp6State& st);

// Direct-cell volume (cubic angstrom) of lattice-table row N; 0 when the constants describe
// no cell.
float QVOLUME(const Hurp6State& st, int32_t N);

}  // namespace halvorin::hurp6
