// The run frame of PEMB: the main program and the small routines every part of the search
// uses (progress tick and processor time).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "exhaustive/state.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::pemb {

// One "+" record on the console: a progress tick of the long searches (the run's console
// shows a few of them a second at most; see progress.h).
void OVERPR(PembState& st);
// The processor-time clock in ticks (the state's clock; 0 on this platform).
void CPUZERO(PembState& st, int32_t& ticks);
// The processor time on the listing; nothing while the clock reads 0.
void CPUTIME(PembState& st);

// A listing record also shown on the console, with the one leading blank more that the
// console's carriage control takes away.
void listing_and_console(PembState& st, const std::vector<std::string>& records);

// Start-up, files, banner, run-start line, the driver, the end-of-run lines; ends with a
// stop (thrown as halvorin::ProgramStop).
void PBMAIN(PembState& st, const halvorin::Arguments& args, halvorin::Console& console);

// What a run did, for its benchmarks.
struct RunReport {
  WorkCounts counts;
  int64_t subtrees = 0;  // searched on copies
  int64_t reruns = 0;    // of them, searched again on the state
  int32_t solutions = 0;
};

// The program as main() runs it, in the current folder; returns the exit status.  Tests may
// drive the processor clock and choose the cores; benchmarks take the report.
int run_pemb(const halvorin::Arguments& args, std::istream& in, std::ostream& out, ProcessorClock clock = {},
             const Workers* workers = nullptr, RunReport* report = nullptr);

}  // namespace halvorin::pemb
