/*
 * Searches monoclinic cells by repeated halving of boxes in a', b, c' and beta, where a' and c'
 * are the edges times sin(beta). MONSRCH lays out boxes 0.4 A and 5 deg. wide, and MONFIRST lists
 * for the lines the hkl whose Q range over the box can meet them. A surviving box goes to descend,
 * which tries up to 16 children and lets MONLEVEL filter the parent's lists, down to level 7,
 * where hand_over passes the box centre to CELLREF. The cosines and the a' bounds must be set
 * before c_coefficients, which reads them.
 */
#include "dichotomy/monoclinic.h"

#include <cmath>
#include <cstdint>

#include "dichotomy/cellref.h"
#include "dichotomy/scheme.h"
#include "lib/runtime/format.h"

namespace halvorin::merdan {

using halvorin::Layout;

namespace {

inline float fl(int64_t v) { return static_cast<float>(v); }

// Integer coefficient of a box; false when it does not fit 32 bits (an edge near zero).
bool coefficient(float value, int32_t& out) {
  // The negated test also turns away NaN and the infinity from an edge of 0. The limit lies below
  // 2147483647, so the cast is defined; on false, out keeps its old value.
  if (!(std::fabs(value) < 2.0e9f)) return false;
  out = static_cast<int32_t>(value);
  return true;
}

// Q falls as the edge grows, so the low coefficient comes from the upper edge and the high one
// from the lower edge. On false the remaining coefficients may be stale and the caller must drop
// the box.
bool a_coefficients(MonBox& b, float S) {
  return coefficient(S / (b.aH * b.aH), b.PAL) && coefficient(S / (b.aL * b.aL), b.PAH);
}
bool b_coefficients(MonBox& b, float S) {
  return coefficient(S / (b.bH * b.bH), b.PBL) && coefficient(S / (b.bL * b.bL), b.PBH);
}
// In the X names the first letter tells the bound of a' and the second that of c': XLH is 2S / (aL
// * cH). They carry no cosine, since mon_q_range picks xiL or xiH itself.
bool c_coefficients(MonBox& b, float S) {
  return coefficient(S / (b.cH * b.cH), b.PCL) && coefficient(S / (b.cL * b.cL), b.PCH) &&
         coefficient(2.0f * S * b.xiL / (b.aH * b.cH), b.PEL) &&
         coefficient(2.0f * S * b.xiH / (b.aL * b.cL), b.PEH) &&
         coefficient(2.0f * S / (b.aH * b.cH), b.XHH) && coefficient(2.0f * S / (b.aL * b.cL), b.XLL) &&
         coefficient(2.0f * S / (b.aL * b.cH), b.XLH) && coefficient(2.0f * S / (b.aH * b.cL), b.XHL);
}

// Smallest i in from..to with edge / i <= d, or to + 1 when there is none.
int32_t smallest_index(float edge, float d, int32_t from, int32_t to) {
  // For an edge of 6.4 and d of 2.5 the quotients are 6.4, 3.2 and 2.13, so the result is 3.
  for (int32_t i = from; i <= to; ++i)
    if (edge / static_cast<float>(i) <= d) return i;
  return to + 1;
}

struct Search {
  MerdanState& s;
  float S;
  float SOLBETR;                // beta of the last solution box (radians)
  std::array<float, 7> dbeta;   // beta widths of levels 1 to 7 (radians)
};

// Keeps the search from refining the same solution again from adjoining boxes. 0.009 rad is about
// 0.52 deg.
bool near_last_solution(const Search& q, const MonBox& b, float betaL) {
  const LineTab& lt = q.s.lt;
  return std::fabs(b.aL - lt.SOLA) < 0.1f && std::fabs(b.bL - lt.SOLB) < 0.1f &&
         std::fabs(b.cL - lt.SOLC) < 0.1f && std::fabs(betaL - q.SOLBETR) < 0.009f;
}

// The upper edges are compared, so a box that sticks out of the saved limits in just one direction
// is still searched.
bool scanned_in_first_pass(const MerdanState& s, const MonBox& b) {
  const MonLim& m = s.mon;
  return m.MONPASS == 0 && b.aH <= m.AMONSV && b.bH <= m.BMONSV && b.cH <= m.CMONSV;
}

void hand_over(Search& q, const MonBox& b, float betaL) {
  MerdanState& s = q.s;
  LineTab& lt = s.lt;
  // Kept so that a solution CELLREF turns down does not displace the last one in the proximity
  // test.
  const float sa = lt.SOLA, sb = lt.SOLB, sc = lt.SOLC, sbeta = q.SOLBETR;
  const float half = lt.STEP[6] / 2.0f;
  lt.SOLA = b.aL + half;
  lt.SOLB = b.bL + half;
  lt.SOLC = b.cL + half;
  q.SOLBETR = betaL + q.dbeta[6] / 2.0f;
  // V = a b c sin(beta), and with a = a'/sin(beta) and c = c'/sin(beta) one sine is left in the
  // denominator.
  const float v = lt.SOLA * lt.SOLB * lt.SOLC / std::sin(q.SOLBETR);
  lt.SOLBET = lt.DEG * q.SOLBETR;
  // The handler takes a = a'/sin(beta) and c = c'/sin(beta) itself and leaves SOLA and
  // SOLC as they are, so they stay a' and c' for the proximity test.
  CELLREF(s, 5, 4, v);
  if (s.sol.MERITN == -1000.0f) {
    lt.SOLA = sa;
    lt.SOLB = sb;
    lt.SOLC = sc;
    q.SOLBETR = sbeta;
  } else {
    write_separator(s);
  }
}

// Works depth first. Deeper calls fill only the lists of higher levels, so the parent's lists stay
// valid for all its children. STEP[level - 1] has to be half the parent's width for two steps to
// cover it, 0.2 A at level 2.
void descend(Search& q, int32_t level, const MonBox& parent, float pbetaL) {
  MerdanState& s = q.s;
  LineTab& lt = s.lt;
  const float w = lt.STEP[level - 1];
  const float db = q.dbeta[level - 1];
  for (int32_t nbeta = 0; nbeta < 2; ++nbeta) {
    MonBox b;
    const float betaL = pbetaL + static_cast<float>(nbeta) * db;
    const float betaH = betaL + db;
    b.xiL = std::cos(betaL);
    b.xiH = std::cos(betaH);
    const float sinL = std::sin(betaL), sinH = std::sin(betaH);
    for (int32_t na = 0; na < 2; ++na) {
      b.aL = parent.aL + static_cast<float>(na) * w;
      // The quotient is the direct edge a, which grows with na, so the second half can be left out
      // too.
      if (b.aL / sinL >= s.mon.AMAXPR) break;
      b.aH = b.aL + w;
      if (!a_coefficients(b, q.S)) continue;
      for (int32_t nb = 0; nb < 2; ++nb) {
        b.bL = parent.bL + static_cast<float>(nb) * w;
        b.bH = b.bL + w;
        if (!b_coefficients(b, q.S)) continue;
        for (int32_t nc = 0; nc < 2; ++nc) {
          b.cL = parent.cL + static_cast<float>(nc) * w;
          if (b.cL >= b.aH) break;
          if (near_last_solution(q, b, betaL)) continue;
          // This is the smallest volume when sin(beta) falls across the slice, as it does from 90
          // deg. up. It grows with c', hence break; a box below VOLLOW further down only
          // continues, as a longer c' may still reach it.
          if (b.aL * b.bL * b.cL / sinL > lt.VOLHIGH) break;
          b.cH = b.cL + w;
          if (scanned_in_first_pass(s, b)) continue;
          if (b.aH * b.bH * b.cH / sinH < lt.VOLLOW) continue;
          if (!c_coefficients(b, q.S)) continue;
          MONLEVEL(s, b, level);
          if (s.cand.BOXFAIL == -1 || neighbours_single_same(s, level)) continue;
          s.cand.ITER[level - 1] += 1;
          if (level < 7)
            descend(q, level + 1, b, betaL);
          else
            hand_over(q, b, betaL);
        }
      }
    }
  }
}

// One phase of the level-1 enumeration for lines first..last, cut by line `bound` from
// above and by line `floor` from below.
void first_phase(MerdanState& s, const MonBox& b, float S, int32_t hmax, int32_t kmax,
                 int32_t lmax, int32_t first, int32_t last, int32_t bound, int32_t floor) {
  const LineTab& lt = s.lt;
  for (int32_t h = 0; h <= hmax; ++h) {
    for (int32_t k = 0; k <= kmax; ++k) {
      // For h = 0 the triples 0kl and 0k-l have the same Q, so negative l would only list them
      // twice.
      for (int32_t l = h == 0 ? 0 : -lmax; l <= lmax; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;  // 000 indexes nothing
        int64_t qlo = 0, qhi = 0;
        mon_q_range(b, S, h, k, l, qlo, qhi);
        // The break is right only for l >= 0. At negative l a later l can bring Q back under the
        // bound, so the loop must go on.
        if (qlo - lt.IQERR[bound] > lt.IQLIN[bound]) {
          if (int64_t{h} * l >= 0 && l >= 0) break;  // Q only grows with l from here
          continue;
        }
        if (lt.IQERR[floor] + qhi < lt.IQLIN[floor]) continue;
        for (int32_t i = first; i <= last; ++i)
          if (line_accepts(lt, i, qlo, qhi)) s.cand.at(1, i).push_back({h, k, l});
      }
    }
  }
}

}  // namespace

void mon_q_range(const MonBox& b, float S, int32_t h, int32_t k, int32_t l, int64_t& qlo,
                 int64_t& qhi) {
  // 64 bits are needed: an index of 21 with a coefficient near 2.0e9 gives about 8.8e11.
  const int64_t h2 = int64_t{h} * h, k2 = int64_t{k} * k, l2 = int64_t{l} * l;
  const int64_t Hlo = h2 * b.PAL, Hhi = h2 * b.PAH, Klo = k2 * b.PBL, Khi = k2 * b.PBH;
  const int64_t Llo = l2 * b.PCL, Lhi = l2 * b.PCH;
  const int64_t m = int64_t{h} * l;
  if (m >= 0) {
    // This pairing suits cosines of zero or less, where the cross term adds to Q: least at the
    // longest edges and smallest angle, most at the shortest edges and largest angle.
    qlo = Hlo - m * b.PEL + Klo + Llo;
    qhi = Hhi - m * b.PEH + Khi + Lhi;
    return;
  }
  // h l < 0: the cross term raises Q; where its extremes over the box lie depends on how
  // the ratios of the edges compare with the cosines of the beta range.
  const float fh = static_cast<float>(h), fl_ = static_cast<float>(l), fm = fl(m);
  // Here neither h nor l is zero, so the ratios below are defined. A larger cosine raises Q for
  // these triples, so upper ends use xiL and lower ends xiH.
  const float xiL = b.xiL, xiH = b.xiH;
  // With c' at cL, Q is a parabola in 1/a', and its maximum over the box lies at the end farther
  // from the vertex. Twice the vertex is compared with the sum of the two ends: if larger, aH
  // gives the maximum, otherwise aL.
  auto rule_a = [&]() {
    if (2.0f * fl_ * xiL / (b.cL * fh) > 1.0f / b.aL + 1.0f / b.aH)
      return trunc_q(fl(Hlo) - fl(b.XHL) * fm * xiL + fl(Khi) + fl(Lhi));
    return trunc_q(fl(Hhi) - fl(b.XLL) * fm * xiL + fl(Khi) + fl(Lhi));
  };
  // The same choice with a' at aL and Q as a parabola in 1/c'.
  auto rule_b = [&]() {
    if (2.0f * fh * xiL / (b.aL * fl_) > 1.0f / b.cL + 1.0f / b.cH)
      return trunc_q(fl(Hhi) - fl(b.XLH) * fm * xiL + fl(Khi) + fl(Llo));
    return trunc_q(fl(Hhi) - fl(b.XLL) * fm * xiL + fl(Khi) + fl(Lhi));
  };
  bool f1 = false, f2 = false;
  // Q is least in a' where h c' / (a' l) equals cos(beta), and is then S (l/c')**2 sin(beta)**2.
  // For h = 1, l = -1, a' from 6.0 to 6.4, cH = 3.1 and xiH = -0.5 the ratios are -0.517 and
  // -0.484, so the minimum lies inside the box, at a' = 6.2, and the low end is 0.75 S / 9.61 plus
  // the k term. No corner of the box would give a value that low.
  if (fh * b.cH / (b.aL * fl_) <= xiH) {
    f1 = true;
    if (fh * b.cH / (b.aH * fl_) >= xiH) {
      const float r = fl_ / b.cH;
      qlo = trunc_q((1.0f - xiH * xiH) * S * r * r + fl(Klo));
      qhi = rule_a();
      return;
    }
  }
  if (b.cL * fh / (b.aL * fl_) <= xiH && b.cL * fh / (b.aH * fl_) >= xiH) {
    qlo = trunc_q(fl(Hlo) - fl(b.XHH) * fm * xiH + fl(Klo) + fl(Llo));
    qhi = rule_a();
    return;
  }
  // The mirrored case: the minimum lies at a c' inside the box, with a' at aH.
  if (fl_ * b.aH / (b.cL * fh) <= xiH) {
    f2 = true;
    if (fl_ * b.aH / (b.cH * fh) >= xiH) {
      const float r = fh / b.aH;
      qlo = trunc_q((1.0f - xiH * xiH) * S * r * r + fl(Klo));
      qhi = rule_b();
      return;
    }
  }
  if (b.aL * fl_ / (b.cL * fh) <= xiH && b.aL * fl_ / (b.cH * fh) >= xiH) {
    qlo = trunc_q(fl(Hlo) - fl(b.XHH) * fm * xiH + fl(Klo) + fl(Llo));
    qhi = rule_b();
    return;
  }
  // Even the largest |l|/c' against the smallest |h|/a' has not reached the minimum, so Q still
  // falls as c' shrinks: the low end takes cL and the high end cH.
  if (b.aH * fl_ / (b.cL * fh) > xiL) {
    qhi = trunc_q(fl(Hhi) - fl(b.XLH) * fm * xiL + fl(Khi) + fl(Llo));
    qlo = trunc_q(fl(Hlo) - fl(b.XHL) * fm * xiH + fl(Klo) + fl(Lhi));
    return;
  }
  if (b.aL * fl_ / (b.cH * fh) >= xiL) {
    qlo = trunc_q(fl(Hlo) - fl(b.XHL) * fm * xiH + fl(Klo) + fl(Lhi));
    qhi = trunc_q(fl(Hhi) - fl(b.XLH) * fm * xiL + fl(Khi) + fl(Llo));
    return;
  }
  // No minimum was found inside the box. With f1 false, Q falls as a' shrinks, so the low end is
  // at aL.
  if (!f1) {
    qlo = trunc_q(fl(Hhi) - fl(b.XLH) * fm * xiH + fl(Klo) + fl(Llo));
    qhi = rule_a();
  } else if (f2) {
    qlo = trunc_q(fl(Hlo) - fl(b.XHH) * fm * xiH + fl(Klo) + fl(Llo));
    qhi = rule_a();
  } else {
    qhi = trunc_q(fl(Hhi) - fl(b.XLL) * fm * xiL + fl(Khi) + fl(Lhi));
    qlo = trunc_q(fl(Hlo) - fl(b.XHL) * fm * xiH + fl(Klo) + fl(Lhi));
  }
}

// The first five lines are tried with their smaller index limits, so most of the work is saved
// when one of them has no candidate. BOXFAIL does not report an empty list from the sixth line on;
// the caller has to test for that.
void MONFIRST(MerdanState& s, const MonBox& box) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  for (int32_t i = 0; i < lt.NLIN; ++i) ct.at(1, i).clear();
  first_phase(s, box, lt.QSCALE, lt.HMAX5, lt.KMAX5, lt.LMAX5, 0, 4, 4, 0);
  for (int32_t i = 0; i < 5; ++i) {
    if (ct.at(1, i).empty()) {
      ct.BOXFAIL = -1;
      return;
    }
  }
  first_phase(s, box, lt.QSCALE, lt.HMAXN, lt.KMAXN, lt.LMAXN, 5, lt.NLIN - 1, lt.NLIN - 1, 5);
}

// A child lies inside its parent, so only the parent's triples need testing; level must be at
// least 2. After a failure the lists of the remaining lines still belong to an earlier box and
// must not be read.
void MONLEVEL(MerdanState& s, const MonBox& box, int32_t level) {
  const LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.BOXFAIL = 0;
  for (int32_t i = 0; i < lt.NLIN; ++i) {
    std::vector<Triple>& out = ct.at(level, i);
    out.clear();
    for (const Triple& t : ct.at(level - 1, i)) {
      int64_t qlo = 0, qhi = 0;
      mon_q_range(box, lt.QSCALE, t.h, t.k, t.l, qlo, qhi);
      if (line_accepts(lt, i, qlo, qhi)) out.push_back(t);
    }
    if (out.empty()) {
      ct.BOXFAIL = -1;
      return;
    }
  }
}

void MONSRCH(MerdanState& s, float A0, int32_t NA, int32_t NB, float C0, int32_t NC,
             float BETAHI, float BETALO, float B0) {
  LineTab& lt = s.lt;
  CandTab& ct = s.cand;
  ct.ITER.fill(0);
  // Start values that stand for no solution yet, so that the proximity test does not drop ordinary
  // boxes.
  lt.SOLA = lt.SOLB = lt.SOLC = 100.0f;
  Search q{s, lt.QSCALE, 3.0f, {}};
  q.dbeta[0] = 5.0f * lt.RAD;
  for (int32_t l = 1; l < 7; ++l) q.dbeta[l] = q.dbeta[l - 1] / 2.0f;
  static const Layout kRange(
      "(' ',2X,'ANGLE RANGE SCANNED :',2X,'BETA MIN=',F7.3,' Deg.  BETA MAX=',F7.3,' Deg.')");
  const float nbeta_f = (BETAHI - BETALO) / q.dbeta[0];
  // The range test comes before the cast; a negative, huge or NaN quotient gives -1 and no slice
  // is scanned.
  const int32_t nbeta = nbeta_f >= 0.0f && nbeta_f < 1.0e6f ? static_cast<int32_t>(nbeta_f) : -1;
  const float d5 = lt.DLIN[4], dn = lt.DLIN[lt.NLIN - 1];
  // The count is inclusive so that a remainder gets its own slice: 90 to 92 deg. gives 0.4, cut to
  // 0, and one slice of 90 to 95 deg. For 90 to 130 deg. the break below ends the loop after
  // eight.
  for (int32_t n = 0; n <= nbeta; ++n) {
    const float betaL = BETALO + static_cast<float>(n) * q.dbeta[0];
    if (betaL >= BETAHI - 1.0E-12f) break;
    const float betaH = betaL + q.dbeta[0];
    const std::vector<std::string> range = kRange.write({betaL * lt.DEG, betaH * lt.DEG});
    s.units.put(Unit::CONSOLE, range);
    s.units.put(Unit::LISTING, range);
    MonBox b;
    b.xiL = std::cos(betaL);
    b.xiH = std::cos(betaH);
    const float sinL = std::sin(betaL), sinH = std::sin(betaH);
    for (int32_t na = 0; na <= NA; ++na) {
      b.aL = A0 + 0.4f * static_cast<float>(na);
      if (b.aL / sinL >= s.mon.AMAXPR) break;
      b.aH = b.aL + 0.4f;
      lt.HMAX5 = smallest_index(b.aH, d5, 1, 10);
      // Starts at HMAX5, so the limit for all lines is not below that for the first five. When no
      // index fits, the two limits become 11 and 21.
      lt.HMAXN = smallest_index(b.aH, dn, lt.HMAX5, 20);
      if (!a_coefficients(b, q.S)) continue;
      for (int32_t nb = 0; nb <= NB; ++nb) {
        b.bL = B0 + 0.4f * static_cast<float>(nb);
        b.bH = b.bL + 0.4f;
        // Line 1 needs a or b long enough to be its 100 or 010.
        if (!(s.edge.D1MIN <= b.aH || s.edge.D1MIN <= b.bH)) continue;
        lt.KMAX5 = smallest_index(b.bH, d5, 1, 10);
        lt.KMAXN = smallest_index(b.bH, dn, lt.KMAX5, 20);
        if (!b_coefficients(b, q.S)) continue;
        for (int32_t nc = 0; nc <= NC; ++nc) {
          b.cL = C0 + 0.4f * static_cast<float>(nc);
          if (b.cL >= b.aH) break;  // c' stays below a'
          if (near_last_solution(q, b, betaL)) continue;
          b.cH = b.cL + 0.4f;
          if (scanned_in_first_pass(s, b)) continue;
          // A longer c' can still pass, so this goes on to the next c' instead of leaving the
          // loop.
          if (!(s.edge.D2MIN < b.cH || s.edge.D2MIN < b.bH)) continue;
          const float vlo = b.aL * b.bL * b.cL / sinL;
          if (vlo > lt.VOLCAP || vlo > lt.VOLHIGH) break;
          if (b.aH * b.bH * b.cH / sinH < lt.VOLLOW) continue;
          lt.LMAX5 = smallest_index(b.cH, d5, 1, 10);
          lt.LMAXN = smallest_index(b.cH, dn, lt.LMAX5, 20);
          if (!c_coefficients(b, q.S)) continue;
          MONFIRST(s, b);
          if (ct.BOXFAIL == -1 || later_line_empty(s) || neighbours_single_same(s, 1)) continue;
          ct.ITER[0] += 1;
          descend(q, 2, b, betaL);
        }
      }
    }
  }
  write_iterations(s);
}

}  // namespace halvorin::merdan
