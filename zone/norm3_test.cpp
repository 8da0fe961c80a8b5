#include "zone/norm3.h"
#include "lib/zone/reduction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "zone/hurp6_io.h"
#include "testsupport/testsupport.h"

namespace halvorin::hurp6 {
namespace {

namespace ts = halvorin::testsupport;

// Sorted Q values of all (h, k, l) with components -3..3 below a limit: two
// descriptions of the same lattice give the same set.
std::vector<double> q_set(const std::array<float, 11>& w, double limit) {
  std::vector<double> q;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        const double v = h * h * double(w[1]) + k * k * double(w[2]) + l * l * double(w[3]) +
                         k * l * double(w[4]) + h * l * double(w[5]) + h * k * double(w[6]);
        if (v > 0.5 && v < limit) q.push_back(v);
      }
  std::sort(q.begin(), q.end());
  return q;
}

Hurp6State state_with(const std::array<float, 6>& q, float qequal = 0.5f, float abcmin = 5.0f) {
  Hurp6State st;
  st.lines.QEQUAL = qequal;
  st.lines.ABCMIN = abcmin;
  for (int i = 0; i < 6; ++i) st.latt.WORK[i + 1] = q[static_cast<size_t>(i)];
  return st;
}

struct SameLatticeCase {
  const char* name;
  std::array<float, 6> q;
};

// Lattices already reduced, or nearly so, come back as the same lattice:
// same volume and the same Q values, and NORM3 returns.
TEST(Norm3, ReturnsTheSameLattice) {
  const ts::Cell mono{9.0, 7.0, 5.0, 90.0, 104.0, 90.0};
  const ts::Cell tric{6.1, 7.3, 8.2, 97.0, 103.0, 111.0};
  const auto pm = ts::powder_constants_from_cell(mono);
  const auto pt = ts::powder_constants_from_cell(tric);
  auto f = [](const ts::PowderConstants& p) {
    return std::array<float, 6>{float(p[0]), float(p[1]), float(p[2]), float(p[3]), float(p[4]), float(p[5])};
  };
  const std::vector<SameLatticeCase> cases = {
      {"cubic", {100, 100, 100, 0, 0, 0}},
      {"orthorhombic", {100, 200, 300, 0, 0, 0}},
      {"monoclinic", f(pm)},
      {"triclinic", f(pt)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hurp6State st = state_with(c.q);
    std::array<float, 11> before{};
    for (int i = 1; i <= 6; ++i) before[static_cast<size_t>(i)] = st.latt.WORK[i];
    NORM3(st);
    std::array<float, 11> after{};
    for (int i = 1; i <= 6; ++i) after[static_cast<size_t>(i)] = st.latt.WORK[i];
    ASSERT_GT(after[1], 0.0f);
    EXPECT_NEAR(volume_of(after.data()), volume_of(before.data()), 1e-3 * volume_of(before.data()));
    const auto qb = q_set(before, 1500.0), qa = q_set(after, 1500.0);
    ASSERT_EQ(qb.size(), qa.size());
    for (size_t i = 0; i < qb.size(); ++i) EXPECT_NEAR(qa[i], qb[i], 0.05 + 1e-4 * qb[i]);
  }
}

TEST(Norm3, OrthogonalLatticesKeepTheirAxes) {
  Hurp6State cubic = state_with({100, 100, 100, 0, 0, 0});
  NORM3(cubic);
  for (int i = 1; i <= 3; ++i) EXPECT_FLOAT_EQ(cubic.latt.WORK[i], 100.0f);
  for (int i = 4; i <= 6; ++i) EXPECT_FLOAT_EQ(cubic.latt.WORK[i], 0.0f);
  Hurp6State ortho = state_with({100, 200, 300, 0, 0, 0});
  NORM3(ortho);
  // The two shortest axes may be exchanged into Q(B) <= Q(A).
  EXPECT_FLOAT_EQ(ortho.latt.WORK[1], 200.0f);
  EXPECT_FLOAT_EQ(ortho.latt.WORK[2], 100.0f);
  EXPECT_FLOAT_EQ(ortho.latt.WORK[3], 300.0f);
}

TEST(Norm3, NotPositiveDefiniteGivesZeroQA) {
  Hurp6State st = state_with({100, 200, 300, 600, 0, 0});
  NORM3(st);
  EXPECT_EQ(st.latt.WORK[1], 0.0f);
}

// A form that is not positive definite never comes back with three axes at
// or above ABCMIN, so the driver drops it.
TEST(Norm3, NotPositiveDefiniteIsRejected) {
  const std::vector<std::array<float, 6>> cases = {{100, 100, 100, 300, 0, 0}, {100, 200, 300, 600, 0, 0}};
  for (const auto& q : cases) {
    Hurp6State st = state_with(q);
    NORM3(st);
    const auto& w = st.latt.WORK;
    const bool rejected = w[1] == 0.0f || w[1] < 5.0f || w[2] < 5.0f || w[3] < 5.0f;
    EXPECT_TRUE(rejected) << w[1] << " " << w[2] << " " << w[3];
  }
}

TEST(Norm3, SingleCrossTermBecomesE) {
  // Only d (the b-c term) non-zero: rewritten with e as the only cross term.
  Hurp6State st = state_with({300, 100, 120, 40, 0, 0});
  NORM3(st);
  const auto& w = st.latt.WORK;
  EXPECT_EQ(w[4], 0.0f);
  EXPECT_EQ(w[6], 0.0f);
  EXPECT_NE(w[5], 0.0f);
  std::array<float, 11> in{0, 300, 100, 120, 40, 0, 0};
  EXPECT_NEAR(volume_of(w.data()), volume_of(in.data()), 0.5);
}

// What the reduction promises for input that forms no lattice: it returns within its
// bounded number of rounds, either with Q(A) = 0 (not positive definite) or at once in the
// centring stage with Q(B) below ABCMIN and the constants as they are; either way the
// driver drops the lattice (an axis below ABCMIN, or Q(A) = 0).
TEST(Norm3, DegenerateInputEndsWithItsFlag) {
  enum class Ends { not_positive_definite, short_b_in_centring_stage };
  struct Case {
    const char* name;
    std::array<float, 6> q;
    Ends ends;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      // The first rotation puts Q(C) = -50 into Q(B) on the second pass.
      {"negative Q(A)", {-50, 100, 100, 0, 0, 0}, Ends::short_b_in_centring_stage},
      {"vanishing Q(A)", {0.001f, 100, 100, 0, 0, 0}, Ends::short_b_in_centring_stage},
      {"all zero", {0, 0, 0, 0, 0, 0}, Ends::short_b_in_centring_stage},
      // 1e-30 reaches Q(B) on the third pass.
      {"huge and tiny", {1e30f, 1e-30f, 5, 0, 0, 0}, Ends::short_b_in_centring_stage},
      // The centring stage gives the constants back unchanged; the shortest-vector stage meets
      // Q(0,-1,1) = 200 + 300 - 600.
      {"indefinite", {100, 200, 300, 600, 0, 0}, Ends::not_positive_definite},
      // The rhombic rewrite of the second pass leaves Q(C) = (200 - 300)/4 = -25, which the
      // third pass brings into Q(B).
      {"indefinite, rhombic", {100, 100, 100, 300, 0, 0}, Ends::short_b_in_centring_stage},
      // NaN and infinity pass the centring stage (no comparison holds, the change is NaN),
      // and the shortest-vector stage finds no finite Q(100).
      {"NaN", {NAN, 100, 100, 0, 0, 0}, Ends::not_positive_definite},
      {"infinite Q(A)", {inf, 100, 100, 0, 0, 0}, Ends::not_positive_definite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hurp6State st = state_with(c.q);
    // The same reduction as NORM3's, its rounds counted through the trace.
    zone::LatticeRow w = st.latt.WORK;
    int32_t centring_rounds = 0, shortest_vector_rounds = 0, normalised = 0;
    zone::reduce_lattice(w, st.lines.QEQUAL, st.lines.ABCMIN, true, [&](int32_t stage) {
      centring_rounds += stage == 1;
      shortest_vector_rounds += stage == 2;
      normalised += stage == 3;
    });
    EXPECT_LE(shortest_vector_rounds, zone::kReductionMaxRounds);
    EXPECT_LE(centring_rounds, zone::kReductionMaxRounds * zone::kReductionMaxRounds);
    EXPECT_EQ(normalised, 0);  // the final normalisation is never reached
    NORM3(st);
    for (int i = 1; i <= 6; ++i) {
      if (std::isnan(w[i]))
        EXPECT_TRUE(std::isnan(st.latt.WORK[i])) << i;
      else
        EXPECT_EQ(st.latt.WORK[i], w[i]) << i;
    }
    const auto& r = st.latt.WORK;
    if (c.ends == Ends::not_positive_definite) {
      EXPECT_EQ(r[1], 0.0f);
    } else {
      // Returned at once: no round of the centring stage completed, Q(B) below ABCMIN.
      EXPECT_EQ(centring_rounds, 0);
      EXPECT_LT(r[2], st.lines.ABCMIN);
    }
    const bool dropped = !(r[1] >= st.lines.ABCMIN && r[2] >= st.lines.ABCMIN && r[3] >= st.lines.ABCMIN);
    EXPECT_TRUE(dropped);
  }
}

TEST(Swapq, ExchangesAxesWithCrossTerms) {
  Hurp6State st = state_with({1, 2, 3, 4, 5, 6});
  SWAPQ(st.latt.WORK, 1, 2);
  const std::array<float, 6> expect{2, 1, 3, 5, 4, 6};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(st.latt.WORK[i + 1], expect[static_cast<size_t>(i)]);
}

TEST(Qvolume, MatchesTheCellVolume) {
  const ts::Cell cells[] = {{10, 10, 10, 90, 90, 90}, {9, 7, 5, 90, 104, 90}, {6.1, 7.3, 8.2, 97, 103, 111}};
  for (const auto& c : cells) {
    Hurp6State st;
    const auto p = ts::powder_constants_from_cell(c);
    for (int i = 0; i < 6; ++i) st.latt.LATT[3][i + 1] = float(p[static_cast<size_t>(i)]);
    EXPECT_NEAR(QVOLUME(st, 3), ts::volume(c), 1e-4 * ts::volume(c));
  }
  Hurp6State bad;
  bad.latt.LATT[1] = {0, 100, 100, 100, 300, 0, 0};
  EXPECT_EQ(QVOLUME(bad, 1), 0.0f);
}

}  // namespace
}  // namespace halvorin::hurp6
