/*
 * Reduces a batch of trial constants to distinct cells for CELLEVAL, and supplies the reduction
 * and fitting routines used here and in the later refinement. Candidates are first brought to one
 * setting, so that equal lattices get nearly equal constants, and then sorted, because each is
 * compared only with its successor. CELLRED works on the reciprocal metric and derives the direct
 * cell from its cofactors. LSQFIT forms normal equations and inverts them through GJINV.
 */
#include "indexspace/candtest.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "indexspace/celleval.h"
#include "lib/cell/kernel.h"

namespace halvorin::jarv {

void CANDTEST(JarvState& st, int32_t N, int32_t NPAR) {
  if (N <= 0) return;
  auto& T = st.cand.T;
  auto& U = st.cand.U;
  float B = 0.0f;
  if (NPAR > 3) {
    for (int32_t I = 1; I <= N; ++I) {
      Constants A{};
      for (int32_t l = 1; l <= 6; ++l) A[l] = T[I][l];
      CellVector X{};
      float det = 0.0f;
      CELLRED(A, X, det, 1);
      for (int32_t l = 1; l <= 6; ++l) T[I][l] = A[l];
    }
    // The tolerance scale comes from the last candidate in the order before sorting, so it is read
    // before QSORTC moves the entries.
    B = T[N][2];
  } else {
    B = std::max(T[N][1], T[N][2]);
    for (int32_t I = 1; I <= N; ++I) {
      auto& c = T[I];
      // Copies are taken because c is overwritten at once: 5, 2, 3 gives M1 = 2, M2 = 5, R = 3 and
      // the result 2, 3, 5.
      const float M1 = std::min(c[1], c[2]), M2 = std::max(c[1], c[2]), R = c[3];
      c[1] = std::min(R, M1);
      c[2] = std::min(std::max(R, M1), M2);
      c[3] = std::max(std::max(R, M1), M2);
    }
  }
  float TOL = 1.0e-4f * B;
  if (NPAR == 3) TOL *= 50.0f;
  QSORTC(st, N);
  // K is the next free slot and never passes I, so packing in place loses nothing still to be
  // compared. For a, a, b the first a is skipped, the second goes to slot 1 and b to slot 2.
  int32_t K = 1;
  for (int32_t I = 1; I <= N - 1; ++I) {
    bool differs = false;
    for (int32_t l = 1; l <= 6 && !differs; ++l)
      differs = std::fabs(T[I][l] -
                          T[I + 1][l]) - TOL > 0.0f;
    if (differs) {
      T[K] = T[I];
      U[K] = U[I];
      ++K;
    }
  }
  T[K] = T[N];
  U[K] = U[N];
  CELLEVAL(st, K, NPAR);
}

void CELLRED(Constants& A, CellVector& X, float& DET, int32_t KMODE) {
  float& A1 = A[1];
  float& A2 = A[2];
  float& A3 = A[3];
  float& A4 = A[4];
  float& A5 = A[5];
  float& A6 = A[6];
  // G* holds A1, A2, A3 on its diagonal and half of A4, A5, A6 off it. The negated test below also
  // stops a NaN, and X then keeps the caller's values.
  DET = A1 * A2 * A3 + (A4 * A5 * A6 - A1 * A5 * A5 - A2 * A6 * A6 - A3 * A4 * A4) / 4.0f;
  if (!(DET > 0.0f)) return;
  if (KMODE >= 0) {
    // Reduction of the reciprocal metric by the rules a to h; each rule that
    // changes the axes starts the round again.
    for (int32_t step = 0; step < kMaxReductionSteps; ++step) {
      if (A1 > A2) {
        std::swap(A1, A2);
        std::swap(A5, A6);
      }
      if (A2 > A3) {
        std::swap(A2, A3);
        std::swap(A4, A6);
        continue;
      }
      // Reversing an axis flips two cross terms, so the sign of their product is fixed and all
      // three can share it: -1, -2, 3 becomes 1, 2, 3.
      float S = 1.0f;
      if (A4 < 0.0f) S = -S;
      if (A5 < 0.0f) S = -S;
      if (A6 < 0.0f) S = -S;
      const float M4 = std::fabs(A4), M5 = std::fabs(A5), M6 = std::fabs(A6);
      A4 = S * M4;
      A5 = S * M5;
      A6 = S * M6;
      if (M4 > A1) {
        // Replaces b* by b* - S a*. With A1 = 4, A2 = 9, A4 = 6 this gives A2 = 7 and A4 = -2, and
        // A1 A2 - A4^2 / 4 stays 27.
        A2 = A2 - M4 + A1;
        A4 = A4 - 2.0f * S * A1;
        A5 = A5 - M6;
        continue;
      }
      if (M6 > A1) {
        A3 = A3 - M6 + A1;
        A5 = A5 - M4;
        A6 = A6 - 2.0f * S * A1;
        continue;
      }
      if (M5 > A2) {
        A3 = A3 - M5 + A2;
        A5 = A5 - 2.0f * S * A2;
        A6 = A6 - M4;
        continue;
      }
      if (S < 0.0f) {
        // A3 + SUM is Q(1,1,1), the squared length of a* + b* + c*, which can replace c*.
        const float SUM = A1 + A2 + A4 + A5 + A6;
        if (SUM <= 0.0f) {
          A3 += SUM;
          A5 += 2.0f * A2 + A4;
          A6 += 2.0f * A1 + A4;
          continue;
        }
      }
      break;
    }
  }
  // Direct cell from the cofactors of G*.
  const float C11 = A2 * A3 - A5 * A5 / 4.0f;
  const float C22 = A1 * A3 - A6 * A6 / 4.0f;
  const float C33 = A1 * A2 - A4 * A4 / 4.0f;
  if (C11 > 0.0f && C22 > 0.0f && C33 > 0.0f) {
    X[1] = std::sqrt(C11 / DET);
    X[2] = std::sqrt(C22 / DET);
    X[3] = std::sqrt(C33 / DET);
    X[4] = (A4 * A6 / 4.0f - A1 * A5 / 2.0f) / std::sqrt(C22 * C33);
    X[5] = (A4 * A5 / 4.0f - A2 * A6 / 2.0f) / std::sqrt(C33 * C11);
    X[6] = (A5 * A6 / 4.0f - A3 * A4 / 2.0f) / std::sqrt(C11 * C22);
    for (int32_t i = 7; i <= 9; ++i) X[i] = cell::acos_clamped(X[i - 3]) * cell::kDegreesPerRadian7;
  } else {
    // A positive determinant from a metric that is not positive definite
    // describes no cell.
    X.fill(0.0f);
    // Constants -1, -1, 1 without cross terms get here: the determinant is 1 but C11 is -1. Zero
    // lets accept drop the cell.
    if (KMODE < 0) DET = 0.0f;
    return;
  }
  if (KMODE < 0) DET = 1.0f / DET;
}

void GJINV(Matrix6& G, int32_t N, double& DET, int32_t& NRANK) {
  DET = 1.0;
  NRANK = 0;
  std::array<int32_t, 7> perm{};
  for (int32_t i = 1; i <= N; ++i) {
    int32_t p = i;
    for (int32_t r = i + 1; r <= N; ++r)
      if (std::fabs(G[r][i]) >
          std::fabs(G[p][i]))
        p = r;
    perm[i] = p;
    if (G[p][i] == 0.0) {
      DET = 0.0;
      return;
    }
    if (p != i) {
      std::swap(G[p], G[i]);
      DET = -DET;
    }
    auto& row = G[i];
    const double pivot = row[i];
    DET *= pivot;
    ++NRANK;
    // Writing 1 over the pivot before the division leaves its reciprocal there, so the inverse
    // grows in the matrix's own storage.
    row[i] = 1.0;
    for (int32_t k = 1; k <= N; ++k) row[k] /= pivot;
    for (int32_t j = 1; j <= N; ++j) {
      if (j == i) continue;
      auto& other = G[j];
      const double f = other[i];
      other[i] = 0.0;
      for (int32_t k = 1; k <= N; ++k) other[k] -= f * row[k];
    }
  }
  // Row exchanges of the elimination become column exchanges of the inverse.
  for (int32_t i = N; i >= 1; --i) {
    // The exchanges are undone last first, since a later one may have moved a row again.
    const int32_t p = perm[i];
    if (p == i) continue;
    for (int32_t r = 1; r <= N; ++r)
      std::swap(G[r][p], G[r][i]);
  }
}

void LSQFIT(const OneBased<double, kMaxLines>& Y, const OneBased<DesignRow, kMaxLines>& DM, int32_t NP,
            int32_t& NOBS, OneBased<float, 6>& P, OneBased<float, 6>& SIG, float& SUMRES,
            float& SDEV) {
  // The standard deviation needs more rows than parameters.
  if (NP < 1 || NP > 6 || NOBS <= NP || NOBS > kMaxLines) {
    NOBS = -1;
    return;
  }
  Matrix6 G{};
  OneBased<double, 6> W{};
  for (int32_t j = 1; j <= NOBS; ++j) {
    const auto& row = DM[j];
    for (int32_t I = 1; I <= NP; ++I) {
      W[I] += row[I] * Y[j];
      for (int32_t K = I; K <= NP; ++K)
        G[I][K] += row[I] * row[K];
    }
  }
  for (int32_t I = 1; I <= NP; ++I)
    for (int32_t K = 1; K < I; ++K)
      G[I][K] = G[K][I];
  double det = 0.0;
  int32_t rank = 0;
  GJINV(G, NP, det, rank);
  // With rows of integer index products the normal matrix is an integer one, so its determinant is
  // 0 or at least 1 in size, and 0.5 separates the two despite rounding.
  bool failed = std::fabs(det) <= 0.5;
  for (int32_t I = 1; I <= NP && !failed; ++I) failed = G[I][I] < 0.0;
  if (failed) {
    NOBS = -1;
    return;
  }
  OneBased<double, 6> p{};
  for (int32_t I = 1; I <= NP; ++I)
    for (int32_t K = 1; K <= NP; ++K)
      p[I] += G[I][K] * W[K];
  double sum = 0.0, sum2 = 0.0;
  for (int32_t j = 1; j <= NOBS; ++j) {
    double calc = 0.0;
    for (int32_t K = 1; K <= NP; ++K) calc += DM[j][K] * p[K];
    const double r = Y[j] - calc;
    sum += r;
    sum2 += r * r;
  }
  // Clearing all six matters to callers that copy them all: a fit of three or four parameters must
  // leave the other cross terms zero.
  P.fill(0.0f);
  SIG.fill(0.0f);
  for (int32_t I = 1; I <= NP; ++I) P[I] = static_cast<float>(p[I]);
  SUMRES = static_cast<float>(sum);
  const double sdev = std::sqrt(sum2 / (NOBS - NP));
  SDEV = static_cast<float>(sdev);
  for (int32_t I = 1; I <= NP; ++I)
    SIG[I] =
        static_cast<float>(std::sqrt(std::fabs(G[I][I])) * sdev);
}

}  // namespace halvorin::jarv
