/*
 * Inverts a square matrix in place and converts matrices between two column-wise storages. MATINV
 * expects its columns packed one after another with no gap, which is the form ARRCONV makes from a
 * wider array with MODE 2; MODE 1 spreads a packed result back.
 */
#include "lib/zone/matrix.h"

#include <cmath>

namespace halvorin::zone {

void ARRCONV(int32_t MODE, int32_t I, int32_t J, int32_t ND, float* S, float* D) {
  if (I < 1 || J < 1 || ND < I) return;
  if (MODE == 2) {
    // Array to vector: forwards, every target lies at or before its source.
    int32_t n = 0;
    // With I = 2 and ND = 3, the second column starts at D[3] and lands at S[2].
    for (int32_t j = 0; j < J; ++j)
      for (int32_t i = 0; i < I; ++i) S[n++] = D[j * ND + i];
  } else if (MODE == 1) {
    // Vector to array: backwards, every target lies at or after its source.
    for (int32_t j = J - 1; j >= 0; --j)
      for (int32_t i = I - 1; i >= 0; --i) D[j * ND + i] = S[j * I + i];
  }
}

void MATINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M) {
  // Column storage: A(i, j) = A[(j-1)*N + (i-1)], indices 1-based below.
  auto at = [A, N](int32_t i, int32_t j) -> float& { return A[(j - 1) * N + (i - 1)]; };
  D = 1.0f;
  for (int32_t k = 1; k <= N; ++k) {
    L[k - 1] = k;
    M[k - 1] = k;
    float biga = at(k, k);
    for (int32_t j = k; j <= N; ++j)
      for (int32_t i = k; i <= N; ++i)
        if (std::fabs(biga) < std::fabs(at(i, j))) {
          biga = at(i, j);
          L[k - 1] = i;
          M[k - 1] = j;
        }
    const int32_t jr = L[k - 1];
    if (jr > k)
      for (int32_t i = 1; i <= N; ++i) {
        // Negating one row of each exchange keeps the determinant, so D stays the plain product of
        // the pivots: a matrix with rows (0, 2) and (4, 0) pivots on 4, then on -2, and D = -8.
        const float hold = -at(k, i);
        at(k, i) = at(jr, i);
        at(jr, i) = hold;
      }
    const int32_t ic = M[k - 1];
    if (ic > k)
      for (int32_t j = 1; j <= N; ++j) {
        const float hold = -at(j, k);
        at(j, k) = at(j, ic);
        at(j, ic) = hold;
      }
    if (!(std::fabs(biga) > 0.0001f)) {
      D = 0.0f;
      return;
    }
    for (int32_t i = 1; i <= N; ++i)
      if (i != k) at(i, k) = at(i, k) / (-biga);
    // Row k must still be undivided here; it is scaled by the pivot only afterwards.
    for (int32_t i = 1; i <= N; ++i) {
      const float hold = at(i, k);
      for (int32_t j = 1; j <= N; ++j)
        if (i != k && j != k) at(i, j) = hold * at(k, j) + at(i, j);
    }
    for (int32_t j = 1; j <= N; ++j)
      if (j != k) at(k, j) = at(k, j) / biga;
    D = D * biga;
    at(k, k) = 1.0f / biga;
  }
  // Undoes the exchanges in reverse order with the roles swapped: a row exchange of the matrix is
  // a column exchange of its inverse.
  for (int32_t k = N - 1; k >= 1; --k) {
    const int32_t i = L[k - 1];
    if (i > k)
      for (int32_t j = 1; j <= N; ++j) {
        const float hold = at(j, k);
        at(j, k) = -at(j, i);
        at(j, i) = hold;
      }
    const int32_t j = M[k - 1];
    if (j > k)
      for (int32_t ii = 1; ii <= N; ++ii) {
        const float hold = at(k, ii);
        at(k, ii) = -at(j, ii);
        at(j, ii) = hold;
      }
  }
}

}  // namespace halvorin::zone
