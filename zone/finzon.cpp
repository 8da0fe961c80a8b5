// Zone finding by hit counting.
//
// For a trial zone with Q(1,0) = A and Q(0,1) = B, an observed line Q is
// indexed by the point (h, +-k) when |Q - h^2 A - k^2 B| = h k |F|. Binning
// |Q - h^2 A - k^2 B| / (h k) over every line and every small (h, k) gives a
// histogram over |F| whose peaks are the cross terms that index most lines,
// at the cost of one pass over the lines per (h, k).
#include "zone/finzon.h"

#include <algorithm>
#include <cmath>

#include "zone/hurp6_util.h"

namespace halvorin::hurp6 {

namespace {

const halvorin::Layout kNonStandard(
    "('+',40X,' NON-STANDARD ZONE SEARCH ',2F7.1,' $H$ FROM 1-',I1,' K FROM 1-',I1,"
    "' MINIMUM NUMBER OF HITS',I3)");

}  // namespace

void FINZON(Hurp6State& st, float A, float B) {
  HitSearch& hs = st.hits;
  const LineData& ln = st.lines;
  hs.ITL.fill(0);
  hs.NHIT.fill(0);
  hs.FVAL.fill(0.0f);
  hs.FCAND.fill(0.0f);
  hs.HCAND.fill(0.0f);
  if (ln.NOBS < 1 || !(A > 0.0f) || !(B > 0.0f) || !(st.par.TOL2 > 0.0f)) return;

  const float S = 6.0f / st.par.TOL2;
  const float W0 = 1.0f / S;
  const float R = 1.95f * std::sqrt(A * B);
  int32_t NMAX = trunc_clamped(R * S, 0, kHistMax);

  // Standard ranges h, k = 1..2; a pair high in the pattern (the point (2,2)
  // beyond the last line) is searched over what the pattern can hold.
  int32_t H = 2;
  int32_t K = 2;
  const float QL = ln.QOBS[ln.NOBS];
  if (4.0f * (A + B + R) >= QL) {
    H = std::min(4, trunc_clamped(std::sqrt(QL / A), 0, 4));
    // No upper limit of its own; QL/B stays below NOBS^2 for observed lines,
    // the clamp only keeps a corrupt pair from looping for ever.
    K = trunc_clamped(std::sqrt(QL / B), 0, 1000);
    const int32_t MINREP = (4 * H * K) / 5;
    if (st.sw.TESTOUT && !(H == 2 && K == 2)) {
      st.units.put(Unit::OUT, kNonStandard, {A, B, H, K, MINREP});
    }
  }

  for (int32_t h = 1; h <= H; ++h) {
    for (int32_t k = 1; k <= K; ++k) {
      const float FC = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B;
      const float WK = S / static_cast<float>(h * k);
      for (int32_t L = 1; L <= ln.NOBS; ++L) {
        const float x = std::fabs(ln.QOBS[L] - FC) * WK + 0.5f;
        int32_t j = 0;
        if (!trunc_checked(x, 0, NMAX, j)) continue;  // beyond the histogram
        ++hs.ITL[j];
      }
    }
  }

  // Bins 0..NW lie within the equality limit of F = 0: the rectangular zone.
  int32_t NW = trunc_clamped(st.lines.QEQUAL * S + 0.5f, 0, kHistMax);
  NW = std::max(NW, 1);
  int32_t zero = hs.ITL[0];
  for (int32_t j = 1; j <= NW; ++j) zero += hs.ITL[j];
  hs.ITL[0] = 2 * zero;
  hs.NHIT[1] = hs.ITL[0];
  hs.FVAL[1] = 0.0f;
  int32_t MINHIT = hs.ITL[0] <= 5 ? hs.ITL[0] : 4;

  // Windows six bins (one tolerance) wide, two bins apart.
  NMAX -= 6;
  for (int32_t LB = NW; LB <= NMAX; LB += 2) {
    const WindowSum win = window_sum(hs.ITL, LB);
    const int32_t SH = win.hits, SJ = win.weighted;
    if (SH <= MINHIT) continue;
    const int32_t place = insertion_place(hs.NHIT.data(), 9, SH);
    if (place == 0) continue;
    for (int32_t i = 10; i > place; --i) {
      hs.NHIT[i] = hs.NHIT[i - 1];
      hs.FVAL[i] = hs.FVAL[i - 1];
    }
    hs.NHIT[place] = SH;
    hs.FVAL[place] = static_cast<float>(SJ) * W0 / static_cast<float>(SH);
    MINHIT = std::max(MINHIT, hs.NHIT[9]);
  }

  // Overlapping windows give one peak up to three entries: merge entries
  // closer than the equality limit into the one that opened the group.
  int32_t NF = 0;
  for (int32_t i = 1; i <= 10; ++i) {
    if (hs.NHIT[i] != 0) ++NF;
  }
  int32_t n = 0;
  for (int32_t i = 1; i <= NF; ++i) {
    float F = hs.FVAL[i];
    for (int32_t j = i + 1; j <= NF; ++j) {
      if (std::fabs(hs.FVAL[j] - F) < st.lines.QEQUAL) {
        F = (hs.FVAL[j] + F) / 2.0f;
        hs.FVAL[j] = 100000.0f;
      }
    }
    if (F < 10000.0f) {
      ++n;
      hs.FCAND[n] = F;
      hs.HCAND[n] = static_cast<float>(hs.NHIT[i]);
      if (n == 5) return;
    }
  }
}

void ZONLINES(Hurp6State& st, float A, float B, float F) {
  static const halvorin::Layout kFull(
      "(' LINE-COMBINATION TABLE FULL -',I4,' COMBINATIONS KEPT, FURTHER LINE PAIRS"
      " NOT TRIED')");
  CombinationTable& ct = st.comb;
  const LineData& ln = st.lines;
  std::array<float, 5> Q{0.0f, A, B, A + B + F, A + B - F};
  const int32_t npoints = (Q[3] - Q[4] < 0.01f) ? 3 : 4;
  for (int32_t p = 1; p <= npoints; ++p) {
    int32_t taken = 0;
    for (int32_t L = 1; L <= ln.NOBS && taken < 4; ++L) {
      if (st.grid.LINDX[L] == 1) continue;
      // The table holds 100 pairs: stop there rather than write past it.
      if (ct.NCOMB >= kCombRows) {
        st.units.put(Unit::OUT, kFull, {ct.NCOMB});
        return;
      }
      ++ct.NCOMB;
      ct.COMB[ct.NCOMB] = {0.0f, Q[p], ln.QOBS[L], 0.0f, 0.0f};
      ++taken;
    }
  }
}

}  // namespace halvorin::hurp6
