#include "dichotomy/indexing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace halvorin::merdan {

bool index_lines(const MerdanState& s, const WorkCell& cell, int32_t ISYS, IndexLists& lists,
                 int32_t& ncalc) {
  const LineTab& lt = s.lt;
  const int32_t nlin = lt.NLIN;
  const int32_t nref = s.run.NREF;
  const float qlim = lt.QLIN[nlin - 1] + lt.QERR[nlin - 1];
  for (int32_t i = nlin; i < nref; ++i) lists[i].clear();
  bool changed = false;
  ncalc = 0;
  auto offer = [&](const Triple& t) {
    const float q = cell_q(cell, ISYS, t);
    if (!(q <= qlim)) return;
    ncalc += 1;
    const float tt = two_theta_from_q(s, q);
    for (int32_t i = 0; i < nref; ++i) {
      if (!(std::fabs(lt.TTLIN[i] - tt) <= s.run.ERRMAX)) continue;
      std::vector<Triple>& list = lists[i];
      if (std::find(list.begin(), list.end(), t) != list.end()) continue;
      if (i < nlin) {
        // Only a triple at least as close as one already held joins the list.
        const float dq = std::fabs(q - lt.QLIN[i]);
        bool close = false;
        for (const Triple& u : list) close = close || dq <= std::fabs(cell_q(cell, ISYS, u) - lt.QLIN[i]);
        if (!close) continue;
        changed = true;
      }
      list.push_back(t);
    }
  };
  const int32_t hmax = lt.HMAXN, kmax = lt.KMAXN, lmax = lt.LMAXN;
  for (int32_t h = (ISYS == 1 ? 1 : 0); h <= hmax; ++h) {
    int32_t k0 = 0, k1 = kmax;
    if (ISYS <= 3) k1 = h;
    if (ISYS == 6 && h > 0) k0 = -kmax;
    for (int32_t k = k0; k <= k1; ++k) {
      int32_t l0 = 0, l1 = lmax;
      if (ISYS == 1) l1 = k;
      if (ISYS == 5 && h > 0) l0 = -lmax;
      if (ISYS == 6 && (h != 0 || k != 0)) l0 = -lmax;
      for (int32_t l = l0; l <= l1; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        offer({h, k, l});
      }
    }
  }
  return changed;
}

Evaluation evaluate(const MerdanState& s, const WorkCell& cell, int32_t ISYS,
                    const IndexLists& lists, int32_t ncalc) {
  const LineTab& lt = s.lt;
  const int32_t nref = s.run.NREF;
  Evaluation e;
  e.NCALC = ncalc;
  double sum_q = 0.0, sum_t = 0.0;
  for (int32_t i = 0; i < nref; ++i) {
    if (lists[i].empty()) {
      if (i < lt.NLIN) e.every_line_indexed = false;
      continue;
    }
    float best_q = 0.0f, best_t = 0.0f;
    bool first = true;
    for (const Triple& t : lists[i]) {
      const float q = cell_q(cell, ISYS, t);
      const float dq = std::fabs(lt.QLIN[i] - q);
      if (first || dq < best_q) {
        best_q = dq;
        best_t = std::fabs(lt.TTLIN[i] - two_theta_from_q(s, q));
        first = false;
      }
    }
    sum_q += best_q;
    sum_t += best_t;
  }
  e.mean_q = static_cast<float>(sum_q / nref);
  e.mean_2theta = static_cast<float>(sum_t / nref);
  // A zero mean discrepancy (exact data) gives no finite figure: it is held to the largest
  // value the listing can show.  Any other figure stands as computed, and one too wide for
  // its field prints as asterisks.  No calculated line gives no figure at all.
  constexpr float kTop = 99999.9f;
  auto figure = [&](float numerator, float mean) {
    if (ncalc <= 0) return 0.0f;
    if (!(mean > 0.0f)) return kTop;
    const float f = numerator / (static_cast<float>(ncalc) * mean);
    // a mean so small that the quotient overflows is a zero mean in all but name
    return std::isfinite(f) ? f : kTop;
  };
  e.M = figure(lt.QLIN[lt.NLIN - 1] / 2.0f, e.mean_q);
  e.F = figure(static_cast<float>(nref), e.mean_2theta);
  return e;
}

}  // namespace halvorin::merdan
