// The lattice part of ZEL12: trial lattices from the roster of zone combinations, their
// reduction and refinement, the tables of accepted and most probable solutions, and the
// decision on the rerun.
#pragma once

#include <array>
#include <cstdint>

#include "zone12/reader.h"
#include "zone12/zel12_state.h"

namespace halvorin::zel12 {

void LATPART(Zel12State& st, bool& FLAG, int32_t& NR, ProblemArgs& pa, int32_t& NRUN);

// Trial lattices from the roster rows 4, 8, ... of TRIAL.
void THREED(Zel12State& st);

// The merge of THREED's ranked list (places 1..ncand of hits and D): a later place within
// qequal of place m is merged into it (D the hits-weighted mean) and loses its hits.
// Places 1..8 of the list, and place 9 where a shifted entry falls out of it.
using PlaceHits = OneBased<int32_t, 9>;
using PlaceD = OneBased<float, 9>;
void merge_d_places(PlaceHits& hits, PlaceD& D, int32_t ncand, float qequal);
// Reduces CEL(1..6) to the standard form; CEL(1) = 0 marks a lattice to discard.
void NORM3(Zel12State& st);

// Copies the best high-symmetry candidate into row 1 of HSTAB.
void BESTSOL(Zel12State& st);

// Upper bound of the alternations of NORM3 and of the refine-and-reduce repetition; a
// lattice that has not settled by then keeps what it has.
inline constexpr int32_t kNorm3MaxRounds = 60;
inline constexpr int32_t kRefineMaxRounds = 20;

}  // namespace halvorin::zel12
