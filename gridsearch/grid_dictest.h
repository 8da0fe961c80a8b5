// The box test of the dichotomy over the reciprocal angles Alpha* and Beta*: which observed
// lines some reflection of a basis set can reach while Q(D) and Q(E) range over a box.
// Linked unchanged by every program that searches a basis set by dichotomy.
#pragma once

#include <array>
#include <cstdint>

namespace halvorin::gridsearch {

inline constexpr int32_t kMaxBoxLines = 50;

// Scaled integer data of the test (scale 10^8 of Q' = Q/10000 in 1/A^2, truncated toward
// zero): the basis set, the observed lines with their windows, the index limits, and the
// result per line.
struct BoxTest {
  int32_t N = 0;                  // observed lines 1..N, ascending Q
  int32_t HMAX = 0, KMAX = 0;     // h in -HMAX..HMAX, k in -KMAX..KMAX
  int32_t LMIN = 0, LMAX = 0;     // l in LMIN..LMAX
  int32_t IQA = 0, IQB = 0, IQC = 0, IQF = 0;
  std::array<int32_t, kMaxBoxLines + 1> IQ{};   // [1..N] the line
  std::array<int32_t, kMaxBoxLines + 1> IDQ{};  // [1..N] its half window
  std::array<int32_t, kMaxBoxLines + 1> IRES{}; // [1..N] 1 reached, -1 not
};

// The index limits of the box test for one basis set. A reflection of Q' = Q/10^4 up to QN
// has |h| <= sqrt(QN * (G^-1)hh) in a cell whose form of Q' is G; (G^-1)hh = 1/Q'(A) only
// when the reciprocal axes are orthogonal, and an oblique cell needs larger indices below QN.
struct IndexLimits {
  double A = 0.0, B = 0.0, C = 0.0, F = 0.0;  // Q'(A), Q'(B), Q'(C), Q'(F)
  float h = 0.0f, k = 0.0f, l = 0.0f;         // sqrt(QN/Q'(A)) and so on: the limits of orthogonal axes
  int32_t H = 0, K = 0, L = 0;                // their truncations
  bool zone_definite = false;                 // Q'(A), Q'(B), Q'(C), QN > 0 and 4 Q'(A) Q'(B) > Q'(F)^2
};

// The limits serve every cell in which each axis is at most this oblique: (G^-1)hh * Q'(A),
// the squared ratio of an index's limit to its orthogonal limit, is at most 2 in every reduced
// cell, and a box near cells without volume would otherwise call for indices without bound.
inline constexpr double kMaxObliquity = 2.0;
inline constexpr int32_t kMaxIndex = 1000;

IndexLimits index_limits(float qa, float qb, float qc, float qf, float qn);

// Sets HMAX, KMAX and LMAX of `t` for the box E1..E2 x D1..D2 (scaled as for DICTEST, E
// negated in pass 2): each the largest index that a reflection below QN can have in a cell of
// the box whose axes are at most kMaxObliquity oblique, and never below the orthogonal limit.
void set_box_limits(BoxTest& t, const IndexLimits& m, int32_t E1, int32_t E2, int32_t D1, int32_t D2);

// Tests the box E1..E2 x D1..D2 (E1 = 10^8*EFAC*cos(beta_lo), E2 the same at beta_hi,
// D1, D2 likewise with DFAC and alpha; in pass 2 E1 and E2 come negated): IRES(M) = 1 for
// every line M whose window overlaps the range of Q some reflection takes over the box,
// -1 for the others. The products are formed in 64 bits, so no reflection of a legal
// index range can overflow.
void DICTEST(BoxTest& t, int32_t E1, int32_t E2, int32_t D1, int32_t D2, int32_t PASS);

// Lines the box leaves unmatched, counted until the count exceeds `limit` (the box is then
// rejected without counting the rest).
int32_t unmatched_lines(const BoxTest& t, int32_t limit);

// The Beta* (radians) of the cell that a box of sign pass PASS tested at the angle BETA. The
// second pass negates Q(E), which is the lattice whose Beta* is 180 degrees less BETA; BETA
// itself would give the mirror lattice, which that box never tested.
float pass_beta(float BETA, int32_t PASS);

}  // namespace halvorin::gridsearch
