// Cell arithmetic of the lattice-symmetry analysis: metric tensor and back, volume,
// Cartesian frame, 3x3 matrices, the matrix table and the Niggli reduction NIGGLRED.
#pragma once

#include <cstdint>

#include "lib/cell/unit_cell.h"
#include "symmetry/voskarn_state.h"

namespace halvorin::voskarn {

// Degrees to radians, arctan(1)/45 in single precision.
float degrees_to_radians();

// The cell of elements 1-6 of CELL with its angles' sines and cosines taken once, as the
// program takes them: sin and cos of the angle times DTOR, no special value for 90 degrees.
cell::UnitCell unit_cell_of(const Cell10& CELL, float DTOR);

// Metric tensor of a cell.
void CELLMET(const cell::UnitCell& unit, Mat3& G);
// a b c alpha beta gamma of a metric tensor (elements 1-6 of CELL; the rest untouched).
void METCELL(Cell10& CELL, const Mat3& G, float DTOR);
// Volume a·b·c·√D; a cell whose D is negative is refused with "CELL VOLUME IMAGINARY!".
float CELLVOL(const cell::UnitCell& unit);
// Cartesian frame X (columns a, b, c) of a cell; its volume into CELL[6], a* b* c* into
// CELL[7..9].
void CELLTRAN(const cell::UnitCell& unit, Cell10& CELL, Mat3& X);

// G <- T·G·Tᵀ.
void MATPROD(Mat3& G, const Mat3& T);
// T <- M·T.
void MATCOPY(Mat3& T, const Mat3& M);
// w = M·v.
Vec3 MATVEC(const Mat3& M, const Vec3& v);
// DET = det A; B = A⁻¹ only when DET is not 0 (B is left as it was otherwise).
void INV3(const Mat3& A, Mat3& B, float& DET);
float DET3(const Mat3& A);
void MATTRN(const Mat3& A, Mat3& B);
Mat3 matmul(const Mat3& A, const Mat3& B);
Mat3 identity();

// Entries 1-16 of the matrix table as they stand before any reduction.
std::array<Mat3, kMatrices + 1> initial_matrix_table();

// True when the metric, on the whole-number scale the reduction works on (0.001 Å²), is
// positive definite: only then does the reduction come to an end.
bool reducible_metric(const Mat3& G);

// Largest number of reduction steps; a real cell needs a few dozen.
inline constexpr int32_t kMaxReductionSteps = 10000;

// Krivy-Gruber reduction of G in place (I. Krivy and B. Gruber (1976), Acta Cryst. A32,
// 297-298); with ACCUM every applied step k multiplies T by entry k of the table.  Returns
// the number of steps taken, or -1 when the step bound was reached (G and T are then left
// part-reduced).
int32_t NIGGLRED(bool ACCUM, Mat3& G, std::array<Mat3, kMatrices + 1>& MATTAB, Mat3& T);

}  // namespace halvorin::voskarn
