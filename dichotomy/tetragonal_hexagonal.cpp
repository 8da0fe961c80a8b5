/*
 * Searches tetragonal and hexagonal cells by dividing boxes of a and c. TEHSRCH walks a grid of
 * first-level boxes, TEHFIRST lists the triples whose Q range in the box can meet each line, and
 * descend splits the surviving boxes down to level 7, where hand_over gives the box centre to
 * CELLREF. TEHLEVEL only filters the lists of the level above, so those must stay intact while the
 * smaller boxes are tried. BOXFAIL carries the verdict of each test back to the caller, -1 meaning
 * that a line was left without a triple.
 */
#include "dichotomy/tetragonal_hexagonal.h"

#include <cmath>
#include <cstdint>

#include "dichotomy/cellref.h"
#include "dichotomy/scheme.h"

namespace halvorin::merdan {

namespace {

// sqrt(3)/2: the hexagonal cell volume a**2 c sqrt(3)/2 in the box tests.
constexpr float kHexVolume = 0.866025388f;

// h**2 + k**2 (tetragonal) or h**2 + hk + k**2 (hexagonal): the a term of Q in units of
// the factor of the a edge.
inline int64_t a_term(int32_t h, int32_t k, int32_t ISYS) {
  const int64_t hh = int64_t{h} * h, kk = int64_t{k} * k;
  // The cross term separates the systems: 2 1 gives 4 + 2 + 1 = 7 when hexagonal and 5 when
  // tetragonal.
  return ISYS == kTetragonalFlag ? hh + kk : hh + int64_t{h} * k + kk;
}

struct Factors {
  int64_t iqa, iqb, iqc, iqd;
};

// A longer edge gives a smaller Q, so the lower bound uses iqb and iqd, made from the upper edges
// ap and cp, and the upper bound uses iqa and iqc. The sums are 64-bit because a factor of
// 16000000 times S = 200 already overflows 32 bits.
inline int64_t lower_q(const Factors& f, int64_t S, int64_t l2) { return l2 * f.iqd + S * f.iqb; }
inline int64_t upper_q(const Factors& f, int64_t S, int64_t l2) { return l2 * f.iqc + S * f.iqa; }

struct Search {
  MerdanState& s;
  int32_t ISYS;
  float QS, VF;
};

void descend(Search& q, int32_t level, float pa, float pc);

void hand_over(Search& q, float am, float cm) {
  LineTab& lt = q.s.lt;
  const float saved_a = lt.SOLA, saved_c = lt.SOLC;
  lt.SOLA = am + lt.STEP[6] / 2.0f;
  lt.SOLC = cm + lt.STEP[6] / 2.0f;
  float v = lt.SOLA * lt.SOLA * lt.SOLC;
  if (q.ISYS == kHexagonalFlag) v *= std::sqrt(3.0f) / 2.0f;
  // CELLREF gets system number 2 or 3, as the listing uses, not the -1 or +1 flag.
  CELLREF(q.s, q.ISYS == kTetragonalFlag ? 2 : 3, 2, v);
  if (q.s.sol.MERITN == -1000.0f) {
    lt.SOLA = saved_a;  // a dropped cell is not a proximity reference
    lt.SOLC = saved_c;
  } else {
    write_separator(q.s);
  }
}

void descend(Search& q, int32_t level, float pa, float pc) {
  MerdanState& s = q.s;
  LineTab& lt = s.lt;
  const float step = lt.STEP[level - 1];
  for (int32_t ja = 0; ja < 2; ++ja) {
    const float am = pa + static_cast<float>(ja) * step;
    const float ap = am + step;
    int32_t iqa = 0, iqb = 0;
    if (!edge_factor(q.QS, am, iqa) || !edge_factor(q.QS, ap, iqb)) continue;
    for (int32_t jc = 0; jc < 2; ++jc) {
      const float cm = pc + static_cast<float>(jc) * step;
      // Passes over boxes near the last kept cell. hand_over can move SOLA and SOLC deeper in this
      // recursion, so the boxes still to come see the new cell at once. With a cell kept at 5.2
      // and 10.1, a corner at 5.0 and 10.0 is skipped.
      if (std::fabs(am - lt.SOLA) < 0.25f && std::fabs(cm - lt.SOLC) < 0.25f) continue;
      // The smallest volume grows with c, so a larger jc cannot fit either; a box that is too
      // small, tested below, rules out only itself.
      if (lt.VOLHIGH < am * am * cm * q.VF) break;
      const float cp = cm + step;
      if (lt.VOLLOW > ap * ap * cp * q.VF) continue;
      int32_t iqc = 0, iqd = 0;
      if (!edge_factor(lt.QSCALE, cm, iqc) || !edge_factor(lt.QSCALE, cp, iqd)) continue;
      TEHLEVEL(s, iqa, iqb, iqc, iqd, q.ISYS, level);
      if (s.cand.BOXFAIL == -1) continue;
      s.cand.ITER[level - 1] += 1;
      if (level < 7)
        descend(q, level + 1, am, cm);
      else
        hand_over(q, am, cm);
    }
  }
}

// One pass of the level-1 enumeration for lines first..last, ended by line `bound` and
// passed over by line `floor`.
void first_pass(MerdanState& s, const Factors& f, int32_t ISYS, int32_t hmax, int32_t lmax,
                int32_t first, int32_t last, int32_t bound, int32_t floor) {
  const LineTab& lt = s.lt;
  for (int32_t h = 0; h <= hmax; ++h) {
    // The a term is symmetric in h and k, so 2 1 also stands for 1 2.
    for (int32_t k = 0; k <= h; ++k) {
      const int64_t S = a_term(h, k, ISYS);
      for (int32_t l = 0; l <= lmax; ++l) {
        const int64_t l2 = int64_t{l} * l;
        const int64_t lower = lower_q(f, S, l2), upper = upper_q(f, S, l2);
        // Both bounds rise with l: past line `bound` no larger l can help, while below line
        // `floor` a larger one still may.
        if (lower - lt.IQERR[bound] > lt.IQLIN[bound]) break;
        if (upper + lt.IQERR[floor] < lt.IQLIN[floor]) continue;
        if (h == 0 && l == 0) continue;  // 000 indexes nothing, whatever a line's error
        for (int32_t i = first; i <= last; ++i)
          if (line_accepts(lt, i, lower, upper)) s.cand.at(1, i).push_back({h, k, l});
      }
    }
  }
}

}  // namespace

void TEHFIRST(MerdanState& s, int32_t IQA, int32_t IQB, int32_t IQC, int32_t IQD, int32_t ISYS) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  for (int32_t i = 0; i < lt.NLIN; ++i) ct.at(1, i).clear();
  const Factors f{IQA, IQB, IQC, IQD};
  first_pass(s, f, ISYS, lt.HMAX5, lt.LMAX5, 0, 4, 4, 0);
  // The first five lines are tried with their own index limits, so a hopeless box ends before the
  // wider enumeration. BOXFAIL speaks only for these five; TEHSRCH checks the later lines
  // separately.
  for (int32_t i = 0; i < 5; ++i) {
    if (ct.at(1, i).empty()) {
      ct.BOXFAIL = -1;
      return;
    }
  }
  first_pass(s, f, ISYS, lt.HMAXN, lt.LMAXN, 5, lt.NLIN - 1, lt.NLIN - 1, 5);
}

void TEHLEVEL(MerdanState& s, int32_t IQA, int32_t IQB, int32_t IQC, int32_t IQD, int32_t ISYS,
              int32_t level) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  const Factors f{IQA, IQB, IQC, IQD};
  for (int32_t i = 0; i < lt.NLIN; ++i) {
    std::vector<Triple>& out = ct.at(level, i);
    out.clear();
    for (const Triple& t : ct.at(level - 1, i)) {
      const int64_t S = a_term(t.h, t.k, ISYS);
      const int64_t l2 = int64_t{t.l} * t.l;
      if (line_accepts(lt, i, lower_q(f, S, l2), upper_q(f, S, l2))) out.push_back(t);
    }
    if (out.empty()) {
      // Lines after this one keep the lists of an earlier box, so this level must not be read
      // after a failure.
      ct.BOXFAIL = -1;
      return;
    }
  }
}

void TEHSRCH(MerdanState& s, float c_low, int32_t n_c, int32_t ISYS) {
  LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.ITER.fill(0);
  lt.SOLA = lt.SOLC = 1000.0f;
  Search q{s, ISYS, ISYS == kTetragonalFlag ? lt.QSCALE : lt.QSCALE * 1.33333337f,
           ISYS == kTetragonalFlag ? 1.0f : kHexVolume};
  // Line 1 must be reachable as 100 or 001: the smallest spacing it may have gives the
  // smallest a and c for that.
  const float d1 = lt.DLIN[0] - lt.DERR[0];
  // The hexagonal 100 spacing is a * sqrt(3)/2, so a d1 of 8.66 needs an a of about 10.
  const float a1 = ISYS == kTetragonalFlag ? d1 : d1 / kHexVolume;
  for (int32_t i = 1; i <= n_c; ++i) {
    const float am = c_low + static_cast<float>(i - 1) * lt.STEP[0];
    const float ap = am + lt.STEP[0];
    int32_t iqa = 0, iqb = 0;
    if (!index_limit(ap, lt.DLIN[4], lt.HMAX5) || !index_limit(ap, lt.DLIN[lt.NLIN - 1], lt.HMAXN))
      continue;
    if (!edge_factor(q.QS, am, iqa) || !edge_factor(q.QS, ap, iqb)) continue;
    for (int32_t j = 1; j <= n_c; ++j) {
      const float cm = c_low + static_cast<float>(j - 1) * lt.STEP[0];
      const float cp = cm + lt.STEP[0];
      if (ap < a1 && cp < d1) continue;
      const float vm = am * am * cm * q.VF;
      if (lt.VOLCAP < vm || lt.VOLHIGH < vm) break;
      if (lt.VOLLOW > ap * ap * cp * q.VF) continue;
      int32_t iqc = 0, iqd = 0;
      if (!index_limit(cp, lt.DLIN[4], lt.LMAX5) || !index_limit(cp, lt.DLIN[lt.NLIN - 1], lt.LMAXN))
        continue;
      if (!edge_factor(lt.QSCALE, cm, iqc) || !edge_factor(lt.QSCALE, cp, iqd)) continue;
      TEHFIRST(s, iqa, iqb, iqc, iqd, ISYS);
      if (ct.BOXFAIL == -1 || later_line_empty(s)) continue;
      ct.ITER[0] += 1;
      descend(q, 2, am, cm);
    }
  }
  write_iterations(s);
}

}  // namespace halvorin::merdan
