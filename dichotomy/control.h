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

// Runs the groups of searches in their fixed order and ends in the final block.
[[noreturn]] void search_control(MerdanState& s);

// How a run reaches its final block: through the searches, or without any because its
// input was refused (a message has said why).
enum class RunEnd { searched, refused };

// Total calculation time, references, and the stop: the normal stop after the searches, an
// error stop (status 1) for a run whose input was refused.
[[noreturn]] void final_block(MerdanState& s, RunEnd end = RunEnd::searched);

}  // namespace halvorin::merdan
