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
  zone::zone_candidates(hs, st.lines, st.par.TOL2, A, B);
  if (hs.nonstandard && st.sw.TESTOUT && !(hs.H == 2 && hs.K == 2))
    st.units.put(Unit::OUT, kNonStandard, {A, B, hs.H, hs.K, hs.MINREP});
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
