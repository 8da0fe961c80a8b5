// Orthorhombic trials: the dominant-zone test on the first two lines, then the general
// test over sets of three base lines.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/trial_internal.h"

namespace halvorin::druso {

namespace {

// Cramer's rule for X h^2 + Y k^2 + Z l^2 = S over three base lines.  The cofactors of
// the first two lines are kept while their index sets stay the same.
struct Solve3Cache {
  int32_t c1 = 0, c2 = 0, c3 = 0;  // integer cofactors of row 3 (lines 1 and 2 only)
  float x1 = 0, x2 = 0, x3 = 0;    // cofactors of the X numerator's row 3
  float y1 = 0, y2 = 0, y3 = 0;
  float z1 = 0, z2 = 0, z3 = 0;
};

bool SOLVE3(const int32_t (&h)[3], const int32_t (&k)[3], const int32_t (&l)[3], float S1,
            float S2, float S3, float& X, float& Y, float& Z, bool& changed1, bool& changed2,
            float min, Solve3Cache& c) {
  const int32_t a1 = h[0] * h[0], b1 = k[0] * k[0], e1 = l[0] * l[0];
  const int32_t a2 = h[1] * h[1], b2 = k[1] * k[1], e2 = l[1] * l[1];
  const int32_t a3 = h[2] * h[2], b3 = k[2] * k[2], e3 = l[2] * l[2];
  if (changed1 || changed2) {
    c.c1 = b1 * e2 - e1 * b2;
    c.c2 = -(a1 * e2 - e1 * a2);
    c.c3 = a1 * b2 - b1 * a2;
    // numerator of X: column 1 replaced by S
    c.x1 = static_cast<float>(b1) * static_cast<float>(e2) - static_cast<float>(e1) * static_cast<float>(b2);
    c.x2 = -(S1 * static_cast<float>(e2) - static_cast<float>(e1) * S2);
    c.x3 = S1 * static_cast<float>(b2) - static_cast<float>(b1) * S2;
    // numerator of Y: column 2 replaced by S
    c.y1 = S1 * static_cast<float>(e2) - static_cast<float>(e1) * S2;
    c.y2 = -(static_cast<float>(a1) * static_cast<float>(e2) - static_cast<float>(e1) * static_cast<float>(a2));
    c.y3 = static_cast<float>(a1) * S2 - S1 * static_cast<float>(a2);
    // numerator of Z: column 3 replaced by S
    c.z1 = static_cast<float>(b1) * S2 - S1 * static_cast<float>(b2);
    c.z2 = -(static_cast<float>(a1) * S2 - S1 * static_cast<float>(a2));
    c.z3 = static_cast<float>(a1) * static_cast<float>(b2) - static_cast<float>(b1) * static_cast<float>(a2);
    changed1 = false;
    changed2 = false;
  }
  const int32_t det = a3 * c.c1 + b3 * c.c2 + e3 * c.c3;
  if (det == 0) return false;
  const float fdet = static_cast<float>(det);
  X = (S3 * c.x1 + static_cast<float>(b3) * c.x2 + static_cast<float>(e3) * c.x3) / fdet;
  Y = (static_cast<float>(a3) * c.y1 + S3 * c.y2 + static_cast<float>(e3) * c.y3) / fdet;
  Z = (static_cast<float>(a3) * c.z1 + static_cast<float>(b3) * c.z2 + S3 * c.z3) / fdet;
  return X > min && Y > min && Z > min;
}

void ortho_candidate(Druso& st, float X, float Y, float Z) {
  if (!(X > st.ts.SMINW && Y > st.ts.SMINW && Z > st.ts.SMINW)) return;
  const float det = X * Y * Z;
  if (det < st.ts.DCUR) return;
  if (st.ts.density && !density_window(st, det)) return;
  common_tail(st, ORTHORHOMBIC, X, Y, Z);
}

void ortho_zone_test(Druso& st) {
  static const Layout kStart("(' ORTHOROMBIC DOMINANT ZONE TEST')");
  static const Layout kEnd("(' END OF ORTHOROMBIC DOMINANT ZONE TEST')");
  st.units.put(CON, kStart, {});
  float S1 = 0, S2 = 0;
  if (line_value(st, 1, S1) && line_value(st, 2, S2)) {
    int32_t h1 = 0, k1 = 0, l1 = 0;
    while (NEXTORD(3, 2, 0, 4, 0, h1, k1, l1) == 1) {
      int32_t h2 = 0, k2 = 0, l2 = 0;
      while (NEXTHKL(4, 4, 0, 6, 1, h2, k2, l2) == 1) {
        float X = 0, Y = 0;
        if (!SOLVEZ2(h1, k1, h2, k2, S1, S2, X, Y, st.ts.SMINW)) continue;
        const int32_t n = ZONEGAP(st, X, Y);
        if (n < 5) continue;  // 0 too: a zone that indexes every test line gives no cell
        float Sn = 0;
        if (!line_value(st, n, Sn)) continue;
        int32_t h3 = 0, k3 = 0, l3 = 0;
        while (NEXTHKL(4, 4, 2, 6, 1, h3, k3, l3) == 1) {
          if (l3 == 0) continue;
          const float Z = (Sn - X * static_cast<float>(h3 * h3) - Y * static_cast<float>(k3 * k3)) /
                          static_cast<float>(l3 * l3);
          ortho_candidate(st, X, Y, Z);
        }
      }
    }
  }
  st.units.put(CON, kEnd, {});
}

void ortho_general_test(Druso& st) {
  const Keywords& kw = st.kw;
  int32_t step = 1;
  for (;;) {
    int32_t i1 = 0, i2 = 0, i3 = 0;
    ORTSETS(i1, i2, i3, step, kw.SELECT);
    if (step == 0) break;
    float S[3] = {0, 0, 0};
    // a set that names a line the block does not have is passed over
    if (!line_value(st, i1, S[0]) || !line_value(st, i2, S[1]) || !line_value(st, i3, S[2]))
      continue;
    Solve3Cache cache;
    bool changed1 = true, changed2 = true;
    int32_t h[3] = {0, 0, 0}, k[3] = {0, 0, 0}, l[3] = {0, 0, 0};
    while (NEXTORD(kw.OH1, kw.OK1, kw.OL1, kw.OS1, 0, h[0], k[0], l[0]) == 1) {
      changed1 = true;
      h[1] = k[1] = l[1] = 0;
      while (NEXTHKL(kw.OH2, kw.OK2, kw.OL2, kw.OS2, 1, h[1], k[1], l[1]) == 1) {
        if (h[0] == k[0] && h[1] < k[1]) continue;
        if (k[0] == l[0] && k[1] < l[1]) continue;
        if (h[0] >= h[1] && k[0] >= k[1] && l[0] >= l[1]) continue;
        changed2 = true;
        h[2] = k[2] = l[2] = 0;
        while (NEXTHKL(kw.OH3, kw.OK3, kw.OL3, kw.OS3, 1, h[2], k[2], l[2]) == 1) {
          if (h[1] >= h[2] && k[1] >= k[2] && l[1] >= l[2]) continue;
          float X = 0, Y = 0, Z = 0;
          if (!SOLVE3(h, k, l, S[0], S[1], S[2], X, Y, Z, changed1, changed2, st.ts.SMINW, cache))
            continue;
          ortho_candidate(st, X, Y, Z);
        }
      }
    }
  }
}

}  // namespace

void ortho_phase(Druso& st) {
  const Keywords& k = st.kw;
  write_header(st, ORTHORHOMBIC);
  static const Layout kSel0("(' SELECTED BASE LINES (1,2,3) (1,2,4) (1,2,5) (1,3,4) (2,3,4) (1,2,6) ')");
  static const Layout kSelS("(' SELECTED BASE LINES (',I2,',1,2) (',I2,',1,3) (',I2,',2,3)')");
  for (UnitNo u : {OUT, CND}) {
    if (k.SELECT == 0) {
      st.units.put(u, kSel0, {});
    } else {
      st.units.put(u, kSelS, {k.SELECT, k.SELECT, k.SELECT});
    }
  }
  for (UnitNo u : {OUT, CND}) {
    st.units.put(u, kBaseOne, {k.OH1, k.OK1, k.OL1, k.OS1});
    st.units.put(u, kBaseTwo, {k.OH2, k.OK2, k.OL2, k.OS2});
    st.units.put(u, kBaseThree, {k.OH3, k.OK3, k.OL3, k.OS3});
  }
  empty_candidates(st);
  if (k.OS1 == 0) return;
  ortho_zone_test(st);
  ortho_general_test(st);
}

}  // namespace halvorin::druso
