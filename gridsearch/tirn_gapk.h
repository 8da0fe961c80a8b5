// The GAPK refinement and evaluation stage of TIRNGAPK: the deck reader, the reduction,
// refinement, cell and symmetry routines in this program's forms, and the stage driver.
#pragma once

#include <cstdint>

#include "gridsearch/tirn_state.h"

namespace halvorin::tirngapk {

// Reads the next problem of the GAPK deck; returns the number of lattices stored, or -1
// when the stage is to end (the "END" card, or a deck without lattice cards).
int32_t READER(TirnState& st);

// The zone-family reduction to standard form on the work lattice; small cross terms are
// set to zero only when LRECTAN is 1.
void NORM3(TirnState& st);

// One refinement cycle (ICYCLE 1..5) or the detail pass (ICYCLE 0) of the work lattice;
// the solution number is the count of lattices treated in the detail pass (NSHOWN).
void REFPAR(TirnState& st);

// Direct cell and volume of the work lattice (left in WORK[1..6]); prints the row of
// solution I with IPRINT not 0.
void UNTCEL(TirnState& st, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I);

// Metric hints of the work lattice, to the listing.
void SYMCHK(TirnState& st, float V);

// The stage: every problem of the deck until the reader reports the end.
void GAPKRUN(TirnState& st);

}  // namespace halvorin::tirngapk
