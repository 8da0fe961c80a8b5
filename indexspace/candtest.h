// Candidate test: standard settings, sort and duplicate removal of the
// candidate buffer; the cell reduction and the least-squares fit that the
// evaluation uses.
#pragma once

#include <array>
#include <cstdint>

#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

// Number of lattice parameters each search passes.
inline constexpr int32_t kOrtho = 3, kMono = 4, kTric = 6;

// Brings candidates 1..N of the buffer to a standard setting, sorts them on
// their key, drops a candidate that repeats its successor and evaluates the
// rest. Does nothing when N <= 0.
void CANDTEST(JarvState& st, int32_t N, int32_t NPAR);

// A[1..6] = A1..A6 (Q = A1 h^2 + A2 k^2 + A3 l^2 + A4 hk + A5 kl + A6 hl).
// DET = det G*. KMODE > 0 reduces the constants and gives the direct cell of
// the reduced ones; KMODE < 0 gives the direct cell of the given constants and
// DET = V^2. X[1..9] = a, b, c, cos alpha, cos beta, cos gamma, alpha, beta,
// gamma (degrees). DET <= 0 returns at once with the constants unchanged; a
// metric that is not positive definite gives DET = 0 when KMODE < 0.
using Constants = OneBased<float, 6>;
using CellVector = OneBased<float, 9>;
void CELLRED(Constants& A, CellVector& X, float& DET, int32_t KMODE);

inline Constants make_constants(float A1, float A2, float A3, float A4, float A5, float A6) {
  Constants A;
  A[1] = A1;
  A[2] = A2;
  A[3] = A3;
  A[4] = A4;
  A[5] = A5;
  A[6] = A6;
  return A;
}

// Upper bound of the reduction steps; a metric that has not settled by then
// keeps the constants it has.
inline constexpr int32_t kMaxReductionSteps = 1000;

// Least squares: rows j = 1..NOBS of the design matrix DM[j][1..NP] with the
// observed values Y[j]. NOBS becomes -1 when the fit fails (singular normal
// matrix, a negative diagonal of its inverse, or no more rows than
// parameters). P[NP+1..6] are set to 0.
using DesignRow = OneBased<double, 6>;
void LSQFIT(const OneBased<double, kMaxLines>& Y, const OneBased<DesignRow, kMaxLines>& DM, int32_t NP,
            int32_t& NOBS, OneBased<float, 6>& P, OneBased<float, 6>& SIG, float& SUMRES, float& SDEV);

// In-place Gauss-Jordan inversion of G[1..N][1..N] with the largest pivot of
// each column; DET the determinant (0 with a zero pivot, when the matrix is
// left part-eliminated), NRANK the pivots taken.
using Matrix6 = OneBased<OneBased<double, 6>, 6>;
void GJINV(Matrix6& G, int32_t N, double& DET, int32_t& NRANK);

}  // namespace halvorin::jarv
