// The data-card and search driver of PEMB.
#pragma once

#include "exhaustive/state.h"

namespace halvorin::pemb {

// Lists and checks the data cards, runs the searches and writes the run summary.
void PBDRIVER(PembState& st);

// The search of the crystal systems on a checked dataset (restart, search sequence and
// the closing of the restart file); pbsearch.cpp.
void search_sequence(PembState& st);

// The closing summary of the listing and the run-log head.
void write_summary(PembState& st);

}  // namespace halvorin::pemb
