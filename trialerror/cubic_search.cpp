// Cubic trials: one base line, indices from the ordered stepper, the single parameter
// solved directly.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/trial_internal.h"

namespace halvorin::druso {

void cubic_phase(Druso& st) {
  const float D = st.ts.DCUR;
  const float xmin = std::max(std::pow(D, 0.3333f), st.ts.SMINW);
  static const Layout kSel("(' SELECTED BASE LINES (1) (2)')");
  write_header(st, CUBIC);
  st.units.put(OUT, kSel, {});
  st.units.put(CND, kSel, {});
  st.units.put(OUT, kBaseOne, {st.kw.KH, st.kw.KK, st.kw.KL, st.kw.KS});
  st.units.put(CND, kBaseOne, {st.kw.KH, st.kw.KK, st.kw.KL, st.kw.KS});
  // a candidate of an earlier phase or block must never be refined as a cubic cell
  empty_candidates(st);
  for (int32_t base = 1; base <= 2; ++base) {
    float S1 = 0;
    if (!line_value(st, base, S1)) continue;
    int32_t h = 0, k = 0, l = 0;
    while (NEXTORD(st.kw.KH, st.kw.KK, st.kw.KL, st.kw.KS, 0, h, k, l) == 1) {
      float X = 0, Z = 0;
      if (!SOLVE2(h, k, l, 0, 0, 0, 1, S1, 0.0f, X, Z, xmin, 0.0f)) continue;
      common_tail(st, CUBIC, X, X, X);
    }
  }
}

}  // namespace halvorin::druso
