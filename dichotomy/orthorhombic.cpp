/*
 * Finds orthorhombic cells by cutting the ranges of a, b and c into boxes and dropping a box as
 * soon as some observed line has no triple left that could index it. ORTSRCH walks the coarse
 * boxes, and ORTFIRST enumerates the triples of one; descend then splits a surviving box in eight
 * at each level, while ORTLEVEL thins the lists inherited from the level above. The centre of a
 * box that passes level 7 goes to CELLREF. Each test leaves its verdict in BOXFAIL, which must be
 * read before the next box is tried.
 */
#include "dichotomy/orthorhombic.h"

#include <cmath>
#include <cstdint>

#include "dichotomy/cellref.h"
#include "dichotomy/scheme.h"

namespace halvorin::merdan {

namespace {

// Q falls as an edge grows, so the smallest Q takes the factors of the upper edges. With h = 2 and
// a from 4.0 to 4.4 A, h2 / a**2 runs from 0.207 here to 0.25 in upper_q.
inline int64_t lower_q(const OrtFactors& f, int64_t h2, int64_t k2, int64_t l2) {
  return h2 * f.IQB + k2 * f.IQD + l2 * f.IQF;
}
inline int64_t upper_q(const OrtFactors& f, int64_t h2, int64_t k2, int64_t l2) {
  return h2 * f.IQA + k2 * f.IQC + l2 * f.IQE;
}

void descend(MerdanState& s, int32_t level, float pa, float pb, float pc);

// Tries the centre of a level-7 box as a cell. The centre overwrites the reference that descend
// measures nearness from, so the old values are saved first.
void hand_over(MerdanState& s, float am, float bm, float cm) {
  LineTab& lt = s.lt;
  const float sa = lt.SOLA, sb = lt.SOLB, sc = lt.SOLC;
  const float half = lt.STEP[6] / 2.0f;
  lt.SOLA = am + half;
  lt.SOLB = bm + half;
  lt.SOLC = cm + half;
  CELLREF(s, 4, 3, lt.SOLA * lt.SOLB * lt.SOLC);
  if (s.sol.MERITN == -1000.0f) {
    lt.SOLA = sa;  // a dropped cell is not a proximity reference
    lt.SOLB = sb;
    lt.SOLC = sc;
  } else {
    write_separator(s);
  }
}

void descend(MerdanState& s, int32_t level, float pa, float pb, float pc) {
  LineTab& lt = s.lt;
  const float step = lt.STEP[level - 1];
  OrtFactors f;
  for (int32_t ja = 0; ja < 2; ++ja) {
    const float am = pa + static_cast<float>(ja) * step, ap = am + step;
    if (!edge_factor(lt.QSCALE, am, f.IQA) || !edge_factor(lt.QSCALE, ap, f.IQB)) continue;
    for (int32_t jb = 0; jb < 2; ++jb) {
      const float bm = pb + static_cast<float>(jb) * step, bp = bm + step;
      if (!edge_factor(lt.QSCALE, bm, f.IQC) || !edge_factor(lt.QSCALE, bp, f.IQD)) continue;
      for (int32_t jc = 0; jc < 2; ++jc) {
        const float cm = pc + static_cast<float>(jc) * step, cp = cm + step;
        // A box whose lower corner lies within 0.25 A of the reference cell on all three edges is
        // skipped, or neighbouring boxes would give that cell again. The 1000 A set in ORTSRCH
        // keeps the test idle until a cell is kept.
        if (std::fabs(am - lt.SOLA) < 0.25f && std::fabs(bm - lt.SOLB) < 0.25f &&
            std::fabs(cm - lt.SOLC) < 0.25f)
          continue;
        // The lower corner has the smallest volume of the box and grows with jc, so the next c box
        // would fail as well. A box that is too small is only passed over, since a larger c may
        // still reach VOLLOW.
        if (lt.VOLHIGH < am * bm * cm) break;
        if (lt.VOLLOW > ap * bp * cp) continue;
        if (!edge_factor(lt.QSCALE, cm, f.IQE) || !edge_factor(lt.QSCALE, cp, f.IQF)) continue;
        // ORTLEVEL writes only the lists of its own level, so those of level - 1 stay intact for
        // all eight children while the recursion fills deeper ones.
        ORTLEVEL(s, f, level);
        if (s.cand.BOXFAIL == -1) continue;
        s.cand.ITER[level - 1] += 1;
        if (level < 7)
          descend(s, level + 1, am, bm, cm);
        else
          hand_over(s, am, bm, cm);
      }
    }
  }
}

// One pass of the level-1 enumeration for lines first..last, its k and l loops ended by
// line `bound` and its triples passed over by line `floor`.
void first_pass(MerdanState& s, const OrtFactors& f, int32_t hmax, int32_t kmax, int32_t lmax,
                int32_t first, int32_t last, int32_t bound, int32_t floor) {
  // The early exits hold only if the lines stand in order of rising Q, with `bound` the last line
  // of the pass and `floor` its first.
  const LineTab& lt = s.lt;
  for (int32_t h = 0; h <= hmax; ++h) {
    const int64_t h2 = int64_t{h} * h;
    for (int32_t k = 0; k <= kmax; ++k) {
      const int64_t k2 = int64_t{k} * k;
      // The smallest Q of (h k 0) past the bounding line: so is every later k of this h.
      if (lower_q(f, h2, k2, 0) - lt.IQERR[bound] > lt.IQLIN[bound]) break;
      for (int32_t l = 0; l <= lmax; ++l) {
        const int64_t l2 = int64_t{l} * l;
        const int64_t lower = lower_q(f, h2, k2, l2), upper = upper_q(f, h2, k2, l2);
        if (lower - lt.IQERR[bound] > lt.IQLIN[bound]) break;
        // Even the largest Q is short of the first line; a larger l raises it, so the loop goes
        // on.
        if (upper + lt.IQERR[floor] < lt.IQLIN[floor]) continue;
        if (h == 0 && k == 0 && l == 0) continue;  // 000 indexes nothing
        for (int32_t i = first; i <= last; ++i)
          if (line_accepts(lt, i, lower, upper)) s.cand.at(1, i).push_back({h, k, l});
      }
    }
  }
}

}  // namespace

void ORTFIRST(MerdanState& s, const OrtFactors& f) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  for (int32_t i = 0; i < lt.NLIN; ++i) ct.at(1, i).clear();
  // The first five lines go first with their own index limits, so that a box failing one of them
  // is dropped before the longer enumeration.
  first_pass(s, f, lt.HMAX5, lt.KMAX5, lt.LMAX5, 0, 4, 4, 0);
  for (int32_t i = 0; i < 5; ++i) {
    if (ct.at(1, i).empty()) {
      ct.BOXFAIL = -1;
      return;
    }
  }
  // An empty list from this pass does not set BOXFAIL; the caller has to ask later_line_empty.
  first_pass(s, f, lt.HMAXN, lt.KMAXN, lt.LMAXN, 5, lt.NLIN - 1, lt.NLIN - 1, 5);
}

void ORTLEVEL(MerdanState& s, const OrtFactors& f, int32_t level) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  for (int32_t i = 0; i < lt.NLIN; ++i) {
    std::vector<Triple>& out = ct.at(level, i);
    out.clear();
    // Filtering the parent's list is enough because a box inside its parent has a narrower Q
    // range: a triple refused there cannot fit here.
    for (const Triple& t : ct.at(level - 1, i)) {
      const int64_t h2 = int64_t{t.h} * t.h, k2 = int64_t{t.k} * t.k, l2 = int64_t{t.l} * t.l;
      if (line_accepts(lt, i, lower_q(f, h2, k2, l2), upper_q(f, h2, k2, l2))) out.push_back(t);
    }
    // Leaving here keeps old entries in this level's lists of the later lines, so they must not be
    // used after a failure.
    if (out.empty()) {
      ct.BOXFAIL = -1;
      return;
    }
  }
}

void ORTSRCH(MerdanState& s, float a_low, float b_low, float c_low, int32_t n_a, int32_t n_b,
             int32_t n_c) {
  LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.ITER.fill(0);
  lt.SOLA = lt.SOLB = lt.SOLC = 1000.0f;
  const float w = lt.STEP[0];
  const float d5 = lt.DLIN[4], dn = lt.DLIN[lt.NLIN - 1];
  OrtFactors f;
  for (int32_t i = 1; i <= n_a; ++i) {
    const float am = a_low + static_cast<float>(i - 1) * w, ap = am + w;
    // A triple with index h has a spacing of at most a / h, so the upper edge gives the largest
    // index: 6.4 A and d = 2.5 A give 2.
    if (!index_limit(ap, d5, lt.HMAX5) || !index_limit(ap, dn, lt.HMAXN)) continue;
    if (!edge_factor(lt.QSCALE, am, f.IQA) || !edge_factor(lt.QSCALE, ap, f.IQB)) continue;
    for (int32_t j = 1; j <= n_b; ++j) {
      const float bm = b_low + static_cast<float>(j - 1) * w, bp = bm + w;
      if (bm > ap) break;  // b never exceeds a by more than one box
      if (!index_limit(bp, d5, lt.KMAX5) || !index_limit(bp, dn, lt.KMAXN)) continue;
      if (!edge_factor(lt.QSCALE, bm, f.IQC) || !edge_factor(lt.QSCALE, bp, f.IQD)) continue;
      for (int32_t m = 1; m <= n_c; ++m) {
        const float cm = c_low + static_cast<float>(m - 1) * w, cp = cm + w;
        // The same order is kept between c and b; without it one cell would return with its axes
        // renamed.
        if (cm > bp) break;
        const float vm = am * bm * cm;
        // Volume grows with m, so this ends the c loop only; the next b starts again from c_low.
        if (lt.VOLCAP < vm || lt.VOLHIGH < vm) break;
        if (lt.VOLLOW > ap * bp * cp) continue;
        if (!index_limit(cp, d5, lt.LMAX5) || !index_limit(cp, dn, lt.LMAXN)) continue;
        if (!edge_factor(lt.QSCALE, cm, f.IQE) || !edge_factor(lt.QSCALE, cp, f.IQF)) continue;
        ORTFIRST(s, f);
        if (ct.BOXFAIL == -1 || later_line_empty(s)) continue;
        ct.ITER[0] += 1;
        descend(s, 2, am, bm, cm);
      }
    }
  }
  write_iterations(s);
}

}  // namespace halvorin::merdan
