// The indexed-line table, the direct cell, the equation solver and the difference analysis.
#include <gtest/gtest.h>

#include "trialerror/druso90_test_support.h"

namespace halvorin::druso::test {
namespace {

// Exercises the numeric stages and their printed tables one at a time, without running a whole
// refinement. The table tests fill a Druso by hand through TableState, bind its output units to
// memory, call LINELIST and compare the records and returned figures. The cell, solver and
// reflection-order tests call DIRCELL, INVERT6 and CALCLINE directly on small inputs with known
// answers. The last test runs the difference analysis on a list with a repeated line.
struct TableState {
  Druso st;
  MemoryUnit out, cnd;
  TableState(const std::vector<float>& obs, const std::vector<std::array<int32_t, 3>>& hkl,
             const std::vector<float>& calc) {
    st.units.bind(OUT, &out);
    st.units.bind(CND, &cnd);
    for (size_t i = 0; i < obs.size(); ++i) {
      st.ln.SSTOBS[i] = obs[i];
      st.ln.LINTXT[i] = "ab  ";
    }
    st.ln.NOBS = static_cast<int32_t>(obs.size());
    // entered in reverse so that the table has to sort them
    for (size_t i = calc.size(); i-- > 0;) STOREQ(st.ref, calc[i], hkl[i][0], hkl[i][1], hkl[i][2], ORTHORHOMBIC);
    // An indexing pass would normally count these; none runs here, so the count is set by hand.
    st.ref.NCALL = static_cast<int32_t>(calc.size());
  }
};

TEST(LineTable, HandDerivedRecords) {
  // The figures follow from the input. The mean deviation is 0.0001 over two indexed lines, so M =
  // 0.07 / (2 * 0.0001 * 2) = 175. The mean 2-theta deviation is 0.035066, so F = 3 / (0.035066 *
  // 2), about 43. The line at 0.07 has no partner and counts as unindexed.
  TableState t({0.02f, 0.04f, 0.07f}, {{1, 0, 0}, {1, 1, 0}}, {0.0201f, 0.0399f});
  const LineListResult r = LINELIST(t.st, true, false);
  const std::vector<std::string> expected = {
      "    H   K   L SST-OBS  SST-CALC   DELTA   2TH-OBS 2TH-CALC D-OBS   FREE PARAM.",
      "    1   0   0 0.020000 0.020100 -0.000100  16.260  16.301  5.4468        ab  ",
      "    1   1   0 0.040000 0.039900  0.000100  23.074  23.045  3.8515        ab  ",
      "              0.070000                     30.683          2.9115        ab  ",
      " NUMBER OF OBS. LINES =    3",
      " NUMBER OF CALC. LINES =    2",
      " M(  3)= 175  AV.EPS.= 0.0001000",
      " F  3 =  43.(0.035066,    2)",
      "  M   CF. J.APPL.CRYST. 1(1968)108 ",
      "  F  CF. J.APPL.CRYST. 12(1979)60 ",
      "     1  LINES ARE UNINDEXED ",
      " M-TEST=  175 UNINDEXED IN THE TEST=    1",
      "",
      ""};
  // The comparison is exact, so column widths and the two closing blank records are part of what
  // is checked.
  EXPECT_EQ(t.out.records, expected);
  EXPECT_TRUE(t.cnd.records.empty());
  EXPECT_EQ(r.MTEST, 175);
  EXPECT_EQ(r.NUNTST, 1);
  // GOOD = 1 is what makes the refinement evaluate again with full printing.
  EXPECT_EQ(r.GOOD, 1);
}

TEST(LineTable, PerfectFitIsTheBestFigure) {
  // Observed and calculated values are identical, so the mean deviation is 0 and a plain quotient
  // would divide by zero.
  TableState t({0.02f, 0.04f}, {{1, 0, 0}, {1, 1, 0}}, {0.02f, 0.04f});
  const LineListResult r = LINELIST(t.st, false, true);
  EXPECT_EQ(r.MTEST, 99999);
  EXPECT_EQ(r.NUNTST, 0);
  EXPECT_EQ(r.GOOD, 0);  // never asked for once the condensed output is being written
  // 99999 does not fit this four-character field, which fills with asterisks; the wider M-TEST
  // field below shows the number.
  EXPECT_TRUE(contains(t.cnd.records, " M(  2)=****  AV.EPS.= 0.0000000"));
  EXPECT_TRUE(contains(t.cnd.records, " F  2 =*****(0.000000,    2)"));
  EXPECT_TRUE(contains(t.cnd.records, " M-TEST=99999 UNINDEXED IN THE TEST=    0"));
  // F of a perfect fit is the largest figure, never an infinite one
  EXPECT_EQ(figure_f(2, 0.0, 2), 99999.0);
  // 20 / (0.01 * 20) is 100, and the expected value lies a further 0.5 above it.
  EXPECT_EQ(figure_f(20, 0.01, 20), 100.5);
}

TEST(DirectCell, SystemsAndRejections) {
  const float w = 1.5405981f;
  // For an edge a the parameter is wave^2 / (4 a^2), so a quarter of qa doubles the edge to 12 and
  // a ninth triples it to 18.
  const float qa = w * w / (4.0f * 36.0f);  // a = 6
  struct Case {
    std::string name;
    std::array<float, 6> q;
    int32_t isys;
    bool ok;
    std::array<float, 6> cell;
  };
  // The hexagonal form has 3 in place of 4: wave^2 / (3 a^2) with a^2 = 16.
  const float qhex = w * w / (3.0f * 16.0f);  // hexagonal a = 4
  // In the "monoclinic cos 1" case cos beta* = 2 qa / (2 qa) = 1, so the cell has no volume. In
  // the "too large" case qa / 100 gives edges of 60, far above the 25 passed below.
  const std::vector<Case> cases = {
      {"cubic", {qa, 0, 0, 0, 0, 0}, CUBIC, true, {6, 6, 6, 90, 90, 90}},
      {"tetragonal", {qa, qa / 4, 0, 0, 0, 0}, TETRAGONAL, true, {6, 6, 12, 90, 90, 90}},
      {"hexagonal", {qhex, qa, 0, 0, 0, 0}, HEXAGONAL, true, {4, 4, 6, 90, 90, 120}},
      {"orthorhombic", {qa, qa / 4, qa / 9, 0, 0, 0}, ORTHORHOMBIC, true, {6, 12, 18, 90, 90, 90}},
      {"negative parameter", {qa, -qa, 0, 0, 0, 0}, TETRAGONAL, false, {}},
      {"zero parameter", {0, 0, 0, 0, 0, 0}, CUBIC, false, {}},
      {"monoclinic cos 1", {qa, qa, qa, 2 * qa, 0, 0}, MONOCLINIC, false, {}},
      {"triclinic too large", {qa / 100, qa / 100, qa / 100, 0, 0, 0}, TRICLINIC, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::array<float, 6> cell{};
    float v = 0;
    const bool ok = DIRCELL(c.q, w, c.isys, cell, 25.0f, 2000.0f, v);
    EXPECT_EQ(ok, c.ok);
    // A rejected case has no expected cell to compare.
    if (!ok) continue;
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(cell[i], c.cell[i], 2e-4) << i;
    EXPECT_TRUE(std::isfinite(v));
  }
  // a monoclinic cell with beta = 100 degrees: cos beta* = cos 80
  const float cb = std::cos(80.0f * 0.0174532925f);
  // The cross term is 2 * sqrt(q[0] * q[2]) * cos beta*, which is 2 qa cos 80 when both are qa.
  const std::array<float, 6> mono = {qa, qa, qa, 2.0f * qa * cb, 0, 0};
  std::array<float, 6> cell{};
  float v = 0;
  ASSERT_TRUE(DIRCELL(mono, w, MONOCLINIC, cell, 25.0f, 2000.0f, v));
  EXPECT_NEAR(cell[4], 100.0f, 1e-3);
  // b lies along the unique axis and stays 6 whatever beta is, while a and c grow to 6 / sin 80,
  // about 6.09.
  EXPECT_NEAR(cell[1], 6.0f, 1e-4);
}

TEST(EquationSolver, SolvesAndRefusesSingular) {
  std::array<std::array<float, 6>, 6> a{};
  a[0] = {2, 1, 0, 0, 0, 0};
  a[1] = {1, 3, 1, 0, 0, 0};
  a[2] = {0, 1, 4, 0, 0, 0};
  std::array<float, 6> b = {3, 5, 5, 0, 0, 0};  // x = (1, 1, 1)
  ASSERT_TRUE(INVERT6(a, 3, b));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(b[static_cast<size_t>(i)], 1.0f, 1e-6);
  // the inverse times the matrix is the unit matrix
  const float m[3][3] = {{2, 1, 0}, {1, 3, 1}, {0, 1, 4}};
  // INVERT6 has overwritten a with the inverse, so the product needs this separate copy of the
  // matrix.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += a[static_cast<size_t>(i)][static_cast<size_t>(k)] * m[k][j];
      EXPECT_NEAR(s, i == j ? 1.0f : 0.0f, 1e-5);
    }
  std::array<std::array<float, 6>, 6> s{};
  s[0] = {1, 2, 0, 0, 0, 0};
  // The second row is twice the first. With 4 as the first pivot, the remainder is 1 - 2 * 2 / 4 =
  // 0 exactly, so the zero-pivot test fires.
  s[1] = {2, 4, 0, 0, 0, 0};
  std::array<float, 6> sb = {1, 2, 0, 0, 0, 0};
  EXPECT_FALSE(INVERT6(s, 2, sb));
}

TEST(ReflectionLists, OrderOfTheAsymmetricSets) {
  const std::array<float, 6> q = {0.01f, 0.02f, 0.03f, 0, 0, 0};
  auto list = [&](int32_t isys, int32_t hmax, int32_t kmax, int32_t lmax) {
    std::vector<std::array<int32_t, 3>> got;
    // CALCLINE steps on from the indices it is given, so a list has to start at 0 0 0, which
    // itself is never returned.
    int32_t h = 0, k = 0, l = 0;
    float s = 0;
    while (CALCLINE(q, isys, hmax, kmax, lmax, h, k, l, s)) got.push_back({h, k, l});
    return got;
  };
  using T = std::vector<std::array<int32_t, 3>>;
  // Cubic lists keep h >= k >= l, so each new l starts at h = k = l.
  EXPECT_EQ(list(CUBIC, 2, 2, 2), (T{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {2, 2, 2}}));
  // Only h >= k holds here, and each new l restarts at h = k = 0, which brings in 0 0 1.
  EXPECT_EQ(list(TETRAGONAL, 1, 1, 1), (T{{1, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}}));
  // Negative h appears only once l is above 0; at l = 0 it would repeat the line of the positive
  // h.
  EXPECT_EQ(list(MONOCLINIC, 1, 0, 1), (T{{1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {-1, 0, 1}}));
  // With k = 1 the sign of h matters even at l = 0, so 1 1 0 and -1 1 0 are both listed.
  EXPECT_EQ(list(TRICLINIC, 1, 1, 0), (T{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {-1, 1, 0}}));
}

TEST(DifferenceAnalysis, RepeatedLinesAreNoDivisionByZero) {
  Druso st;
  MemoryUnit out, cnd;
  st.units.bind(OUT, &out);
  st.units.bind(CND, &cnd);
  st.kw.USE = 4;
  st.kw.D2 = 0.0004f;
  st.ts.ID2 = 40;
  st.ts.ISST = {1000, 1000, 2000, 4000};  // two equal lines: a difference of 0
  DIFFAN(st);
  EXPECT_TRUE(contains(out.records, " PROGRAM FOR DIFFERENCE ANALYSIS"));
  EXPECT_TRUE(contains(out.records, " NUMBER OF SINE SQUARE(THETA) USED=    4"));
  EXPECT_EQ(cnd.records, std::vector<std::string>{" NO SOLUTION ACCEPTED.....THINK! "});
  // 4 + 6 entries, one of them 0 and left out; the first row is the value with most multiples
  const int table = find_record(out.records, "   NR MULT. DIFF.TABLE");
  // The result is used as an index below, so a missing heading must stop the test here.
  ASSERT_GE(table, 0);
  EXPECT_EQ(out.records[static_cast<size_t>(table + 1)].substr(0, 10), "    1    8");
  EXPECT_EQ(out.records.back(), " TEST FINISHED");
  // The zero difference between the equal lines must not appear as a row of its own.
  EXPECT_EQ(count_containing(out.records, "0.000000"), 0);
}

}  // namespace
}  // namespace halvorin::druso::test
