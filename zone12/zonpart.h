// The zone part of ZEL12: zone search, evaluation rounds, zone tables and the roster of
// zone combinations from which the lattice part builds trial lattices.
#pragma once

#include <cstdint>

#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

void ZONPART(Zel12State& st, int32_t& NZ1, int32_t& NZ2, int32_t& NZ, int32_t MAXZON, int32_t NTST,
             int32_t NRUN);

// Cross terms of a zone with basis rows A and B: FCAND in CEL(1..5), hits in CEL(6..10).
void FINZON(Zel12State& st, float A, float B);

// New line pairs after a zone that explains the zone-finding lines.
void ZONLINES(Zel12State& st, float A, float B, float F);

// Common row of the zones in CEL(1..3) and CEL(4..6); CEL(4) = 0 when there is none.
void ZONCOMB(Zel12State& st);

// Sorts the zone table on column KZ (4 quality, 7 lines observed) and prints it.
void ZONTAB(Zel12State& st, int32_t KZ, int32_t& NZ, int32_t NZ2);

// Roster of zone combinations (test position 4): rows 4, 8, ... of TRIAL from the first NZ1
// zones combined with the first NZ2 of ZTAB; NCOMB = 4 x the number of combinations.
void roster(Zel12State& st, int32_t& NZ1, int32_t& NZ2, int32_t NZ, int32_t NTST);
// Appends a row to TRIAL; false (and nothing written) when the table is full.
bool append_trial(Zel12State& st, float c1, float c2, float c3, float c4);

}  // namespace halvorin::zel12
