// The problem reader of the zone-indexing input deck.
#pragma once

#include <cstdint>
#include <string>

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// Reads the next problem into the problem state and returns its NZ1, NZ2,
// NR, WMOL and DOBS. A problem with too few lines, or whose every trial
// lattice is refused, is reported and the next one read. Returns false at
// the title card "END" (or at the end of the deck where a title card is
// due): the caller ends the run.
bool READER(Hurp6State& st, int32_t& NZ1, int32_t& NZ2, int32_t& NR, float& WMOL, float& DOBS);

// Copies the next card to the verification file, leaving it to be read.
// False at the end of the deck.
bool ECHO(Hurp6State& st);

// Sorts the input lines (MODE 1 ascending, 0 descending) with their codes
// and removes duplicated values.
void DUPCHK(Hurp6State& st, int32_t MODE);

// True when a title card ends the run: the word END in columns 1-3 or 2-4,
// standing alone.
bool is_end_title(const std::string& title);

}  // namespace halvorin::hurp6
