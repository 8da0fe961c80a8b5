// The cubic search against patterns generated from known cells.
#include "dichotomy/cubic.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dichotomy/merdan91_test_support.h"
#include "testsupport/testsupport.h"

namespace halvorin::merdan {
namespace {

using namespace halvorin::merdan::testing;
namespace ts = halvorin::testsupport;

// One generated pattern: a cubic edge, its centring, the unit the lines are given in and an
// optional scatter. The name serves both as the title passed to the cards and as the suffix of the
// test name.
struct CubicCase {
  const char* name;
  double a;
  ts::Centring centring;
  int kind;  // 2 two-theta, 3 d, 4 Q
  double noise = 0.0;  // uniform, degrees 2-theta
};

// Builds the ten lines of a case in its own unit and sets decimals to the number of places the
// cards must print. The two have to agree: d values rounded to 4 places but printed with 2 would
// reach the search as different lines.
std::vector<double> pattern(const CubicCase& c, int& decimals) {
  ts::PatternOptions opt;
  opt.n_lines = 10;
  opt.wavelength = 1.540598;
  if (c.noise > 0.0) {
    opt.noise = ts::Noise::Uniform;
    opt.noise_amplitude = c.noise;
    // The fixed seed makes a noisy case give the same lines on each run, so a failure can be
    // repeated.
    opt.seed = 7;
  }
  if (c.kind == 3) {
    opt.rounding = ts::Rounding::D;
    opt.decimals = 4;
    decimals = 4;
  } else if (c.kind == 2) {
    opt.rounding = ts::Rounding::TwoTheta;
    opt.decimals = 2;
    decimals = 2;
  } else {
    // Q lines set no rounding here and keep the generator's default; just the card format is
    // chosen.
    decimals = 2;
  }
  const auto lines = ts::generate_lines(ts::Cell{c.a, c.a, c.a, 90, 90, 90}, c.centring, opt);
  if (c.kind == 3) return ts::d_values(lines);
  if (c.kind == 4) return ts::q_values(lines);
  return ts::two_theta_values(lines);
}

class CubicPatterns : public ::testing::TestWithParam<CubicCase> {};

// Runs the whole program on each pattern and compares the one listed cell with the cell that
// generated it.
TEST_P(CubicPatterns, GiveTheGeneratingCell) {
  const CubicCase& c = GetParam();
  int decimals = 2;
  const std::vector<double> lines = pattern(c, decimals);
  ASSERT_EQ(lines.size(), 10u);
  const RunResult r = run_cards(make_cards(c.name, c.kind, lines, "1 0 0 0 0 0", "/", "/", "/", decimals));
  EXPECT_EQ(r.status, 0);
  const auto sols = listed_solutions(r.listing);
  // Boxes next to the true edge can pass the line tests too. After a cell is kept, the search
  // skips boxes whose lower edge lies within 0.25 A of it, which keeps such neighbours from being
  // listed as further solutions.
  ASSERT_EQ(sols.size(), 1u) << c.name;
  EXPECT_NEAR(sols[0].a, c.a, 0.0005) << c.name;
  const ts::Cell found{sols[0].a, sols[0].a, sols[0].a, 90, 90, 90};
  const ts::Cell truth{c.a, c.a, c.a, 90, 90, 90};
  // Both cells are passed as primitive whatever the case's centring, so this compares the cubic
  // edges and not the centring.
  EXPECT_TRUE(ts::same_lattice(found, ts::Centring::P, truth, ts::Centring::P, 0.0003))
      << ts::compare_lattices(found, ts::Centring::P, truth, ts::Centring::P).report;
  EXPECT_EQ(sols[0].n, 10);
  EXPECT_GT(sols[0].merit, 20.0);
}

// GoogleTest accepts just letters, digits and underscores in these names and needs them unique,
// hence 5p2 for an edge of 5.2.
INSTANTIATE_TEST_SUITE_P(
    Cells, CubicPatterns,
    ::testing::Values(CubicCase{"P_4_2theta", 4.0, ts::Centring::P, 2},
                      CubicCase{"P_4_d", 4.0, ts::Centring::P, 3},
                      CubicCase{"P_4_Q", 4.0, ts::Centring::P, 4},
                      CubicCase{"P_5p2_2theta", 5.2, ts::Centring::P, 2},
                      CubicCase{"I_4_2theta", 4.0, ts::Centring::I, 2},
                      CubicCase{"I_3p6_d", 3.6, ts::Centring::I, 3},
                      CubicCase{"I_6p1_Q", 6.1, ts::Centring::I, 4},
                      CubicCase{"F_5p4309_2theta", 5.4309, ts::Centring::F, 2},
                      CubicCase{"F_4p05_d", 4.05, ts::Centring::F, 3},
                      CubicCase{"F_8p1_Q", 8.1, ts::Centring::F, 4},
                      CubicCase{"P_4p7_noisy", 4.7, ts::Centring::P, 2, 0.012},
                      CubicCase{"I_5p3_noisy", 5.3, ts::Centring::I, 2, 0.012},
                      CubicCase{"F_5p64_noisy", 5.64, ts::Centring::F, 2, 0.012}),
    [](const ::testing::TestParamInfo<CubicCase>& p) { return std::string(p.param.name); });

// The same cell in the three units gives the same edge, under the heading of each unit.
TEST(CubicUnits, SameEdgeAndTheHeadingOfEachKind) {
  const struct {
    int kind;
    const char* heading;
  } kinds[] = {{2, "              2-THETA                                          ERROR"},
               {3, "              D VALUES                                         ERROR"},
               {4, "              Q VALUES                                         ERROR"}};
  // Filled in the order of kinds: 2-theta, d, Q. The ASSERT in the loop leaves the test if a run
  // lists no single solution, so all three entries exist when they are compared below.
  std::vector<double> edges;
  for (const auto& k : kinds) {
    int decimals = 2;
    const auto lines = pattern(CubicCase{"u", 4.0, ts::Centring::P, k.kind}, decimals);
    const RunResult r = run_cards(make_cards("units", k.kind, lines, "1 0 0 0 0 0", "/", "/", "/", decimals));
    bool heading = false;
    for (const auto& rec : r.listing) heading = heading || rec == k.heading;
    EXPECT_TRUE(heading) << k.kind;
    const auto sols = listed_solutions(r.listing);
    ASSERT_EQ(sols.size(), 1u);
    edges.push_back(sols[0].a);
  }
  EXPECT_NEAR(edges[0], edges[1], 0.0005);
  EXPECT_NEAR(edges[0], edges[2], 0.0005);
}

// Acceptance: the 10-line cubic P pattern and its index table.
TEST(CubicAcceptance, IndexTableOfThePrimitivePattern) {
  int decimals = 2;
  const auto lines = pattern(CubicCase{"P", 4.0, ts::Centring::P, 2}, decimals);
  const RunResult r = run_cards(make_cards("P", 2, lines));
  ASSERT_EQ(r.status, 0);
  size_t head = 0;
  // A prefix match, where the last matching record wins; head stays 0 if there is none, which the
  // assertion below rejects.
  for (size_t i = 0; i < r.listing.size(); ++i)
    if (r.listing[i].rfind("   H   K   L    DOBS", 0) == 0) head = i;
  ASSERT_GT(head, 0u);
  std::vector<int> sums;
  // Rows start two records below the heading and end at the first empty record.
  for (size_t i = head + 2; i < r.listing.size() && !r.listing[i].empty(); ++i) {
    const std::string& rec = r.listing[i];
    if (columns(rec, 13, 21) == "         ") continue;  // a further triple of the same line
    const int h = std::stoi(columns(rec, 2, 4)), k = std::stoi(columns(rec, 5, 8)),
              l = std::stoi(columns(rec, 9, 12));
    sums.push_back(h * h + k * k + l * l);
    EXPECT_LE(std::fabs(number(columns(rec, 71, 77)).value()), 0.01) << rec;
  }
  // Sums of squares h² + k² + l² in line order. 7 is missing because no three squares add up to
  // it. 9 comes from both 300 and 221 but counts once, since the row of a further triple is
  // skipped above.
  EXPECT_EQ(sums, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11}));
  const auto sols = listed_solutions(r.listing);
  ASSERT_EQ(sols.size(), 1u);
  EXPECT_GT(sols[0].merit, 100.0);
  bool volume_line = false;
  // The volume is the edge cubed, 4.0³ = 64.0, and is looked for on the console, not in the
  // listing.
  for (const auto& rec : r.console) volume_line = volume_line || rec.find("=====>  CELL VOLUME =    64.0 A**3") != std::string::npos;
  EXPECT_TRUE(volume_line);
}

// The level test keeps a triple exactly at either window edge.
TEST(CubicLevel, WindowIsInclusiveOnBothSides) {
  MerdanState s;
  s.lt.NLIN = 1;
  // Level 2 filters this level 1 list without changing it, so the calls below all start from the
  // same two triples, with N = 1 and N = 2.
  s.cand.at(1, 0) = {{1, 0, 0}, {1, 1, 0}};
  // N = 1: lower edge 1 * IQB - IQERR = 100 - 10 = 90 equals IQLIN.
  s.lt.IQLIN[0] = 90;
  s.lt.IQERR[0] = 10;
  // The first factor belongs to the lower edge of the box and is the larger one, because the
  // factor falls as the edge grows. It sets the top of the window, the second factor the bottom.
  CUBLEVEL(s, 200, 100, 2);
  EXPECT_EQ(s.cand.BOXFAIL, 0);
  ASSERT_EQ(s.cand.at(2, 0).size(), 1u);
  EXPECT_EQ(s.cand.at(2, 0)[0], (Triple{1, 0, 0}));
  // Upper edge: N * IQA + IQERR = 200 + 10 = 210.
  s.lt.IQLIN[0] = 210;
  CUBLEVEL(s, 200, 100, 2);
  EXPECT_EQ(s.cand.BOXFAIL, 0);
  s.lt.IQLIN[0] = 211;  // N = 2 covers 190..410
  CUBLEVEL(s, 200, 100, 2);
  // 211 is one past the upper edge of N = 1, so 100 drops out and 110 remains.
  ASSERT_EQ(s.cand.at(2, 0).size(), 1u);
  EXPECT_EQ(s.cand.at(2, 0)[0], (Triple{1, 1, 0}));
  s.lt.IQLIN[0] = 89;  // below both
  CUBLEVEL(s, 200, 100, 2);
  EXPECT_EQ(s.cand.BOXFAIL, -1);
}

// Products of the box test are 64-bit: a large sum of squares times a large factor does
// not wrap around and accept a line it cannot reach.
TEST(CubicLevel, LargeProductsDoNotOverflow) {
  MerdanState s;
  s.lt.NLIN = 1;
  s.cand.at(1, 0) = {{300, 300, 300}};  // N = 270000
  s.lt.IQLIN[0] = 100;
  s.lt.IQERR[0] = 10;
  // N * IQB is 270000 * 1900000000 = 5.13E14, far beyond 32 bits and far above the line at 100.
  // The list comes out empty and the box fails.
  CUBLEVEL(s, 2000000000, 1900000000, 2);
  EXPECT_EQ(s.cand.BOXFAIL, -1);
}

// The factor is the scale over the edge squared: 1.0E8 / 4² = 6250000. An edge of 1.0E-4 would
// need 1.0E16, too large for int32_t. A negative edge must be refused by its sign, since squaring
// hides it. The search passes over a box when either of its edges is refused.
TEST(CubicLevel, EdgeFactorRefusesEdgesWithoutAnIntegerFactor) {
  int32_t f = 0;
  EXPECT_TRUE(edge_factor(1.0E8f, 4.0f, f));
  EXPECT_EQ(f, 6250000);
  EXPECT_FALSE(edge_factor(1.0E8f, 0.0f, f));
  EXPECT_FALSE(edge_factor(1.0E8f, -1.0f, f));
  EXPECT_FALSE(edge_factor(1.0E8f, 1.0E-4f, f));
}

}  // namespace
}  // namespace halvorin::merdan
