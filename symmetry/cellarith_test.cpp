// Cell arithmetic and the reduction steps, on cells whose reduction is known by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "symmetry/cellarith.h"

namespace halvorin::voskarn {
namespace {

const float kDtor = degrees_to_radians();

Cell10 cell(float a, float b, float c, float al, float be, float ga) { return {a, b, c, al, be, ga, 0, 0, 0, 0}; }

struct Reduced {
  Cell10 cell{};
  Mat3 T{};
  int32_t steps = 0;
};

Reduced reduce(const Cell10& in) {
  Reduced r;
  Mat3 G;
  CELLMET(unit_cell_of(in, kDtor), G);
  auto table = initial_matrix_table();
  r.T = identity();
  r.steps = NIGGLRED(true, G, table, r.T);
  METCELL(r.cell, G, kDtor);
  return r;
}

TEST(Niggli, CubicCellTakesOnlyTheSignStep) {
  const Reduced r = reduce(cell(5, 5, 5, 90, 90, 90));
  EXPECT_EQ(r.T, (Mat3{{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}));
  EXPECT_EQ(r.steps, 1);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(r.cell[k], 5.0f);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(r.cell[k], 90.0f, 1e-4);
}

TEST(Niggli, ShorterSecondEdgeIsExchangedFirst) {
  const Reduced r = reduce(cell(6, 5, 7, 90, 100, 90));
  const float expected[6] = {5, 6, 7, 100, 90, 90};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.cell[k], expected[k], 1e-3) << k;
  // a' = ±b: the first step exchanged the edges.
  EXPECT_EQ(std::fabs(r.T[0][1]), 1.0f);
  EXPECT_EQ(r.T[0][0], 0.0f);
  EXPECT_NEAR(DET3(r.T), 1.0f, 1e-6);
}

TEST(Niggli, BodyCentredCubicPrimitiveCellIsAlreadyReduced) {
  // Primitive cell of I-cubic a0 = 4: edges √3/2·a0, all angles arccos(-1/3).
  const float e = std::sqrt(3.0f) / 2.0f * 4.0f;
  const float angle = std::acos(-1.0f / 3.0f) / kDtor;
  const Reduced r = reduce(cell(e, e, e, angle, angle, angle));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.cell[k], e, 1e-3);
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(r.cell[k], 109.4712f, 0.01);
}

TEST(Niggli, LongDiagonalCellReducesToTheShortBasis) {
  // a, b and c = a + b + c0 of an orthorhombic 3 x 4 x 5 cell.
  Mat3 G0;
  CELLMET(unit_cell_of(cell(3, 4, 5, 90, 90, 90), kDtor), G0);
  Mat3 skew{{{1, 0, 0}, {0, 1, 0}, {4, 3, 1}}};
  MATPROD(G0, skew);
  auto table = initial_matrix_table();
  Mat3 T = identity();
  ASSERT_GT(NIGGLRED(true, G0, table, T), 1);
  Cell10 c{};
  METCELL(c, G0, kDtor);
  EXPECT_NEAR(c[0], 3.0f, 1e-3);
  EXPECT_NEAR(c[1], 4.0f, 1e-3);
  EXPECT_NEAR(c[2], 5.0f, 1e-3);
  EXPECT_NEAR(std::fabs(DET3(T)), 1.0f, 1e-5);
}

TEST(Niggli, NotPositiveDefiniteMetricIsNotReducible) {
  Mat3 G;
  CELLMET(unit_cell_of(cell(5, 5, 5, 60, 60, 120), kDtor), G);  // c = a + b
  EXPECT_FALSE(reducible_metric(G));
  CELLMET(unit_cell_of(cell(5, 6, 7, 90, 90, 90), kDtor), G);
  EXPECT_TRUE(reducible_metric(G));
}

TEST(Niggli, StepBoundEndsAReductionThatWouldNotEnd) {
  // An indefinite metric (a·b larger than a·a): the steps would trade the edges for ever.
  Mat3 G{{{25, 30, 0}, {30, 25, 0}, {0, 0, 9}}};
  EXPECT_FALSE(reducible_metric(G));
  auto table = initial_matrix_table();
  Mat3 T = identity();
  EXPECT_EQ(NIGGLRED(true, G, table, T), -1);
}

TEST(CellArithmetic, VolumeAndItsRefusal) {
  EXPECT_NEAR(CELLVOL(unit_cell_of(cell(5, 6, 7, 90, 90, 90), kDtor)), 210.0f, 1e-3);
  EXPECT_THROW(CELLVOL(unit_cell_of(cell(10, 10, 10, 60, 60, 150), kDtor)), SolutionRefused);
}

TEST(CellArithmetic, CentringMatricesHaveTheirDeterminants) {
  const auto m = initial_matrix_table();
  const float expected[] = {1, 0.5f, 1.0f / 3.0f, 0.25f, 0.5f, 0.5f, 0.5f, 1};  // P I R F A B C X
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(DET3(m[static_cast<size_t>(9 + k)]), expected[k], 1e-6) << k;
  EXPECT_NEAR(DET3(m[8]), 1.0f, 0);
}

TEST(CellArithmetic, CartesianFrameAndInverse) {
  Cell10 c = cell(5, 6, 7, 80, 95, 105);
  Mat3 X, Xinv;
  CELLTRAN(unit_cell_of(c, kDtor), c, X);
  Mat3 G;
  CELLMET(unit_cell_of(c, kDtor), G);
  // Xᵀ·X is the metric tensor.
  Mat3 Xt;
  MATTRN(X, Xt);
  const Mat3 XtX = matmul(Xt, X);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(XtX[i][j], G[i][j], 1e-4);
  EXPECT_NEAR(c[6], CELLVOL(unit_cell_of(c, kDtor)), 1e-2);
  float det = 0;
  INV3(X, Xinv, det);
  const Mat3 one = matmul(X, Xinv);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(one[i][j], i == j ? 1.0f : 0.0f, 1e-5);
}

}  // namespace
}  // namespace halvorin::voskarn
