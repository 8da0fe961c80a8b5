#include "indexspace/celleval.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "indexspace/handover.h"
#include "indexspace/lineprep.h"
#include "lib/runtime/numeric.h"

namespace halvorin::jarv {

namespace {

constexpr float kBaseMark = -100000.0f;
constexpr float kLineMark = -10000.0f;
constexpr float kNoDiff = 10000.0f;
// Points of a row whose Q is computed at once.
constexpr int32_t kRowChunk = 64;

float q_hkl(const Constants& A, int32_t h, int32_t k, int32_t l) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  return A[1] * fh * fh + A[2] * fk * fk + A[3] * fl * fl + A[4] * fh * fk + A[5] * fk * fl + A[6] * fh * fl;
}

// Integer range [lo, hi] (widened by one) holding the x with a x^2 + b x + c <= 0; false when empty.
bool quadratic_range(double a, double b, double c, int64_t& lo, int64_t& hi) {
  const double disc = b * b - 4.0 * a * c;
  if (!(disc >= 0.0) || !(a > 0.0)) return false;
  const double s = std::sqrt(disc);
  const double x1 = (-b - s) / (2.0 * a), x2 = (-b + s) / (2.0 * a);
  if (!std::isfinite(x1) || !std::isfinite(x2) || std::fabs(x1) > 1.0e6 || std::fabs(x2) > 1.0e6) return false;
  lo = static_cast<int64_t>(std::floor(x1)) - 1;
  hi = static_cast<int64_t>(std::ceil(x2)) + 1;
  return true;
}

// Bin of the lookup that holds q (q in [0, QMAX] lands in 0..kBins-1).
int32_t bin_of(float q, float scale) {
  const float f = q * scale;
  if (!(f >= 0.0f)) return 0;
  if (!(f < static_cast<float>(LineLookup::kBins))) return LineLookup::kBins - 1;
  return static_cast<int32_t>(f);
}

// The lookup of the lines QS[1..NOBS] with tolerances QTOL below QMAX, built
// anew only when one of them changed since the last indexing run. A line's
// window |QS - Qc| <= QTOL is widened by a relative 1e-5 and a bin on each
// side, more than the rounding of that test and of the bin index, so a bin
// lists every line a reflection in it can match.
const LineLookup& line_lookup(EvalBlock& ev, float QMAX, int32_t NOBS) {
  if (!ev.lookups.slot) ev.lookups.slot = std::make_unique<std::array<LineLookup, 6>>();
  for (const LineLookup& lk : *ev.lookups.slot)
    if (lk.qmax == QMAX && lk.nobs == NOBS && std::equal(ev.QTOL.begin(), ev.QTOL.begin() + NOBS, lk.qtol.begin()) &&
        std::equal(ev.QS.begin(), ev.QS.begin() + NOBS, lk.qs.begin()))
      return lk;
  LineLookup& lk = (*ev.lookups.slot)[ev.lookups.next];
  ev.lookups.next = (ev.lookups.next + 1) % static_cast<int32_t>(ev.lookups.slot->size());
  lk.qmax = QMAX;
  lk.nobs = NOBS;
  std::copy(ev.QS.begin(), ev.QS.begin() + NOBS, lk.qs.begin());
  std::copy(ev.QTOL.begin(), ev.QTOL.begin() + NOBS, lk.qtol.begin());
  lk.first.fill(UINT8_MAX);
  lk.last.fill(0);
  const float scale = static_cast<float>(LineLookup::kBins) / QMAX;
  for (int32_t J = 1; J <= NOBS; ++J) {
    const float qs = ev.QS[J], tol = ev.QTOL[J];
    if (!(std::fabs(tol) <= 3.0e38f)) continue;  // no finite window: never matched
    const float reach = std::fabs(tol) + 1.0e-5f * std::fabs(qs);
    const float lo = qs - reach, hi = qs + reach;
    if (hi < 0.0f || lo > QMAX * 1.001f) continue;  // beyond every reflection
    const int32_t b0 = std::max(0, bin_of(lo, scale) - 1);
    const int32_t b1 = std::min(LineLookup::kBins - 1, bin_of(hi, scale) + 1);
    for (int32_t b = b0; b <= b1; ++b) {
      lk.first[b] = std::min(lk.first[b], static_cast<uint8_t>(J));
      lk.last[b] = std::max(lk.last[b], static_cast<uint8_t>(J));
    }
  }
  return lk;
}

__attribute__((always_inline)) inline void record(EvalBlock& ev, int32_t J, float d, int32_t h, int32_t k, int32_t l) {
  const std::array<int32_t, 3> hkl{h, k, l};
  float& mark = ev.MARK[J];
  if (d < ev.DQBEST[J]) {
    ev.HKL2[J] = ev.HKL1[J];
    ev.HKL1[J] = hkl;
    if (std::fabs(mark) > 9900.0f) {
      if (!(mark < -99000.0f)) mark = ev.DQBEST[J];
    } else {
      mark = -ev.DQBEST[J];
    }
    ev.DQBEST[J] = d;
  } else {
    if (std::fabs(mark) > 9900.0f && mark >= -99000.0f) {
      mark = d;
      ev.HKL2[J] = hkl;
    } else if (std::fabs(mark) <= 9900.0f) {
      mark = -d;
    }
  }
}

// Setting of the constants: a cross term whose squared cosine is below eps
// counts as zero; a single cross term is brought into A4 (the hk term).
// Returns 6 (general), 4 (one cross term) or 3 (none).
int32_t choose_setting(Constants& A) {
  constexpr float eps = 8.5e-6f;
  const bool z4 = A[4] * A[4] / (4.0f * A[1] * A[2]) < eps;
  const bool z5 = A[5] * A[5] / (4.0f * A[2] * A[3]) < eps;
  const bool z6 = A[6] * A[6] / (4.0f * A[3] * A[1]) < eps;
  if ((!z4 && (!z5 || !z6)) || (z4 && !z5 && !z6)) return 6;
  if (!z4) {
    A[5] = A[6] = 0.0f;
  } else if (!z5) {
    A = make_constants(A[2], A[3], A[1], A[5], 0.0f, 0.0f);
  } else if (!z6) {
    A = make_constants(A[3], A[1], A[2], A[6], 0.0f, 0.0f);
  } else {
    A[4] = A[5] = A[6] = 0.0f;
    return 3;
  }
  return 4;
}

// Moves the indexed lines (a best difference found) to the front, in their
// order, with QI their observed Q; a line's first mark +10000 becomes -10000.
// Returns their number.
int32_t compact_indexed_lines(EvalBlock& ev, int32_t NOBS) {
  int32_t n = 0;
  for (int32_t J = 1; J <= NOBS; ++J) {
    if (ev.DQBEST[J] > 9000.0f) continue;
    ++n;
    ev.QI[n] = ev.QS[J];
    ev.DQBEST[n] = ev.DQBEST[J];
    ev.MARK[n] = ev.MARK[J] > 9000.0f ? -ev.MARK[J] : ev.MARK[J];
    ev.HKL1[n] = ev.HKL1[J];
    ev.HKL2[n] = ev.HKL2[J];
  }
  return n;
}

}  // namespace

void QSORTC(JarvState& st, int32_t N) {
  auto& T = st.cand.T;
  Constants saved;
  quicksort_with(
      N, &st.cand.U[0], [&](int32_t i, int32_t j) { T[i] = T[j]; }, [&](int32_t i) { saved = T[i]; },
      [&](int32_t i) { T[i] = saved; });
}

void QSORTC_LINES(JarvState& st, int32_t N) {
  auto& M = st.eval.MARK0;
  float saved = 0.0f;
  quicksort_with(
      N, &st.eval.QS[0], [&](int32_t i, int32_t j) { M[i] = M[j]; }, [&](int32_t i) { saved = M[i]; },
      [&](int32_t i) { M[i] = saved; });
}

void CALCSORT(JarvState& st, int32_t N) { CALCSORT_BLOCK(st.eval, N); }

void CALCSORT_BLOCK(EvalBlock& ev, int32_t N) {
  auto& C = ev.CALCTAB;
  if (N < 2) return;
  // A stable merge gives the straight insertion's order (equal keys keep
  // theirs) unless a key is unordered, where the insertion alone is defined.
  const auto first = C.begin(), last = C.begin() + N;
  if (std::none_of(first, last, [](const CalcEntry& e) { return std::isnan(e.q); })) {
    std::stable_sort(first, last, [](const CalcEntry& a, const CalcEntry& b) { return a.q < b.q; });
    return;
  }
  for (int32_t I = 1; I <= N - 1; ++I) {
    int32_t j = I + 1;
    while (j > 1 && C[j].q < C[j - 1].q) {
      std::swap(C[j], C[j - 1]);
      --j;
    }
  }
}

IndexResult QINDEX(JarvState& st, Constants& A, float QMAX, int32_t MAXCALC, int32_t NOBS, int32_t MODE,
                   float Q20) {
  return QINDEX_BLOCK(st.eval, A, QMAX, MAXCALC, NOBS, MODE, Q20);
}

IndexResult QINDEX_BLOCK(EvalBlock& ev, Constants& A, float QMAX, int32_t MAXCALC, int32_t NOBS, int32_t MODE,
                         float Q20) {
  IndexResult res;
  const float D2 = 4.0f * A[1] * A[2] - A[4] * A[4];
  if (!(D2 > 0.0f) || !(A[1] > 0.0f) || !(A[2] > 0.0f) || !(A[3] > 0.0f)) return res;
  res.NPARC = choose_setting(A);
  const bool general = res.NPARC == 6;
  for (int32_t J = 1; J <= NOBS; ++J) {
    ev.DQBEST[J] = kNoDiff;
    ev.MARK[J] = ev.MARK0[J];
  }
  // det G* = (A3 D2 + D3)/4: the lowest point of plane l lies at l^2 (A3 + D3/D2).
  const double a1 = A[1], a2 = A[2], a3 = A[3], a4 = A[4], a5 = A[5], a6 = A[6];
  const double d2 = 4.0 * a1 * a2 - a4 * a4;
  const double d3 = general ? a4 * a5 * a6 - a1 * a5 * a5 - a2 * a6 * a6 : 0.0;
  const double plane_min = a3 + d3 / d2;
  if (!(d2 > 0.0) || !(plane_min > 0.0)) return res;  // not positive definite: no cell
  int32_t lmax = 0;
  if (!trunc_checked(std::sqrt(QMAX / plane_min), 0, 1000000, lmax)) return res;

  const LineLookup& lk = line_lookup(ev, QMAX, NOBS);
  const float bin_scale = static_cast<float>(LineLookup::kBins) / QMAX;

  int64_t generated = 0;
  const float A1 = A[1], A2 = A[2], A3 = A[3], A4 = A[4], A5 = A[5], A6 = A[6];
  // One reflection (h k l) of Q = Qc: counted, matched against the lines
  // within tolerance, and in MODE 2 counted below Q20 and listed. False when
  // the run passes its bound of reflections.
  auto take = [&](int32_t h, int32_t k, int32_t l, float Qc, bool origin_row) __attribute__((always_inline)) -> bool {
    if (Qc > QMAX) return true;
    if (origin_row && h == 0) return true;  // the origin is no reflection
    if (++generated > kMaxReflections) return false;
    // Every line within tolerance is matched: a scan from a persisting line
    // pointer would miss a second line within tolerance on the far side of it.
    const int32_t b = bin_of(Qc, bin_scale);
    for (int32_t J = lk.first[b], last = lk.last[b]; J <= last; ++J) {
      const float d = std::fabs(ev.QS[J] - Qc);
      if (d <= ev.QTOL[J]) record(ev, J, d, h, k, l);
    }
    if (MODE == 2) {
      if (Qc < Q20) ++res.NC20;
      if (generated <= MAXCALC && res.NCALC < kMaxCalc) {
        ++res.NCALC;
        ev.CALCTAB[res.NCALC] = CalcEntry{Qc, h, k, l};
      }
    }
    return true;
  };

  // Q of the points h = first..first+count-1 of row (k, l), the terms in
  // q_hkl's order. The h-free products are given; the hk and hl terms are
  // left out when both are exactly zero, which adds nothing to a sum that
  // is never -0.
  std::array<float, kRowChunk> qrow;
  auto row_q = [&](int32_t first, int32_t count, float fk, float fl, float t2, float t3, float t5) {
    if ((A4 == 0.0f || fk == 0.0f) && (A6 == 0.0f || fl == 0.0f)) {
      for (int32_t i = 0; i < count; ++i) {
        const float fh = static_cast<float>(first + i);
        qrow[i] = A1 * fh * fh + t2 + t3 + t5;
      }
    } else {
      for (int32_t i = 0; i < count; ++i) {
        const float fh = static_cast<float>(first + i);
        qrow[i] = A1 * fh * fh + t2 + t3 + A4 * fh * fk + t5 + A6 * fh * fl;
      }
    }
  };

  for (int32_t l = 0; l <= lmax; ++l) {
    const double fl = l;
    const float ffl = static_cast<float>(l);
    const float t3 = A3 * ffl * ffl;
    // Rows: the least Q of row k over h is quadratic in k.
    const double ka = a2 - a4 * a4 / (4.0 * a1);
    const double kb = fl * (a5 - a4 * a6 / (2.0 * a1));
    const double kc = fl * fl * (a3 - a6 * a6 / (4.0 * a1)) - QMAX;
    int64_t klo = 0, khi = 0;
    if (!quadratic_range(ka, kb, kc, klo, khi)) continue;
    // Half space: without cross terms in l (and in plane 0) only k >= 0.
    const bool half_k = l == 0 || !general;
    if (half_k) klo = std::max<int64_t>(klo, 0);
    // Start row: k = 0 when Q(0,0,l) is inside, else the centre of the plane's ellipse.
    int64_t h0 = 0, k0 = 0;
    if (q_hkl(A, 0, 0, l) > QMAX) {
      h0 = std::llround((a4 * a5 - 2.0 * a2 * a6) * fl / d2);
      k0 = std::llround((a4 * a6 - 2.0 * a1 * a5) * fl / d2);
    }
    k0 = std::clamp(k0, klo, khi);
    // The points of row k from its start upwards, then below the start
    // downwards, a chunk of Q values at a time.
    auto row = [&](int64_t k) -> bool {
      const double hb = a4 * k + a6 * fl;
      const double hc = a2 * k * k + a3 * fl * fl + a5 * k * fl - QMAX;
      int64_t hlo = 0, hhi = 0;
      if (!quadratic_range(a1, hb, hc, hlo, hhi)) return true;
      if (k == 0 && half_k) hhi = std::min<int64_t>(hhi, 0);
      if (res.NPARC == 3 && k > 0) hlo = std::max<int64_t>(hlo, 0);
      if (hlo > hhi) return true;
      const int32_t ik = static_cast<int32_t>(k);
      const float fk = static_cast<float>(ik);
      const float t2 = A2 * fk * fk, t5 = A5 * fk * ffl;
      const int32_t start = static_cast<int32_t>(std::clamp(h0, hlo, hhi));
      const int32_t lo = static_cast<int32_t>(hlo), hi = static_cast<int32_t>(hhi);
      const bool origin_row = ik == 0 && l == 0;
      for (int32_t from = start; from <= hi; from += kRowChunk) {
        const int32_t count = std::min(kRowChunk, hi - from + 1);
        row_q(from, count, fk, ffl, t2, t3, t5);
        for (int32_t i = 0; i < count; ++i)
          if (!take(from + i, ik, l, qrow[i], origin_row)) return false;
      }
      for (int32_t to = start - 1; to >= lo; to -= kRowChunk) {
        const int32_t count = std::min(kRowChunk, to - lo + 1);
        const int32_t from = to - count + 1;
        row_q(from, count, fk, ffl, t2, t3, t5);
        for (int32_t i = count - 1; i >= 0; --i)
          if (!take(from + i, ik, l, qrow[i], origin_row)) return false;
      }
      return true;
    };
    for (int64_t k = k0; k <= khi; ++k)
      if (!row(k)) return IndexResult{res.NPARC, 0, 0, 0};
    for (int64_t k = k0 - 1; k >= klo; --k)
      if (!row(k)) return IndexResult{res.NPARC, 0, 0, 0};
  }

  res.NIDX = compact_indexed_lines(ev, NOBS);
  return res;
}

namespace {

// Least-squares rows of the evaluation: the index triple and the observed Q.
struct FitRows {
  OneBased<DesignRow, kMaxLines> dm{};
  OneBased<double, kMaxLines> y{};
  void set(int32_t row, const std::array<int32_t, 3>& hkl, float q) {
    const double h = hkl[0], k = hkl[1], l = hkl[2];
    DesignRow& r = dm[row];
    r[1] = h * h;
    r[2] = k * k;
    r[3] = l * l;
    r[4] = h * k;
    r[5] = k * l;
    r[6] = h * l;
    y[row] = q;
  }
};

struct Fit {
  bool ok = false;
  Constants c{};
  float sdev = 0.0f;
};

Fit fit(const FitRows& rows, int32_t nrows, int32_t np) {
  Fit f;
  int32_t nobs = nrows;
  OneBased<float, 6> P{}, SIG{};
  float sumres = 0.0f;
  LSQFIT(rows.y, rows.dm, np, nobs, P, SIG, sumres, f.sdev);
  f.ok = nobs != -1;
  for (int32_t i = 1; i <= 6; ++i) f.c[i] = P[i];
  return f;
}

float two_theta(float q, float wavelength) {
  const float x = std::sqrt(q) * wavelength / 2.0f;
  // Beyond the reach of the wavelength the line stands at 180 degrees.
  if (!(x < 1.0f)) return 180.0f;
  // JARV's own 360/pi: 360.0f/3.14159265f is one float below twice the kernel's 57.29578f
  // degrees per radian, and the listings' 2-theta figures rest on its last bit.
  return 360.0f / 3.14159265f * std::asin(x);
}

}  // namespace

namespace {

// The window of each line: the tolerance factor times its Q.
void set_windows(EvalBlock& ev, int32_t NLINE, float factor) {
  for (int32_t J = 1; J <= NLINE; ++J) ev.QTOL[J] = factor * ev.QS[J];
}

// What the evaluation of one candidate leaves for its acceptance: the refined
// constants and, when its M20 counts, the final indexing.
struct Evaluated {
  bool listed = false;  // M20 has a value not below IQW
  Constants WC{};
  float SDBEST = 0.0f;
  float M20 = 0.0f;
  IndexResult fin;
  // What the final indexing started from: the refined constants and the
  // tolerance factor of the last pass's windows.
  Constants refined{};
  float tolerance = 0.0f;
};

// The refinement passes of one candidate. Each pass indexes the lines with a
// tolerance 0.8 times the last one's, fits the uniquely indexed lines (with
// choices for the ambiguous ones when they are few) and, whenever a fit keeps
// the lines indexed, refines on every indexed line; the best of these full
// refinements is kept. Reads the state, writes only the evaluation block, so
// that candidates can be refined side by side.
class Refinement {
 public:
  Refinement(const JarvState& st, EvalBlock& ev, const Constants& TK, int32_t NPAR, float QMAX)
      : WC(TK), BC(TK), st_(st), ev_(ev), NPAR_(NPAR), QMAX_(QMAX), NLINE_(st.lines.NLINE), FW_(st.lines.FEHL) {}

  void run_passes() {
    for (;;) {
      set_windows(ev_, NLINE_, FW_);
      tolerance = FW_;
      const IndexResult ir = index_with_working_constants();
      const int32_t n = ir.NIDX;
      // A later pass that indexes fewer lines ends the refinement.
      if (n < NIDXBEST_ && p_ > 1) return;
      if (p_ >= kMaxEvalPasses) return;
      const int32_t u = unique_lines(n);
      if (n > NIDXBEST_) {
        NIDXBEST_ = n;
        SDBEST = 1000000.0f;
      }
      if (u <= 4) {  // too few unique lines to fit: narrow the tolerance
        next_pass();
        continue;
      }
      FitRows rows = unique_line_rows(n, u);
      if (u >= 9)
        reindex_with_fit(fit(rows, u, NPAR_), false);
      else
        complete_with_ambiguous_lines(rows, n, u, ir.NPARC);
      if (finished_) return;
      WC = BC;
      if (p_ >= st_.opa.ITER) return;
      next_pass();
    }
  }

  Constants WC, BC;             // working and best constants
  float SDBEST = 1000000.0f;    // standard deviation of BC's full refinement
  float tolerance = 0.0f;       // factor of the windows the lines have now

 private:
  void next_pass() {
    FW_ *= 0.8f;
    ++p_;
  }

  IndexResult index_with_working_constants() { return QINDEX_BLOCK(ev_, WC, QMAX_, kMaxCalc, NLINE_, 1, 0.0f); }

  // Base lines and lines with exactly one reflection within tolerance.
  int32_t unique_lines(int32_t n) const {
    int32_t u = 0;
    for (int32_t m = 1; m <= n; ++m)
      if (ev_.MARK[m] < -99.0f) ++u;
    return u;
  }

  FitRows unique_line_rows(int32_t n, int32_t u) const {
    FitRows rows;
    int32_t row = 0;
    for (int32_t m = 1; m <= n && row < u; ++m)
      if (ev_.MARK[m] < -99.0f) rows.set(++row, ev_.HKL1[m], ev_.QI[m]);
    return rows;
  }

  // Least squares on every indexed line with its best triple; kept as the
  // best constants when it improves the standard deviation.
  void refine_on_every_indexed_line(int32_t n, int32_t NPARF) {
    FitRows all;
    for (int32_t m = 1; m <= n; ++m) all.set(m, ev_.HKL1[m], ev_.QI[m]);
    const Fit f = fit(all, n, NPARF);
    float S = f.sdev;
    if (NPARF <= 4) S /= 2.0f;
    if (f.ok && S < SDBEST && n >= NIDXBEST_) {
      SDBEST = S;
      BC = f.c;
    }
  }

  // Re-indexes with the fitted constants and refines on every indexed line
  // when they keep the lines. Otherwise, unless further choices of ambiguous
  // lines follow, it retries once from the best constants; a second failure
  // finishes the candidate.
  void reindex_with_fit(const Fit& f, bool more_choices_follow) {
    bool retried = false;
    bool have = f.ok;
    if (have) WC = f.c;
    for (;;) {
      if (have) {
        const IndexResult r = index_with_working_constants();
        if (r.NIDX >= NIDXBEST_) {
          refine_on_every_indexed_line(r.NIDX, r.NPARC);
          return;
        }
      }
      if (more_choices_follow) return;
      if (retried) {
        finished_ = true;
        return;
      }
      retried = true;
      WC = BC;
      have = true;
    }
  }

  // Five to eight unique lines: rows up to nine from the ambiguous lines of
  // highest Q, each with its best or its second triple, every combination
  // fitted in turn (slot 1 the lowest digit of a binary counter).
  void complete_with_ambiguous_lines(FitRows& rows, int32_t n, int32_t u, int32_t NPARC) {
    const int32_t slots_wanted = 9 - u;
    struct Slot {
      std::array<int32_t, 3> best, second;
      float q;
    };
    std::array<Slot, 5> slots{};
    int32_t found = 0;
    for (int32_t m = n; m >= 1 && found < slots_wanted; --m)
      if (ev_.MARK[m] > 0.0f) slots[++found] = Slot{ev_.HKL1[m], ev_.HKL2[m], ev_.QI[m]};
    if (found < slots_wanted) {
      // Too few ambiguous lines: judge the indexing as it stands.
      if (n >= NIDXBEST_)
        refine_on_every_indexed_line(n, NPARC);
      else
        reindex_with_fit(Fit{}, false);
      return;
    }
    const int32_t combinations = 1 << slots_wanted;
    for (int32_t c = 0; c < combinations && !finished_; ++c) {
      for (int32_t sl = 1; sl <= slots_wanted; ++sl) {
        const Slot& slot = slots[sl];
        rows.set(u + sl, ((c >> (sl - 1)) & 1) ? slot.second : slot.best, slot.q);
      }
      reindex_with_fit(fit(rows, 9, NPAR_), c != combinations - 1);
    }
  }

  const JarvState& st_;
  EvalBlock& ev_;
  const int32_t NPAR_;
  const float QMAX_;
  const int32_t NLINE_;
  float FW_;                 // tolerance factor of the pass
  int32_t p_ = 1;            // pass number
  int32_t NIDXBEST_ = 6;     // most lines indexed so far
  bool finished_ = false;
};

// Indexes the lines with the refined constants, counting the reflections
// below Q20 and listing the calculated lines, and computes de Wolff's M20
// (P. M. de Wolff (1968), J. Appl. Cryst. 1, 108-113).
Evaluated final_indexing_and_merit(const JarvState& st, EvalBlock& ev, const Refinement& r, float QMAX) {
  Evaluated out;
  out.refined = r.WC;
  out.tolerance = r.tolerance;
  Constants WC = r.WC;
  out.fin = QINDEX_BLOCK(ev, WC, QMAX, kMaxCalc, st.lines.NLINE, 2, st.lines.Q20);
  const int32_t n = out.fin.NIDX;
  double sum = 0.0;
  for (int32_t m = 1; m <= n; ++m) sum += ev.DQBEST[m];
  // No indexed line or no calculated line below Q20: M20 has no value.
  if (n == 0 || out.fin.NC20 == 0) return out;
  const float E = static_cast<float>(sum / n);
  // Every indexed line fitted exactly: the merit's division by zero would
  // drop the best possible candidate, which ranks above all others instead.
  const float M20 = E > 0.0f ? st.lines.Q20 / (2.0f * E * static_cast<float>(out.fin.NC20))
                             : std::numeric_limits<float>::max();
  if (!std::isfinite(M20) || M20 < st.opa.IQW) return out;
  out.listed = true;
  out.WC = WC;
  out.SDBEST = r.SDBEST;
  out.M20 = M20;
  return out;
}

// Refines candidate TK and judges the result.
Evaluated evaluate(const JarvState& st, EvalBlock& ev, const Constants& TK, int32_t NPAR, float QMAX) {
  Refinement r(st, ev, TK, NPAR, QMAX);
  r.run_passes();
  return final_indexing_and_merit(st, ev, r, QMAX);
}

// The final indexing of an evaluation once more, with the windows and the
// constants it had, so that the block holds it again for the detail.
void index_again(const JarvState& st, EvalBlock& ev, const Evaluated& e, float QMAX) {
  set_windows(ev, st.lines.NLINE, e.tolerance);
  Constants WC = e.refined;
  QINDEX_BLOCK(ev, WC, QMAX, kMaxCalc, st.lines.NLINE, 2, st.lines.Q20);
}

using ConstantBits = std::array<uint32_t, 6>;
ConstantBits bits_of(const Constants& c) {
  ConstantBits b;
  std::memcpy(b.data(), c.begin(), sizeof b);
  return b;
}
struct ConstantBitsHash {
  size_t operator()(const ConstantBits& b) const {
    uint64_t h = 1469598103934665603ull;
    for (const uint32_t v : b) h = (h ^ v) * 1099511628211ull;
    return static_cast<size_t>(h);
  }
};

}  // namespace

// The search hands some cells over again in a later batch. While the lines
// and the limits are those of the earlier batch, such a candidate's
// evaluation is the earlier one: it is kept by the constants the candidate
// started from, bit for bit.
struct EvaluationMemo {
  static constexpr size_t kKept = 250000;
  std::vector<uint32_t> context;  // what an evaluation reads besides the constants
  std::unordered_map<ConstantBits, Evaluated, ConstantBitsHash> done;

  // Keeps the evaluations of this batch's context, forgetting those of another.
  void enter(const JarvState& st, int32_t NPAR, float QMAX) {
    std::vector<uint32_t> now;
    auto add = [&](auto v) {
      uint32_t b = 0;
      static_assert(sizeof v == sizeof b);
      std::memcpy(&b, &v, sizeof b);
      now.push_back(b);
    };
    const EvalBlock& ev = st.eval;
    const int32_t NLINE = st.lines.NLINE;
    for (const auto v : {NPAR, NLINE, st.opa.ITER, st.opa.MQW}) add(v);
    for (const auto v : {QMAX, st.lines.FEHL, st.lines.Q20, st.opa.IQW, st.opa.I20, st.opa.WLENG}) add(v);
    for (int32_t J = 1; J <= NLINE; ++J) {
      add(ev.QS[J]);
      add(ev.MARK0[J]);
    }
    if (now != context) {
      done.clear();
      context = std::move(now);
    }
  }
  const Evaluated* find(const Constants& TK) const {
    const auto it = done.find(bits_of(TK));
    return it == done.end() ? nullptr : &it->second;
  }
  void keep(const Constants& TK, const Evaluated& r) {
    if (done.size() < kKept) done.emplace(bits_of(TK), r);
  }
};

namespace {

struct History {
  int32_t col;
  float m20;
};

// Main listing: the observed lines beside the indexed ones, with 2-theta when
// the wavelength is known. Unindexed lines after the last indexed one are not
// written.
void print_line_table(const JarvState& st, Unit& out, const Evaluated& r, const EvalBlock& ev) {
  static const Layout kLineHead(
      "(/,7X,'D-OBS',5X,'Q-OBS',5X,'/QO-QC/',3X,'H   K   L',7X,'2*THETAO',3X,'2*(THO-THC)')");
  static const Layout kUnindexed("(F13.3,F11.5)");
  static const Layout kIndexed("(I3,F9.3,2F11.5,2X,3I4)");
  static const Layout kTheta("('+',49X,2F11.3)");
  out.put(kLineHead);
  const int32_t NLINE = st.lines.NLINE;
  int32_t j = 1;
  for (int32_t m = 1; m <= r.fin.NIDX; ++m) {
    while (j <= NLINE && ev.QS[j] != ev.QI[m]) {
      out.put(kUnindexed, {1.0f / std::sqrt(ev.QS[j]), ev.QS[j]});
      ++j;
    }
    ++j;
    auto hkl = ev.HKL1[m];
    if (r.fin.NPARC <= 3) hkl[0] = std::abs(hkl[0]);
    out.put(kIndexed, {m, 1.0f / std::sqrt(ev.QI[m]), ev.QI[m], ev.DQBEST[m], hkl[0], hkl[1], hkl[2]});
    if (st.opa.WLENG > 0.0f) {
      const float tho = two_theta(ev.QI[m], st.opa.WLENG);
      const float thc = two_theta(q_hkl(r.WC, hkl[0], hkl[1], hkl[2]), st.opa.WLENG);
      out.put(kTheta, {tho, tho - thc});
    }
  }
}

// Main listing: the first MQW calculated lines in ascending Q, in five
// columns that run down the page.
void print_calculated_lines(const JarvState& st, Unit& out, const IndexResult& fin, EvalBlock& ev) {
  CALCSORT_BLOCK(ev, fin.NCALC);
  // The list shows at most the lines calculated.
  const int32_t shown = std::min(st.opa.MQW, fin.NCALC);
  if (fin.NPARC <= 3)
    for (int32_t i = 1; i <= shown; ++i) ev.CALCTAB[i].h = std::abs(ev.CALCTAB[i].h);
  static const Layout kCalcHead("(/,'ORDERED Q-VALUES OF THE CALCULATED LATTICE')");
  static const Layout kCalcCols("(/,5(9X,'Q',9X,'H',' K',' L '))");
  static const Layout kCalcRow("(5(F15.6,3X,3I2,1X))");
  out.put(kCalcHead);
  out.put(kCalcCols);
  const int32_t R = (shown + 4) / 5;
  std::vector<OutItem> items;
  items.reserve(20);
  for (int32_t row = 1; row <= R; ++row) {
    items.clear();
    for (int32_t c = 0; c < 5; ++c) {
      const int32_t e = row + c * R;
      if (e > shown) break;
      const CalcEntry& ce = ev.CALCTAB[e];
      items.insert(items.end(), {OutItem(ce.q), OutItem(ce.h), OutItem(ce.k), OutItem(ce.l)});
    }
    out.put(kCalcRow, std::span<const OutItem>(items));
  }
}

// The records of a unit kept to be written later, in one buffer.
class HeldRecords : public Unit {
 public:
  void replay(Unit& to) const {
    size_t start = 0;
    for (const size_t end : ends_) {
      to.put(std::string_view(text_.data() + start, end - start));
      start = end;
    }
  }

 protected:
  void emit(std::string_view record) override {
    text_.append(record);
    ends_.push_back(text_.size());
  }

 private:
  std::string text_;
  std::vector<size_t> ends_;
};

// The detail of a solution whose M20 reaches I20: its line table and its
// calculated lines.
void print_detail(const JarvState& st, Unit& out, const Evaluated& r, EvalBlock& ev) {
  print_line_table(st, out, r, ev);
  print_calculated_lines(st, out, r.fin, ev);
}

// The solution's number and cell on the main and short listings and the
// console, and its constants to the scratch file.
void print_and_hand_over(JarvState& st, const Evaluated& r, const CellVector& X, float V) {
  const Constants& WC = r.WC;
  const int32_t number = st.hand.NSOL + 1;
  static const Layout kSol("(/,'**  SOLUTION NO.',I4,'  **')");
  st.units.put(OUT, kSol, {number});
  const std::array<float, 6> q = {WC[1] * 10000.0f, WC[2] * 10000.0f, WC[3] * 10000.0f,
                                  WC[5] * 10000.0f, WC[6] * 10000.0f, WC[4] * 10000.0f};
  SOLWRITE(st, q);
  static const Layout kCellHead(
      "(/,7X,'A',11X,'B',11X,'C',11X,'ALPHA',5X,'BETA',6X,'GAMMA',6X,'VOLUME ',4X,'STANDARD DEV.',6X,'M20',6X,'N20')");
  static const Layout kCell("(3F12.5,2X,3F10.2,F13.2,F16.8,F10.1,I9)");
  st.units.put(OUT, kCellHead, {});
  st.units.put(OUT, kCell, {X[1], X[2], X[3], X[7], X[8], X[9], V, r.SDBEST, r.M20, r.fin.NC20});
  if (number == 1) st.units.put(SHT, " ");
  static const Layout kShort("('Soln',I4,': V=',F7.1,', M20=',F5.1,', Cell=',3F7.3,3F7.2)");
  static const Layout kConsole("(' Soln',I4,': V=',F7.1,', M20=',F5.1,', Cell=',3F7.3,3F7.2)");
  st.units.put(SHT, kShort, {number, V, r.M20, X[1], X[2], X[3], X[7], X[8], X[9]});
  if (number == 1) st.units.put(CON, "");
  st.units.put(CON, kConsole, {number, V, r.M20, X[1], X[2], X[3], X[7], X[8], X[9]});
}

// Acceptance of candidate K, evaluated as r with the final indexing in ev;
// candidates are accepted in their order. The buffer keeps the refined
// constants; a candidate that repeats one of the two accepted just before
// without a better merit, or whose direct cell has no volume, is dropped.
// The detail comes from the final indexing in ev, or from the records held
// when the evaluation rendered it already.
void accept(JarvState& st, int32_t K, const Evaluated& r, EvalBlock* ev, const HeldRecords* held, History& older,
            History& newer) {
  if (!r.listed) return;
  auto& TK = st.cand.T[K];
  TK = r.WC;
  auto same_cell = [&](int32_t H) {
    const auto& TH = st.cand.T[H];
    for (int32_t i = 1; i <= 6; ++i)
      if (!(std::fabs(TK[i] - TH[i]) <= std::fabs(0.02f * TK[i]))) return false;
    return true;
  };
  if ((same_cell(older.col) && r.M20 <= 1.005f * older.m20) || (same_cell(newer.col) && r.M20 <= 1.005f * newer.m20))
    return;
  older = newer;
  newer = History{K, r.M20};
  st.run.BESTM20 = std::max(st.run.BESTM20, r.M20);
  CellVector X{};
  float DET = 0.0f;
  Constants cell = r.WC;
  CELLRED(cell, X, DET, -2);
  if (!(DET > 0.0f)) return;
  print_and_hand_over(st, r, X, std::sqrt(DET));
  if (r.M20 < st.opa.I20) return;
  Unit* out = st.units.at(OUT);
  if (!out) return;
  if (held)
    held->replay(*out);
  else
    print_detail(st, *out, r, *ev);
}

// The evaluation block of worker w (0 the caller), holding the lines of this
// call's evaluation block.
EvalBlock& worker_block(const JarvState& st, int32_t w) {
  auto& blocks = st.workers.blocks;
  while (static_cast<int32_t>(blocks.size()) <= w) blocks.push_back(std::make_unique<EvalBlock>());
  EvalBlock& ev = *blocks[w];
  ev.QS = st.eval.QS;
  ev.MARK0 = st.eval.MARK0;
  return ev;
}

// Candidates of one batch evaluated side by side and accepted in their order;
// the worker that evaluates a solution whose M20 reaches I20 renders its
// detail too.
struct Pending {
  Evaluated r;
  std::unique_ptr<HeldRecords> detail;
  Constants TK{};
  bool recalled = false;  // r is an earlier batch's evaluation
};

void evaluate_and_accept_parallel(JarvState& st, EvaluationMemo& memo, int32_t NSOL, int32_t NPAR, float QMAX,
                                  int32_t workers, History& older, History& newer) {
  std::vector<Pending> slots(static_cast<size_t>(NSOL) + 1);
  const JarvState& shared = st;
  const bool detailed = st.units.at(OUT) != nullptr;
  for (int32_t w = 0; w < workers; ++w) worker_block(st, w);
  // A worker only reads the state; the buffer entry it reads is written back
  // only when its own result is accepted.
  auto evaluate_one = [&](int32_t i, int32_t w) {
    EvalBlock& ev = *shared.workers.blocks[static_cast<size_t>(w)];
    Pending& s = slots[static_cast<size_t>(i) + 1];
    const Constants TK = shared.cand.T[i + 1];
    s.TK = TK;
    if (TK[1] == 0.0f) return;
    if (const Evaluated* e = memo.find(TK)) {
      s.r = *e;
      s.recalled = true;
    } else {
      s.r = evaluate(shared, ev, TK, NPAR, QMAX);
    }
    if (s.r.listed && s.r.M20 >= shared.opa.I20 && detailed) {
      if (s.recalled) index_again(shared, ev, s.r, QMAX);
      s.detail = std::make_unique<HeldRecords>();
      print_detail(shared, *s.detail, s.r, ev);
    }
  };
  auto accept_one = [&](int32_t i) {
    Pending& s = slots[static_cast<size_t>(i) + 1];
    if (s.r.listed) accept(st, i + 1, s.r, nullptr, s.detail.get(), older, newer);
    s.detail.reset();
  };
  st.workers.crew.ordered(workers, NSOL, evaluate_one, accept_one);
  // The workers read the kept evaluations; this batch's join them once every worker is done.
  for (int32_t K = 1; K <= NSOL; ++K) {
    const Pending& s = slots[static_cast<size_t>(K)];
    if (s.TK[1] != 0.0f && !s.recalled) memo.keep(s.TK, s.r);
  }
}

}  // namespace

int32_t kept_evaluations(const JarvState& st) {
  return st.earlier.memo ? static_cast<int32_t>(st.earlier.memo->done.size()) : 0;
}

void CELLEVAL(JarvState& st, int32_t NSOL, int32_t NPAR) {
  EvalBlock& ev = st.eval;
  const int32_t NLINE = st.lines.NLINE;
  static const Layout kCount("(/,'NUMBER OF SOLUTIONS',I6)");
  st.units.put(OUT, kCount, {NSOL});

  History older{6, 0.0f}, newer{2, 0.0f};

  for (int32_t J = 1; J <= NLINE; ++J) {
    ev.QS[J] = st.lines.QOBS[J];
    ev.MARK0[J] = J <= NPAR ? kBaseMark : kLineMark;
  }
  if (NPAR > 4) {
    ev.QS[1] = st.lines.QFIRST[1];
    ev.QS[2] = st.lines.QFIRST[2];
  }
  QSORTC_LINES(st, NLINE);
  const float QMAX = 1.1f * ev.QS[NLINE];
  if (st.opa.ITEST != 0) {
    static const Layout kHead("(/,7X,'A1',14X,'A2',14X,'A3',14X,'A4',14X,'A5',14X,'A6')");
    static const Layout kRow("(6D16.6,D20.6)");
    st.units.put(OUT, kHead, {});
    for (int32_t K = 1; K <= NSOL; ++K) {
      const auto& c = st.cand.T[K];
      const float u = st.cand.U[K];
      const double v = u > 0.0f ? std::sqrt(1.0 / u) : 0.0;
      st.units.put(OUT, kRow, {c[1], c[2], c[3], c[4], c[5], c[6], v});
    }
  }

  if (!st.earlier.memo) st.earlier.memo = std::make_shared<EvaluationMemo>();
  EvaluationMemo& memo = *st.earlier.memo;
  memo.enter(st, NPAR, QMAX);
  const int32_t workers = eval_workers(st, NSOL);
  if (workers <= 1) {
    for (int32_t K = 1; K <= NSOL; ++K) {
      const Constants TK = st.cand.T[K];
      if (TK[1] == 0.0f) continue;
      if (const Evaluated* e = memo.find(TK)) {
        const Evaluated r = *e;
        if (r.listed && r.M20 >= st.opa.I20) index_again(st, ev, r, QMAX);
        accept(st, K, r, &ev, nullptr, older, newer);
        continue;
      }
      const Evaluated r = evaluate(st, ev, TK, NPAR, QMAX);
      accept(st, K, r, &ev, nullptr, older, newer);
      memo.keep(TK, r);
    }
    return;
  }
  evaluate_and_accept_parallel(st, memo, NSOL, NPAR, QMAX, workers, older, newer);
}

}  // namespace halvorin::jarv
