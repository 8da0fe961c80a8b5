// TIRNGAPK's main program: start-up, the input file and its echo, the line windows, the
// search and its print-out, the deck and the GAPK stage, the end of the run.
#pragma once

#include "gridsearch/tirn_state.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::tirngapk {

// Whole program; ends by a stop (halvorin::ProgramStop), normal or error.
void TNMAIN(TirnState& st, halvorin::Arguments& args, halvorin::Console& console);

// Reads TIRN.DAT's records into the problem and checks them; a problem the search cannot
// work on stops the run with a message naming the fault.
void read_problem(TirnState& st, halvorin::InputFile& dat);

// Everything after the files are open: banners, echo, search, print-out, deck, stage, end.
void run(TirnState& st);

}  // namespace halvorin::tirngapk
