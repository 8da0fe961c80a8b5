// Second half of the main program: volume domains, density mode, the searches by crystal
// system, the elapsed-time lines and the end of the run.
#pragma once

#include <cstdint>

#include "dichotomy/state.h"
#include "lib/cell/crystal_system.h"

namespace halvorin::merdan {

using halvorin::CrystalSystem;

// Time of day in seconds from the suite's clock.
double elapsed_clock();
// Seconds since the start of the run; a run that passed midnight adds a day.
double elapsed_since_start(const MerdanState& s);

// Lowest edges, first-level box counts and the starting volume limits of the searches.
void set_search_bounds(MerdanState& s);

// The lowest c of the scans, and of the monoclinic b.
inline constexpr float kLowestEdge = 2.5f;
// The lowest second edge of the scans: the spacing of line 2 less its error, or of line 3
// when line 2 is the 200 of line 1.
float second_edge_low(const LineTab& lt);
// Lowest a' = a sin(beta), b and c' = c sin(beta) of the monoclinic scan, for the sine of
// the largest beta: c' lies a whole number of 0.4 A boxes below a'.
struct MonoclinicLows {
  float a = 0, b = 0, c = 0;
};
MonoclinicLows monoclinic_lows(float b_low, float c_low, float sin_beta_max);

// Runs the groups of searches in their fixed order and ends in the final block.
[[noreturn]] void search_control(MerdanState& s);

// How a run reaches its final block: through the searches, or without any because its
// input was refused (a message has said why).
enum class RunEnd { searched, refused };

// Total calculation time, references, and the stop: the normal stop after the searches, an
// error stop (status 1) for a run whose input was refused.
[[noreturn]] void final_block(MerdanState& s, RunEnd end = RunEnd::searched);

}  // namespace halvorin::merdan
