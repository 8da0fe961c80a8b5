#include "gridsearch/grid_dictest.h"

#include <array>
#include <cstddef>

namespace halvorin::gridsearch {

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
