/*
 * Checks unit_cell in both its forms: angles in degrees, and sines and cosines handed in ready
 * made. Results are held against testsupport's figures within tolerances, and against DQCALC with
 * exact equality. The remaining tests pin the edge cases: right angles, constants that form no
 * cell, and trigonometric values that must pass through unchanged. The table of cells drives both
 * comparisons, each cell first going through six to become single-precision constants.
 */
#include "lib/cell/unit_cell.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "lib/cell/cellconv.h"
#include "testsupport/testsupport.h"

namespace halvorin::cell {
namespace {

namespace ts = halvorin::testsupport;

// Cells of every system; the ground truth is the metric-tensor computation of testsupport.
const std::vector<ts::Cell> kUnitCells = {
    {10, 10, 10, 90, 90, 90},        {5.43, 5.43, 9.1, 90, 90, 90}, {3.2, 3.2, 5.2, 90, 90, 120},
    {7.1, 8.3, 9.6, 90, 90, 90},     {6.2, 7.4, 8.9, 90, 100, 90},  {5.1, 6.3, 7.2, 81.5, 97.3, 104.2},
    {12.6, 4.3, 9.9, 90, 117.2, 90}, {4.0, 5.0, 6.0, 60.0, 70.0, 80.0}};

// Edges come first and angles after, so 3 + i indexes angle i in the checks below.
CellValues<float> six(const ts::Cell& c) {
  return {static_cast<float>(c.a),     static_cast<float>(c.b),    static_cast<float>(c.c),
          static_cast<float>(c.alpha), static_cast<float>(c.beta), static_cast<float>(c.gamma)};
}

TEST(UnitCell, DerivedValuesOfKnownCells) {
  for (const ts::Cell& c : kUnitCells) {
    SCOPED_TRACE(ts::describe(c));
    const UnitCell u = unit_cell(six(c));
    ASSERT_TRUE(u.forms_cell());
    EXPECT_EQ(u.constants, six(c));
    EXPECT_NEAR(u.volume / ts::volume(c), 1.0, 2e-5);
    const ts::PowderConstants q = ts::powder_constants_from_cell(c);
    // The tolerance is relative for large constants and absolute near 0: a 10 Å cubic cell has
    // Q(A) = 10⁴/10² = 100 and may differ by about 0.002, while its Q(D) = 0 may differ by 2e-5.
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(u.powder[i], q[i], 2e-5 * (1.0 + std::fabs(q[i]))) << i;
    // a* = √(Q(A)/10⁴), and Q(D) = 2·10⁴·b*c*·cos α*
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(u.reciprocal_edges[i], std::sqrt(q[i] / 1e4), 1e-6) << i;
    EXPECT_NEAR(2e4 * u.reciprocal_edges[1] * u.reciprocal_edges[2] * u.reciprocal_trig.cos[0], q[3],
                2e-5 * (1.0 + std::fabs(q[3])));
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(u.trig.cos[i], std::cos(six(c)[3 + i] * std::numbers::pi / 180.0), 1e-6) << i;
      EXPECT_NEAR(u.trig.sin[i] * u.trig.sin[i] + u.trig.cos[i] * u.trig.cos[i], 1.0, 1e-6) << i;
    }
  }
}

TEST(UnitCell, RightAnglesGiveExactZeroCrossTerms) {
  const UnitCell u = unit_cell({6.2f, 7.4f, 8.9f, 90, 100, 90});
  EXPECT_EQ(u.trig.cos[0], 0.0f);
  EXPECT_EQ(u.trig.cos[2], 0.0f);
  EXPECT_EQ(u.powder[3], 0.0f);
  EXPECT_EQ(u.powder[5], 0.0f);
  EXPECT_GT(u.powder[4], 0.0f);  // beta* = 80 degrees
}

TEST(UnitCell, ValuesThatFormNoCellLeaveZeros) {
  // In turn: a zero edge, a negative edge, angles summing to 361 degrees, and a gamma of 100 that
  // exceeds alpha + beta = 20. Exact zeros are expected because unit_cell returns before it fills
  // the reciprocal and powder members.
  const std::vector<CellValues<float>> bad = {
      {0, 5, 5, 90, 90, 90}, {-5, 5, 5, 90, 90, 90}, {5, 5, 5, 120, 120, 121}, {5, 5, 5, 10, 10, 100}};
  for (const auto& c : bad) {
    const UnitCell u = unit_cell(c);
    EXPECT_FALSE(u.forms_cell());
    EXPECT_EQ(u.volume, 0.0f);
    EXPECT_EQ(u.powder, (CellValues<float>{}));
    EXPECT_EQ(u.reciprocal_edges, (std::array<float, 3>{}));
  }
}

// With the suite's seven-figure degrees per radian the value carries the same bits as the
// block conversion DQCALC, so a program may take either.
TEST(UnitCell, SameBitsAsTheBlockConversion) {
  for (const ts::Cell& c : kUnitCells) {
    SCOPED_TRACE(ts::describe(c));
    Six d = six(c), q{};
    float v = 0.0f;
    CELCLC block;
    // This must run first, since it fills the q, v and block compared below.
    ASSERT_TRUE(DQCALC(block, 1, d, q, v));
    const UnitCell u = unit_cell(six(c), kDegreesPerRadian7);
    EXPECT_EQ(u.powder, q);
    EXPECT_EQ(u.volume, v);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(u.reciprocal_edges[i], block.RR[i]);
      EXPECT_EQ(u.trig.cos[i], block.DSC[3 + i]);
      EXPECT_EQ(u.reciprocal_trig.cos[i], block.RSC[3 + i]);
    }
  }
}

// A caller's own sines and cosines are kept as given (here cos 90° a hair off 0).
TEST(UnitCell, KeepsTheCallersSinesAndCosines) {
  const float rad = std::atan(1.0f) / 45.0f;
  const CellValues<float> c{5, 6, 7, 90, 90, 90};
  AngleTrig<float> t;
  for (size_t k = 0; k < 3; ++k) {
    t.cos[k] = std::cos(c[3 + k] * rad);
    t.sin[k] = std::sin(c[3 + k] * rad);
  }
  // Passing an AngleTrig selects the overload that converts no angles; the one taking degrees
  // would make these cosines exactly 0. The volume still comes to 5·6·7 = 210 within the
  // tolerance.
  const UnitCell u = unit_cell(c, t);
  EXPECT_EQ(u.trig.cos, t.cos);
  EXPECT_EQ(u.trig.sin, t.sin);
  EXPECT_NE(u.trig.cos[0], 0.0f);
  EXPECT_NEAR(u.volume, 210.0f, 1e-3);
}

}  // namespace
}  // namespace halvorin::cell
