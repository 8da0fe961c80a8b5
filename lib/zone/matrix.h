// The normal-equation solver of the refinement stage and its storage conversion, linked
// unchanged by every zone-family program.
#pragma once

#include <cstdint>

namespace halvorin::zone {

// In-place inversion (Gauss-Jordan, full pivoting) of the N x N matrix A stored by columns;
// D gets the determinant, 0 when the matrix is singular (a pivot of magnitude 1e-4 or less).
void MATINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M);

// Copies an I x J matrix between the array D (leading dimension ND, by columns) and the
// packed vector S: MODE 1 vector to array, MODE 2 array to vector. S and D may be the same
// storage.
void ARRCONV(int32_t MODE, int32_t I, int32_t J, int32_t ND, float* S, float* D);

}  // namespace halvorin::zone
