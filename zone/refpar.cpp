#include "refpar.h"

#include <cmath>
#include <string>

#include "hurp6_util.h"
#include "norm3.h"
#include "zonref.h"

namespace hurp6 {
namespace {

using halvorin::Layout;

const Layout kSolutionHead("(/,/,A,'   SOLUTION NR',I3)");
const Layout kWorkValues("(6F9.2,F9.0,F9.1,2F9.0)");
const Layout kPictureHead(
    "(/,'LATTICE PRINTED OUT FOR INSPECTION ',/,/,'DISPLAYED IN LAYERS UP --K-- ,    --L-- "
    "ACROSS THE PAGE',' --H-- DOWN THE PAGE. ',/,/)");
const Layout kLayerHead("('***  H ',I2,'  L  ***',/,/)");
const Layout kIndexHead("(/,'TWOTHETA     D       Q       H    K    L')");
const Layout kObserved("(/,F8.2,F8.3,F9.1,'    *OBSERVED**   ',A3)");
const Layout kNotIndexed("('+',45X,' NOT INDEXED')");
const Layout kCalculated("(F8.2,F8.3,F9.1,3I5)");
const Layout kSingular("(14X,'MATRIX IS SINGULAR ')");
const Layout kPictureResult(
    "(/,/,'LINES INDEXED,',F5.0,' FIGURE OF MERIT',F8.1,' LATTICE TYPE',F6.0,' PEDIGREE',F8.0)");
const Layout kConstants(
    "(/,/,'RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT',/,6F9.2,' N20=',I4,/,/,/,A,"
    "'   SOLUTION NR',I3)");
const Layout kNoListing(
    "(/,'THE NUMBER OF CALCULATED LINES IS ',I4,'. NO LISTING IS PRINTED WHEN N20 IS MORE THAN "
    "100 ',/,'SEE END OF SUBROUTINE REFPAR ')");

const Layout kListHead(
    "(/,'LIST OF ALL OBSERVED AND CALCULATED LINES UP TO THE ',I2,'-TH',/,'IF THE TWOTHETAS "
    "DIFFER MORE THAN 0.05 DEGREES, A BLANK LINE IS INSERTED.')");
const Layout kListTitles("('0  TWOTHETA       D       H   K   L     Q    ')");
const Layout kListCalc("(' ',F10.2,F10.3,2X,3I4,F8.1)");
const Layout kListObs("(' ',F10.2,F10.3,'     *OBSERVED',F8.1)");

// 2-theta in degrees of a Q value; NaN (printed as asterisks) beyond 180.
float two_theta(float q, float wavel) {
  if (!(q > 0.0f)) return std::nanf("");
  const float s = std::sqrt(q) * wavel / 200.0f;
  if (!(s <= 1.0f)) return std::nanf("");
  return 2.0f * std::asin(s) * kDeg;
}

float d_spacing(float q) { return q > 0.0f ? 100.0f / std::sqrt(q) : std::nanf(""); }

// Centring conditions of the lattice types 1..5 (A, B, C, I, F); 6 P admits
// every point, anything else none.
bool allowed(int32_t type, int32_t h, int32_t k, int32_t l) {
  switch (type) {
    case 1: return (k + l) % 2 == 0;
    case 2: return (h + l) % 2 == 0;
    case 3: return (h + k) % 2 == 0;
    case 4: return (h + k + l) % 2 == 0;
    case 5: {
      const bool he = h % 2 == 0, ke = k % 2 == 0, le = l % 2 == 0;
      return (he && ke && le) || (!he && !ke && !le);
    }
    case 6: return true;
    default: return false;
  }
}

bool usable_axis(float q, float abcmin) { return std::isfinite(q) && q > 0.0f && q >= abcmin; }

// A lattice the stage cannot work on: no lines indexed, no merit.
void mark_failed(Hurp6State& st) {
  st.latt.WORK[kColI20] = 0.0f;
  st.latt.WORK[kColMerit] = 0.0f;
}

// The index box of step 6 for the current constants, as the number of points
// the pass would visit.
int64_t index_box(const std::array<float, kLattCols + 1>& w, float qlim) {
  int64_t n = 1;
  for (int i = 1; i <= 3; ++i) {
    const int64_t m = trunc_clamped(std::sqrt(qlim / w[i]), 0, kMaxIndex - 1) + 1;
    n *= 2 * m + 1;
  }
  return n;
}

bool lattice_usable(const Hurp6State& st) {
  const auto& w = st.latt.WORK;
  for (int i = 1; i <= 3; ++i)
    if (!usable_axis(w[i], st.lines.ABCMIN)) return false;
  for (int i = 4; i <= 6; ++i)
    if (!std::isfinite(w[i])) return false;
  return volume_of(w.data()) > 0.0f;
}

struct Indexing {
  int32_t h = 0, k = 0, l = 0;
  float q = 0.0f;
};

// Per-call storage of REFPAR.
struct RefparWork {
  std::array<int32_t, 22> NM{};
  std::array<std::array<Indexing, 6>, 22> IDX{};
  std::array<std::array<int32_t, 22>, 6> CT{};  // CT[t][i], t = 1..5
  std::array<CalcLine, 100> calc{};
  int32_t ncalc_list = 0;
};

}  // namespace

void ARRCONV(int32_t MODE, int32_t I, int32_t J, int32_t ND, float* S, float* D) {
  if (I < 1 || J < 1 || ND < I) return;
  if (MODE == 2) {
    // Array to vector: forwards, every target lies at or before its source.
    int32_t n = 0;
    for (int32_t j = 0; j < J; ++j)
      for (int32_t i = 0; i < I; ++i) S[n++] = D[j * ND + i];
  } else if (MODE == 1) {
    // Vector to array: backwards, every target lies at or after its source.
    for (int32_t j = J - 1; j >= 0; --j)
      for (int32_t i = I - 1; i >= 0; --i) D[j * ND + i] = S[j * I + i];
  }
}

void MATINV(float* A, int32_t N, float& D, int32_t* L, int32_t* M) {
  // Column storage: A(i, j) = A[(j-1)*N + (i-1)], indices 1-based below.
  auto at = [A, N](int32_t i, int32_t j) -> float& { return A[(j - 1) * N + (i - 1)]; };
  D = 1.0f;
  for (int32_t k = 1; k <= N; ++k) {
    L[k - 1] = k;
    M[k - 1] = k;
    float biga = at(k, k);
    for (int32_t j = k; j <= N; ++j)
      for (int32_t i = k; i <= N; ++i)
        if (std::fabs(biga) < std::fabs(at(i, j))) {
          biga = at(i, j);
          L[k - 1] = i;
          M[k - 1] = j;
        }
    const int32_t jr = L[k - 1];
    if (jr > k)
      for (int32_t i = 1; i <= N; ++i) {
        const float hold = -at(k, i);
        at(k, i) = at(jr, i);
        at(jr, i) = hold;
      }
    const int32_t ic = M[k - 1];
    if (ic > k)
      for (int32_t j = 1; j <= N; ++j) {
        const float hold = -at(j, k);
        at(j, k) = at(j, ic);
        at(j, ic) = hold;
      }
    if (!(std::fabs(biga) > 0.0001f)) {
      D = 0.0f;
      return;
    }
    for (int32_t i = 1; i <= N; ++i)
      if (i != k) at(i, k) = at(i, k) / (-biga);
    for (int32_t i = 1; i <= N; ++i) {
      const float hold = at(i, k);
      for (int32_t j = 1; j <= N; ++j)
        if (i != k && j != k) at(i, j) = hold * at(k, j) + at(i, j);
    }
    for (int32_t j = 1; j <= N; ++j)
      if (j != k) at(k, j) = at(k, j) / biga;
    D = D * biga;
    at(k, k) = 1.0f / biga;
  }
  for (int32_t k = N - 1; k >= 1; --k) {
    const int32_t i = L[k - 1];
    if (i > k)
      for (int32_t j = 1; j <= N; ++j) {
        const float hold = at(j, k);
        at(j, k) = -at(j, i);
        at(j, i) = hold;
      }
    const int32_t j = M[k - 1];
    if (j > k)
      for (int32_t ii = 1; ii <= N; ++ii) {
        const float hold = at(k, ii);
        at(k, ii) = -at(j, ii);
        at(j, ii) = hold;
      }
  }
}

void OBSCALC(Hurp6State& st, int32_t NC, std::array<CalcLine, 100>& calc) {
  const auto& ln = st.lines;
  const float wavel = st.par.WAVEL;
  NC = NC < 0 ? 0 : (NC > 100 ? 100 : NC);
  // Selection sort ascending on Q, the later entry on ties.
  for (int32_t p = 0; p < NC; ++p) {
    int32_t best = p;
    for (int32_t i = p + 1; i < NC; ++i)
      if (calc[i].q <= calc[best].q) best = i;
    std::swap(calc[p], calc[best]);
  }
  const int32_t nobl = ln.NOBS < 21 ? ln.NOBS : 21;
  write_to(st, Unit::OUT, kListHead, {nobl});
  write_to(st, Unit::OUT, kListHead, {});
  write_to(st, Unit::OUT, kListTitles, {});
  const int32_t nlim = ln.NOBS <= 20 ? ln.NOBS - 1 : 20;
  const int32_t nobl20 = nobl < 20 ? nobl : 20;
  int32_t o = 1, c = 0;
  float prev = -1.0f;
  auto gap = [&](float tt) {
    if (prev >= 0.0f && tt - prev > 0.05f) put(st, Unit::OUT, "   ");
    if (std::isfinite(tt)) prev = tt;
  };
  if (nobl < 1 && NC == 0) return;
  for (;;) {
    const bool take_calc = c < NC && (o > nobl || calc[c].q <= ln.QOBS[o]);
    if (take_calc) {
      const CalcLine& cl = calc[c];
      const float tt = two_theta(cl.q, wavel);
      gap(tt);
      write_to(st, Unit::OUT, kListCalc, {tt, d_spacing(cl.q), cl.h, cl.k, cl.l, cl.q});
      ++c;
      if (!(c < NC || o <= nobl20)) break;
    } else {
      if (o > ln.NOBS || o > kMaxLines) break;
      const float q = ln.QOBS[o];
      const float tt = two_theta(q, wavel);
      gap(tt);
      write_to(st, Unit::OUT, kListObs, {tt, d_spacing(q), q});
      ++o;
      if (!(o <= nlim || c < NC)) break;
    }
  }
}

namespace {

// Calculated points of the lattice below QLIM with the observed lines they
// index (or, with `collect`, gathered for the combined list).
int32_t index_points(Hurp6State& st, RefparWork& wk, float qlim, int32_t npar, int32_t lt,
                     bool noabs, bool picture, bool collect) {
  const auto& w = st.latt.WORK;
  const auto& ln = st.lines;
  const int32_t n20 = ln.N20;
  // 6. Index ranges (Q(A), Q(B), Q(C) are positive here).
  const int32_t hmax = trunc_clamped(std::sqrt(qlim / w[1]), 0, kMaxIndex - 1) + 1;
  const int32_t kmax = trunc_clamped(std::sqrt(qlim / w[2]), 0, kMaxIndex - 1) + 1;
  const int32_t lmax = trunc_clamped(std::sqrt(qlim / w[3]), 0, kMaxIndex - 1) + 1;
  if (picture) write_to(st, Unit::OUT, kPictureHead, {});
  int32_t ncalc = 0;
  // 7. k outer, then h, then l.
  for (int32_t k = 0; k <= kmax; ++k) {
    if (picture) write_to(st, Unit::OUT, kLayerHead, {k});
    const int32_t hmin = (k == 0 || npar < 5) ? 0 : -hmax;
    for (int32_t h = hmin; h <= hmax; ++h) {
      int32_t lmin = npar == 3 ? 0 : -lmax;
      if (h == 0 && (k == 0 || npar == 4)) lmin = 0;
      int32_t irow = 0;
      for (int32_t l = lmin; l <= lmax; ++l) {
        const float fh = static_cast<float>(h), fk = static_cast<float>(k),
                    fl = static_cast<float>(l);
        const float q = fh * fh * w[1] + fk * fk * w[2] + fl * fl * w[3] + fk * fl * w[4] +
                        fh * fl * w[5] + fh * fk * w[6];
        if (picture) {
          ++irow;
          GRIDROW(st, irow, q, 0);
        }
        if (q <= 1.0f || q >= qlim) continue;
        if (!noabs && !allowed(lt, h, k, l)) continue;
        ++ncalc;
        if (collect) {
          if (wk.ncalc_list < static_cast<int32_t>(wk.calc.size()))
            wk.calc[wk.ncalc_list++] = CalcLine{h, k, l, q};
          continue;
        }
        bool marked = false;
        for (int32_t i = 1; i <= n20; ++i) {
          if (ln.QHIGH[i] < q) continue;
          if (ln.QLOW[i] > q) break;
          if (!picture)
            for (int32_t t = 1; t <= 5; ++t)
              if (allowed(t, h, k, l)) ++wk.CT[t][i];
          if (wk.NM[i] < 5) {
            ++wk.NM[i];
            wk.IDX[i][wk.NM[i]] = Indexing{h, k, l, q};
          }
          if (picture && !marked) {
            GRIDROW(st, irow, q, 1);
            marked = true;
          }
        }
      }
      if (picture) GRIDROW(st, irow, 0.0f, 2);
    }
  }
  return ncalc;
}

}  // namespace

void REFPAR(Hurp6State& st, int32_t N) {
  auto& w = st.latt.WORK;
  const auto& ln = st.lines;
  const int32_t n20 = ln.N20;
  const float wavel = st.par.WAVEL;
  RefparWork wk;
  if (n20 < 1 || n20 > kFitLines) {
    mark_failed(st);
    return;
  }
  // 1. Constants.
  const float qlim = ln.QOBS[n20] * (1.0f + 0.002f * st.par.TOL3);
  // 2. Switches. The indexing is printed only in the print pass; the
  // refinement cycles keep the lattice form once fixed but stay silent.
  const bool print = st.sw.ICYCLE == 0;
  const bool top4 = N <= 4;
  const bool good = w[kColMerit] >= 7.0f;
  int32_t lt = 6;
  bool fixed = print && (top4 || good);
  const bool noabs = !fixed && st.sw.ICYCLE <= 2;
  if (w[kColI20] >= 2.0f) {
    fixed = true;
    lt = trunc_clamped(w[kColType], 0, 7);
    if (lt < 1) lt = 6;
  }
  const bool show = fixed && print;
  const bool picture = show && st.sw.MOREOUT && good;
  bool again = true;
  int32_t prev_npar = 7;
  int32_t npar = 3;
  int32_t ncalc = 0;
  int32_t i20 = 0;
  float sumd = 0.001f;

  for (int32_t pass = 1;; ++pass) {
    // 3. Pass start: a lattice without three usable axes cannot be indexed.
    if (!lattice_usable(st)) {
      mark_failed(st);
      return;
    }
    if (!fixed && again) {
      NORM3(st);
      if (!lattice_usable(st)) {
        mark_failed(st);
        return;
      }
    }
    if (index_box(w, qlim) > kMaxPoints) {
      mark_failed(st);
      return;
    }
    for (int i = 4; i <= 6; ++i)
      if (std::fabs(w[i]) <= 0.5f) w[i] = 0.0f;
    npar = 3 + (w[4] != 0.0f) + (w[5] != 0.0f) + (w[6] != 0.0f);
    if (npar == prev_npar) again = !again;
    prev_npar = npar;
    if (npar == 5) {
      if (w[6] != 0.0f) {
        if (w[4] != 0.0f)
          SWAPQ(st, 2, 3);
        else
          SWAPQ(st, 1, 3);
      }
      if (std::fabs(w[5]) < std::fabs(w[4])) SWAPQ(st, 1, 2);
    }
    // 4. Clear the indexings.
    wk.NM.fill(0);
    for (auto& row : wk.CT) row.fill(0);
    // 5. Headings.
    if (show) write_to(st, Unit::OUT, kSolutionHead, {st.title.TITLE, N});
    if (picture || st.sw.TESTOUT)
      write_to(st, Unit::OUT, kWorkValues,
               {w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]});
    // 6-7. Calculated points.
    ncalc = index_points(st, wk, qlim, npar, lt, noabs, picture, false);
    // 8. Least squares over the first lines.
    std::array<float, 36> nm{};
    std::array<float, 6> rhs{};
    if (show) write_to(st, Unit::OUT, kIndexHead, {});
    int32_t unindexed = 0;
    sumd = 0.001f;
    for (int32_t i = 1; i <= n20; ++i) {
      const float qo = ln.QOBS[i];
      if (show)
        write_to(st, Unit::OUT, kObserved,
                 {two_theta(qo, wavel), d_spacing(qo), qo, ln.INTCODE[i]});
      if (wk.NM[i] == 0) {
        if (show) write_to(st, Unit::OUT, kNotIndexed, {});
        ++unindexed;
        continue;
      }
      std::array<float, 6> wt{};
      float dmin = 0.0f, wsum = 0.0f;
      for (int32_t m = 1; m <= wk.NM[i]; ++m) {
        const float x = std::fabs(qo - wk.IDX[i][m].q);
        if (m == 1 || x < dmin) dmin = x;
        const float xc = x < 9.0f ? x : 9.0f;
        wt[m] = std::exp(-(xc * xc));
        wsum += wt[m];
      }
      sumd += dmin;
      for (int32_t m = 1; m <= wk.NM[i]; ++m) {
        const Indexing& ix = wk.IDX[i][m];
        if (show)
          write_to(st, Unit::OUT, kCalculated,
                   {two_theta(ix.q, wavel), d_spacing(ix.q), ix.q, ix.h, ix.k, ix.l});
        // wsum >= exp(-81) > 0: every weight is positive.
        const float weight = wt[m] / wsum;
        const float fh = static_cast<float>(ix.h), fk = static_cast<float>(ix.k),
                    fl = static_cast<float>(ix.l);
        const std::array<float, 6> der{fh * fh, fk * fk, fl * fl, fh * fl, fk * fl, fh * fk};
        const float res = qo - ix.q;
        for (int32_t a = 0; a < npar; ++a) {
          for (int32_t b = 0; b < npar; ++b) nm[b * 6 + a] += weight * der[a] * der[b];
          rhs[a] += weight * der[a] * res;
        }
      }
    }
    std::array<int32_t, 6> lv{}, mv{};
    float det = 0.0f;
    ARRCONV(2, npar, npar, 6, nm.data(), nm.data());
    MATINV(nm.data(), npar, det, lv.data(), mv.data());
    ARRCONV(1, npar, npar, 6, nm.data(), nm.data());
    if (!(std::fabs(det) >= 0.001f)) {
      if (st.sw.TESTOUT) write_to(st, Unit::OUT, kSingular, {});
    } else {
      static constexpr std::array<int, 6> kTarget{1, 2, 3, 5, 4, 6};  // E before D
      std::array<float, 6> shift{};
      for (int32_t a = 0; a < npar; ++a)
        for (int32_t b = 0; b < npar; ++b) shift[a] += nm[b * 6 + a] * rhs[b];
      for (int32_t a = 0; a < npar; ++a) w[kTarget[a]] += shift[a];
      // A shift that leaves an axis non-positive (or the numbers unusable)
      // ends the lattice here rather than feed NaN into the next pass.
      for (int i = 1; i <= 6; ++i)
        if (!std::isfinite(w[i]) || (i <= 3 && !(w[i] > 0.0f))) {
          mark_failed(st);
          return;
        }
    }
    i20 = n20 - unindexed;
    // 9. Another pass until two passes in a row keep the same cross terms.
    if (fixed) break;
    if (again && pass < kMaxPasses) continue;
    std::array<int32_t, 6> ccount{};
    for (int32_t t = 1; t <= 5; ++t)
      for (int32_t i = 1; i <= n20; ++i)
        if (wk.CT[t][i] > 0) ++ccount[t];
    lt = 6;
    for (int32_t t = 1; t <= 5; ++t)
      if (ccount[t] >= i20) lt = t;
    break;
  }
  // 10. Results; no calculated line below the limit gives no merit.
  w[kColI20] = static_cast<float>(i20);
  w[kColType] = static_cast<float>(lt);
  const float denom = 2.0f * static_cast<float>(ncalc) * sumd;
  w[kColMerit] = ncalc > 0 ? ln.QOBS[n20] * static_cast<float>(i20) / denom : 0.0f;
  if (!std::isfinite(w[kColMerit])) w[kColMerit] = 0.0f;
  // 11. Results in the print pass.
  if (picture)
    write_to(st, Unit::OUT, kPictureResult, {w[7], w[8], w[9], w[10]});
  if (show)
    write_to(st, Unit::OUT, kConstants,
             {w[1], w[2], w[3], w[4], w[5], w[6], ncalc, st.title.TITLE, N});
  // 12. Combined list of observed and calculated lines.
  const bool listing = st.sw.LSTOUT && show && top4 && good;
  if (!listing) return;
  if (ncalc <= 100) {
    write_to(st, Unit::OUT, kSolutionHead, {st.title.TITLE, N});
    wk.ncalc_list = 0;
    const int32_t nc = index_points(st, wk, qlim, npar, lt, noabs, false, true);
    OBSCALC(st, nc < wk.ncalc_list ? nc : wk.ncalc_list, wk.calc);
    write_to(st, Unit::OUT, kConstants,
             {w[1], w[2], w[3], w[4], w[5], w[6], ncalc, st.title.TITLE, N});
  } else {
    write_to(st, Unit::OUT, kNoListing, {ncalc});
  }
}

}  // namespace hurp6
