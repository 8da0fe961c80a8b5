// The monoclinic member of the dichotomy scheme. The search works on a' = a sin(beta), b,
// c' = c sin(beta) and beta, in which
//   Q'(hkl) = h**2/a'**2 + k**2/b**2 + l**2/c'**2 - 2 h l cos(beta)/(a' c'),
//   V = a' b c' / sin(beta).
#pragma once

#include <cstdint>

#include "dichotomy/state.h"

namespace halvorin::merdan {

// One box of the monoclinic search with its integer coefficients (QSCALE units).
struct MonBox {
  float aL = 0, aH = 0, bL = 0, bH = 0, cL = 0, cH = 0;  // a', b, c' intervals (A)
  float xiL = 0, xiH = 0;                                // cos(betaL), cos(betaH)
  int32_t PAL = 0, PAH = 0, PBL = 0, PBH = 0, PCL = 0, PCH = 0;
  int32_t PEL = 0, PEH = 0;                              // cross term, h l >= 0
  int32_t XHH = 0, XLL = 0, XLH = 0, XHL = 0;            // cross term, h l < 0
};

// Smallest and largest calculated Q of a triple over the box (QSCALE units).
void mon_q_range(const MonBox& box, float S, int32_t h, int32_t k, int32_t l, int64_t& qlo,
                 int64_t& qhi);

// The cell search of one volume domain: a' from A0, b from B0, c' from C0 in NA, NB, NC
// steps of 0.4 A (each loop 0 to N), beta from BETALO to BETAHI (radians) in 5-degree
// ranges.
void MONSRCH(MerdanState& s, float A0, int32_t NA, int32_t NB, float C0, int32_t NC,
             float BETAHI, float BETALO, float B0);
void MONFIRST(MerdanState& s, const MonBox& box);
void MONLEVEL(MerdanState& s, const MonBox& box, int32_t level);

}  // namespace halvorin::merdan
