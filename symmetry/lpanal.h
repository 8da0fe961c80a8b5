// One lattice-symmetry analysis of the working cell: primitive cell, Niggli reduction, the
// table of short rows and the search for twofold axes, then the classifications.
#pragma once

#include <array>
#include <cstdint>

#include "symmetry/voskarn_state.h"

namespace halvorin::voskarn {

// The 37 rows [u v w] that serve as direct and as reciprocal rows.
extern const std::array<std::array<int32_t, 3>, kRows> ROWIDX;

// Runs the analysis of st.lpwork.CELLW given with lattice number LATNR (1..7, P I R F A B C).
// A cell that forms no lattice is refused (SolutionRefused) before the reduction.
void LPANAL(VoskarnState& st, bool SHOWALL, int32_t LATNR);

// Sorts rows 1..N of the axis table by column KEY, ascending; equal keys keep their order.
void AXSORT(LpWork& w, int KEY, int32_t N);
// Angles between the first N axes into ANGTAB, their extremes, and the perpendicular counts.
void AXANGLE(LpWork& w, int32_t N, float& AMIN, float& AMAX);
// The search for twofold axes of the reduced cell in w.X / w.RECIP; fills the axis table.
void find_twofold_axes(LpWork& w);

}  // namespace halvorin::voskarn
