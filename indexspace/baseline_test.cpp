// The nets among the first lines and the base lines of the triclinic search,
// on lines generated from known cells.
#include "indexspace/baseline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "indexspace/jarv_memory_units_test_support.h"
#include "indexspace/lineprep.h"
#include "indexspace/triclinic.h"
#include "testsupport/testsupport.h"

namespace halvorin::jarv {
namespace {

namespace ts = halvorin::testsupport;

struct Lines {
  std::vector<ts::PatternLine> lines;
  std::array<float, kMaxLines + 1> Q{};
};

// The lowest 25 lines of a cell, exact, as Q = 1/d^2 (1-based).
Lines exact_lines(const ts::Cell& cell) {
  ts::PatternOptions o;
  o.wavelength = 0.5;
  Lines r;
  r.lines = ts::generate_lines(cell, ts::Centring::P, o);
  for (size_t i = 0; i < r.lines.size() && i < kMaxLines; ++i) r.Q[i + 1] = static_cast<float>(r.lines[i].q * 1e-4);
  return r;
}

int count(const std::vector<std::string>& recs, const std::string& part) {
  return static_cast<int>(std::count_if(recs.begin(), recs.end(),
                                        [&](const std::string& r) { return r.find(part) != std::string::npos; }));
}

// A cell whose line 3 lies on the net of lines 1 and 2 (its indices 0-1-1
// against 001 and 0-10) and whose line 4 nearly coincides with line 3.
const ts::Cell kCell{5.4, 6.5, 7.8, 80.0, 95.0, 100.0};

TEST(JarvNetsrch, TheNetOfTheFirstTwoLinesHoldsTheLinesOfTheirPlane) {
  JarvState st;
  MemoryIo io;
  io.attach(st);
  const Lines l = exact_lines(kCell);
  ASSERT_EQ(l.lines[0].h, 0);  // lines 1 and 2 span the 0kl plane
  ASSERT_EQ(l.lines[1].h, 0);
  std::vector<Net> nets;
  ASSERT_GE(NETSRCH(st, l.Q.data(), 12, 0.01f, 1, 1.0e-7f, 0, nets), 1);
  // Some net holds every other line of the plane among lines 3..12 that is
  // not an order of line 1 or 2.
  std::vector<int32_t> plane;
  for (int32_t i = 3; i <= 12; ++i) {
    const auto& p = l.lines[i - 1];
    if (p.h == 0 && p.k != 0 && p.l != 0) plane.push_back(i);
  }
  ASSERT_GE(plane.size(), 2u);
  EXPECT_TRUE(std::any_of(nets.begin(), nets.end(), [&](const Net& n) {
    return std::includes(n.lines.begin(), n.lines.end(), plane.begin(), plane.end());
  }));
  EXPECT_EQ(count(io.out.records, "Search for nets terminated"), 0);
}

TEST(JarvNetsrch, AFullNetTableIsSaidOnceAndTheSearchKeepsWhatItHolds) {
  JarvState st;
  MemoryIo io;
  io.attach(st);
  const Lines l = exact_lines(kCell);
  std::vector<Net> all, two;
  const int32_t n = NETSRCH(st, l.Q.data(), 12, 0.01f, 1, 1.0e-7f, 0, all);
  ASSERT_GT(n, 3);
  EXPECT_EQ(NETSRCH(st, l.Q.data(), 12, 0.01f, 1, 1.0e-7f, 0, two, 2), 2);
  EXPECT_EQ(two[0].lines, all[0].lines);
  EXPECT_EQ(two[1].lines, all[1].lines);
  EXPECT_EQ(count(io.out.records, "Search for nets terminated - storage for   2 nets maximum"), 1);
}

TEST(JarvBaseline, FurtherBaseLinesLeaveThePlaneOfTheFirstTwo) {
  JarvState st;
  MemoryIo io;
  io.attach(st);
  Lines l = exact_lines(kCell);
  // As in a run: orders 4 and 9 of the first lines leave the list first.
  int32_t NQ = 25;
  LINEPREP(l.Q.data(), 0.01f, NQ);
  BASELINE(st, l.Q.data(), 0.01f, 1, 1.0e-7f, 0);
  // Lines 4 to 6 as chosen: none of them in the 0kl plane of lines 1 and 2.
  for (int32_t i = 4; i <= 6; ++i) {
    const auto at = std::find_if(l.lines.begin(), l.lines.end(), [&](const ts::PatternLine& p) {
      return std::abs(static_cast<float>(p.q * 1e-4) - l.Q[i]) < 1e-9f;
    });
    ASSERT_NE(at, l.lines.end());
    EXPECT_NE(at->h, 0) << "base line " << i << " is " << at->h << at->k << at->l;
  }
  EXPECT_EQ(count(io.out.records, "BASELINES  "), 1);
}

// The generating indices of the line whose Q (1/A^2) is q.
std::array<int, 3> indices_of(const Lines& l, float q) {
  const auto at = std::find_if(l.lines.begin(), l.lines.end(), [&](const ts::PatternLine& p) {
    return std::abs(static_cast<float>(p.q * 1e-4) - q) < 1e-9f;
  });
  if (at == l.lines.end()) return {0, 0, 0};
  return {at->h, at->k, at->l};
}

int det3(const std::array<int, 3>& a, const std::array<int, 3>& b, const std::array<int, 3>& c) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

class JarvRectnet : public ::testing::TestWithParam<ts::Cell> {};

TEST_P(JarvRectnet, TheFourBaseLinesSpanTheLattice) {
  // Lines 1 to 3 lie on one net; the fourth base line is to leave it, so
  // that some three of the four lines are not coplanar.
  JarvState st;
  MemoryIo io;
  io.attach(st);
  Lines l = exact_lines(GetParam());
  int32_t NQ = 25;
  LINEPREP(l.Q.data(), 0.01f, NQ);
  float W = 0.0f, fourth = 0.0f;
  RECTNET(st, l.Q.data(), 0.015f, W, 0, fourth);
  std::array<std::array<int, 3>, 4> v{};
  for (size_t i = 0; i < 4; ++i) v[i] = indices_of(l, l.Q[i + 1]);
  const bool spans = det3(v[0], v[1], v[2]) != 0 || det3(v[0], v[1], v[3]) != 0 || det3(v[0], v[2], v[3]) != 0 ||
                     det3(v[1], v[2], v[3]) != 0;
  EXPECT_TRUE(spans);
  for (size_t i = 1; i < 4; ++i) EXPECT_LE(l.Q[i], l.Q[i + 1]);  // ascending
  EXPECT_GT(fourth, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Cells, JarvRectnet,
                         ::testing::Values(ts::Cell{5.9, 7.1, 8.2, 90.0, 103.0, 90.0},
                                           ts::Cell{7.9, 8.6, 29.5, 90.0, 90.0, 104.0},
                                           ts::Cell{6.3, 7.4, 9.8, 90.0, 111.0, 90.0}),
                         [](const auto& p) { return "V" + std::to_string(static_cast<int>(ts::volume(p.param))); });

}  // namespace
}  // namespace halvorin::jarv
