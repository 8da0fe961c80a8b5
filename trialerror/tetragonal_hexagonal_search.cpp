// Tetragonal and hexagonal trials: two parameters from pairs of the first three base lines.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/trial_internal.h"

namespace halvorin::druso {

// Tries pairs of the first three observed lines, gives each line trial indices and solves for the
// coefficients X and Z. Solutions above the lower limits and the X*X*Z bound go to common_tail,
// and all three line pairs fill one candidate table. The hexagonal branch reads the ZMIN that the
// tetragonal branch stores, so it must be set beforehand.
void tetra_hexa_phase(Druso& st, int32_t phase) {
  float xmin = 0, zmin = 0, bound = 0;
  if (phase == TETRAGONAL) {
    xmin = st.ts.SMINW;
    zmin = st.ts.SMINW;
    st.ts.ZMIN = zmin;
    bound = st.ts.DCUR;
  } else {
    zmin = st.ts.ZMIN;
    xmin = 4.0f / 3.0f * zmin;
    bound = st.ts.DCUR * 16.0f / 9.0f;
  }
  static const Layout kSel("(' SELECTED BASE LINES (1,2) (1,3) (2,3)')");
  write_header(st, phase);
  const Keywords& k = st.kw;
  for (UnitNo u : {OUT, CND}) {
    st.units.put(u, kSel, {});
    st.units.put(u, kBaseOne, {k.THH, k.THK, k.THL, k.THS});
    st.units.put(u, kBaseTwo, {k.THH, k.THK, k.THL, k.THS});
  }
  empty_candidates(st);
  static constexpr int32_t kPairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  for (const auto& pair : kPairs) {
    float S1 = 0, S2 = 0;
    // a block with fewer lines than the pair names has no such pair
    if (!line_value(st, pair[0], S1) || !line_value(st, pair[1], S2)) continue;
    int32_t h1 = 0, k1 = 0, l1 = 0;
    while (NEXTORD(k.THH, k.THK, k.THL, k.THS, 1, h1, k1, l1) == 1) {
      int32_t h2 = 0, k2 = 0, l2 = 0;
      while (NEXTORD(k.THH, k.THK, k.THL, k.THS, 1, h2, k2, l2) == 1) {
        const int32_t H1 = phase == TETRAGONAL ? h1 * h1 + k1 * k1 : h1 * h1 + h1 * k1 + k1 * k1;
        const int32_t H2 = phase == TETRAGONAL ? h2 * h2 + k2 * k2 : h2 * h2 + h2 * k2 + k2 * k2;
        // With positive X and Z, such indices would put the first line at or above the second,
        // which ascending lines rule out: (200) before (100) is skipped, as 4 >= 1 and 0 >= 0.
        if (l1 >= l2 && H1 >= H2) continue;
        float X = 0, Z = 0;
        if (!SOLVE2(h1, k1, l1, h2, k2, l2, phase, S1, S2, X, Z, xmin, zmin)) continue;
        if (!(X * X * Z > bound)) continue;
        common_tail(st, phase, X, 0.0f, Z);
      }
    }
  }
}

}  // namespace halvorin::druso
