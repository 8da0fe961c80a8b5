/*
 * Checks the sort, the removal of higher orders and the volume ranges against std::sort or worked
 * values. Tables are numbered from 1 like those of the tested code, so element 0 is filler. The
 * volume cases share one parameterised body, which attaches a MemoryIo to a fresh JarvState and so
 * checks the printed ranges together with the returned bounds.
 */
#include "indexspace/lineprep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "indexspace/jarv_memory_units_test_support.h"

namespace halvorin::jarv {
namespace {

TEST(JarvQsortr, SortsSectionsAscendingAndLeavesTheRest) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  // Lengths 0 and 1 take the early returns; the equal keys at 5..7 lie inside the sorted section
  // only from n = 17 on.
  for (int n : {0, 1, 2, 3, 17, 50}) {
    std::array<float, 52> a{};
    for (auto& v : a) v = u(rng);
    a[5] = a[6] = a[7];  // equal keys
    const auto before = a;
    QSORTR(n, a.data(), 50, 1);
    std::vector<float> expect(before.begin() + 1, before.begin() + 1 + n);
    std::sort(expect.begin(), expect.end());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), a.begin() + 1)) << n;
    EXPECT_TRUE(std::equal(before.begin() + 1 + n, before.end(), a.begin() + 1 + n)) << n;
  }
  std::array<float, 6> b{0, 5, 4, 3, 2, 1};
  QSORTR(5, b.data(), 50, 3);  // only 3..5
  EXPECT_EQ(b, (std::array<float, 6>{0, 5, 4, 1, 2, 3}));
}

// The sort that carries a companion table: every companion stays with its key, equal keys
// included, and the keys end ascending as QSORTR leaves them.
TEST(JarvQuicksortWith, CompanionsFollowTheirKeys) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> u(0, 40);
  for (int n : {1, 2, 9, 50, 500}) {
    std::vector<float> keys(static_cast<size_t>(n) + 1), plain;
    std::vector<int> companion(static_cast<size_t>(n) + 1);
    for (int i = 1; i <= n; ++i) {
      keys[static_cast<size_t>(i)] = static_cast<float>(u(rng));  // many equal keys
      // Key times 1000 plus start position: with n below 1000, division gives back the key and the
      // remainder the position.
      companion[static_cast<size_t>(i)] = static_cast<int>(keys[static_cast<size_t>(i)]) * 1000 + i;
    }
    plain = keys;
    // One slot is enough, because each pivot is restored before the next one is saved.
    int saved = 0;
    quicksort_with(
        n, keys.data(), [&](int32_t i, int32_t j) { companion[static_cast<size_t>(i)] = companion[static_cast<size_t>(j)]; },
        [&](int32_t i) { saved = companion[static_cast<size_t>(i)]; },
        [&](int32_t i) { companion[static_cast<size_t>(i)] = saved; });
    QSORTR(n, plain.data(), n, 1);
    EXPECT_EQ(keys, plain) << n;
    std::vector<int> ids;
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(companion[static_cast<size_t>(i)] / 1000, static_cast<int>(keys[static_cast<size_t>(i)])) << n;
      ids.push_back(companion[static_cast<size_t>(i)] % 1000);
    }
    // Finding the positions 1..n once each shows that no companion was lost or duplicated.
    std::sort(ids.begin(), ids.end());
    for (int i = 1; i <= n; ++i) EXPECT_EQ(ids[static_cast<size_t>(i - 1)], i) << n;
  }
}

TEST(JarvLineprep, HigherOrdersOfBaseLinesLeaveTheVerificationSet) {
  // Lines at 2.25, 4 and 9 times line 1 among lines of no relation to it.
  std::array<float, 51> q{};
  const std::vector<float> lines = {1.0f, 1.37f, 1.71f, 2.25f, 2.63f, 3.17f, 4.0f, 4.47f, 5.13f,
                                    5.71f, 6.29f, 7.03f, 7.77f, 8.41f, 9.0f, 9.87f, 10.9f, 11.9f};
  std::copy(lines.begin(), lines.end(), q.begin() + 1);
  int32_t NQ = 18;
  LINEPREP(q.data(), 0.01f, NQ);
  // 2.25 moves to 18 without lowering NQ; 4 then takes 18 and pushes 2.25 to 17 (NQ 17); 9 takes
  // 17 and pushes 2.25 to 16 (NQ 16).
  EXPECT_EQ(NQ, 16);
  // 4 and 9 stand beyond the lowered count, 2.25 at its end.
  EXPECT_FLOAT_EQ(q[16], 2.25f);
  EXPECT_FLOAT_EQ(q[17], 9.0f);
  EXPECT_FLOAT_EQ(q[18], 4.0f);
  for (int i = 1; i <= 15; ++i) {
    EXPECT_NE(q[i], 4.0f);
    EXPECT_NE(q[i], 9.0f);
  }
}

TEST(JarvLineprep, BandIsClosedAtBothEnds) {
  std::array<float, 51> q{};
  // 2.25 * 1.0 = 2.25 = 2.25/1.01 * 1.01: the upper end of line 2's band.
  const float t = 2.25f / 1.01f;
  const std::vector<float> lines = {1.0f, t, 3.1f, 3.55f, 4.45f, 5.1f, 5.9f, 6.6f, 7.7f, 8.6f, 10.5f, 12.7f};
  std::copy(lines.begin(), lines.end(), q.begin() + 1);
  // Positions 13..16 stay zero, so LINEPREP stops after the factor 2.25 for each base line, and
  // that order never lowers NQ.
  int32_t NQ = 12;
  LINEPREP(q.data(), 0.01f, NQ);
  EXPECT_EQ(NQ, 12);
  EXPECT_FLOAT_EQ(q[12], t);
}

struct RangeCase {
  float V1Z, VD1Z;
  int32_t NZMAX;
  float VMIN;
  int32_t expect_nv;
  // NZMAX is passed by reference and may come back lowered.
  int32_t expect_nzmax;
};

class JarvVolrange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(JarvVolrange, RangesAndPrintOut) {
  const RangeCase& c = GetParam();
  JarvState st;
  MemoryIo io;
  io.attach(st);
  VolumeRanges r;
  int32_t nz = c.NZMAX;
  const float Q20 = 0.25f;
  VOLRANGE(st, Q20, c.V1Z, c.VD1Z, nz, c.VMIN, 0.01f, 6, r);
  EXPECT_EQ(r.NV, c.expect_nv);
  EXPECT_EQ(nz, c.expect_nzmax);
  ASSERT_GE(io.out.records.size(), 2u);
  EXPECT_EQ(io.out.records[1], "VOLUME RANGES");
  // Record 0 is the blank line from the slash in the heading's layout; a negative NV prints no
  // range lines.
  EXPECT_EQ(static_cast<int32_t>(io.out.records.size()) - 2, std::max(0, c.expect_nv));
  for (int k = 1; k <= r.NV; ++k) EXPECT_LT(r.QVLO[k], r.QVHI[k]);
  if (c.V1Z <= 0.0f) {
    // VMAX0 = 20*4/(2.1*Q20^1.5) for the triclinic factor.
    const float vmax0 = 80.0f / (2.1f * 0.125f);
    EXPECT_EQ(io.out.records[2], Layout("(F15.3,' .....',F9.3)").line({c.VMIN, vmax0}));
  }
}

// VMAX0 is about 304.8. Third case: ZMIN = trunc(250/102.5 + 1) = 3, so NZMAX becomes 12, while
// ZMAX = trunc(304.8/97.5) = 3 leaves one range. Last case: the band is -4.015..6.015, so ZMIN =
// 9, ZMAX = -75 and NV = -83.
INSTANTIATE_TEST_SUITE_P(
    Cases, JarvVolrange,
    ::testing::Values(RangeCase{-1.0f, 1.0f, 10, 50.0f, 1, 10},   // no volume given: one range
                      RangeCase{100.0f, 1.0f, 10, 50.0f, 3, 10},  // band 97.5..102.5, Z 1..3 below VMAX0
                      RangeCase{100.0f, 1.0f, 30, 250.0f, 1, 12},  // NZMAX lowered to ZMIN + 9
                      RangeCase{1.0f, 5.0f, 10, 50.0f, -83, 10}));  // negative band: no range

}  // namespace
}  // namespace halvorin::jarv
