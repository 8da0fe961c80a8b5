// Least squares of the refinement: normal equations over the single-indexed lines, their
// solution, the residual sum and the standard deviations of the cell.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/refine_internal.h"

namespace halvorin::druso {

// Derivatives of sin^2 theta with respect to the parameters of the system.
int32_t derivatives(int32_t isys, int32_t h, int32_t k, int32_t l, std::array<float, 6>& d) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  // Entries beyond the system's parameter count stay zero.
  d = {0, 0, 0, 0, 0, 0};
  // The order matches the products in sst_of, so the sum of d[i] * q[i] is the calculated line.
  // For a hexagonal 1 1 0 this gives d[0] = 1 + 1 + 1 = 3 and d[1] = 0. The form is linear in the
  // parameters, so d does not depend on their current values.
  switch (isys) {
    case CUBIC: d[0] = fh * fh + fk * fk + fl * fl; return 1;
    case TETRAGONAL: d[0] = fh * fh + fk * fk; d[1] = fl * fl; return 2;
    case HEXAGONAL: d[0] = fh * fh + fh * fk + fk * fk; d[1] = fl * fl; return 2;
    case ORTHORHOMBIC: d = {fh * fh, fk * fk, fl * fl, 0, 0, 0}; return 3;
    case MONOCLINIC: d = {fh * fh, fk * fk, fl * fl, fh * fl, 0, 0}; return 4;
    default: d = {fh * fh, fk * fk, fl * fl, fh * fl, fh * fk, fk * fl}; return 6;
  }
}

// Standard deviations of the direct cell by first-order propagation of s^2 N^-1 through
// the derivatives of the cell constants, taken numerically.
void CELLSIG(Druso& st, int32_t np, float s2) {
  RefineBlock& rb = st.ref;
  // Cleared first, so that the early return below leaves zero deviations and not those of an
  // earlier cell.
  rb.sigma = {0, 0, 0, 0, 0, 0};
  const double wave = st.kw.WAVE;
  // sin^2 theta = wave^2 / (4 d^2), so this factor turns a parameter into 1/d^2 units. A variance
  // takes it twice.
  const double conv = 4.0 / (wave * wave);
  // s^2 in 1/d^2 units; the parameters follow in the same units below
  const double s2d = static_cast<double>(s2) * conv * conv;
  std::array<double, 6> p{};
  for (int32_t i = 0; i < 6; ++i) p[static_cast<size_t>(i)] = rb.QPAR[static_cast<size_t>(i)];
  std::array<std::array<double, 6>, 6> jac{};  // jac[i][c]: d cell_c / d param_i (1/d^2)
  for (int32_t i = 0; i < np; ++i) {
    // The step is relative to the parameter, 2e-8 for 0.02, with a floor of 1e-12 so that a zero
    // parameter still moves. Steps this small are why the cell is computed in double precision.
    const double step = 1e-6 * std::max(std::fabs(p[static_cast<size_t>(i)]), 1e-6);
    std::array<double, 6> plus = p, minus = p, cp{}, cm{};
    plus[static_cast<size_t>(i)] += step;
    minus[static_cast<size_t>(i)] -= step;
    if (!cell_of(rb.ref_isys, plus, wave, cp) || !cell_of(rb.ref_isys, minus, wave, cm)) return;
    // Central difference: the two cells lie 2 * step apart, and conv expresses that distance in
    // 1/d^2.
    for (int32_t c = 0; c < 6; ++c)
      jac[static_cast<size_t>(i)][static_cast<size_t>(c)] =
          (cp[static_cast<size_t>(c)] - cm[static_cast<size_t>(c)]) / (2.0 * step * conv);
  }
  // rb.normal must hold the inverse that INVERT6 left in the last completed cycle, not the normal
  // matrix itself. Running LSQCYCLE in between would overwrite it.
  for (int32_t c = 0; c < 6; ++c) {
    double var = 0;
    for (int32_t i = 0; i < np; ++i)
      for (int32_t j = 0; j < np; ++j)
        var += jac[static_cast<size_t>(i)][static_cast<size_t>(c)] *
               jac[static_cast<size_t>(j)][static_cast<size_t>(c)] * s2d *
               static_cast<double>(rb.normal[static_cast<size_t>(i)][static_cast<size_t>(j)]);
    // Rounding can push a tiny variance below zero, which would make the square root NaN.
    rb.sigma[static_cast<size_t>(c)] = var > 0.0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
  }
}

// Normal equations over the single-indexed entries; the number of entries used.
int32_t LSQCYCLE(Druso& st, int32_t isys) {
  RefineBlock& rb = st.ref;
  // After a cycle this matrix holds the inverse, so it has to be cleared before new sums are
  // added.
  for (auto& row : rb.normal) row = {0, 0, 0, 0, 0, 0};
  rb.rhs = {0, 0, 0, 0, 0, 0};
  int32_t used = 0;
  const int32_t np = nparams(isys);
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    // An entry with flag 0 is shared by reflections that are not equivalent, so its indices are
    // ambiguous and would pull the fit towards a guess.
    if (rb.EQSGL[static_cast<size_t>(e)] != 1) continue;
    std::array<float, 6> d{};
    derivatives(isys, rb.EQH[static_cast<size_t>(e)], rb.EQK[static_cast<size_t>(e)],
                rb.EQL[static_cast<size_t>(e)], d);
    // Adds d d^T to the matrix and d times the line's value to the right side, with equal weight
    // for each entry.
    for (int32_t i = 0; i < np; ++i) {
      for (int32_t j = 0; j < np; ++j)
        rb.normal[static_cast<size_t>(i)][static_cast<size_t>(j)] += d[static_cast<size_t>(i)] * d[static_cast<size_t>(j)];
      rb.rhs[static_cast<size_t>(i)] += d[static_cast<size_t>(i)] * rb.EQV[static_cast<size_t>(e)];
    }
    ++used;
  }
  // The caller goes on only when this exceeds the number of parameters.
  return used;
}

// Measures the fit of the refined parameters on the equation list of the latest indexing pass.
// NSGL also tells the caller that the cycles completed: while it is 0 the cell is reported as not
// refined.
void RESSUM(Druso& st, int32_t isys) {
  RefineBlock& rb = st.ref;
  rb.S = 0;
  rb.NSGL = 0;
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    if (rb.EQSGL[static_cast<size_t>(e)] != 1) continue;
    const float r = rb.EQV[static_cast<size_t>(e)] -
                    sst_of(rb.QPAR, isys, rb.EQH[static_cast<size_t>(e)],
                           rb.EQK[static_cast<size_t>(e)], rb.EQL[static_cast<size_t>(e)]);
    rb.S += r * r;
    rb.NSGL += 1;
  }
}

// Gauss-Jordan elimination with full pivoting; A becomes its inverse, b the solution.
bool INVERT6(std::array<std::array<float, 6>, 6>& a, int32_t n, std::array<float, 6>& b) {
  if (n < 1 || n > 6) return false;
  std::array<int32_t, 6> ipiv{}, indxr{}, indxc{};
  for (int32_t i = 0; i < n; ++i) {
    float big = 0;
    int32_t irow = -1, icol = -1;
    for (int32_t j = 0; j < n; ++j) {
      // ipiv marks the pivots already used; their rows and columns are out of the search.
      if (ipiv[static_cast<size_t>(j)] == 1) continue;
      for (int32_t k = 0; k < n; ++k) {
        if (ipiv[static_cast<size_t>(k)] != 0) continue;
        const float v = std::fabs(a[static_cast<size_t>(j)][static_cast<size_t>(k)]);
        // Accepting equality lets an all-zero remainder still choose a pivot, which the zero test
        // below then refuses.
        if (v >= big) {
          big = v;
          irow = j;
          icol = k;
        }
      }
    }
    // Reached when no comparison succeeded, as happens when the remaining elements are NaN.
    if (irow < 0 || icol < 0) return false;
    ipiv[static_cast<size_t>(icol)] += 1;
    // Moves the pivot onto the diagonal. b follows the rows, so it ends in parameter order and
    // needs no reordering later.
    if (irow != icol) {
      std::swap(a[static_cast<size_t>(irow)], a[static_cast<size_t>(icol)]);
      std::swap(b[static_cast<size_t>(irow)], b[static_cast<size_t>(icol)]);
    }
    indxr[static_cast<size_t>(i)] = irow;
    indxc[static_cast<size_t>(i)] = icol;
    auto& prow = a[static_cast<size_t>(icol)];
    const float pivot = prow[static_cast<size_t>(icol)];
    // On this return a and b are left partly reduced and must not be used.
    if (pivot == 0.0f) return false;  // a singular system: the caller stops its cycles
    const float pivinv = 1.0f / pivot;
    // The inverse is built in place: the pivot's slot takes the 1 of the unit matrix before
    // scaling, so a pivot of 4 ends as 0.25.
    prow[static_cast<size_t>(icol)] = 1.0f;
    for (int32_t l = 0; l < n; ++l) prow[static_cast<size_t>(l)] *= pivinv;
    b[static_cast<size_t>(icol)] *= pivinv;
    for (int32_t ll = 0; ll < n; ++ll) {
      if (ll == icol) continue;
      auto& row = a[static_cast<size_t>(ll)];
      const float dum = row[static_cast<size_t>(icol)];
      // Clearing the slot first makes the subtraction leave the inverse's element here instead of
      // a plain zero.
      row[static_cast<size_t>(icol)] = 0.0f;
      for (int32_t l = 0; l < n; ++l) row[static_cast<size_t>(l)] -= prow[static_cast<size_t>(l)] * dum;
      b[static_cast<size_t>(ll)] -= b[static_cast<size_t>(icol)] * dum;
    }
  }
  // A row exchange in the matrix is a column exchange in its inverse, so the swaps are undone on
  // columns, the last one first.
  for (int32_t l = n - 1; l >= 0; --l) {
    const int32_t r = indxr[static_cast<size_t>(l)], c = indxc[static_cast<size_t>(l)];
    if (r == c) continue;
    for (int32_t k = 0; k < n; ++k) std::swap(a[static_cast<size_t>(k)][static_cast<size_t>(r)], a[static_cast<size_t>(k)][static_cast<size_t>(c)]);
  }
  return true;
}

}  // namespace halvorin::druso
