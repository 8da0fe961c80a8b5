#include "gridsearch/grid_dictest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "gridsearch/grid_dichotomy.h"

namespace halvorin::gridsearch {
namespace {

// The range of Q a reflection takes over a box is spanned by the box's four corners (Q is
// linear in Q(D) and Q(E)); a line is reached when its window overlaps that range.
std::array<int32_t, kMaxBoxLines + 1> by_corners(const BoxTest& t, int64_t e1, int64_t e2, int64_t d1, int64_t d2) {
  std::array<int32_t, kMaxBoxLines + 1> res{};
  for (int m = 1; m <= t.N; ++m) res[static_cast<size_t>(m)] = -1;
  for (int64_t h = -t.HMAX; h <= t.HMAX; ++h)
    for (int64_t k = -t.KMAX; k <= t.KMAX; ++k)
      for (int64_t l = t.LMIN; l <= t.LMAX; ++l) {
        const int64_t f0 = t.IQA * h * h + t.IQB * k * k + t.IQC * l * l + t.IQF * h * k;
        int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (int64_t e : {e1, e2})
          for (int64_t d : {d1, d2}) {
            const int64_t q = f0 + h * l * e + k * l * d;
            lo = std::min(lo, q);
            hi = std::max(hi, q);
          }
        if (hi + t.IDQ[1] < t.IQ[1] || lo - t.IDQ[static_cast<size_t>(t.N)] > t.IQ[static_cast<size_t>(t.N)]) continue;
        for (int m = 1; m <= t.N; ++m)
          if (lo - t.IDQ[static_cast<size_t>(m)] <= t.IQ[static_cast<size_t>(m)] &&
              t.IQ[static_cast<size_t>(m)] < hi + t.IDQ[static_cast<size_t>(m)])
            res[static_cast<size_t>(m)] = 1;
      }
  return res;
}

TEST(Dictest, EachPassTakesTheExtremeCornersOfEveryReflection) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> axis(400000, 4000000), cross(-900000, 900000), line(300000, 20000000);
  for (int trial = 0; trial < 200; ++trial) {
    BoxTest t;
    t.N = 12;
    t.IQA = axis(rng);
    t.IQB = axis(rng);
    t.IQC = axis(rng);
    t.IQF = trial % 3 == 0 ? 0 : cross(rng);
    std::vector<int32_t> q;
    for (int m = 0; m < t.N; ++m) q.push_back(line(rng));
    std::sort(q.begin(), q.end());
    for (int m = 1; m <= t.N; ++m) {
      t.IQ[static_cast<size_t>(m)] = q[static_cast<size_t>(m - 1)];
      t.IDQ[static_cast<size_t>(m)] = 20000;
    }
    t.HMAX = 4;
    t.KMAX = 4;
    t.LMIN = trial % 2;
    t.LMAX = 4;
    // A box of cosines: pass 1 with E1 >= E2 and D1 >= D2; pass 2 with E negated.
    const int32_t ehi = cross(rng), dhi = cross(rng);
    const int32_t e1 = ehi + 150000, e2 = ehi, d1 = dhi + 150000, d2 = dhi;
    const int32_t pass = trial % 2 + 1;
    const int32_t E1 = pass == 2 ? -e1 : e1, E2 = pass == 2 ? -e2 : e2;
    DICTEST(t, E1, E2, d1, d2, pass);
    const auto truth = by_corners(t, E1, E2, d1, d2);
    for (int m = 1; m <= t.N; ++m) EXPECT_EQ(t.IRES[static_cast<size_t>(m)], truth[static_cast<size_t>(m)]) << trial << " line " << m;
  }
}

// Orthogonal reciprocal axes (Q(D) = Q(E) = Q(F) = 0) keep the limits trunc(sqrt(QN/Q'(A)))
// and so on, also where QN/Q' is a perfect square.
TEST(BoxLimits, OrthogonalAxesKeepTheOrthogonalLimits) {
  struct Case {
    float qa, qb, qc, qn;
    int32_t h, k, l;
  };
  const std::vector<Case> cases = {
      {0.0356f, 0.0198f, 0.0108f, 0.1780f, 2, 2, 4},  // sqrt 2.236, 2.998, 4.060
      {0.0625f, 0.0625f, 0.0625f, 0.5625f, 3, 3, 3},  // QN/Q' exactly 9
      {0.0250f, 0.0400f, 0.0625f, 0.2500f, 3, 2, 2},
      {0.0416f, 0.0287f, 0.0183f, 0.2100f, 2, 2, 3},
      {0.2000f, 0.0100f, 0.0049f, 0.4000f, 1, 6, 9},
  };
  for (const Case& c : cases) {
    const IndexLimits m = index_limits(c.qa, c.qb, c.qc, 0.0f, c.qn);
    EXPECT_EQ(m.H, static_cast<int32_t>(std::sqrt(c.qn / c.qa)));
    BoxTest t;
    set_box_limits(t, m, 0, 0, 0, 0);
    EXPECT_EQ(t.HMAX, c.h) << c.qa;
    EXPECT_EQ(t.KMAX, c.k) << c.qb;
    EXPECT_EQ(t.LMAX, c.l) << c.qc;
  }
}

// Every reflection below QN of every cell in a box, whose axes are at most kMaxObliquity
// oblique, lies within the box's limits; found by listing all indices up to 20 at points
// spread over the box.
TEST(BoxLimits, EveryReflectionBelowTheLastLineOfACellInTheBoxIsWithinTheLimits) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> axis(0.005, 0.05), angle(55.0, 125.0), width(0.05, 2.5);
  constexpr double kRad = 3.14159265358979 / 180.0;
  int checked = 0, oblique = 0;
  for (int trial = 0; trial < 150; ++trial) {
    const double qa = axis(rng), qb = axis(rng), qc = axis(rng), qn = 12.0 * std::max({qa, qb, qc});
    const double gamma = angle(rng) * kRad;
    const double qf = 2.0 * std::sqrt(qa * qb) * std::cos(gamma);
    const double a_hi = angle(rng), b_hi = angle(rng), w = width(rng);
    const double dfac = 2.0 * std::sqrt(qb * qc), efac = 2.0 * std::sqrt(qa * qc);
    const int32_t d1 = scaled(static_cast<float>(dfac * std::cos((a_hi - w) * kRad)));
    const int32_t d2 = scaled(static_cast<float>(dfac * std::cos(a_hi * kRad)));
    const int32_t e1 = scaled(static_cast<float>(efac * std::cos((b_hi - w) * kRad)));
    const int32_t e2 = scaled(static_cast<float>(efac * std::cos(b_hi * kRad)));
    const IndexLimits m = index_limits(static_cast<float>(qa), static_cast<float>(qb), static_cast<float>(qc),
                                       static_cast<float>(qf), static_cast<float>(qn));
    BoxTest t;
    set_box_limits(t, m, e1, e2, d1, d2);
    EXPECT_GE(t.HMAX, static_cast<int32_t>(std::sqrt(qn / qa)));
    EXPECT_LE(t.HMAX, kMaxIndex);
    for (int i = 0; i <= 2; ++i)
      for (int j = 0; j <= 2; ++j) {
        const double qd = (d1 + (d2 - d1) * i / 2.0) * 1.0e-8, qe = (e1 + (e2 - e1) * j / 2.0) * 1.0e-8;
        // The form of Q' and its inverse; cells without volume, or more oblique than served, are passed.
        const double g[3][3] = {{qa, qf / 2, qe / 2}, {qf / 2, qb, qd / 2}, {qe / 2, qd / 2, qc}};
        const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[1][2]) -
                           g[0][1] * (g[0][1] * g[2][2] - g[1][2] * g[0][2]) +
                           g[0][2] * (g[0][1] * g[1][2] - g[1][1] * g[0][2]);
        if (!(det > 0.0)) continue;
        const double inv[3] = {(qb * qc - qd * qd / 4) / det, (qa * qc - qe * qe / 4) / det,
                               (qa * qb - qf * qf / 4) / det};
        if (inv[0] * qa > kMaxObliquity || inv[1] * qb > kMaxObliquity || inv[2] * qc > kMaxObliquity) continue;
        ++checked;
        oblique += inv[0] * qa > 1.2 || inv[1] * qb > 1.2 || inv[2] * qc > 1.2;
        for (int h = -20; h <= 20; ++h)
          for (int k = -20; k <= 20; ++k)
            for (int l = -20; l <= 20; ++l) {
              const double q = qa * h * h + qb * k * k + qc * l * l + qd * k * l + qe * h * l + qf * h * k;
              if (q > qn) continue;
              ASSERT_LE(std::abs(h), t.HMAX) << trial;
              ASSERT_LE(std::abs(k), t.KMAX) << trial;
              ASSERT_LE(std::abs(l), t.LMAX) << trial;
            }
      }
  }
  EXPECT_GT(checked, 800);
  EXPECT_GT(oblique, 300);
}

// A box that reaches forms without volume (Alpha* and Beta* from 34 to 40 degrees with Gamma* 90)
// or a basis set without a real Gamma* gives finite limits, never below the orthogonal ones.
TEST(BoxLimits, FormsWithoutVolumeGiveBoundedLimits) {
  const float qa = 0.02f, qb = 0.03f, qc = 0.025f, qn = 0.3f;
  const IndexLimits m = index_limits(qa, qb, qc, 0.0f, qn);
  const float dfac = 2.0f * std::sqrt(qb * qc), efac = 2.0f * std::sqrt(qa * qc);
  BoxTest t;
  set_box_limits(t, m, scaled(efac * std::cos(0.60f)), scaled(efac * std::cos(0.70f)), scaled(dfac * std::cos(0.60f)),
                 scaled(dfac * std::cos(0.70f)));
  EXPECT_EQ(t.HMAX, static_cast<int32_t>(std::sqrt(qn / qa) * std::sqrt(kMaxObliquity)));
  EXPECT_EQ(t.KMAX, static_cast<int32_t>(std::sqrt(qn / qb) * std::sqrt(kMaxObliquity)));
  EXPECT_EQ(t.LMAX, static_cast<int32_t>(std::sqrt(qn / qc) * std::sqrt(kMaxObliquity)));
  const IndexLimits flat = index_limits(qa, qb, qc, 0.05f, qn);  // |Q(F)| above 2 sqrt(Q(A) Q(B))
  set_box_limits(t, flat, 0, 0, 0, 0);
  EXPECT_EQ(t.HMAX, static_cast<int32_t>(std::sqrt(qn / qa)));
  EXPECT_EQ(t.KMAX, static_cast<int32_t>(std::sqrt(qn / qb)));
  EXPECT_EQ(t.LMAX, static_cast<int32_t>(std::sqrt(qn / qc)));
}

TEST(Dictest, UnmatchedLinesStopCountingPastTheLimit) {
  BoxTest t;
  t.N = 6;
  t.IRES = {0, 1, -1, -1, 1, -1, -1};
  EXPECT_EQ(unmatched_lines(t, 10), 4);
  EXPECT_EQ(unmatched_lines(t, 1), 2);  // stops at the second unmatched line
}

}  // namespace
}  // namespace halvorin::gridsearch
