// The reduction search: a brute-force search over small unimodular integer matrices finds a
// basis that meets the reduction conditions within an absolute tolerance, and boundary rules
// put it into its unique setting.
#include <cmath>
#include <utility>

#include "trialerror/redcell.h"
#include "trialerror/redcell_internal.h"

namespace halvorin::druso {

namespace {

float& diagonal(Metric6& g, int32_t i) { return i == 0 ? g.A : i == 1 ? g.B : g.C; }

// Shortens each axis by whole multiples of the others for as long as that makes it shorter;
// false when nothing changed.  Every step shortens an axis, so the rounds are few.
bool shorten_axes(Metric6& g) {
  bool changed = false;
  for (int32_t round = 0; round < 200; ++round) {
    bool step = false;
    for (int32_t i = 0; i < 3; ++i)
      for (int32_t j = 0; j < 3; ++j) {
        if (i == j) continue;
        const auto G = full(g);
        const float gjj = G[static_cast<size_t>(j)][static_cast<size_t>(j)];
        if (!(gjj > 0.0f)) continue;  // no length to shorten by
        const float q = G[static_cast<size_t>(i)][static_cast<size_t>(j)] / gjj;
        // a quotient beyond the integer range belongs to no lattice
        if (!(std::fabs(q) >= 0.5f && std::fabs(q) < 1.0e6f)) continue;
        IntMatrix3 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        m[static_cast<size_t>(i)][static_cast<size_t>(j)] = -static_cast<int32_t>(std::lround(q));
        Metric6 r = TRANSMET(g, m);
        const float before = diagonal(g, i);
        // a lattice's axes keep a length; a metric of no lattice would shorten without end
        if (!(diagonal(r, i) > 0.0f && diagonal(r, i) < before - 1.0e-6f * before)) continue;
        g = r;
        step = changed = true;
      }
    if (!step) break;
  }
  return changed;
}

}  // namespace

void SIGNTYPE(Metric6& g, int32_t& itype) {
  float* cross[3] = {&g.D, &g.E, &g.F};
  const float pair[3] = {g.B * g.C, g.A * g.C, g.A * g.B};
  bool any_zero = false;
  for (int32_t i = 0; i < 3; ++i) {
    float& x = *cross[i];
    const float den = root(pair[i]);
    const float cosine = den > 0.0f ? x / den : 0.0f;
    if (std::fabs(cosine) <= 1e-4f || std::fabs(x) < 0.001f) x = 0.0f;
    if (x == 0.0f) any_zero = true;
  }
  if (any_zero) {
    for (float* x : cross) *x = -std::fabs(*x);
    itype = 2;
    return;
  }
  const int32_t s1 = g.D > 0 ? 1 : -1, s2 = g.E > 0 ? 1 : -1, s3 = g.F > 0 ? 1 : -1;
  if (s1 == s2 && s2 == s3) {
    itype = s1 > 0 ? 1 : 2;
    return;
  }
  if (s1 * s2 * s3 < 0) {
    for (float* x : cross) *x = -std::fabs(*x);
    itype = 2;
  } else {
    for (float* x : cross) *x = std::fabs(*x);
    itype = 1;
  }
}

void SORTAX(Metric6& g) {
  if (g.A > g.B) swap12(g);
  if (g.B > g.C) swap23(g);
  if (g.A > g.B) swap12(g);
}

int32_t REDTEST(const Metric6& g, float t, int32_t itype) {
  const bool main = std::fabs(g.D) <= g.B / 2 + t && std::fabs(g.E) <= g.A / 2 + t &&
                    std::fabs(g.F) <= g.A / 2 + t;
  if (!main) return 0;
  if (itype == 2 && !(std::fabs(g.D) + std::fabs(g.E) + std::fabs(g.F) <= (g.A + g.B) / 2 + t))
    return 0;
  return 1;
}

bool REDLOOP(Druso& st, Metric6& g, Metric6& reduced, float t, int32_t& itype, int32_t& restarts) {
  static constexpr int32_t kDiag[3] = {1, 2, -2};
  static constexpr int32_t kOff[7] = {0, 1, -1, 2, -2, 3, -3};
  restarts = 0;
  int32_t shortenings = 0;
  for (;;) {
    for (int32_t m11 : kDiag)
      for (int32_t m22 : kDiag)
        for (int32_t m33 : kDiag)
          for (int32_t m12 : kOff)
            for (int32_t m13 : kOff)
              for (int32_t m21 : kOff)
                for (int32_t m23 : kOff)
                  for (int32_t m31 : kOff) {
                    const int32_t c1 = m21 * m33 - m23 * m31;
                    for (int32_t m32 : kOff) {
                      // integer test first: most matrices never reach the real arithmetic
                      const int32_t det = m11 * (m22 * m33 - m23 * m32) - m12 * c1 + m13 * (m21 * m32 - m22 * m31);
                      if (det != 1 && det != -1) continue;
                      const IntMatrix3 m = {{{m11, m12, m13}, {m21, m22, m23}, {m31, m32, m33}}};
                      Metric6 r = TRANSMET(g, m);
                      int32_t type = 0;
                      SIGNTYPE(r, type);
                      SORTAX(r);
                      if (REDTEST(r, t, type) == 1) {
                        reduced = r;
                        itype = type;
                        return true;
                      }
                    }
                  }
    // A basis far from reduced (an axis longer than another's sum with a third, several
    // times over) lies beyond every small matrix, and the space diagonal only lengthens it:
    // the search would end in "impossible data" for a sound lattice.  Shorten it first.
    if (shortenings < kMaxDiagonalRestarts && shorten_axes(g)) {
      ++shortenings;
      continue;
    }
    // a cell that does not converge would restart for ever: give up after a few bases
    if (restarts >= kMaxDiagonalRestarts) {
      reduced = g;
      SIGNTYPE(reduced, itype);
      return false;
    }
    Metric6 s = g;
    SORTAX(s);
    g.A = s.A;
    g.B = s.B;
    g.C = s.A + s.B + s.C + 2.0f * (s.D + s.E + s.F);
    g.D = s.D + s.B + s.F;
    g.E = s.A + s.E + s.F;
    g.F = s.F;
    st.units.put(OUT, " SPACE DIAGONAL TEST ");
    ++restarts;
  }
}

void SPECCOND(Metric6& g, float t, int32_t& itype) {
  // every rule moves the metric towards its unique setting; the bound only guards against
  // two rules that undo each other within the tolerance
  for (int32_t pass = 0; pass < 100; ++pass) {
    const float aD = std::fabs(g.D), aE = std::fabs(g.E), aF = std::fabs(g.F);
    if (std::fabs(g.A - g.B) <= t && aD > aE + t) {
      std::swap(g.D, g.E);
      continue;
    }
    if (std::fabs(g.B - g.C) <= t && aE > aF + t) {
      std::swap(g.E, g.F);
      continue;
    }
    if (itype != 2) {
      if (std::fabs(aD - g.B / 2) <= t && aF > 2 * aE + t) {
        g.E = g.F - g.E;
        continue;
      }
      if (std::fabs(aE - g.A / 2) <= t && aF > 2 * aD + t) {
        g.D = g.F - g.D;
        continue;
      }
      if (std::fabs(aF - g.A / 2) <= t && aE > 2 * aD + t) {
        g.D = g.E - g.D;
        continue;
      }
    } else {
      if (std::fabs(aD - g.B / 2) <= t && aF > t) {
        g.D = aD;
        g.E = aE + aF;
        g.F = aF;
        itype = 1;
        continue;
      }
      if (std::fabs(aE - g.A / 2) <= t && aF > t) {
        g.D = aD + aF;
        g.E = aE;
        g.F = aF;
        itype = 1;
        continue;
      }
      if (std::fabs(aF - g.A / 2) <= t && aE > t) {
        g.D = aD + aE;
        g.E = aE;
        g.F = aF;
        itype = 1;
        continue;
      }
      if (std::fabs(aD + aE + aF - (g.A + g.B) / 2) <= t && g.A - 2 * aE - aF > t) {
        g.D = aF + aD - g.B;
        g.E = aF + aE - g.A;
        continue;
      }
    }
    return;
  }
}

}  // namespace halvorin::druso
