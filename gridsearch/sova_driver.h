// SOVA's main program: start-up, the phases of the problem (input, zone search and
// evaluation, basis sets and the dichotomy search, standard form, refinement, ranking and
// report) and the end of the run.
#pragma once

#include <cstdint>

#include "gridsearch/sova_state.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::sova {

// Whole program: argument, flag file, files, then the problem. Ends by a stop
// (halvorin::ProgramStop), normal or error, or returns after the end of the problem.
void SVMAIN(SovaState& st, halvorin::Arguments& args, halvorin::Console& console);

// Everything after the files are bound to the state's units: banner, run-log start line,
// the problem and its end.
void run(SovaState& st);

// The search from the lines alone (zones, basis sets, their dichotomy, standard form and
// duplicates): the number of solutions left in the solution table for refinement, or -1 when
// the search ended without one (its message is written and the end of the problem follows).
int32_t search_solutions(SovaState& st);

// The refinement, ranking and report of the first N rows of the solution table.
void refine_and_report(SovaState& st, int32_t N);

// The end of the problem: basis-set list, elapsed time, finish lines, responsibility box.
void end_problem(SovaState& st);

}  // namespace halvorin::sova
