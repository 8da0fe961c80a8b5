// The JARV driver: start-up and files, the parameter list and its echo, the
// choice and order of the searches and the hand-over to the final stage.
#pragma once

#include "indexspace/jarv_state.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"

namespace halvorin::jarv {

// The whole program: arguments, flag file, files, then JVMAIN; returns at the
// normal end, with the outputs closed. eval_threads: the workers of the
// candidate evaluation (0 the machine's cores, 1 serial).
void run_jarv(Arguments& args, Console& console, int32_t eval_threads = 0);

// The title and the parameter list from `input`, checked; a bad one is an
// error stop (nothing is written).
void read_deck(JarvState& st, RecordSource& input);

// The run on attached units, with the deck read: banner, run-log start, the
// title, echo, searches and the final stage, which every road out of the
// searches reaches once.  A list with too few d-values for any search still
// reaches the final stage, then ends in an error stop.
void JVMAIN(JarvState& st);

// The echo and the line tables of the parameters as read (steps after the read).
void echo_parameters(JarvState& st);

// The searches in their order; returns when the run is finished, by an end
// test, a search that finished it, or after the last search.
void search_control(JarvState& st);

// The triclinic cases the driver runs (case loop and end tests); returns when
// no further case is to run.
void triclinic_cases(JarvState& st);

}  // namespace halvorin::jarv
