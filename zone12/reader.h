// The problem reader of ZEL12: the title and parameter cards, the trial lattices or zone
// cards, and the line reader with its tolerances.
#pragma once

#include <cstdint>

#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

// Problem values returned to the main program.
struct ProblemArgs {
  int32_t NZ1 = 6, NZ2 = 6, NR = 0, NSOLMX = 4, NTST = 0;
  float WMOL = 0.0f, DOBS = 0.0f, PRNTMR = 4.0f, PRNTLN = 14.0f;
};

// Reads the next usable problem; NLINE = 10 on return marks a problem skipped after its
// lines: the one-zone error, or no trial lattice left to refine.
void READER(Zel12State& st, ProblemArgs& pa);

// Converts row NCOMB of TRIAL in place when it holds a direct cell.
void DIRREC(Zel12State& st);

// Sorts the input values (MODE 1 ascending, 0 descending) and drops duplicates.
void DUPCHK(Zel12State& st, int32_t MODE);

// Parameter card 2, the line cards, conversion to Q, windows and tolerances.
void LINEIN(Zel12State& st, float& PRNTMR, float& PRNTLN, int32_t INDAT, char INTENS, float& TOLGIN);

// Theta in radians for a Q value; a Q beyond the Bragg limit gives 90 degrees.
float TETCAL(Zel12State& st, float Q);

}  // namespace halvorin::zel12
