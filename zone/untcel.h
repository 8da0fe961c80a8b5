// Direct cell, cell contents and symmetry hints of a solution.
#pragma once

#include <cstdint>

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// Converts the powder constants in WORK[1..6] to the direct cell (a, b, c in
// angstrom, alpha, beta, gamma in degrees, left in WORK[1..6]) and returns
// its volume in V; prints the cell (and the cell contents) when IPRINT is
// not 0. Constants that describe no cell give a zero cell and V = 0.
void UNTCEL(Hurp6State& st, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I);

// Metric hints (rhombohedral, cubic, tetragonal, hexagonal, suspicious
// ratio) for the powder constants in WORK[1..6]; V is the solution's volume.
void SYMCHK(Hurp6State& st, float V);

}  // namespace halvorin::hurp6
