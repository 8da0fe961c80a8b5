// The refinement's index range after the axis order of a pass start: every distinct
// reflection below the limit is visited once, whichever single cross term the lattice has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lib/zone/reduction.h"
#include "lib/zone/refine.h"

namespace halvorin::zone {
namespace {

struct Collect {
  std::vector<float> q;
  float qlim = 0.0f;
  void layer(int32_t) {}
  void row_end() {}
  void point(int32_t, int32_t, int32_t, float v) {
    if (v > 1.0f && v < qlim) q.push_back(v);
  }
};

// The distinct Q values below the limit (points the lattice's symmetry makes equal count
// once), from a brute-force box larger than the limit needs.
std::vector<float> distinct(std::vector<float> q) {
  std::sort(q.begin(), q.end());
  std::vector<float> d;
  for (float v : q)
    if (d.empty() || v - d.back() > 0.01f) d.push_back(v);
  return d;
}

std::vector<float> every_point(const LatticeRow& w, float qlim) {
  std::vector<float> q;
  for (int h = -12; h <= 12; ++h)
    for (int k = -12; k <= 12; ++k)
      for (int l = -12; l <= 12; ++l) {
        if (h < 0 || (h == 0 && (k < 0 || (k == 0 && l <= 0)))) continue;
        const float v = q_of(w.data(), h, k, l);
        if (v > 1.0f && v < qlim) q.push_back(v);
      }
  return distinct(q);
}

TEST(RefineRange, EverySingleCrossTermIsIndexedWithAllItsReflections) {
  // One monoclinic lattice (Q(A), Q(B), Q(C) with a cross term of 58.9) with its unique axis
  // in turn along each direction: the cross term is Q(D), Q(E) or Q(F).
  const struct {
    const char* name;
    LatticeRow w;
  } cases[] = {
      {"Q(D)", {0, 314.4f, 160.4f, 99.1f, 58.9f, 0, 0, 0, 0, 0, 0}},
      {"Q(E)", {0, 160.4f, 314.4f, 99.1f, 0, 58.9f, 0, 0, 0, 0, 0}},
      {"Q(F)", {0, 160.4f, 99.1f, 314.4f, 0, 0, 58.9f, 0, 0, 0, 0}},
  };
  const float qlim = 2500.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LatticeRow w = c.w;
    const std::vector<float> expect = every_point(w, qlim);
    const int32_t npar = count_parameters(w);
    ASSERT_EQ(npar, 4);
    order_cross_terms(w, npar);
    EXPECT_EQ(w[4], 0.0f);
    EXPECT_EQ(w[6], 0.0f);
    Collect v;
    v.qlim = qlim;
    for_each_point(w, qlim, npar, v);
    const std::vector<float> seen = distinct(v.q);
    ASSERT_EQ(seen.size(), expect.size());
    for (size_t i = 0; i < expect.size(); ++i) EXPECT_NEAR(seen[i], expect[i], 1e-3f * expect[i]);
  }
}

}  // namespace
}  // namespace halvorin::zone
