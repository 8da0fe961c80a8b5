// Conversions between the direct cell, the reciprocal cell, the powder constants and the
// volume.  Q = 10000/d^2 and Q(hkl) = h²Q(A) + k²Q(B) + l²Q(C) + klQ(D) + hlQ(E) + hkQ(F).
//
// The routines share the block CELCLC, passed in by the caller.  A set of values that forms
// no cell (angles with a negative volume radicand, non-positive edges or Q(A..C), reciprocal
// cosines beyond ±1) is reported by a false return with the volume 0 and the results set to
// 0, so no NaN reaches a record; what that means is the caller's decision.
#pragma once

#include <array>
#include <cstdint>

#include "lib/cell/kernel.h"

namespace halvorin {

using Six = std::array<float, 6>;

struct CELCLC {
  Six RR{};   // a*, b*, c* (1/Å), alpha*, beta*, gamma* (degrees)
  Six DSC{};  // sines (1-3) and cosines (4-6) of the direct angles
  Six RSC{};  // sines and cosines of the reciprocal angles
  float DEG = cell::kDegreesPerRadian7;
  float R0 = 2.0f * cell::kDegreesPerRadian7;
  float QK = 10000.0f;
  float V0 = 0.0f;  // 1/V
};

// ICTYPE 1: DD given, fills QQ and V; ICTYPE 2: QQ given, fills DD and V; other values only
// set the constants.  False when the given values form no cell.
bool DQCALC(CELCLC& c, int32_t ICTYPE, Six& DD, Six& QQ, float& V);
bool DCELIN(CELCLC& c, const Six& DD, Six& QQ, float& V);
bool QCELIN(CELCLC& c, Six& DD, const Six& QQ, float& V);
bool CALCV(CELCLC& c, const Six& DD, float& V);
void CALCR(CELCLC& c, const Six& DD);
void CALCQ(const CELCLC& c, Six& QQ);

}  // namespace halvorin
