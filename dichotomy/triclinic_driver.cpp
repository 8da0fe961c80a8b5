/*
 * Searches for triclinic cells by trying index assignments for the two lowest lines in turn.
 * TRISRCH prepares one TriState and passes it through the hypotheses; set_hypothesis rewrites its
 * windows, flags and relations, and TRIUPPER scans them. When a hypothesis fixes both Q(A) and
 * Q(B), TRICOMB runs in between to propose Q(F) windows from the midpoints set_hypothesis leaves
 * behind. ITER[7], the count of boxes reaching level 8, decides both the retry without candidates
 * and the end of the search.
 */
#include "dichotomy/triclinic_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "lib/runtime/crew.h"

namespace halvorin::merdan {

namespace {

// The window rules of the hypotheses, each on the windows as they stand.
struct Rules {
  TriState& t;
  Interval& A() { return t.window[kQA]; }
  Interval& B() { return t.window[kQB]; }
  Interval& C() { return t.window[kQC]; }
  Interval& D() { return t.window[kQD]; }
  Interval& E() { return t.window[kQE]; }
  Interval& F() { return t.window[kQF]; }
  static float root(float x) { return x > 0.0f ? std::sqrt(x) : 0.0f; }
  // A real cell limits each cross term by the product of its two squares, so the largest Q(A) and
  // Q(B) cap Q(F). BD and BE work alike; run them again after lowering an upper end they read.
  void BF() { F().hi = std::min(F().hi, root(t.CFACT * A().hi * B().hi)); }
  void BD() { D().hi = std::min(D().hi, 2.0f * root(B().hi * C().hi)); }
  void BE() { E().hi = std::min(E().hi, root(t.CFACT * A().hi * C().hi)); }
  // The same limit turned round: a cross term with a lower end above 0 needs a large enough Q(C).
  // The guards avoid dividing by an empty upper end.
  void BC() {
    float lo = C().lo;
    if (B().hi > 0.0f) lo = std::max(lo, D().lo * D().lo / B().hi / 2.0f);
    if (A().hi > 0.0f) lo = std::max(lo, E().lo * E().lo / A().hi / t.CFACT);
    C().lo = lo;
  }
  // Narrows Q(B) and Q(C) under v = Q(B) + Q(C) - Q(D), within d. Dw bounds the magnitude of Q(D),
  // since 2 sqrt(BC) is at most twice the larger. The upper ends use the lower ends just raised.
  void T3(float v, float d) {
    const float Dw = 2.0f * std::max(B().hi, C().hi);
    C().lo = std::max(C().lo, v - B().hi - d - Dw);
    B().lo = std::max(B().lo, v - C().hi - d - Dw);
    C().hi = std::min(C().hi, v - B().lo + d + Dw);
    B().hi = std::min(B().hi, v - C().lo + d + Dw);
  }
  // Narrows Q(A) and Q(B) under v = Q(A) + Q(B) + Q(F), where Q(F) may be negative, hence + F().hi
  // in the upper ends. Dw is taken after those ends drop, which makes the lower ends tighter.
  void T7(float v, float d) {
    A().hi = std::min(A().hi, v + d - B().lo + F().hi);
    B().hi = std::min(B().hi, v + d - A().lo + F().hi);
    const float Dw = 2.0f * std::max(A().hi, B().hi);
    A().lo = std::max(A().lo, v - d - B().hi - Dw);
    B().lo = std::max(B().lo, v - d - A().hi - Dw);
  }
  // A held parameter is not split by levels 1 to 7: it keeps its whole window until level 8 cuts
  // it into pieces.
  void hold(int32_t p, Interval w) {
    t.window[p] = w;
    t.scan[p] = 0;
    t.level8[p] = 0;
  }
  // The window stays as a limit only; the box itself comes from a relation, so each derived
  // parameter needs a matching relation() call.
  void derive(int32_t p) {
    t.scan[p] = 0;
    t.level8[p] = 0;
  }
  void relation(int32_t r, float v, float e) { t.R[static_cast<size_t>(r - 1)] = {true, v, e}; }
};

bool is_basis(int32_t c) { return c == 1 || c == 4 || c == 6 || c == 14; }

}  // namespace

void set_hypothesis(const MerdanState& s, TriState& t, int32_t c) {
  const LineTab& lt = s.lt;
  const float Q1 = lt.QLIN[0], dQ1 = lt.QERR[0], Q2 = lt.QLIN[1], dQ2 = lt.QERR[1];
  const float Q4 = lt.QLIN[3], dQ4 = lt.QERR[3];
  const float top = Q4 + dQ4;
  // The lowest line may be a second order such as (2 0 0), whose constant is a quarter of Q1; no
  // square constant is sought below that.
  const float low = Q1 / 4.0f - dQ1 / 4.0f;
  t.window[kQA] = t.window[kQB] = t.window[kQC] = {low, top};
  t.window[kQE] = t.window[kQF] = {0.0f, std::sqrt(t.CFACT) * top};
  t.window[kQD] = {0.0f, 2.0f * top};
  t.R = {};
  t.scan.fill(1);
  t.level8.fill(1);
  t.zones.clear();
  Rules r{t};
  const Interval line1{Q1 - dQ1, Q1 + dQ1}, line2{Q2 - dQ2, Q2 + dQ2};
  const Interval quarter1{Q1 / 4.0f - dQ1 / 4.0f, Q1 / 4.0f + dQ1 / 4.0f};
  const Interval quarter2{Q2 / 4.0f - dQ2 / 4.0f, Q2 / 4.0f + dQ2 / 4.0f};
  switch (c) {
    case 1: r.hold(kQA, line1); r.hold(kQB, line2); break;
    case 2: {
      r.hold(kQA, line1);
      r.derive(kQF);
      const float v = Q2 - Q1, e = dQ1 + dQ2;
      r.relation(2, v, e);
      // BF must come first: the lower end of Q(B) is computed from the capped F().hi.
      r.BF();
      r.B().lo = std::max(r.B().lo, v - e - r.F().hi);
      r.BD();
      r.BE();
      break;
    }
    case 3:
      r.hold(kQA, line1);
      r.derive(kQD);
      r.relation(5, Q2, dQ2);
      r.BF();
      r.BE();
      r.T3(Q2, dQ2);
      // T3 may have lowered B().hi and C().hi, so the caps that read them are taken again.
      r.BF();
      r.BE();
      r.BD();
      break;
    case 4: r.hold(kQA, line1); r.hold(kQB, quarter2); break;
    case 5: {
      r.hold(kQB, line2);
      r.derive(kQF);
      const float v = Q1 - Q2, e = dQ1 + dQ2;
      r.relation(3, v, e);
      r.BF();
      r.A().lo = std::max(r.A().lo, v - e - r.F().hi);
      r.BD();
      r.BC();
      break;
    }
    case 6: r.hold(kQA, quarter1); r.hold(kQB, line2); break;
    case 7:
    case 9:
      r.hold(kQC, c == 7 ? line2 : Interval{Q2 / 4.0f - dQ2, Q2 / 4.0f + dQ2});
      r.derive(kQF);
      r.relation(4, Q1, dQ1);
      r.T7(Q1, dQ1);
      r.BF();
      r.BE();
      r.BD();
      break;
    case 8: {
      r.hold(kQA, quarter1);
      r.derive(kQF);
      const float v = Q2 - Q1 / 4.0f, e = dQ1 / 4.0f + dQ2;
      r.relation(2, v, e);
      r.B().lo = std::max(r.B().lo, v - e - r.A().hi - r.F().hi);
      r.BD();
      r.BF();
      r.E().hi = Rules::root(t.CFACT * r.A().hi * r.C().hi);
      r.BC();
      break;
    }
    case 10:
      r.hold(kQA, Interval{Q1 / 4.0f - dQ1, Q1 / 4.0f + dQ1});
      r.derive(kQD);
      r.relation(5, Q2, dQ2);
      r.T3(Q2, dQ2);
      r.BF();
      r.BD();
      r.BE();
      break;
    case 11: {
      r.hold(kQB, quarter2);
      r.derive(kQF);
      const float v = Q1 - Q2 / 4.0f, e = dQ2 / 4.0f + dQ1;
      r.relation(3, v, e);
      r.BF();
      r.A().lo = std::max(r.A().lo, v - e - r.F().hi);
      r.BD();
      r.BE();
      break;
    }
    case 12:
      r.derive(kQF);
      r.derive(kQD);
      r.relation(4, Q1, dQ1);
      r.relation(5, Q2, dQ2);
      r.T3(Q2, dQ2);
      r.T7(Q1, dQ1);
      r.BF();
      r.BE();
      r.BD();
      break;
    // The two lines are A + B - F and A + B + F: half their difference is Q(F), half their sum is
    // Q(A) + Q(B). With Q1 = 0.010 and Q2 = 0.020, Q(F) = 0.005 and the sum is 0.015.
    case 13: {
      const float e = (dQ1 + dQ2) / 2.0f, m = (Q1 + Q2) / 2.0f;
      r.hold(kQF, Interval{(Q2 - Q1) / 2.0f - e, (Q2 - Q1) / 2.0f + e});
      r.derive(kQB);
      r.relation(1, m, e);
      r.A().hi = std::min(r.A().hi, m + e - r.B().lo);
      r.B().hi = std::min(r.B().hi, m + e - r.A().lo);
      r.A().lo = std::max(r.A().lo, m - e - r.B().hi);
      r.B().lo = std::max(r.B().lo, m - e - r.A().hi);
      r.BD();
      r.BE();
      break;
    }
    default: r.hold(kQA, quarter1); r.hold(kQB, quarter2); break;
  }
  if (is_basis(c)) {
    r.BF();
    r.BE();
    r.BC();
    r.BD();
    t.QAmid = (r.A().lo + r.A().hi) / 2.0f;
    t.QBmid = (r.B().lo + r.B().hi) / 2.0f;
  }
}

void TRICOMB(const MerdanState& s, TriState& t) {
  const LineTab& lt = s.lt;
  const int32_t n = lt.NLIN;
  auto Q = [&](int32_t j) { return lt.QLIN[static_cast<size_t>(j - 1)]; };
  auto dQ = [&](int32_t j) { return lt.QERR[static_cast<size_t>(j - 1)]; };
  const Interval A = t.window[kQA], B = t.window[kQB];
  t.zones.clear();
  for (int32_t i1 = 1; i1 <= 4; ++i1) {
    for (int32_t i2 = 1; i2 <= 4; ++i2) {
      if (i1 + i2 > 6) continue;
      const float f1 = static_cast<float>(i1 * i1), f2 = static_cast<float>(i2 * i2);
      const float W = (A.hi - A.lo) * f1 + (B.hi - B.lo) * f2;
      // Q(h k 0) and Q(h -k 0) lie symmetrically about X, so a matching pair sums to 2X whatever
      // Q(F) is. W is the spread of 2X over the two windows.
      const float X = t.QAmid * f1 + t.QBmid * f2;
      // The pair brackets X; the upper line of it is never beyond the last line.
      int32_t j = 0;
      for (int32_t jj = 2; jj + 1 <= n; ++jj) {
        if (Q(jj) - dQ(jj) < X && X < Q(jj + 1) + dQ(jj + 1)) {
          j = jj;
          break;
        }
      }
      if (j == 0) continue;
      int32_t j1 = j, j2 = j + 1;
      // Each turn moves one end outwards: a sum that is too large lowers j1, one too small raises
      // j2. After a match j1 also drops, so one index pair can give several candidates.
      for (;;) {
        const float T = dQ(j1) + dQ(j2) + W;
        const float diff = 2.0f * X - Q(j1) - Q(j2);
        if (std::fabs(diff) < T && (j1 < 5 || i1 + i2 <= 3)) {
          ZoneCandidate z;
          // The pair differs by 2 h k Q(F). For i1 = 1, i2 = 2 and lines at 0.08 and 0.10, F =
          // 0.02 / 2 / 1 / 2 = 0.005.
          const float F = (Q(j2) - Q(j1)) / 2.0f / static_cast<float>(i1) / static_cast<float>(i2);
          const float half = (dQ(j1) + dQ(j2)) / 2.0f;
          z.QFZLO = std::max(0.0f, F - half);
          z.QFZHI = F + half;
          // The lines of the (h k 0) zone; Q(C) is bounded by the second line outside it.
          const float Fm = (z.QFZLO + z.QFZHI) / 2.0f, dF = z.QFZHI - z.QFZLO;
          int32_t outside = 0;
          z.QCZUP = Q(n);
          for (int32_t line = 1; line <= n; ++line) {
            bool in_zone = false;
            // h stays non-negative because (h k 0) and (-h -k 0) have the same Q; k needs both
            // signs because of the Q(F) term.
            for (int32_t h = 0; h <= 6 && !in_zone; ++h) {
              for (int32_t k = -6; k <= 6 && !in_zone; ++k) {
                if (h + std::abs(k) > 6) continue;
                const float fh = static_cast<float>(h), fk = static_cast<float>(k);
                const float calc = t.QAmid * fh * fh + t.QBmid * fk * fk - Q(line) + fh * fk * Fm;
                const float tol = dF * fh * fk / 2.0f + (B.hi - B.lo) * fk * fk / 2.0f +
                                  (A.hi - A.lo) * fh * fh / 2.0f + dQ(line);
                in_zone = std::fabs(calc) < tol;
              }
            }
            if (in_zone) continue;
            if (++outside == 2) {
              z.QCZUP = Q(line);
              break;
            }
          }
          t.zones.push_back(z);
          // From here Q(F) is held at a candidate's window instead of scanned; without candidates
          // the flag from set_hypothesis stands.
          t.scan[kQF] = 0;
          j1 -= 1;
          if (j1 >= 3) continue;
          break;
        }
        if (diff < 0.0f) {
          j1 -= 1;
          if (j1 >= 3) continue;
        } else {
          j2 += 1;
          if (j2 <= n) continue;
        }
        break;
      }
    }
  }
}

namespace {

// Hypothesis c as the search runs it, on the state as it stands.
void run_hypothesis(MerdanState& s, TriState& t, int32_t c) {
  s.cand.ITER.fill(0);
  set_hypothesis(s, t, c);
  if (!is_basis(c)) {
    TRIUPPER(s, t);
    return;
  }
  const TriBox kept = t.window;
  TRICOMB(s, t);
  if (t.zones.empty()) {
    TRIUPPER(s, t);
    return;
  }
  // The candidate window is not halved on the way down, so level 8 has to cut it.
  t.level8[kQF] = 0;
  // The loop refers into t.zones, so nothing called from it may change that vector.
  for (const ZoneCandidate& z : t.zones) {
    // Every candidate starts from the windows of the hypothesis, so that one
    // candidate's bounds on Q(C), Q(D) and Q(E) do not narrow the next.
    t.window = kept;
    Rules r{t};
    r.F().lo = z.QFZLO;
    r.F().hi = std::min(z.QFZHI, Rules::root(t.CFACT * r.A().hi * r.B().hi));
    // Q(C) must take its new upper end before BD and BE, which derive their caps from it.
    r.C().hi = z.QCZUP;
    r.BD();
    r.BE();
    r.BC();
    TRIUPPER(s, t);
  }
  // No candidate reached level 8, so the hypothesis is repeated with its own windows and Q(F)
  // scanned freely.
  if (s.cand.ITER[7] == 0) {
    t.window = kept;
    t.zones.clear();
    t.scan[kQF] = 1;
    t.level8[kQF] = 1;
    TRIUPPER(s, t);
  }
}

constexpr int32_t kHypotheses = 14;

}  // namespace

void TRISRCH(MerdanState& s, float VL, float VH) {
  LineTab& lt = s.lt;
  TriState t;
  // Each level halves the width of the one before: 0.0027 at level 1, 0.0027 / 64 at level 7.
  for (int32_t l = 0; l < 7; ++l) t.width[l] = 0.0027f / static_cast<float>(1 << l);
  t.VH2 = VH * VH;
  t.VL2 = VL * VL;
  t.VCAP2 = lt.VOLCAP * lt.VOLCAP;
  t.trials.assign(1, {});
  // A filler far from any box keeps the proximity test from matching before a first cell is handed
  // over.
  t.trials[0].fill(1000.0f);
  t.position = 1;
  t.handed = 0;
  lt.HMAX5 = lt.KMAX5 = lt.LMAX5 = 4;
  lt.HMAXN = lt.KMAXN = lt.LMAXN = 6;
  const int32_t workers = halvorin::Crew::cores(s.TRI_WORKERS);
  t.cores.workers = workers;
  // Owns the crew until the search returns; t.cores only borrows the pointer. With one worker it
  // stays null and TRIUPPER scans on the calling thread.
  std::unique_ptr<TriCrew, TriCrewDeleter> crew;
  if (workers > 1) {
    crew = make_tri_crew(workers);
    t.cores.crew = crew.get();
  }
  for (int32_t c = 1; c <= kHypotheses; ++c) {
    run_hypothesis(s, t, c);
    // Later hypotheses are tried only while none has reached level 8. level8 counts a box before
    // handing it over, so even a rejected cell ends the search.
    if (s.cand.ITER[7] != 0) return;
  }
}

}  // namespace halvorin::merdan
