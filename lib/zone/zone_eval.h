// Zone finding and zone evaluation as stages: the cross-term candidates of a line pair by hit
// counting, the normalised form of a zone, the score of one formulation of a zone on the grid
// of its last refinement, and the choice among the six formulations. Each program's FINZON,
// NORM, ZONPM and EVALU8 recombine them with its own texts.
#pragma once

#include <array>
#include <cstdint>

#include "lib/zone/state.h"

namespace halvorin::zone {

inline constexpr int32_t kHitBins = 5000;  // hit histogram ITL(0..5000)

// Hit counting of one line pair and its candidates.
struct ZoneHits {
  std::array<int32_t, kHitBins + 1> ITL{};
  std::array<int32_t, 11> NHIT{};  // ranked list [1..10]
  std::array<float, 11> FVAL{};
  std::array<float, 6> FCAND{};  // candidates [1..5], unused ones 0
  std::array<float, 6> HCAND{};
  // The ranges searched: (2, 2) in the standard search; the non-standard search of a pair
  // high in the pattern takes what the pattern can hold, with MINREP for its message.
  bool nonstandard = false;
  int32_t H = 2, K = 2, MINREP = 0;
};

// Up to five cross terms F of the zone A = Q(1,0), B = Q(0,1) with their hit counts, best
// first, from a histogram over |F| in bins of TOL2/6; peaks closer than QEQUAL are one.
void zone_candidates(ZoneHits& hs, const LineData& ln, float tol2, float A, float B);

// The normalised form of a zone: F >= 0, A <= B, F < A, centred descriptions rewritten as
// rectangular ones with a halved axis. Stops at once when A falls below ABCMIN.
void normalise_zone(float& A, float& B, float& F, float abcmin, float qequal);

// The range of a zone evaluation: the point (4,4) with 0.4 % margin, at most the end of the
// pattern.
float evaluation_limit(const LineData& ln, float A, float B, float F);

// Score of one formulation (K1 steps the k index, K2 the h index; CENT the centred form) on
// the grid of the last zone refinement, by the Ishida-Watanabe PM criterion (its source in
// zone_eval.cpp). Writes the guard
// lines QOBS(0) and QOBS(NOBS+1).
struct FormulationScore {
  float SCORE = 0.0f;
  int32_t NO = 0, NC = 0;
};
FormulationScore pm_score(LineData& ln, const ZoneGrid& g, float wavel, int32_t K1, int32_t K2, bool CENT);

// The formulation chosen among the six scores PM[1..6]: the best (ties to the later one),
// but the unchanged zone (4) unless the best scores at least five times as well.
int32_t choose_formulation(const std::array<float, 7>& PM);

// The constants of formulation n from the quartered constants qA, qB, qF; CENTER 1 for the
// centred ones.
void formulation_constants(int32_t n, float qA, float qB, float qF, float& A, float& B, float& F, float& CENTER);

}  // namespace halvorin::zone
