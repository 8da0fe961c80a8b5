// Gauss-Jordan inversion with full pivoting (the classic in-place scheme: pivot search over
// the remaining submatrix, row and column exchange with a sign change, reduction, and the
// exchanges undone in reverse order at the end).
#include "zone12/matinv.h"

#include <cmath>

namespace halvorin::zel12 {

void MATINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M) {
  auto a = [A, N](int32_t i, int32_t j) -> float& { return A[(j - 1) * N + (i - 1)]; };
  D = 1.0f;
  for (int32_t k = 1; k <= N; ++k) {
    L[k - 1] = k;
    M[k - 1] = k;
    float biga = a(k, k);
    for (int32_t j = k; j <= N; ++j)
      for (int32_t i = k; i <= N; ++i)
        if (std::fabs(biga) < std::fabs(a(i, j))) {
          biga = a(i, j);
          L[k - 1] = i;
          M[k - 1] = j;
        }
    const int32_t ir = L[k - 1];
    if (ir > k)
      for (int32_t j = 1; j <= N; ++j) {
        const float hold = -a(k, j);
        a(k, j) = a(ir, j);
        a(ir, j) = hold;
      }
    const int32_t jc = M[k - 1];
    if (jc > k)
      for (int32_t i = 1; i <= N; ++i) {
        const float hold = -a(i, k);
        a(i, k) = a(i, jc);
        a(i, jc) = hold;
      }
    // A pivot this small means the matrix is singular for the purpose of the fit.
    if (std::fabs(biga) <= 1e-4f) {
      D = 0.0f;
      return;
    }
    for (int32_t i = 1; i <= N; ++i)
      if (i != k) a(i, k) = a(i, k) / (-biga);
    for (int32_t i = 1; i <= N; ++i) {
      const float hold = a(i, k);
      for (int32_t j = 1; j <= N; ++j)
        if (i != k && j != k) a(i, j) = hold * a(k, j) + a(i, j);
    }
    for (int32_t j = 1; j <= N; ++j)
      if (j != k) a(k, j) = a(k, j) / biga;
    D = D * biga;
    a(k, k) = 1.0f / biga;
  }
  for (int32_t k = N - 1; k >= 1; --k) {
    const int32_t ir = L[k - 1];
    if (ir > k)
      for (int32_t j = 1; j <= N; ++j) {
        const float hold = a(j, k);
        a(j, k) = -a(j, ir);
        a(j, ir) = hold;
      }
    const int32_t jc = M[k - 1];
    if (jc > k)
      for (int32_t i = 1; i <= N; ++i) {
        const float hold = a(k, i);
        a(k, i) = -a(jc, i);
        a(jc, i) = hold;
      }
  }
}

}  // namespace halvorin::zel12
