#include "zone/refpar.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "zone/hurp6_io.h"
#include "zone/hurp6_test_support.h"
#include "testsupport/testsupport.h"

namespace halvorin::hurp6 {
namespace {

namespace ts = halvorin::testsupport;

using test::load_lines;

std::vector<double> pattern_q(const ts::Cell& cell, ts::Centring c, int n) {
  ts::PatternOptions o;
  o.n_lines = n;
  o.wavelength = 1.5405;
  return ts::q_values(ts::generate_lines(cell, c, o));
}

// The five refinement cycles of the driver on one trial lattice.
void refine(Hurp6State& st, const std::array<double, 6>& trial) {
  auto& w = st.latt.WORK;
  w.fill(0.0f);
  for (int i = 0; i < 6; ++i) w[i + 1] = static_cast<float>(trial[static_cast<size_t>(i)]);
  w[kColMerit] = 1.0f;
  w[kColPedigree] = 1.0f;
  for (int32_t c = 1; c <= 5; ++c) {
    st.sw.ICYCLE = c;
    REFPAR(st, 1);
  }
}

ts::PowderConstants found(const Hurp6State& st) {
  ts::PowderConstants p{};
  for (int i = 0; i < 6; ++i) p[static_cast<size_t>(i)] = st.latt.WORK[i + 1];
  return p;
}

struct RefineCase {
  const char* name;
  ts::Cell cell;
  ts::Centring centring;
  std::array<double, 6> scale;   // trial = truth * scale (cross terms too)
  std::array<double, 6> offset;  // then plus offset (a spurious cross term)
};

// Trial lattices 1-2 % off the truth refine back to it.
TEST(Refpar, PerturbedTrialLatticesRefineToTheTruth) {
  const std::vector<RefineCase> cases = {
      {"tetragonal", {7.88, 7.88, 3.35, 90, 90, 90}, ts::Centring::P, {1.01, 0.99, 1.015, 1, 1, 1}, {}},
      {"orthorhombic C", {8.1, 10.3, 5.7, 90, 90, 90}, ts::Centring::C, {0.995, 1.006, 1.005, 1, 1, 1}, {}},
      {"monoclinic", {9.0, 7.0, 5.0, 90, 104, 90}, ts::Centring::P, {1.01, 0.985, 1.012, 1, 1.02, 1},
       {0, 0, 0, 0, 0, 2.0}},
      {"triclinic", {8.3, 9.1, 10.4, 93, 99, 104}, ts::Centring::P, {1.01, 1, 0.99, 1.02, 1, 1.02}, {}},
      {"triclinic, other axis", {8.3, 9.1, 10.4, 93, 99, 104}, ts::Centring::P, {1, 1.01, 1, 1.02, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hurp6State st;
    load_lines(st, pattern_q(c.cell, c.centring, 25));
    const auto truth = ts::powder_constants_from_cell(c.cell);
    std::array<double, 6> trial{};
    for (size_t i = 0; i < 6; ++i) trial[i] = truth[i] * c.scale[i] + c.offset[i];
    refine(st, trial);
    EXPECT_EQ(st.latt.WORK[kColI20], 20.0f);
    EXPECT_GT(st.latt.WORK[kColMerit], 20.0f);
    const char letter = "ABCIFP"[static_cast<int>(st.latt.WORK[kColType]) - 1];
    const auto cmp = ts::compare_lattices(ts::cell_from_powder_constants(found(st)),
                                          ts::centring_from_letter(letter), c.cell, c.centring);
    EXPECT_TRUE(cmp.same) << cmp.report;
  }
}

TEST(Refpar, CentredLatticeGetsItsLetter) {
  Hurp6State st;
  const ts::Cell cell{8.1, 10.3, 5.7, 90, 90, 90};
  load_lines(st, pattern_q(cell, ts::Centring::I, 25));
  const auto t = ts::powder_constants_from_cell(cell);
  refine(st, {t[0], t[1], t[2], 0, 0, 0});
  EXPECT_EQ(st.latt.WORK[kColI20], 20.0f);
  EXPECT_EQ(st.latt.WORK[kColType], 4.0f);  // I
}

// Unusable constants: marked failed (no lines, no merit), no hang, no NaN. An axis of 0.001
// needs index ranges past the loops' bound: cut short, they would count too few points and
// give a merit far too high, so such a lattice fails too.
TEST(Refpar, UnusableLatticesFail) {
  const std::vector<std::array<double, 6>> cases = {
      {100, 100, 100, 300, 0, 0}, {-50, 100, 100, 0, 0, 0}, {0.001, 100, 100, 0, 0, 0},
      {100, 100, 100, NAN, 0, 0}, {100, 200, 300, 600, 0, 0}};
  for (const auto& q : cases) {
    Hurp6State st;
    load_lines(st, pattern_q({10, 10, 10, 90, 90, 90}, ts::Centring::P, 25));
    refine(st, q);
    EXPECT_EQ(st.latt.WORK[kColI20], 0.0f);
    EXPECT_EQ(st.latt.WORK[kColMerit], 0.0f);
  }
}

// An axis below the lower limit of the zone constants does not fail a lattice: NORM3 stops at
// the second rotation of its first stage (Q(B) = Q(a)/16 below QOBS(1)/10) and leaves the
// constants as rotated, (Q(c), Q(a)/16, Q(a)); every reflection of the true cell is a point of
// the fourfold supercell, so all 20 lines are indexed.
TEST(Refpar, AxisBelowTheLowerLimitStillRefines) {
  Hurp6State st;
  const ts::Cell cell{7.88, 7.88, 3.35, 90, 90, 90};
  load_lines(st, pattern_q(cell, ts::Centring::P, 25));
  const auto t = ts::powder_constants_from_cell(cell);
  ASSERT_LT(t[0] / 16.0, st.lines.ABCMIN);
  refine(st, {t[0] / 16.0, t[1], t[2], 0, 0, 0});
  const auto& w = st.latt.WORK;
  EXPECT_EQ(w[kColI20], 20.0f);
  EXPECT_GE(w[kColMerit], 7.0f);
  EXPECT_NEAR(w[1], t[2], 0.002 * t[2]);
  EXPECT_NEAR(w[2], t[0] / 16.0, 0.002 * t[0] / 16.0);
  EXPECT_NEAR(w[3], t[1], 0.002 * t[1]);
  const ts::Cell super{4 * 7.88, 7.88, 3.35, 90, 90, 90};
  const auto cmp =
      ts::compare_lattices(ts::cell_from_powder_constants(found(st)), ts::Centring::P, super, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
}

// Three tiny axes above a tiny first line pass the lower limit but would
// visit tens of millions of points per pass: the lattice fails at once.
TEST(Refpar, LatticeWithTooManyPointsFails) {
  Hurp6State st;
  load_lines(st, {0.3, 0.31, 0.32, 52.7, 58.2, 61.1, 61.9, 65.1, 69.8, 92.3, 137.9, 185.7, 280.1,
                  552.2, 16000.0});
  refine(st, {0.05, 0.06, 0.07, 0, 0, 0});
  EXPECT_EQ(st.latt.WORK[kColI20], 0.0f);
  EXPECT_EQ(st.latt.WORK[kColMerit], 0.0f);
}

TEST(Refpar, NoCalculatedLineGivesNoMerit) {
  Hurp6State st;
  load_lines(st, pattern_q({10, 10, 10, 90, 90, 90}, ts::Centring::P, 25));
  // Every axis beyond the last of the first 20 lines: nothing to count.
  refine(st, {5000, 5100, 5200, 0, 0, 0});
  EXPECT_EQ(st.latt.WORK[kColI20], 0.0f);
  EXPECT_EQ(st.latt.WORK[kColMerit], 0.0f);
}

// The refinement cycles are silent; the print pass lists the indexing.
TEST(Refpar, OnlyThePrintPassListsTheIndexing) {
  Hurp6State st;
  CapturedIo io;
  io.attach(st);
  const ts::Cell cell{7.88, 7.88, 3.35, 90, 90, 90};
  load_lines(st, pattern_q(cell, ts::Centring::P, 25));
  const auto t = ts::powder_constants_from_cell(cell);
  refine(st, {t[0], t[1], t[2], 0, 0, 0});
  EXPECT_TRUE(io.out.records.empty());
  st.sw.ICYCLE = 0;
  REFPAR(st, 1);
  bool observed = false;
  for (const auto& r : io.out.records) observed = observed || r.find("*OBSERVED**") != std::string::npos;
  EXPECT_TRUE(observed);
}

TEST(Refpar, FewerThanTwentyLinesUseTheLinesThereAre) {
  Hurp6State st;
  const ts::Cell cell{5.0, 5.0, 5.0, 90, 90, 90};
  load_lines(st, pattern_q(cell, ts::Centring::P, 12));
  ASSERT_EQ(st.lines.N20, 12);
  const auto t = ts::powder_constants_from_cell(cell);
  refine(st, {t[0] * 1.005, t[1], t[2], 0, 0, 0});
  EXPECT_EQ(st.latt.WORK[kColI20], 12.0f);
  EXPECT_TRUE(ts::same_lattice_q(found(st), ts::Centring::P, cell, ts::Centring::P));
}

}  // namespace
}  // namespace halvorin::hurp6
