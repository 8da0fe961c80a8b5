/*
 * Checks the cell conversions through DQCALC alone, with type 1 going from cell to powder
 * constants and type 2 going back. Expected values come from closed formulas for right-angled and
 * monoclinic cells, and from a round trip for the triclinic one. The last test feeds values that
 * form no cell.
 */
#include "lib/cell/cellconv.h"

#include <gtest/gtest.h>

#include <cmath>

namespace halvorin {
namespace {

TEST(CellConversions, CubicCellGivesExactZeroCrossTerms) {
  CELCLC c;
  Six dd{10, 10, 10, 90, 90, 90}, qq{};
  float v = 0;
  ASSERT_TRUE(DQCALC(c, 1, dd, qq, v));
  EXPECT_NEAR(v, 1000.0f, 1e-3f);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(qq[static_cast<size_t>(i)], 100.0f, 1e-3f);
  // Compared exactly, because a right angle must give a cosine of exactly 0; a merely rounded
  // cosine would leave small cross terms.
  for (int i = 3; i < 6; ++i) EXPECT_EQ(qq[static_cast<size_t>(i)], 0.0f);
  for (int i = 3; i < 6; ++i) EXPECT_EQ(c.RR[static_cast<size_t>(i)], 90.0f);
}

TEST(CellConversions, MonoclinicBetaAbove90) {
  CELCLC c;
  Six dd{5, 6, 7, 90, 100, 90}, qq{};
  float v = 0;
  ASSERT_TRUE(DQCALC(c, 1, dd, qq, v));
  // beta* = 180 - beta = 80, so cos(beta*) > 0 and the hl term Q(E) = 2e4 a* c* cos(beta*) is positive.
  EXPECT_NEAR(c.RR[4], 80.0f, 1e-3f);
  EXPECT_GT(qq[4], 0.0f);
  EXPECT_EQ(qq[3], 0.0f);
  EXPECT_EQ(qq[5], 0.0f);
  // Independent: V = abc sin(beta); Q(A) = 1e4/(a sin beta)^2
  const double beta = 100.0 * M_PI / 180.0;
  EXPECT_NEAR(v, 5 * 6 * 7 * std::sin(beta), 1e-2);
  EXPECT_NEAR(qq[0], 1e4 / std::pow(5 * std::sin(beta), 2), 1e-2);
  // cos(beta*) = -cos(beta) = 0.1736, so Q(E) is about 102.3.
  EXPECT_NEAR(qq[4], 2e4 * (-std::cos(beta)) / (5 * std::sin(beta) * 7 * std::sin(beta)), 1e-3);
}

TEST(CellConversions, NearRightAngleIsNotExactZero) {
  CELCLC c;
  Six dd{10, 10, 10, 90.0001f, 90, 90}, qq{};
  float v = 0;
  ASSERT_TRUE(DQCALC(c, 1, dd, qq, v));
  EXPECT_NE(c.DSC[3], 0.0f);
}

TEST(CellConversions, TriclinicRoundTrip) {
  Six dd{5.1f, 7.3f, 9.7f, 83.5f, 104.2f, 95.8f}, qq{}, back{};
  float v = 0, v2 = 0;
  CELCLC c;
  ASSERT_TRUE(DQCALC(c, 1, dd, qq, v));
  // back starts as zeros, so the edges and angles compared below must be rebuilt from qq.
  ASSERT_TRUE(DQCALC(c, 2, back, qq, v2));
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(back[i], dd[i], 1e-4 * dd[i]) << i;
  EXPECT_NEAR(v2, v, 1e-4 * v);
}

TEST(CellConversions, NoCellIsReportedNotNaN) {
  // The radicand is about -3.4; qq and v start non-zero so that the checks prove they were
  // cleared.
  Six dd{10, 10, 10, 10, 10, 150}, qq{1, 2, 3, 4, 5, 6};
  float v = -1;
  CELCLC c;
  EXPECT_FALSE(DQCALC(c, 1, dd, qq, v));
  EXPECT_EQ(v, 0.0f);
  for (float q : qq) EXPECT_EQ(q, 0.0f);
  // cos alpha* = 500 / (2e4 · 0.1 · 0.1) = 2.5.
  Six bad{100, 100, 100, 500, 0, 0}, out{};  // |cos alpha*| > 1
  EXPECT_FALSE(DQCALC(c, 2, out, bad, v));
  for (float d : out) EXPECT_FALSE(std::isnan(d));
  Six neg{-100, 100, 100, 0, 0, 0};
  EXPECT_FALSE(DQCALC(c, 2, out, neg, v));
}

}  // namespace
}  // namespace halvorin
