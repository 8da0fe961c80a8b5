// SOVA's zone search: zone candidates from line pairs, zone evaluation with either zone
// criterion (the PM criterion, or the index-grid criterion on chance probabilities from the
// coincidence table), and the driver's phases from the coincidence table to the basis zones.
#pragma once

#include <array>
#include <cstdint>

#include "gridsearch/sova_state.h"

namespace halvorin::sova {

// Candidate cross terms FCAND(1..5) and hit counts HCAND(1..5) of the line pair A, B.
void FINZON(SovaState& st, float A, float B);

// Normalised form of a zone (test prints with test output).
void NORM(SovaState& st, float& A, float& B, float& F);

// Zone refinement with the zone grid of calculated Q values (ICRIT 0) ...
void ZONREF(SovaState& st, bool P, float& A, float& B, float& F, float QMAX, int32_t J);
// ... or of chance probabilities: -CDENS(b) for a point that indexes no line, +CDENS(b) for
// one that does, b the tenth of the pattern holding the point (ICRIT 1).
void ZONREF1(SovaState& st, bool P, float& A, float& B, float& F, float QMAX, int32_t J);

// Scores of one formulation: the PM criterion on the grid of ZONREF, and the index-grid
// criterion on the grid of ZONREF1.
void ZONPM(SovaState& st, int32_t K1, int32_t K2, bool CENT, float& SCORE, int32_t& NO, int32_t& NC);
void ZONCRIT(SovaState& st, int32_t K1, int32_t K2, bool CENT, float& SCORE, int32_t& NO, int32_t& NC);

// Table of the six formulations with their scores ([1..6]).
void ZONLIST(SovaState& st, int32_t NBEST, const std::array<float, 7>& PM, const std::array<int32_t, 7>& NO,
             const std::array<int32_t, 7>& NC);

// Zone evaluation: MODE 1 normalises, refines and keeps the best of six formulations (QUAL
// its score, CENTER 1 for a centred one); MODE 2 normalises and refines once.
void EVALU8(SovaState& st, int32_t J, float& A, float& B, float& F, float& QUAL, float& CENTER, int32_t MODE);

// The coincidence table CBIN, CDENS(1..10).
void coincidence_table(SovaState& st);

// Zones from the line-combination table into the zone table (NZ rows).
void find_zones(SovaState& st);

// Both zone evaluations, the ranking and the selection; NZ1 becomes at most the
// number of zones kept.
void evaluate_zones(SovaState& st, int32_t& NZ1);

}  // namespace halvorin::sova
