// Zone evaluation: normalised form, refinement and the choice among six
// formulations of a zone by the PM score.
#pragma once

#include <array>
#include <cstdint>

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// MODE 1: normalise, refine, score the six formulations, keep the best
// (QUAL its score, CENTER 1 for a centred one). MODE 2: normalise and
// refine once; QUAL and CENTER untouched. A zone whose A falls below ABCMIN
// after normalising returns at once, QUAL and CENTER untouched.
void EVALU8(Hurp6State& st, int32_t J, float& A, float& B, float& F, float& QUAL,
            float& CENTER, int32_t MODE);

// Score of one formulation on the grid of the last ZONREF call.
void ZONPM(Hurp6State& st, int32_t K1, int32_t K2, bool CENT, float& SCORE, int32_t& NO,
           int32_t& NC);

// Brings a zone to normalised form: F >= 0, A <= B, F < A, centred
// descriptions rewritten as rectangular ones.
void NORM(Hurp6State& st, float& A, float& B, float& F);

// Table of the six formulations with their scores ([1..6]).
void ZONLIST(Hurp6State& st, int32_t NBEST, const std::array<float, 7>& PM,
             const std::array<int32_t, 7>& NO, const std::array<int32_t, 7>& NC);

}  // namespace halvorin::hurp6
