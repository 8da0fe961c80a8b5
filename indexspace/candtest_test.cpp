/*
 * Checks the cell reduction, the matrix inversion and the least-squares fit against answers known
 * beforehand. Constants computed from a chosen cell go through CELLRED or LSQFIT, and the results
 * are compared with that cell or those constants. Each routine also gets an input it must refuse:
 * a negative determinant, a singular matrix, or design columns that are all zero.
 */
#include "indexspace/candtest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "testsupport/testsupport.h"

namespace halvorin::jarv {
namespace {

namespace ts = halvorin::testsupport;

// A1..A6 (1/A^2, order h2 k2 l2 hk kl hl) of a cell.
Constants constants_of(const ts::Cell& c) {
  const auto q = ts::powder_constants_from_cell(c);  // QA QB QC QD(kl) QE(hl) QF(hk) in 1e4/d^2
  // The factor 1e-4 undoes the 1e4 scale, and the last three are reordered: hk from q[5], kl from
  // q[3], hl from q[4].
  return make_constants(static_cast<float>(q[0] * 1e-4), static_cast<float>(q[1] * 1e-4),
                        static_cast<float>(q[2] * 1e-4), static_cast<float>(q[5] * 1e-4),
                        static_cast<float>(q[3] * 1e-4), static_cast<float>(q[4] * 1e-4));
}

TEST(JarvCellred, ReducedConstantsMeetTheConditionsAndKeepTheLattice) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> edge(3.0, 12.0), angle(65.0, 115.0);
  int checked = 0;
  for (int n = 0; n < 200; ++n) {
    ts::Cell cell{edge(rng), edge(rng), edge(rng), angle(rng), angle(rng), angle(rng)};
    try {
      // Very small cells are skipped; the count checked at the end keeps such skips from emptying
      // the test.
      if (ts::volume(cell) < 10.0) continue;
    } catch (const std::exception&) {
      continue;
    }
    // A skewed setting of the same lattice: b* -> b* + 2a*, c* -> c* - a* + b*.
    Constants A = constants_of(cell);
    Constants S = A;
    // Q(h,k,l) in the new indices: h = h' + 2k' - l', k = k' + l', l = l'.
    auto q = [&](int h, int k, int l) {
      return A[1] * h * h + A[2] * k * k + A[3] * l * l + A[4] * h * k + A[5] * k * l + A[6] * h * l;
    };
    auto qn = [&](int h, int k, int l) { return q(h + 2 * k - l, k + l, l); };
    // The index change has determinant 1, so the lattice stays the same. For example, the new
    // (0,1,0) is the old (2,1,0), with Q = 4 A1 + A2 + 2 A4.
    S[1] = qn(1, 0, 0);
    S[2] = qn(0, 1, 0);
    S[3] = qn(0, 0, 1);
    // Q(1,1,0) is the sum of both squares' constants and the hk term, so subtracting the two
    // leaves the cross term.
    S[4] = qn(1, 1, 0) - S[1] - S[2];
    S[5] = qn(0, 1, 1) - S[2] - S[3];
    S[6] = qn(1, 0, 1) - S[1] - S[3];
    CellVector X{};
    float det = 0.0f;
    CELLRED(S, X, det, 1);
    ASSERT_GT(det, 0.0f);
    EXPECT_LE(S[1], S[2]);
    EXPECT_LE(S[2], S[3]);
    // The factor 1.0001 allows for float rounding at the limit itself.
    EXPECT_LE(std::fabs(S[4]), S[1] * 1.0001f);
    EXPECT_LE(std::fabs(S[6]), S[1] * 1.0001f);
    EXPECT_LE(std::fabs(S[5]), S[2] * 1.0001f);
    const bool negative = S[4] < 0 || S[5] < 0 || S[6] < 0;
    if (negative) {
      // This condition belongs only to the setting with negative cross terms, as CELLRED applies
      // it only when S is negative.
      EXPECT_GT(S[1] + S[2] + S[4] + S[5] + S[6], -1e-6f);
    }
    // The direct cell of the reduced constants is the same lattice.
    ts::Cell found{X[1], X[2], X[3], X[7], X[8], X[9]};
    EXPECT_TRUE(ts::same_lattice(found, ts::Centring::P, cell, ts::Centring::P, 0.002)) << ts::describe(cell);
    ++checked;
  }
  EXPECT_GT(checked, 100);
}

TEST(JarvCellred, DirectCellOfGivenConstantsAndVolumeSquared) {
  const ts::Cell cell{5.1, 6.3, 7.7, 90.0, 101.0, 90.0};
  Constants A = constants_of(cell);
  CellVector X{};
  float det = 0.0f;
  // A negative mode skips the reduction, so the edges and angles keep their places and can be
  // compared directly. DET comes back as the squared volume, hence the root below.
  CELLRED(A, X, det, -2);
  EXPECT_NEAR(std::sqrt(det), ts::volume(cell), 0.01);
  EXPECT_NEAR(X[1], 5.1, 1e-4);
  EXPECT_NEAR(X[8], 101.0, 1e-3);
  EXPECT_NEAR(X[7], 90.0, 1e-3);
  // Not positive: returned at once.
  Constants bad = make_constants(1, 1, -1, 0, 0, 0);
  float d2 = 0;
  CELLRED(bad, X, d2, 1);
  EXPECT_LE(d2, 0.0f);
  // A reduction would have ordered the constants and moved -1 from third place, so this shows the
  // return came first.
  EXPECT_EQ(bad[3], -1.0f);
}

TEST(JarvGjinv, InverseAndDeterminantWithPivoting) {
  // A zero on the diagonal needs the row exchange; det = -11.
  const double m[3][3] = {{0, 2, 1}, {1, 1, 0}, {3, 0, 4}};
  Matrix6 g{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) g[i + 1][j + 1] = m[i][j];
  double det = 0;
  int32_t rank = 0;
  GJINV(g, 3, det, rank);
  EXPECT_NEAR(det, -11.0, 1e-12);
  EXPECT_EQ(rank, 3);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      // The inverse has replaced g, so the product uses the untouched m; columns left in the wrong
      // order would fail here.
      for (int k = 0; k < 3; ++k) s += m[i][k] * g[k + 1][j + 1];
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
    }
  Matrix6 singular{};
  singular[1][1] = 1;
  singular[1][2] = 2;
  singular[2][1] = 2;
  singular[2][2] = 4;
  // The rows are proportional: row 2 supplies the pivot 2, and elimination leaves 2 - 1 * 2 = 0
  // for the second one. These values are exact in binary, so the test can ask for exactly 0.
  GJINV(singular, 2, det, rank);
  EXPECT_EQ(det, 0.0);
}

TEST(JarvLsqfit, RecoversConstantsAndFailsOnSingularRows) {
  const ts::Cell cell{5.1, 6.3, 7.7, 90.0, 101.0, 90.0};
  const Constants A = constants_of(cell);
  OneBased<double, kMaxLines> y{};
  OneBased<DesignRow, kMaxLines> dm{};
  int32_t n = 0;
  for (int h = 0; h <= 2; ++h)
    for (int k = 0; k <= 2; ++k)
      for (int l = -1; l <= 1; ++l) {
        // The origin would add an all-zero row. Without it there are 3 * 3 * 3 - 1 = 26 rows for
        // six parameters.
        if (h == 0 && k == 0 && l == 0) continue;
        ++n;
        const double row[6] = {double(h * h), double(k * k), double(l * l), double(h * k), double(k * l), double(h * l)};
        for (int i = 1; i <= 6; ++i) dm[n][i] = row[i - 1];
        y[n] = A[1] * h * h + A[2] * k * k + A[3] * l * l + A[4] * h * k + A[5] * k * l + A[6] * h * l;
      }
  OneBased<float, 6> P{}, SIG{};
  float sumres = 0, sdev = 0;
  int32_t nobs = n;
  LSQFIT(y, dm, 6, nobs, P, SIG, sumres, sdev);
  ASSERT_EQ(nobs, n);
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(P[i], A[i], 1e-6);
  EXPECT_LT(sdev, 1e-6f);
  // All rows with l = 0: no information on A3.
  for (int j = 1; j <= n; ++j) dm[j][3] = dm[j][5] = dm[j][6] = 0.0;
  // LSQFIT uses the count as input and as failure flag, so it is set anew. The zero columns 3, 5
  // and 6 leave no pivot in column 3, the determinant becomes 0 and the fit is refused.
  nobs = n;
  LSQFIT(y, dm, 6, nobs, P, SIG, sumres, sdev);
  EXPECT_EQ(nobs, -1);
}

}  // namespace
}  // namespace halvorin::jarv
