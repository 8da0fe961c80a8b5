// The data-card and search driver of PEMB.
#pragma once

#include <string>
#include <vector>

#include "exhaustive/state.h"

namespace halvorin::pemb {

// Lists and checks the data cards, runs the searches and writes the run summary.  Returns
// the records of the refusal when the deck held no dataset or the dataset was refused for
// data errors (the run then ends as an error stop with them), none when it was searched.
std::vector<std::string> PBDRIVER(PembState& st);

// The search of the crystal systems on a checked dataset (restart, search sequence and
// the closing of the restart file); pbsearch.cpp.
void search_sequence(PembState& st);

// The closing summary of the listing and the run-log head.
void write_summary(PembState& st);

}  // namespace halvorin::pemb
