#include "symmetry/cellarith.h"

#include <algorithm>
#include <cmath>

#include "lib/cell/kernel.h"

namespace halvorin::voskarn {

namespace {

// The sign used by the reduction steps: +1 for zero.
float sign_of(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

// One shortening of the Niggli reduction: a cross term x (twice the product of the two axes
// it couples) beyond ±e, the square of the shorter axis, or on the boundary on the wrong side
// (y, z the other two cross terms), takes ∓ the shorter axis from the longer one, whose
// square is `longer`.  `m` becomes that step's matrix, with its one off-diagonal entry at
// (row, col).  False, and nothing changed, when x is within bounds.
bool shorten_cross_term(float& x, float e, float& y, float z, float& longer, Mat3& m, size_t row, size_t col) {
  if (!(std::fabs(x) > e || (x == e && 2.0f * y < z) || (x == -e && z < 0.0f))) return false;
  const float s = sign_of(x);
  m = identity();
  m[row][col] = -s;
  longer = e + longer - std::fabs(x);
  y = y - s * z;
  x = x - 2.0f * s * e;
  return true;
}

}  // namespace

// The program's own radians per degree, in single precision; the metric and the cell keep
// cos(90 x DTOR) a hair off 0 where the kernel's cos_degrees gives exactly 0, and the
// reduction rounds the metric to 0.001 A^2 on top of it.
float degrees_to_radians() { return std::atan(1.0f) / 45.0f; }

cell::UnitCell unit_cell_of(const Cell10& CELL, float DTOR) {
  cell::AngleTrig<float> t;
  for (size_t k = 0; k < 3; ++k) {
    t.cos[k] = std::cos(CELL[3 + k] * DTOR);
    t.sin[k] = std::sin(CELL[3 + k] * DTOR);
  }
  return cell::unit_cell({CELL[0], CELL[1], CELL[2], CELL[3], CELL[4], CELL[5]}, t);
}

void CELLMET(const cell::UnitCell& unit, Mat3& G) {
  const float a = unit.constants[0], b = unit.constants[1], c = unit.constants[2];
  G[0][0] = a * a;
  G[1][1] = b * b;
  G[2][2] = c * c;
  G[0][1] = G[1][0] = a * b * unit.trig.cos[2];
  G[0][2] = G[2][0] = a * c * unit.trig.cos[1];
  G[1][2] = G[2][1] = b * c * unit.trig.cos[0];
}

void METCELL(Cell10& CELL, const Mat3& G, float DTOR) {
  // The callers hand positive-definite metrics only; a zero edge would be refused earlier.
  const float a = std::sqrt(std::max(G[0][0], 0.0f));
  const float b = std::sqrt(std::max(G[1][1], 0.0f));
  const float c = std::sqrt(std::max(G[2][2], 0.0f));
  CELL[0] = a;
  CELL[1] = b;
  CELL[2] = c;
  CELL[3] = b * c > 0.0f ? cell::acos_clamped(G[1][2] / (b * c)) / DTOR : 90.0f;
  CELL[4] = c * a > 0.0f ? cell::acos_clamped(G[0][2] / (c * a)) / DTOR : 90.0f;
  CELL[5] = a * b > 0.0f ? cell::acos_clamped(G[0][1] / (a * b)) / DTOR : 90.0f;
}

// The radicand summed in the program's own order, and the frame's volume from the sines: the
// kernel's volume of the same cell sums in another order, and the printed volumes would move
// in the last figure.
float CELLVOL(const cell::UnitCell& unit) {
  const float ca = unit.trig.cos[0], cb = unit.trig.cos[1], cg = unit.trig.cos[2];
  const float D = 1.0f - ca * ca + 2.0f * ca * cb * cg - cb * cb - cg * cg;
  if (D < 0.0f) throw SolutionRefused{"CELL VOLUME IMAGINARY!"};
  return unit.constants[0] * unit.constants[1] * unit.constants[2] * std::sqrt(D);
}

void CELLTRAN(const cell::UnitCell& unit, Cell10& CELL, Mat3& X) {
  const float a = unit.constants[0], b = unit.constants[1], c = unit.constants[2];
  const float ca = unit.trig.cos[0], cb = unit.trig.cos[1], cg = unit.trig.cos[2];
  const float sa = unit.trig.sin[0], sb = unit.trig.sin[1], sg = unit.trig.sin[2];
  // A cell with a zero angle spans no volume and never gets here; the guards keep the
  // frame finite all the same.
  const float casr = sb * sg != 0.0f ? (cb * cg - ca) / (sb * sg) : 0.0f;
  const float sasr = std::sqrt(std::max(0.0f, 1.0f - casr * casr));
  X[0] = {a, b * cg, c * cb};
  X[1] = {0.0f, b * sg, -c * sb * casr};
  X[2] = {0.0f, 0.0f, c * sb * sasr};
  const float V = a * b * c * sg * sb * sasr;
  CELL[6] = V;
  // divided by V, not multiplied by 1/V as the kernel's reciprocal_of does: the last bit differs
  CELL[7] = V != 0.0f ? b * c * sa / V : 0.0f;
  CELL[8] = V != 0.0f ? c * a * sb / V : 0.0f;
  CELL[9] = V != 0.0f ? a * b * sg / V : 0.0f;
}

Mat3 matmul(const Mat3& A, const Mat3& B) {
  Mat3 C{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 3; ++k) s += A[i][k] * B[k][j];
      C[i][j] = s;
    }
  return C;
}

Mat3 identity() { return Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}; }

void MATPROD(Mat3& G, const Mat3& T) {
  Mat3 Tt;
  MATTRN(T, Tt);
  G = matmul(matmul(T, G), Tt);
}

void MATCOPY(Mat3& T, const Mat3& M) { T = matmul(M, T); }

Vec3 MATVEC(const Mat3& M, const Vec3& v) {
  Vec3 w{};
  for (int i = 0; i < 3; ++i) w[i] = M[i][0] * v[0] + M[i][1] * v[1] + M[i][2] * v[2];
  return w;
}

float DET3(const Mat3& A) {
  return A[0][0] * (A[1][1] * A[2][2] - A[1][2] * A[2][1]) - A[0][1] * (A[1][0] * A[2][2] - A[1][2] * A[2][0]) +
         A[0][2] * (A[1][0] * A[2][1] - A[1][1] * A[2][0]);
}

void INV3(const Mat3& A, Mat3& B, float& DET) {
  DET = DET3(A);
  if (DET == 0.0f) return;
  B[0][0] = (A[1][1] * A[2][2] - A[1][2] * A[2][1]) / DET;
  B[0][1] = (A[0][2] * A[2][1] - A[0][1] * A[2][2]) / DET;
  B[0][2] = (A[0][1] * A[1][2] - A[0][2] * A[1][1]) / DET;
  B[1][0] = (A[1][2] * A[2][0] - A[1][0] * A[2][2]) / DET;
  B[1][1] = (A[0][0] * A[2][2] - A[0][2] * A[2][0]) / DET;
  B[1][2] = (A[0][2] * A[1][0] - A[0][0] * A[1][2]) / DET;
  B[2][0] = (A[1][0] * A[2][1] - A[1][1] * A[2][0]) / DET;
  B[2][1] = (A[0][1] * A[2][0] - A[0][0] * A[2][1]) / DET;
  B[2][2] = (A[0][0] * A[1][1] - A[0][1] * A[1][0]) / DET;
}

void MATTRN(const Mat3& A, Mat3& B) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) B[j][i] = A[i][j];
}

std::array<Mat3, kMatrices + 1> initial_matrix_table() {
  const float h = 0.5f, t = 1.0f / 3.0f;
  std::array<Mat3, kMatrices + 1> m{};
  m[1] = Mat3{{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}};
  m[2] = Mat3{{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  m[3] = Mat3{};
  m[4] = Mat3{};
  m[5] = m[6] = m[7] = identity();
  m[8] = Mat3{{{1, 0, 0}, {0, 1, 0}, {1, 1, 1}}};
  // Centring matrices, entry 8 + lattice number (P I R F A B C X): centred cell to primitive.
  m[9] = identity();
  m[10] = Mat3{{{1, 0, 0}, {0, 1, 0}, {h, h, h}}};
  m[11] = Mat3{{{2 * t, t, t}, {-t, t, t}, {-t, -2 * t, t}}};
  m[12] = Mat3{{{h, 0, h}, {h, h, 0}, {0, h, h}}};
  m[13] = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, h, h}}};
  m[14] = Mat3{{{h, 0, h}, {0, 1, 0}, {0, 0, 1}}};
  m[15] = Mat3{{{1, 0, 0}, {h, h, 0}, {0, 0, 1}}};
  m[16] = identity();
  return m;
}

bool reducible_metric(const Mat3& G) {
  // The same whole numbers as the reduction, in double so the minors are exact enough.
  const double A = std::round(1000.0 * G[0][0]), B = std::round(1000.0 * G[1][1]), C = std::round(1000.0 * G[2][2]);
  const double xi = std::round(2000.0 * G[1][2]) / 2.0, eta = std::round(2000.0 * G[0][2]) / 2.0,
               zeta = std::round(2000.0 * G[0][1]) / 2.0;
  if (!std::isfinite(A + B + C + xi + eta + zeta)) return false;
  if (A <= 0.0 || B <= 0.0 || C <= 0.0) return false;
  if (A * B - zeta * zeta <= 0.0) return false;
  const double det = A * (B * C - xi * xi) - zeta * (zeta * C - xi * eta) + eta * (zeta * xi - B * eta);
  return det > 0.0;
}

int32_t NIGGLRED(bool ACCUM, Mat3& G, std::array<Mat3, kMatrices + 1>& MATTAB, Mat3& T) {
  // The reduction works on whole numbers of 0.001 Å² and compares them exactly, so it needs
  // no tolerance.  The stages are those of the Krivy-Gruber algorithm (I. Křivý and
  // B. Gruber (1976), Acta Cryst. A32, 297-298) for the Niggli-reduced cell (P. Niggli
  // (1928), Handbuch der Experimentalphysik 7, part 1); the matrix-table entries 1 to 8 keep
  // their order.
  float A = std::round(1000.0f * G[0][0]);
  float B = std::round(1000.0f * G[1][1]);
  float C = std::round(1000.0f * G[2][2]);
  float xi = std::round(2000.0f * G[1][2]);
  float eta = std::round(2000.0f * G[0][2]);
  float zeta = std::round(2000.0f * G[0][1]);
  auto apply = [&](int k) {
    if (ACCUM) MATCOPY(T, MATTAB[static_cast<size_t>(k)]);
  };

  int32_t steps = 0;
  while (true) {
    // A metric that is not positive definite, or rounding at the top of single precision,
    // could keep the loop going: the bound ends it as a failed reduction.
    if (++steps > kMaxReductionSteps) return -1;
    // A <= B (ties: |ξ| <= |η|): a and b exchanged
    if (A > B || (A == B && std::fabs(xi) > std::fabs(eta))) {
      std::swap(A, B);
      std::swap(xi, eta);
      xi = -xi;
      eta = -eta;
      apply(1);
    }
    // B <= C (ties: |η| <= |ζ|): b and c exchanged, then the ordering again
    if (B > C || (B == C && std::fabs(eta) > std::fabs(zeta))) {
      std::swap(B, C);
      std::swap(eta, zeta);
      eta = -eta;
      zeta = -zeta;
      apply(2);
      continue;
    }
    // the cross terms all positive (type I) or all non-positive (type II)
    if (xi * eta * zeta > 0.0f) {
      MATTAB[3] = Mat3{{{sign_of(xi), 0, 0}, {0, sign_of(eta), 0}, {0, 0, sign_of(zeta)}}};
      xi = std::fabs(xi);
      eta = std::fabs(eta);
      zeta = std::fabs(zeta);
      apply(3);
    } else {
      Mat3& m = MATTAB[4];
      m = Mat3{{{-sign_of(xi), 0, 0}, {0, -sign_of(eta), 0}, {0, 0, -sign_of(zeta)}}};
      // A zero cross term leaves its sign free: choose it so that the determinant is +1.
      if (xi == 0.0f) m[0][0] = m[1][1] * m[2][2];
      if (eta == 0.0f) m[1][1] = m[0][0] * m[2][2];
      if (zeta == 0.0f) m[2][2] = m[0][0] * m[1][1];
      xi = -std::fabs(xi);
      eta = -std::fabs(eta);
      zeta = -std::fabs(zeta);
      apply(4);
    }
    // |ξ| within B: c shortened by b
    if (shorten_cross_term(xi, B, eta, zeta, C, MATTAB[5], 2, 1)) {
      apply(5);
      continue;
    }
    // |η| within A: c shortened by a
    if (shorten_cross_term(eta, A, xi, zeta, C, MATTAB[6], 2, 0)) {
      apply(6);
      continue;
    }
    // |ζ| within A: b shortened by a
    if (shorten_cross_term(zeta, A, xi, eta, B, MATTAB[7], 1, 0)) {
      apply(7);
      continue;
    }
    // the body diagonal a + b + c shorter than c (ties: the boundary rule): c replaced by it
    const float S = xi + eta + zeta + A + B;
    if (S < 0.0f || (S == 0.0f && 2.0f * (A + eta) + zeta > 0.0f)) {
      C = A + B + C + xi + eta + zeta;
      xi = 2.0f * B + xi + zeta;
      eta = 2.0f * A + eta + zeta;
      apply(8);
      continue;
    }
    break;
  }
  G[0][0] = A / 1000.0f;
  G[1][1] = B / 1000.0f;
  G[2][2] = C / 1000.0f;
  G[0][1] = G[1][0] = zeta / 2000.0f;
  G[0][2] = G[2][0] = eta / 2000.0f;
  G[1][2] = G[2][1] = xi / 2000.0f;
  return steps;
}

}  // namespace halvorin::voskarn
