#include "indexspace/lineprep.h"

#include <cfloat>
#include <cmath>

#include "lib/runtime/numeric.h"

namespace halvorin::jarv {

void QSORTR(int32_t IHI, float* A, int32_t /*NDIM*/, int32_t ILO) {
  if (IHI - ILO < 0) return;
  // No companion table: the keys alone move.
  auto none = [](int32_t...) {};
  quicksort_with(IHI - ILO + 1, A + (ILO - 1), none, none, none);
}

void LINEPREP(float* Q, float FEHL, int32_t& NQ) {
  static constexpr float kFactor[4] = {0.0f, 2.25f, 4.0f, 9.0f};
  constexpr int32_t kLastSearched = 16;
  QSORTR(NQ, Q, kMaxLines, 1);
  const float LO = 1.0f - FEHL, UP = 1.0f + FEHL;
  for (int32_t I = 1; I <= 6; ++I) {
    int32_t m = 1;
    float T = Q[I] * kFactor[1];
    int32_t J = I + 1;
    for (;;) {
      bool matched = false;
      while (J <= kLastSearched) {
        if (Q[J] * LO > T) break;
        if (Q[J] * UP < T) {
          ++J;
          continue;
        }
        matched = true;
        break;
      }
      if (J > kLastSearched) break;
      // A match beyond the verification set is already out of it: moving it
      // to position NQ would overwrite a verification line.
      if (matched && J <= NQ) {
        const float v = Q[J];
        for (int32_t k = J; k < NQ; ++k) Q[k] = Q[k + 1];
        Q[NQ] = v;
        if (m >= 2) --NQ;
      }
      if (m == 3) break;
      ++m;
      T = Q[I] * kFactor[m];
      if (T > Q[kLastSearched] * LO) break;
    }
  }
}

void VOLRANGE(JarvState& st, float Q20, float V1Z, float VD1Z, int32_t& NZMAX, float VMIN, float FEHL,
              int32_t ISYS, VolumeRanges& ranges) {
  static constexpr float kVolFactor[7] = {0.0f, 0.15f, 0.22f, 0.53f, 1.05f, 2.1f, 2.1f};
  const float c = ISYS > 4 ? 4.0f : 6.0f;
  const float f = kVolFactor[ISYS >= 1 && ISYS <= 6 ? ISYS : 6];
  const float VMAX0 = 20.0f * c / (f * Q20 * std::sqrt(Q20));
  float VLO = 0.0f, VHI = 0.0f;
  int32_t ZMIN = 1, ZMAX = 1;
  if (V1Z <= 0.0f) {
    VLO = VMIN;
    VHI = VMAX0;
  } else {
    const float W = VD1Z + 1.5f * FEHL * V1Z;
    VLO = V1Z - W;
    VHI = V1Z + W;
    ZMIN = trunc_clamped(static_cast<double>(VMIN) / VHI + 1.0, -1000000, 1000000);
    if (static_cast<int64_t>(NZMAX) - ZMIN + 1 > kMaxRanges) NZMAX = ZMIN + kMaxRanges - 1;
    // A band with a lower end of exactly 0 allows any number of formula units.
    ZMAX = VLO == 0.0f ? NZMAX : trunc_clamped(static_cast<double>(VMAX0) / VLO, -1000000, 1000000);
    if (ZMAX > NZMAX) ZMAX = NZMAX;
  }
  ranges.NV = ZMAX - ZMIN + 1;
  static const Layout kHead("(/,'VOLUME RANGES')");
  static const Layout kRange("(F15.3,' .....',F9.3)");
  st.units.put(OUT, kHead, {});
  int32_t k = ranges.NV;
  for (int32_t Z = ZMIN; Z <= ZMAX; ++Z, --k) {
    const float VA = static_cast<float>(Z) * VLO, VB = static_cast<float>(Z) * VHI;
    st.units.put(OUT, kRange, {VA, VB});
    ranges.QVLO[k] = VB > 0.0f ? 1.0f / (VB * VB) : FLT_MAX;
    // No lower volume bound (VMIN 0): every reciprocal volume is small enough.
    ranges.QVHI[k] = VA > 0.0f ? 1.0f / (VA * VA) : FLT_MAX;
  }
}

}  // namespace halvorin::jarv
