// Pieces of the dichotomy scheme that every crystal-system search shares: the integer box
// factors, the index limits of a first-level box, the window test of a line, the checks of
// a candidate table, and the records a search writes around its solutions.
#pragma once

#include <cstdint>
#include <vector>

#include "dichotomy/state.h"

namespace halvorin::merdan {

// Integer factor qscale / edge**2 of a box edge; false when the edge gives no 32-bit
// factor (zero, negative or below 2.2E-4 A).
bool edge_factor(float qscale, float edge, int32_t& factor);

// Largest index that can reach a line of spacing d in a cell edge `edge`, trunc(edge / d);
// false when the index would not fit a counter.
bool index_limit(float edge, float d, int32_t& limit);

// Window test of line i over a box whose calculated Q of a triple runs from lower to upper:
// both bounds inclusive. Sums in 64 bits, so that lines of very small d cannot overflow.
inline bool line_accepts(const LineTab& lt, int32_t i, int64_t lower, int64_t upper) {
  return lower - lt.IQERR[i] <= lt.IQLIN[i] && lt.IQLIN[i] <= upper + lt.IQERR[i];
}

// True when one of lines 6 to NLIN has an empty level-1 list (lines 1 to 5 are tested
// while the table is built).
bool later_line_empty(const MerdanState& s);

// True when two neighbouring lines hold exactly one triple each at `level`, and it is the
// same: two lines cannot both be one reflection.
bool neighbours_single_same(const MerdanState& s, int32_t level);

// The rule of nine "-" that follows a solution in the listing.
void write_separator(MerdanState& s);

// The iteration counts of levels 1 to 7, console then listing.
void write_iterations(MerdanState& s);

// Truncation toward zero of a real that takes part in the box tests; a value beyond the
// 64-bit range (or not a number) is held to a bound that fails every window.
inline int64_t trunc_q(float value) {
  constexpr float kBound = 4.0e18f;
  if (!(value < kBound)) return static_cast<int64_t>(kBound);
  if (!(value > -kBound)) return -static_cast<int64_t>(kBound);
  return static_cast<int64_t>(value);
}

}  // namespace halvorin::merdan
