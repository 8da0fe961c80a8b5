/*
 * Refines a trial cell by Gauss-Newton least squares on the lines that have a single candidate
 * triple. Each step builds the normal equations from numerical derivatives of Q, solves them for
 * parameter shifts and applies these to a working copy in double precision. After convergence the
 * equations are built once more for the standard deviations. The caller's cell is written only at
 * the very end, so every early return leaves it as it was, with refined false.
 */
#include "dichotomy/refine.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/cell/kernel.h"

namespace halvorin::merdan {

namespace {

// Solves the symmetric system n x = b of the first np unknowns by elimination with partial
// pivoting; false when the matrix is singular.
bool solve(const std::array<std::array<double, 6>, 6>& n, const std::array<double, 6>& b, int32_t np,
           std::array<double, 6>& x) {
  // Packs the used corner of the 6 by 6 matrix into rows of np, so with np = 3 element (1, 0)
  // lands at 3. Working on copies leaves n intact, which the covariance loop needs when it solves
  // with the same matrix again.
  std::array<double, 36> a{};
  for (int32_t r = 0; r < np; ++r)
    for (int32_t c = 0; c < np; ++c) a[static_cast<size_t>(r * np + c)] = n[r][c];
  x = b;
  return halvorin::cell::solve_linear<double>(a, x, np, 1.0e-300);
}

// Relative steps of the numerical derivatives.
constexpr double kUp = 1.001, kDown = 0.999001;

}  // namespace

Refinement refine_cell(const MerdanState& s, WorkCell& cell, int32_t ISYS, int32_t NPAR,
                       const IndexLists& lists) {
  const LineTab& lt = s.lt;
  Refinement result;
  // The refinement set: lines with exactly one triple and a usable weight.
  std::vector<int32_t> set;
  bool all_h0 = true, all_k0 = true, all_l0 = true;
  for (int32_t i = 0; i < lt.NLIN; ++i) {
    // The negated test also refuses a QERR that is not a number; zero would make the weight
    // infinite.
    if (lists[i].size() != 1 || !(lt.QERR[i] > 0.0f)) continue;
    set.push_back(i);
    all_h0 = all_h0 && lists[i][0].h == 0;
    all_k0 = all_k0 && lists[i][0].k == 0;
    all_l0 = all_l0 && lists[i][0].l == 0;
  }
  const int32_t nset = static_cast<int32_t>(set.size());
  // At least one line more than parameters is needed, since the variance divides by nset - NPAR.
  // An index that is 0 in every line leaves its axis untested: (0 k l) lines alone cannot fix a
  // free a.
  if (nset <= NPAR || all_h0 || all_k0 || all_l0) return result;

  std::array<double, 6> c{};
  for (int32_t i = 0; i < 6; ++i) c[i] = cell.direct[i];
  c = full_cell(c, ISYS);

  std::array<std::array<double, 6>, 6> nmat{};
  std::array<double, 6> rhs{};
  double ssq = 0.0;
  // Normal equations of the weighted residuals (Qobs - Qcalc) / QERR at the cell c.
  auto build = [&](const std::array<double, 6>& cc) {
    nmat = {};
    rhs = {};
    ssq = 0.0;
    for (int32_t i : set) {
      const Triple& t = lists[i][0];
      const double w = 1.0 / lt.QERR[i];
      const double r = (lt.QLIN[i] - q_hkl(cc, ISYS, t)) * w;
      std::array<double, 6> g{};
      for (int32_t j = 0; j < NPAR; ++j) {
        const int32_t slot = param_slot(ISYS, j);
        std::array<double, 6> up = cc, down = cc;
        up[slot] = cc[slot] * kUp;
        down[slot] = cc[slot] * kDown;
        up = full_cell(up, ISYS);
        down = full_cell(down, ISYS);
        // Central difference over the true distance between the two points: a parameter of 5.0 is
        // moved to 5.005 and 4.995005, so the divisor is 0.009995. The parameter must not be zero,
        // as both points would then coincide.
        g[j] = (q_hkl(up, ISYS, t) - q_hkl(down, ISYS, t)) / (cc[slot] * (kUp - kDown)) * w;
      }
      for (int32_t j = 0; j < NPAR; ++j) {
        rhs[j] += g[j] * r;
        for (int32_t k = 0; k < NPAR; ++k) nmat[j][k] += g[j] * g[k];
      }
      ssq += r * r;
    }
  };

  bool converged = false;
  for (int32_t step = 1; step <= kMaxRefineSteps && !converged; ++step) {
    result.steps = step;
    build(c);
    std::array<double, 6> shift{};
    if (!solve(nmat, rhs, NPAR, shift)) return result;
    // Assumed true until one shift exceeds its limit: 1.0e-4 for the first three parameters,
    // 1.0e-3 for later ones. The shifts are applied even in the step that converges.
    converged = true;
    for (int32_t j = 0; j < NPAR; ++j) {
      const int32_t slot = param_slot(ISYS, j);
      c[slot] += shift[j];
      if (std::fabs(shift[j]) > (j < 3 ? 1.0e-4 : 1.0e-3)) converged = false;
    }
    c = full_cell(c, ISYS);
    if (!physical(c)) return result;
  }
  // The cap reached without convergence: the cell stays unrefined.
  if (!converged) return result;

  // Standard deviations from the inverse normal matrix scaled by the residual variance.
  build(c);
  const double var = ssq / static_cast<double>(nset - NPAR);
  std::array<std::array<double, 6>, 6> cov{};
  for (int32_t j = 0; j < NPAR; ++j) {
    std::array<double, 6> unit{};
    unit[j] = 1.0;
    std::array<double, 6> col{};
    // Solving for a unit vector gives one column of the inverse. As an example of the scale, 20
    // lines, 4 parameters and ssq = 8 give var = 0.5.
    if (!solve(nmat, unit, NPAR, col)) return result;
    for (int32_t k = 0; k < NPAR; ++k) cov[k][j] = col[k] * var;
  }
  std::array<double, 6> gv{};
  for (int32_t j = 0; j < NPAR; ++j) {
    const int32_t slot = param_slot(ISYS, j);
    std::array<double, 6> up = c, down = c;
    up[slot] = c[slot] * kUp;
    down[slot] = c[slot] * kDown;
    gv[j] = (cell_volume(up, ISYS) - cell_volume(down, ISYS)) / (c[slot] * (kUp - kDown));
    // Rounding can push a tiny variance below zero, which would make the root not a number.
    result.sd[j] = std::sqrt(std::max(cov[j][j], 0.0));
  }
  double vv = 0.0;
  // The cross terms count because the parameters are correlated; the diagonal alone would misstate
  // the volume's deviation.
  for (int32_t j = 0; j < NPAR; ++j)
    for (int32_t k = 0; k < NPAR; ++k) vv += gv[j] * gv[k] * cov[j][k];
  result.sd_volume = std::sqrt(std::max(vv, 0.0));

  for (int32_t i = 0; i < 6; ++i) cell.direct[i] = static_cast<float>(c[i]);
  CELLREC(cell, ISYS);
  result.refined = true;
  return result;
}

}  // namespace halvorin::merdan
