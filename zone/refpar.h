// Refinement stage: indexing, least-squares refinement and merit of one
// trial lattice held in the lattice buffer.
#pragma once

#include <array>
#include <cstdint>

#include "hurp6_state.h"

namespace hurp6 {

// One refinement cycle (ICYCLE 1..5) or the print pass (ICYCLE 0) of the
// lattice in WORK[1..10]; N is the solution number for the headings.
void REFPAR(Hurp6State& st, int32_t N);

// In-place inversion (Gauss-Jordan, full pivoting) of the N x N matrix A
// stored by columns; D gets the determinant, 0 when the matrix is singular.
void MATINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M);

// Copies an I x J matrix between the array D (leading dimension ND, by
// columns) and the packed vector S: MODE 1 vector to array, MODE 2 array to
// vector. S and D may be the same storage.
void ARRCONV(int32_t MODE, int32_t I, int32_t J, int32_t ND, float* S, float* D);

// One calculated line for the combined list.
struct CalcLine {
  int32_t h = 0, k = 0, l = 0;
  float q = 0.0f;
};

// Prints the combined list of observed and calculated lines (calc[0..NC-1]).
void OBSCALC(Hurp6State& st, int32_t NC, std::array<CalcLine, 100>& calc);

// Upper bound of the passes of one refinement cycle; a lattice whose number
// of cross terms keeps changing stops there with the results of its last pass.
inline constexpr int32_t kMaxPasses = 20;
// Upper bound of an index range: keeps the point loops finite for
// degenerate constants.
inline constexpr int32_t kMaxIndex = 200;
// Upper bound of the points one pass may visit. A lattice with three tiny
// axes (or a pattern with a tiny first line) would otherwise take minutes per
// cycle for a cell that indexes nothing useful; such a lattice is failed.
inline constexpr int64_t kMaxPoints = 2000000;

}  // namespace hurp6
