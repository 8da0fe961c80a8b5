// HURP6 program driver: start-up, the problem loop and the end of the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zone/hurp6_state.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::hurp6 {

// Whole program: argument check, files, banners, problems until "END".
// Ends by a stop (halvorin::ProgramStop), normal or error.
void hurp6_run(Hurp6State& st, halvorin::Arguments& args, halvorin::Console& console);

// The problem loop on a state whose files are attached; returns at "END"
// after the end-of-run lines, or ends in an error stop after them when every
// problem of the deck was skipped or the deck holds no problem.
void run_problems(Hurp6State& st);

// Start-up records: banners on the listings and the console, run-log start
// line, start time.
void start_records(Hurp6State& st);

// One problem after READER has returned it:
//   1. clear the lattice and zone tables (done before READER),
//   2. trial lattices of the deck (NR > 0) go straight to refine_lattices;
//      otherwise find_trial_lattices (zonesearch.h) builds them,
//   3. reduce_lattices, refine_lattices, report_solutions.
void solve_problem(Hurp6State& st);

// Clears the tables of one problem (lattice table and zone table).
void clear_problem_tables(Hurp6State& st);

// NORM3 on every built lattice, drops the unusable ones, prints the reduced
// list with volumes and discards duplicates. Works on LATT[1..NLATT].
void reduce_lattices(Hurp6State& st);

// The five refinement cycles of every lattice not discarded; sets NSOL.
void refine_lattices(Hurp6State& st);

// Headings, count line, ranking, tables, summary lines, notes, print pass,
// most probable solutions, direct constants, attention box.
void report_solutions(Hurp6State& st);

// End of run: closing lines on the listings and console, run-log finish line.
void finish_run(Hurp6State& st);

}  // namespace halvorin::hurp6
