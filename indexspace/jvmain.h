// The JARV driver: start-up and files, the parameter list and its echo, the
// choice and order of the searches and the hand-over to the final stage.
#pragma once

#include "indexspace/jarv_state.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"

namespace halvorin::jarv {

// The whole program: arguments, flag file, files, then JVMAIN. Never returns
// normally (every road ends in a stop).
void run_jarv(Arguments& args, Console& console);

// The run on attached units: banner, run-log start, the title and the
// parameter list from `input`, echo, searches and the final stage.
[[noreturn]] void JVMAIN(JarvState& st, RecordSource& input);

// The echo and the line tables of the parameters as read (steps after the read).
void echo_parameters(JarvState& st);

// The searches in their order, then the final stage.
[[noreturn]] void search_control(JarvState& st);

// The triclinic cases the driver runs (case loop and end tests).
void triclinic_cases(JarvState& st);

}  // namespace halvorin::jarv
