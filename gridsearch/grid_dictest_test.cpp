#include "gridsearch/grid_dictest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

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

TEST(Dictest, UnmatchedLinesStopCountingPastTheLimit) {
  BoxTest t;
  t.N = 6;
  t.IRES = {0, 1, -1, -1, 1, -1, -1};
  EXPECT_EQ(unmatched_lines(t, 10), 4);
  EXPECT_EQ(unmatched_lines(t, 1), 2);  // stops at the second unmatched line
}

}  // namespace
}  // namespace halvorin::gridsearch
