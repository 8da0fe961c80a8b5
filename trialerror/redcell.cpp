// Reduction of an accepted monoclinic or triclinic cell.  A brute-force search over small
// unimodular integer matrices finds a basis that meets the reduction conditions within an
// absolute tolerance, boundary rules put it into its unique setting, a decision list names
// its reduced form among the 44 lattice characters, and the form's matrix gives the
// conventional cell of the metric symmetry.
#include "trialerror/redcell.h"

#include <cmath>
#include <string>
#include <utility>

namespace halvorin::druso {

namespace {

// Exchange of two axes moves both diagonal terms and the cross terms with them.
void swap12(Metric6& g) {
  std::swap(g.A, g.B);
  std::swap(g.D, g.E);
}
void swap23(Metric6& g) {
  std::swap(g.B, g.C);
  std::swap(g.E, g.F);
}
void swap13(Metric6& g) {
  std::swap(g.A, g.C);
  std::swap(g.D, g.F);
}

// abs(x + abs(x)) <= t: x is at most t/2, or negative.
bool at_most_half(float x, float t) { return std::fabs(x + std::fabs(x)) <= t; }

// A root whose argument rounding took just below zero counts as zero.
float root(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }

// The metric as the full symmetric matrix.
std::array<std::array<float, 3>, 3> full(const Metric6& g) {
  return {{{g.A, g.F, g.E}, {g.F, g.B, g.D}, {g.E, g.D, g.C}}};
}

float product(const std::array<std::array<float, 3>, 3>& G, const std::array<int32_t, 3>& u,
              const std::array<int32_t, 3>& v) {
  float s = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (u[i] == 0) continue;
    float r = 0;
    for (size_t j = 0; j < 3; ++j) r += G[i][j] * static_cast<float>(v[j]);
    s += static_cast<float>(u[i]) * r;
  }
  return s;
}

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

// One line of the listing, condensed output first, then the main output.
void put_both_units(Druso& st, const Layout& layout, std::initializer_list<OutItem> items) {
  st.units.put(CND, layout, items);
  st.units.put(OUT, layout, items);
}

}  // namespace

// Forms 1 to 44, rows separated as in the listings of reduced forms.
const std::array<IntMatrix3, 44> TRFORM = {{
    {{{1, -1, 1}, {1, 1, -1}, {-1, 1, 1}}},     // 1
    {{{1, -1, 0}, {-1, 0, 1}, {-1, -1, -1}}},   // 2
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},        // 3
    {{{1, -1, 0}, {-1, 0, 1}, {-1, -1, -1}}},   // 4
    {{{1, 0, 1}, {1, 1, 0}, {0, 1, 1}}},        // 5
    {{{0, 1, 1}, {1, 0, 1}, {1, 1, 0}}},        // 6
    {{{1, 0, 1}, {1, 1, 0}, {0, 1, 1}}},        // 7
    {{{-1, -1, 0}, {-1, 0, -1}, {0, -1, -1}}},  // 8
    {{{1, 0, 0}, {-1, 1, 0}, {-1, -1, 3}}},     // 9
    {{{1, 1, 0}, {1, -1, 0}, {0, 0, -1}}},      // 10
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},        // 11
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},        // 12
    {{{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}},       // 13
    {{{1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}},       // 14
    {{{1, 0, 0}, {0, 1, 0}, {1, 1, 2}}},        // 15
    {{{-1, -1, 0}, {1, -1, 0}, {1, 1, 2}}},     // 16
    {{{-1, 0, -1}, {-1, -1, 0}, {0, 1, 1}}},    // 17
    {{{0, -1, 1}, {1, -1, -1}, {1, 0, 0}}},     // 18
    {{{-1, 0, 0}, {0, -1, 1}, {-1, 1, 1}}},     // 19
    {{{0, 1, 1}, {0, 1, -1}, {-1, 0, 0}}},      // 20
    {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},        // 21
    {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},        // 22
    {{{0, 1, 1}, {0, -1, 1}, {1, 0, 0}}},       // 23
    {{{1, 2, 1}, {0, -1, 1}, {1, 0, 0}}},       // 24
    {{{0, 1, 1}, {0, -1, 1}, {1, 0, 0}}},       // 25
    {{{1, 0, 0}, {-1, 2, 0}, {-1, 0, 2}}},      // 26
    {{{0, -1, 1}, {-1, 0, 0}, {1, -1, -1}}},    // 27
    {{{-1, 0, 0}, {-1, 0, 2}, {0, 1, 0}}},      // 28
    {{{1, 0, 0}, {1, -2, 0}, {0, 0, -1}}},      // 29
    {{{0, 1, 0}, {0, 1, -2}, {-1, 0, 0}}},      // 30
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},        // 31
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},        // 32
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},        // 33
    {{{-1, 0, 0}, {0, 0, -1}, {0, -1, 0}}},     // 34
    {{{0, -1, 0}, {-1, 0, 0}, {0, 0, -1}}},     // 35
    {{{1, 0, 0}, {-1, 0, -2}, {0, 1, 0}}},      // 36
    {{{1, 0, 2}, {1, 0, 0}, {0, 1, 0}}},        // 37
    {{{-1, 0, 0}, {1, 2, 0}, {0, 0, -1}}},      // 38
    {{{-1, -2, 0}, {-1, 0, 0}, {0, 0, -1}}},    // 39
    {{{0, -1, 0}, {0, 1, 2}, {-1, 0, 0}}},      // 40
    {{{0, -1, -2}, {0, -1, 0}, {-1, 0, 0}}},    // 41
    {{{-1, 0, 0}, {0, -1, 0}, {1, 1, 2}}},      // 42
    {{{-1, 0, 0}, {-1, -1, -2}, {0, -1, 0}}},   // 43
    {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},        // 44
}};

const std::array<int32_t, 44> FORM_LATTICE = {
    1,  2,  3,  2,  4,  5,  5,  6,  2,  7,  8,  9,  10, 7,  5,  12, 7,  5,  6,  7,  8,  9,
    10, 2,  7,  12, 7,  7,  7,  7,  11, 13, 14, 14, 14, 10, 7,  10, 7,  10, 7,  6,  7,  11};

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

Metric6 TRANSMET(const Metric6& g, const IntMatrix3& m) {
  const auto G = full(g);
  Metric6 r;
  r.A = product(G, m[0], m[0]);
  r.B = product(G, m[1], m[1]);
  r.C = product(G, m[2], m[2]);
  r.D = product(G, m[1], m[2]);
  r.E = product(G, m[0], m[2]);
  r.F = product(G, m[0], m[1]);
  return r;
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

std::array<float, 6> CELLPAR(const Metric6& g, int32_t latcd) {
  float a = root(g.A), b = root(g.B), c = root(g.C);
  auto angle = [](float cosine) {
    if (std::fabs(cosine) < 1e-4f) return 90.0f;
    const float sine = root(1.0f - cosine * cosine);
    const float q = sine / cosine;
    float deg = std::atan(q) / kRadPerDeg;
    if (q < 0.0f) deg += 180.0f;
    return deg;
  };
  auto cosine = [](float x, float p, float q) { return p * q > 0.0f ? x / (p * q) : 0.0f; };
  float al = angle(cosine(g.D, b, c)), be = angle(cosine(g.E, a, c)), ga = angle(cosine(g.F, a, b));
  if (latcd == 9) {
    if (al != 90.0f) {
      std::swap(al, ga);
      std::swap(a, c);
    } else if (be != 90.0f) {
      std::swap(be, ga);
      std::swap(b, c);
    }
  } else if (latcd == 7 || latcd == 14) {
    if (al == 90.0f && ga != 90.0f && be == 90.0f) {
      std::swap(be, ga);
      std::swap(b, c);
    } else if (al != 90.0f && be == 90.0f && ga == 90.0f) {
      std::swap(al, be);
      std::swap(a, b);
    }
  }
  return {a, b, c, al, be, ga};
}

float VOLMET(const Metric6& g) {
  const float abc = g.A * g.B * g.C;
  if (!(abc > 0.0f)) return 0.0f;
  const float r = abc * (1.0f - (g.A * g.D * g.D + g.B * g.E * g.E + g.C * g.F * g.F) / abc +
                         2.0f * g.D * g.E * g.F / abc);
  return root(r);
}

void REDFORM(const Metric6& g, int32_t itype, int32_t& nform, int32_t& latcd, float t) {
  const float A = g.A, B = g.B, C = g.C, D = g.D, E = g.E, F = g.F;
  const float aD = std::fabs(D), aE = std::fabs(E), aF = std::fabs(F);
  auto near = [t](float x) { return std::fabs(x) <= t; };
  auto half = [t](float x) { return at_most_half(x, t); };
  enum Class { EQUAL3 = 0, AB_C = 1, A_BC = 2, DISTINCT = 3 };
  Class cls = EQUAL3;
  if (B - A > t && C - B > t) {
    cls = DISTINCT;
  } else if (B - A > t) {
    cls = A_BC;
  } else if (C - A > t) {
    cls = AB_C;
  }
  auto set = [&](int32_t form) {
    nform = form;
    latcd = FORM_LATTICE[static_cast<size_t>(form - 1)];
    return true;
  };
  const bool type1 = itype != 2;
  // A cell that fits no form of its own class goes on to the later classes; a form of one of
  // them holds only with that class's equal edges too, or an orthorhombic F cell whose two
  // shortest edges happen to be equal would be named tetragonal I by a form that needs B = C.
  const bool a_equals_b = std::fabs(B - A) <= t, b_equals_c = std::fabs(C - B) <= t;
  // the |F| <= T list of the distinct class
  auto flat_f = [&]() {
    if (near(D) && near(E)) return set(32);
    if (near(D + B / 2) && near(E)) return set(40);
    if (half(D) && near(E)) return set(35);
    if (near(E + A / 2) && near(D)) return set(36);
    if (half(E) && near(D)) return set(33);
    if (near(D + B / 2) && near(E + A / 2)) return set(42);
    if (near(D + B / 2) && half(E)) return set(41);
    if (half(D) && near(E + A / 2)) return set(37);
    return set(44);
  };
  for (int32_t k = cls; k <= DISTINCT; ++k) {
    switch (k) {
      case EQUAL3:
        if (!(a_equals_b && b_equals_c)) break;
        if (type1) {
          if (near(D - A / 2) && near(E - A / 2) && near(F - A / 2)) return (void)set(1);
          if (near(E - D) && near(F - D)) return (void)set(2);
        }
        if (aD + aE + aF <= t) return (void)set(3);
        if (near(D + A / 3) && near(E + A / 3) && near(F + A / 3)) return (void)set(5);
        if (near(aD - aE) && near(aD - aF)) return (void)set(4);
        if (near(D + (A - aF) / 2) && near(E + (A - aF) / 2)) return (void)set(6);
        if (half(D) && near(E + (A - aD) / 2) && near(F + (A - aD) / 2)) return (void)set(7);
        if (near(A - aD - aE + F)) return (void)set(8);
        break;
      case AB_C:
        if (!a_equals_b) break;
        if (type1) {
          if (near(E - A / 2) && near(D - A / 2) && near(F - A / 2)) return (void)set(9);
          if (near(D - E)) return (void)set(10);
        }
        if (aD + aE + aF <= t) return (void)set(11);
        if (aD + aE <= t && near(F + A / 2)) return (void)set(12);
        if (aD + aE <= t && half(F)) return (void)set(13);
        if (near(D + A / 2) && near(E + A / 2) && near(F)) return (void)set(15);
        if (near(A - 2 * aD + F) && near(E + aD)) return (void)set(16);
        if (near(E + aD) && half(F)) return (void)set(14);
        if (near(A - aD - aE + F) && half(D)) return (void)set(17);
        break;
      case A_BC:
        if (!b_equals_c) break;
        if (type1) {
          if (near(D - A / 4) && near(E - A / 2) && near(F - A / 2)) return (void)set(18);
          if (near(E - A / 2) && near(F - A / 2)) return (void)set(19);
          if (near(aE - aF)) return (void)set(20);
        }
        if (aD + aE + aF <= t) return (void)set(21);
        if (aE + aF <= t && near(D + B / 2)) return (void)set(22);
        if (half(D) && aE + aF == 0.0f) return (void)set(23);
        if (near(D + (B - A / 3) / 2) && near(E + A / 3) && near(F + A / 3)) return (void)set(24);
        if (near(F + aE)) return (void)set(25);
        break;
      default:
        if (type1) {
          if (near(D - A / 4) && near(E - A / 2) && near(F - A / 2)) return (void)set(26);
          if (near(E - A / 2) && near(F - A / 2)) return (void)set(27);
          if (near(D - F / 2) && near(E - A / 2)) return (void)set(28);
          if (near(D - E / 2) && near(F - A / 2)) return (void)set(29);
          if (near(D - B / 2) && near(E - F / 2)) return (void)set(30);
          return (void)set(31);
        }
        if (aF <= t) return (void)flat_f();
        if (near(F + A / 2) && aD + aE <= t) return (void)set(38);
        if (half(F) && aD + aE <= t) return (void)set(34);
        if (half(D) && near(F + A / 2) && near(E)) return (void)set(39);
        // 2|D+E+F| = A+B and |2D+F| = B; a third test |F|/2 + F near 0 would hold only for
        // |F| up to 2T and name these monoclinic I lattices triclinic
        if (near(D + (B - aF) / 2) && near(E + (A - aF) / 2)) return (void)set(43);
        if (half(D) && half(E) && half(F)) return (void)set(44);
        return (void)flat_f();
    }
  }
}

void FORMADJ(Metric6& g, int32_t nform) {
  if (nform != 17 && nform != 27 && nform != 43) return;
  const float aD = std::fabs(g.D), aE = std::fabs(g.E), aF = std::fabs(g.F);
  if (aD > aE) {
    if (aD < aF) {
      swap23(g);
    } else if (aD > aF) {
      swap12(g);
    }
  } else if (aE < aF) {
    swap23(g);
  }
  if (g.A < g.C) swap13(g);
  const IntMatrix3 plus = {{{1, 0, -1}, {0, 1, 0}, {0, 0, 1}}};
  const IntMatrix3 minus = {{{-1, 0, -1}, {0, 1, 0}, {0, 0, 1}}};
  g = TRANSMET(g, g.E > 0.0f ? plus : minus);
}

Metric6 CONVAXES(const Metric6& g, int32_t latcd, int32_t itype, int32_t& choice) {
  static const IntMatrix3 kMatrices[4] = {
      {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}},
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      {{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}},
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
  };
  if (latcd == 11) {
    choice = itype == 2 ? 2 : 1;
  } else if (latcd == 14) {
    choice = 3;
  } else {
    choice = 4;
  }
  return TRANSMET(g, kMatrices[choice - 1]);
}

Metric6 metric_of_cell(const std::array<float, 6>& cell) {
  const float a = cell[0], b = cell[1], c = cell[2];
  Metric6 g;
  g.A = a * a;
  g.B = b * b;
  g.C = c * c;
  g.D = b * c * std::cos(cell[3] * kRadPerDeg);
  g.E = a * c * std::cos(cell[4] * kRadPerDeg);
  g.F = a * b * std::cos(cell[5] * kRadPerDeg);
  return g;
}

Reduction reduce_cell(Druso& st, const std::array<float, 6>& cell) {
  static const Layout R1(
      "(' The following unit cell reduction is ONLY valid if,',/,' and ONLY IF the unit cell "
      "found is PRIMITIVE.',/,' If the unit cell found is not primitive, you have to',/,' "
      "convert the cell to a primitive one and run a cell ',/,' reduction program separately. ')");
  static const Layout R2("(/,6X,' *** INPUT CELL *** ')");
  static const Layout R3(
      "(5X,' A=',F9.5,' B=',F9.5,' C=',F9.5,/,5X,' ALFA=',F7.3,' BETA=',F7.3,' GAMMA=',F7.3,/,"
      "5X,' TOLERANCE=',F6.4,/)");
  static const Layout R4("(5X,' VOLUME OF INPUT CELL=',F10.2,' A3',/)");
  static const Layout R5("(6X,' *** REDUCED-CELL *** ')");
  static const Layout R6(
      "(5X,' A=',F9.5,' B=',F9.5,' C=',F9.5,/,5X,' ALFA=',F8.4,' BETA=',F8.4,' GAMMA=',F8.4,/)");
  static const Layout R7("(5X,' VOLUME OF THE REDUCED CELL=',F10.2,' A3',/)");
  static const Layout R8("(6X,'REDUCED FORM NUMBER =',I3,' INT.TAB.1,SECT. 5.1',/)");
  static const Layout R9("(6X,' *** CONVENTIONAL CELL  (METRIC SYMMETRY) *** ')");
  static const Layout R12("(5X,' VOLUME OF THE CONVENTIONAL CELL=',F10.2,' A3')");
  static const Layout R13("(6X,'.... WARNING IMPOSSIBLE DATA.....')");
  static const Layout kCubic("('      CUBIC ',A)");
  static const Layout kRhombo("('      RHOMBOHEDRAL ',A)");
  static const Layout kTetra("('      TETRAGONAL ',A)");
  static const Layout kOrtho("('      ORTHORHOMBIC ',A)");
  static const Layout kMono("('      MONOCLINIC ',A)");
  static const Layout kHexa("('      HEXAGONAL ',A)");
  static const Layout kTric("('      TRICLINIC ',A)");
  // system line and lattice letter of each lattice code
  static const std::pair<const Layout*, char> kSystem[14] = {
      {&kCubic, 'F'}, {&kRhombo, 'R'}, {&kCubic, 'P'}, {&kCubic, 'I'}, {&kTetra, 'I'},
      {&kOrtho, 'I'}, {&kMono, 'C'},   {&kTetra, 'P'}, {&kHexa, 'P'},  {&kOrtho, 'C'},
      {&kTric, 'P'},  {&kOrtho, 'F'},  {&kOrtho, 'P'}, {&kMono, 'P'}};

  Reduction red;
  put_both_units(st, R1, {});
  put_both_units(st, R2, {});
  put_both_units(st, R3, {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], RTOL});

  Metric6 input = metric_of_cell(cell);
  int32_t itype = 0;
  SIGNTYPE(input, itype);
  put_both_units(st, R4, {VOLMET(input)});

  Metric6 reduced;
  red.converged = REDLOOP(st, input, reduced, RTOL, itype, red.restarts);
  if (red.converged) {
    SPECCOND(reduced, RTOL, itype);
  } else {
    put_both_units(st, R13, {});
  }
  SIGNTYPE(reduced, itype);
  SORTAX(reduced);
  SPECCOND(reduced, RTOL, itype);

  red.reduced = CELLPAR(reduced, 0);
  red.reduced_volume = VOLMET(reduced);
  const auto& r = red.reduced;
  put_both_units(st, R5, {});
  put_both_units(st, R6, {r[0], r[1], r[2], r[3], r[4], r[5]});
  put_both_units(st, R7, {red.reduced_volume});

  REDFORM(reduced, itype, red.NFORM, red.LATCD, RTOL);
  // every class ends in a form of the last class, so a form is always found
  if (red.NFORM < 1 || red.NFORM > 44) {
    red.NFORM = 44;
    red.LATCD = 11;
  }
  put_both_units(st, R8, {red.NFORM});

  Metric6 conv = TRANSMET(reduced, TRFORM[static_cast<size_t>(red.NFORM - 1)]);
  FORMADJ(conv, red.NFORM);
  SIGNTYPE(conv, itype);
  Metric6 printed;
  const int32_t l = red.LATCD;
  if (l == 6 || l == 11 || l == 12 || l == 13 || l == 14) {
    int32_t choice = 0;
    printed = CONVAXES(conv, l, itype, choice);
  } else {
    printed = conv;
    SIGNTYPE(printed, itype);
  }
  red.conventional = CELLPAR(printed, l);
  red.conventional_volume = VOLMET(conv);
  const auto& c = red.conventional;
  const auto& sys = kSystem[l - 1];
  put_both_units(st, R9, {});
  put_both_units(st, *sys.first, {std::string(1, sys.second)});
  put_both_units(st, R6, {c[0], c[1], c[2], c[3], c[4], c[5]});
  put_both_units(st, R12, {red.conventional_volume});
  return red;
}

void REDCELL(Druso& st, std::array<float, 6>& cell) {
  const Reduction red = reduce_cell(st, cell);
  cell = red.conventional;
}

}  // namespace halvorin::druso
