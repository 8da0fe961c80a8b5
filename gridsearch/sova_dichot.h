// SOVA's basis sets from the best zones and their search by dichotomy over Alpha* and Beta*
// for the two missing powder constants Q(D) and Q(E).
#pragma once

#include <cstdint>

#include "gridsearch/sova_state.h"

namespace halvorin::sova {

// Completes the basis set in row NSOL + 1 (Q(A), Q(B), Q(F) of the basis zone ZONE) with Q(C)
// from the first observed line the zone cannot index, taken as 0 0 L; the row's status
// becomes 5.0, or stays 0 when the zone indexes every line. IFIRST gets that line's number.
void FINDQC(SovaState& st, int32_t BSNUM, int32_t ZONE, int32_t L, int32_t NZ2, int32_t CENTRED, int32_t& IFIRST,
            int32_t NSOL);

// The dichotomy search of the basis set in row NSOL + 1: its cells within VOLMAX become rows
// NSOL + 1, ... (status 10.0, pedigree 10000 BSNUM + k) and NSOL grows; NSAVED(BSNUM) = k.
void DICHOT(SovaState& st, int32_t ZONE, int32_t L, int32_t BSNUM, int32_t& NSOL);

}  // namespace halvorin::sova
