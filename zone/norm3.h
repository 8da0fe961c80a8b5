// Lattice reduction to standard form and axis exchange.
#pragma once

#include <cstdint>

#include "hurp6_state.h"

namespace hurp6 {

// Brings the six powder constants of the lattice buffer (WORK[1..6]) to the
// standard form. On return WORK[1] = 0 marks a lattice that is not positive
// definite; a Q(B) below ABCMIN in stage 1 returns at once.
void NORM3(Hurp6State& st);

// Direct-cell volume (cubic angstrom) of lattice-table row N; 0 when the
// constants describe no cell.
float QVOLUME(const Hurp6State& st, int32_t N);

// Volume of six powder constants Q(A)..Q(F) given as q[1..6]; 0 when they
// describe no cell.
float volume_of(const float* q);

// Exchanges axes I and J (1..3) of the lattice buffer with their cross terms.
void SWAPQ(Hurp6State& st, int32_t I, int32_t J);

// Upper bound of stage alternations in NORM3; a lattice that has not settled
// by then keeps the constants it has.
inline constexpr int32_t kNorm3MaxRounds = 60;

}  // namespace hurp6
