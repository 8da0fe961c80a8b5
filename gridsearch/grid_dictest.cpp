#include "gridsearch/grid_dictest.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "lib/runtime/numeric.h"

namespace halvorin::gridsearch {

IndexLimits index_limits(float qa, float qb, float qc, float qf, float qn) {
  IndexLimits m;
  m.A = qa;
  m.B = qb;
  m.C = qc;
  m.F = qf;
  m.h = std::sqrt(qn / qa);
  m.k = std::sqrt(qn / qb);
  m.l = std::sqrt(qn / qc);
  m.H = halvorin::trunc_clamped(m.h, 0, kMaxIndex);
  m.K = halvorin::trunc_clamped(m.k, 0, kMaxIndex);
  m.L = halvorin::trunc_clamped(m.l, 0, kMaxIndex);
  m.zone_definite = m.A > 0.0 && m.B > 0.0 && m.C > 0.0 && qn > 0.0f && 4.0 * m.A * m.B > m.F * m.F;
  return m;
}

void set_box_limits(BoxTest& t, const IndexLimits& m, int32_t E1, int32_t E2, int32_t D1, int32_t D2) {
  t.HMAX = m.H;
  t.KMAX = m.K;
  t.LMAX = m.L;
  // The orthogonal limits alone left out the indices oblique cells need below the last line.
  if (!m.zone_definite) return;
  const double elo = std::min(E1, E2) * 1.0e-8, ehi = std::max(E1, E2) * 1.0e-8;
  const double dlo = std::min(D1, D2) * 1.0e-8, dhi = std::max(D1, D2) * 1.0e-8;
  // The determinant of the form is concave in Q'(D) and Q'(E) when 4 Q'(A) Q'(B) > Q'(F)^2,
  // so its least value over the box is at a corner.
  auto det = [&m](double d, double e) {
    return m.A * m.B * m.C + (m.F * e * d - m.A * d * d - m.B * e * e - m.C * m.F * m.F) / 4.0;
  };
  const double least = std::min(std::min(det(dlo, elo), det(dlo, ehi)), std::min(det(dhi, elo), det(dhi, ehi)));
  // The greatest cofactor of each diagonal term over the box: Q'(D) and Q'(E) nearest to 0.
  auto least_square = [](double lo, double hi) { return lo <= 0.0 && hi >= 0.0 ? 0.0 : std::min(lo * lo, hi * hi); };
  const double cof_h = m.B * m.C - least_square(dlo, dhi) / 4.0;
  const double cof_k = m.A * m.C - least_square(elo, ehi) / 4.0;
  const double cof_l = m.A * m.B - m.F * m.F / 4.0;
  // The squared ratio to the orthogonal limit is cofactor * axis / det (1 for orthogonal axes);
  // a box that reaches forms without volume takes the most oblique ratio served.
  auto limit = [least](float orthogonal, int32_t truncated, double axis, double cofactor) {
    double ratio = least > 0.0 ? cofactor * axis / least : kMaxObliquity;
    ratio = std::clamp(ratio, 0.0, kMaxObliquity);
    const int32_t oblique = halvorin::trunc_clamped(static_cast<double>(orthogonal) * std::sqrt(ratio), 0, kMaxIndex);
    return std::max(truncated, oblique);
  };
  t.HMAX = limit(m.h, m.H, m.A, cof_h);
  t.KMAX = limit(m.k, m.K, m.B, cof_k);
  t.LMAX = limit(m.l, m.L, m.C, cof_l);
}

void DICTEST(BoxTest& t, int32_t E1, int32_t E2, int32_t D1, int32_t D2, int32_t PASS) {
  const int32_t n = t.N < 0 ? 0 : (t.N > kMaxBoxLines ? kMaxBoxLines : t.N);
  for (int32_t m = 1; m <= n; ++m) t.IRES[static_cast<std::size_t>(m)] = -1;
  if (n < 1) return;
  // The lines not reached yet: a reached line is taken off the list, and the test ends as soon
  // as every line is reached (nothing could change any more).
  std::array<int32_t, kMaxBoxLines> open{};
  int32_t nopen = n;
  for (int32_t m = 1; m <= n; ++m) open[static_cast<std::size_t>(m - 1)] = m;
  const int64_t e1 = E1, e2 = E2, d1 = D1, d2 = D2;
  const int64_t iq1 = t.IQ[1], idq1 = t.IDQ[1];
  const int64_t iqn = t.IQ[static_cast<std::size_t>(n)], idqn = t.IDQ[static_cast<std::size_t>(n)];
  const bool second = PASS == 2;
  for (int64_t h = -t.HMAX; h <= t.HMAX; ++h) {
    const int64_t fh = static_cast<int64_t>(t.IQA) * h * h;
    for (int64_t k = -t.KMAX; k <= t.KMAX; ++k) {
      const int64_t fhk = fh + static_cast<int64_t>(t.IQB) * k * k + static_cast<int64_t>(t.IQF) * h * k;
      // The corner of the box that gives the least and the greatest Q of the reflection
      // depends on the signs of h and k; pass 2 (E negated) takes the other corner.
      int row = 0;
      if (h >= 0 && k >= 0) row = 1;
      else if (h < 0 && k >= 0) row = 2;
      else if (h <= 0 && k < 0) row = 3;
      else row = 4;
      if (second) row = (row == 1) ? 2 : (row == 2) ? 1 : (row == 3) ? 4 : 3;
      for (int64_t l = t.LMIN; l <= t.LMAX; ++l) {
        const int64_t f0 = fhk + static_cast<int64_t>(t.IQC) * l * l;
        const int64_t hl = h * l, kl = k * l;
        int64_t qmin = 0, qmax = 0;
        switch (row) {
          case 1: qmin = f0 + hl * e2 + kl * d2; qmax = f0 + hl * e1 + kl * d1; break;
          case 2: qmin = f0 + hl * e1 + kl * d2; qmax = f0 + hl * e2 + kl * d1; break;
          case 3: qmin = f0 + hl * e1 + kl * d1; qmax = f0 + hl * e2 + kl * d2; break;
          default: qmin = f0 + hl * e2 + kl * d1; qmax = f0 + hl * e1 + kl * d2; break;
        }
        // The first and the last line bound the pattern: a reflection outside them reaches none.
        if (qmax + idq1 < iq1 || qmin - idqn > iqn) continue;
        for (int32_t i = 0; i < nopen;) {
          const int32_t m = open[static_cast<std::size_t>(i)];
          const int64_t iq = t.IQ[static_cast<std::size_t>(m)], idq = t.IDQ[static_cast<std::size_t>(m)];
          if (qmin - idq <= iq && iq < qmax + idq) {
            t.IRES[static_cast<std::size_t>(m)] = 1;
            open[static_cast<std::size_t>(i)] = open[static_cast<std::size_t>(--nopen)];
          } else {
            ++i;
          }
        }
        if (nopen == 0) return;
      }
    }
  }
}

int32_t unmatched_lines(const BoxTest& t, int32_t limit) {
  int32_t count = 0;
  for (int32_t m = 1; m <= t.N && m <= kMaxBoxLines; ++m)
    if (t.IRES[static_cast<std::size_t>(m)] < 0 && ++count > limit) break;
  return count;
}

float pass_beta(float BETA, int32_t PASS) { return PASS == 2 ? 3.14159265f - BETA : BETA; }

}  // namespace halvorin::gridsearch
