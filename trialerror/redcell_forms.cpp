// The 44 reduced forms (lattice characters): the decision list that names the form of a
// reduced cell, and each form's matrix to the conventional cell of the metric symmetry.
#include <cmath>

#include "trialerror/redcell.h"
#include "trialerror/redcell_internal.h"

namespace halvorin::druso {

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

// Entry n - 1 belongs to form n and must stay in step with TRFORM. The codes also pick the system
// line and lattice letter in reduce_cell: forms 1, 3 and 5 carry codes 1, 3 and 4, printed as
// cubic F, P and I.
const std::array<int32_t, 44> FORM_LATTICE = {
    1,  2,  3,  2,  4,  5,  5,  6,  2,  7,  8,  9,  10, 7,  5,  12, 7,  5,  6,  7,  8,  9,
    10, 2,  7,  12, 7,  7,  7,  7,  11, 13, 14, 14, 14, 10, 7,  10, 7,  10, 7,  6,  7,  11};

// Picks a starting class from the edge equalities, then takes the first form whose conditions
// hold, so the order of the tests is part of the result: special forms stand before the general
// ones they also satisfy. The edges must arrive sorted, A <= B <= C, because the class tests use
// signed differences, and itype must match the signs of D, E and F.
void REDFORM(const Metric6& g, int32_t itype, int32_t& nform, int32_t& latcd, float t) {
  const float A = g.A, B = g.B, C = g.C, D = g.D, E = g.E, F = g.F;
  const float aD = std::fabs(D), aE = std::fabs(E), aF = std::fabs(F);
  auto near = [t](float x) { return std::fabs(x) <= t; };
  auto half = [t](float x) { return at_most_half(x, t); };
  enum Class { EQUAL3 = 0, AB_C = 1, A_BC = 2, DISTINCT = 3 };
  Class cls = EQUAL3;
  // With t = 0.05, squared edges 16, 16.03 and 16.06 fall in AB_C: neighbours differ by 0.03, but
  // C - A = 0.06 exceeds t. Such a cell can still reach the A_BC forms later, as its B and C are
  // equal within t.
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
  // A break inside the switch, from a failed edge guard or an exhausted list, moves on to the next
  // class; a match returns from the whole function.
  for (int32_t k = cls; k <= DISTINCT; ++k) {
    switch (k) {
      case EQUAL3:
        if (!(a_equals_b && b_equals_c)) break;
        if (type1) {
          // A cubic F lattice of edge 4 has the primitive metric A = B = C = 8, D = E = F = 4, so
          // all three differences are 0. It must be tested before form 2, which asks just for
          // equal D, E and F and would accept it too.
          if (near(D - A / 2) && near(E - A / 2) && near(F - A / 2)) return (void)set(1);
          if (near(E - D) && near(F - D)) return (void)set(2);
        }
        if (aD + aE + aF <= t) return (void)set(3);
        if (near(D + A / 3) && near(E + A / 3) && near(F + A / 3)) return (void)set(5);
        if (near(aD - aE) && near(aD - aF)) return (void)set(4);
        if (near(D + (A - aF) / 2) && near(E + (A - aF) / 2)) return (void)set(6);
        if (half(D) && near(E + (A - aD) / 2) && near(F + (A - aD) / 2)) return (void)set(7);
        // With F negative this says |D| + |E| + |F| = A.
        if (near(A - aD - aE + F)) return (void)set(8);
        break;
      case AB_C:
        if (!a_equals_b) break;
        if (type1) {
          // Form 10 needs just D = E, so this narrower case has to come first.
          if (near(E - A / 2) && near(D - A / 2) && near(F - A / 2)) return (void)set(9);
          if (near(D - E)) return (void)set(10);
        }
        if (aD + aE + aF <= t) return (void)set(11);
        // A hexagonal cell with A = B = 16 and F = -8 lands here: D and E vanish and -8 + 16/2 =
        // 0.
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
          // From here the three tests widen step by step: form 18 fixes D, E and F, form 19 drops
          // the condition on D, and form 20 keeps just |E| = |F|. Reversing them would hide the
          // first two.
          if (near(D - A / 4) && near(E - A / 2) && near(F - A / 2)) return (void)set(18);
          if (near(E - A / 2) && near(F - A / 2)) return (void)set(19);
          if (near(aE - aF)) return (void)set(20);
        }
        if (aD + aE + aF <= t) return (void)set(21);
        if (aE + aF <= t && near(D + B / 2)) return (void)set(22);
        if (half(D) && aE + aF == 0.0f) return (void)set(23);
        // Must precede form 25: E = F = -A/3 also makes F + |E| zero.
        if (near(D + (B - A / 3) / 2) && near(E + A / 3) && near(F + A / 3)) return (void)set(24);
        if (near(F + aE)) return (void)set(25);
        break;
      default:
        // No edge guard here, as cells that matched nothing in an earlier class end up in this
        // one. Type 1 cells cannot leave this block without a form, because 31 takes the rest.
        if (type1) {
          if (near(D - A / 4) && near(E - A / 2) && near(F - A / 2)) return (void)set(26);
          if (near(E - A / 2) && near(F - A / 2)) return (void)set(27);
          if (near(D - F / 2) && near(E - A / 2)) return (void)set(28);
          if (near(D - E / 2) && near(F - A / 2)) return (void)set(29);
          if (near(D - B / 2) && near(E - F / 2)) return (void)set(30);
          return (void)set(31);
        }
        if (aF <= t) return (void)flat_f();
        // With A = 16, B = 25, F = -8, the matrix of form 38 makes the new F equal to -A - 2F = 0,
        // a right angle between the first two conventional axes.
        if (near(F + A / 2) && aD + aE <= t) return (void)set(38);
        if (half(F) && aD + aE <= t) return (void)set(34);
        if (half(D) && near(F + A / 2) && near(E)) return (void)set(39);
        // 2|D+E+F| = A+B and |2D+F| = B; a third test |F|/2 + F near 0 would hold only for
        // |F| up to 2T and name these monoclinic I lattices triclinic
        if (near(D + (B - aF) / 2) && near(E + (A - aF) / 2)) return (void)set(43);
        if (half(D) && half(E) && half(F)) return (void)set(44);
        // flat_f falls back to form 44, so the last class cannot end without a form.
        return (void)flat_f();
    }
  }
}

// Re-sets the cells of forms 17, 27 and 43 and leaves the others untouched. It expects the metric
// already transformed by TRFORM.
void FORMADJ(Metric6& g, int32_t nform) {
  if (nform != 17 && nform != 27 && nform != 43) return;
  const float aD = std::fabs(g.D), aE = std::fabs(g.E), aF = std::fabs(g.F);
  // Brings a strictly largest of |D|, |E| and |F| into the E place, the term between the first and
  // third axes. For magnitudes 1, 2 and 5 the last branch exchanges axes 2 and 3.
  if (aD > aE) {
    if (aD < aF) {
      swap23(g);
    } else if (aD > aF) {
      swap12(g);
    }
  } else if (aE < aF) {
    swap23(g);
  }
  // Puts the longer of the two edges first; E belongs to both axes and keeps its value.
  if (g.A < g.C) swap13(g);
  const IntMatrix3 plus = {{{1, 0, -1}, {0, 1, 0}, {0, 0, 1}}};
  const IntMatrix3 minus = {{{-1, 0, -1}, {0, 1, 0}, {0, 0, 1}}};
  // The new first axis is a - c or -a - c, whichever is the shorter diagonal: its square is A + C
  // - 2|E|. With A = 40, C = 30, E = -12 that is 46, and the new E is |E| - C = -18. The volume is
  // unchanged.
  g = TRANSMET(g, g.E > 0.0f ? plus : minus);
}

// Re-orders the axes with a signed permutation, so edges change place but not length, and reports
// the matrix used in choice. Matrices 2 and 4 are equal and cycle a, b, c to b, c, a: squared
// edges 9, 16, 25 become 16, 25, 9.
Metric6 CONVAXES(const Metric6& g, int32_t latcd, int32_t itype, int32_t& choice) {
  static const IntMatrix3 kMatrices[4] = {
      {{{0, -1, 0}, {0, 0, -1}, {1, 0, 0}}},
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
      {{{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}},
      {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
  };
  // Both triclinic matrices cycle the axes alike, but the first also reverses the first two new
  // axes, which flips the signs of the new D and E and keeps that of F.
  if (latcd == 11) {
    choice = itype == 2 ? 2 : 1;
  } else if (latcd == 14) {
    // Reverses the order of the axes and all their directions, so E keeps its place and sign while
    // A trades with C and D with F.
    choice = 3;
  } else {
    choice = 4;
  }
  return TRANSMET(g, kMatrices[choice - 1]);
}

}  // namespace halvorin::druso
