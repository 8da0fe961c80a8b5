// Gauss-Jordan inversion in place with full pivoting.
#pragma once

#include <cstdint>

namespace halvorin::zel12 {

// A: matrix of order N stored by columns, inverted in place.  D returns the determinant,
// 0 when a pivot's magnitude is 1e-4 or less.  L, M: work vectors of length N.
void MATINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M);

}  // namespace halvorin::zel12
