#include "dichotomy/cubic.h"

#include <cmath>
#include <cstdint>

#include "dichotomy/cellref.h"
#include "dichotomy/scheme.h"
#include "lib/runtime/format.h"

namespace halvorin::merdan {

using halvorin::Layout;

namespace {

// Window test: products in 64 bits, so that lines of very small d cannot overflow them.
inline bool accepts(int64_t n, int64_t iqa, int64_t iqb, int32_t iqlin, int32_t iqerr) {
  return n * iqb - iqerr <= iqlin && iqlin <= n * iqa + iqerr;
}

void cub_descend(MerdanState& s, int32_t level, float parent_low);

void hand_over(MerdanState& s, float a_low) {
  LineTab& lt = s.lt;
  const float saved = lt.SOLA;
  lt.SOLA = a_low + lt.STEP[6] / 2.0f;
  const float v = lt.SOLA * lt.SOLA * lt.SOLA;
  CELLREF(s, 1, 1, v);
  if (s.sol.MERITN == -1000.0f) {
    lt.SOLA = saved;  // a dropped cell is not a proximity reference
  } else {
    write_separator(s);
  }
}

void cub_descend(MerdanState& s, int32_t level, float parent_low) {
  LineTab& lt = s.lt;
  const float step = lt.STEP[level - 1];
  for (int32_t j = 0; j < 2; ++j) {
    const float am = parent_low + static_cast<float>(j) * step;
    if (std::fabs(am - lt.SOLA) < 0.25f) continue;
    const float ap = am + step;
    if (lt.VOLHIGH < am * am * am) return;
    if (lt.VOLLOW > ap * ap * ap) continue;
    int32_t iqa = 0, iqb = 0;
    if (!edge_factor(lt.QSCALE, am, iqa) || !edge_factor(lt.QSCALE, ap, iqb)) continue;
    CUBLEVEL(s, iqa, iqb, level);
    if (s.cand.BOXFAIL == -1) continue;
    s.cand.ITER[level - 1] += 1;
    if (level < 7)
      cub_descend(s, level + 1, am);
    else
      hand_over(s, am);
  }
}

}  // namespace

void CUBFIRST(MerdanState& s, int32_t IQA, int32_t IQB) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  for (int32_t i = 0; i < lt.NLIN; ++i) ct.at(1, i).clear();
  const int64_t iqa = IQA, iqb = IQB;

  // Lines 1 to 5: the pass ends a k row as soon as the smallest Q passes line 5.
  for (int32_t h = 1; h <= lt.HMAX5; ++h) {
    for (int32_t k = 0; k <= h; ++k) {
      for (int32_t l = 0; l <= k; ++l) {
        const int64_t n = int64_t{h} * h + int64_t{k} * k + int64_t{l} * l;
        if (n * iqb - lt.IQERR[4] > lt.IQLIN[4]) break;
        if (n * iqa + lt.IQERR[0] < lt.IQLIN[0]) continue;
        for (int32_t i = 0; i < 5; ++i)
          if (accepts(n, iqa, iqb, lt.IQLIN[i], lt.IQERR[i])) ct.at(1, i).push_back({h, k, l});
      }
    }
  }
  for (int32_t i = 0; i < 5; ++i) {
    if (ct.at(1, i).empty()) {
      ct.BOXFAIL = -1;
      return;
    }
  }
  // Lines 6 to NLIN.
  const int32_t last = lt.NLIN - 1;
  for (int32_t h = 1; h <= lt.HMAXN; ++h) {
    for (int32_t k = 0; k <= h; ++k) {
      for (int32_t l = 0; l <= k; ++l) {
        const int64_t n = int64_t{h} * h + int64_t{k} * k + int64_t{l} * l;
        if (n * iqb - lt.IQERR[last] > lt.IQLIN[last]) break;
        if (n * iqa + lt.IQERR[5] < lt.IQLIN[5]) continue;
        for (int32_t i = 5; i < lt.NLIN; ++i)
          if (accepts(n, iqa, iqb, lt.IQLIN[i], lt.IQERR[i])) ct.at(1, i).push_back({h, k, l});
      }
    }
  }
}

void CUBLEVEL(MerdanState& s, int32_t IQA, int32_t IQB, int32_t level) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  const int64_t iqa = IQA, iqb = IQB;
  for (int32_t i = 0; i < lt.NLIN; ++i) {
    std::vector<Triple>& out = ct.at(level, i);
    out.clear();
    for (const Triple& t : ct.at(level - 1, i)) {
      const int64_t n = int64_t{t.h} * t.h + int64_t{t.k} * t.k + int64_t{t.l} * t.l;
      if (accepts(n, iqa, iqb, lt.IQLIN[i], lt.IQERR[i])) out.push_back(t);
    }
    if (out.empty()) {
      ct.BOXFAIL = -1;
      return;
    }
  }
}

void CUBSRCH(MerdanState& s, float a_low, float a_max, int32_t n_a) {
  LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.ITER.fill(0);
  lt.SOLA = 1000.0f;
  for (int32_t i = 1; i <= n_a; ++i) {
    const float am = a_low + static_cast<float>(i - 1) * lt.STEP[0];
    const float ap = am + lt.STEP[0];
    // A start so far below 0 that the box width is lost in its precision (a line error
    // larger than its spacing) would never move on: no box of such a scan holds an edge.
    if (!(am < ap)) break;
    // The edge only grows from box to box: once a box is past a limit, so are the rest.
    if (am > a_max) break;
    if (lt.VOLHIGH < am * am * am || lt.VOLCAP < am * am * am) break;
    if (lt.VOLLOW > ap * ap * ap) continue;
    int32_t iqa = 0, iqb = 0;
    if (!index_limit(ap, lt.DLIN[4], lt.HMAX5) || !index_limit(ap, lt.DLIN[lt.NLIN - 1], lt.HMAXN))
      continue;
    if (!edge_factor(lt.QSCALE, am, iqa) || !edge_factor(lt.QSCALE, ap, iqb)) continue;
    CUBFIRST(s, iqa, iqb);
    if (ct.BOXFAIL == -1) continue;
    if (later_line_empty(s)) continue;
    ct.ITER[0] += 1;
    cub_descend(s, 2, am);
  }
  write_iterations(s);
}

}  // namespace halvorin::merdan
