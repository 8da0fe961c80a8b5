// Indexed-line table of a refined cell with de Wolff's M(N) (P. M. de Wolff (1968), J. Appl.
// Cryst. 1, 108-113) and the Smith-Snyder F(N) (G. S. Smith and R. L. Snyder (1979), J. Appl.
// Cryst. 12, 60-65).
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"

namespace halvorin::druso {

namespace {

// A figure that would not fit the M-TEST field: the largest it holds, so a perfect fit
// still reads as the best possible figure.
constexpr int32_t kMaxFigure = 99999;

// 2-theta of sin^2 theta by the arc tangent with the program's own 2 x 57.29578: the kernel's
// 2 asin(...) from d rounds differently and the listed angles would move in the last figure.
double two_theta(double s) {
  if (!(s > 0.0)) return 0.0;
  if (!(s < 1.0)) return 180.0;
  return 114.59156 * std::atan(std::sqrt(s) / std::sqrt(1.0 - s));
}

double d_value(float wave, double s) { return s > 0.0 ? wave / (2.0 * std::sqrt(s)) : 0.0; }

struct Range {
  float limit = 0;
  int32_t n = 0;
  double sum_eps = 0, sum_2th = 0;
};

int32_t figure_m(float q, double eps, int32_t nc) {
  const double m = static_cast<double>(q) / (2.0 * eps * nc) + 0.5;
  if (!std::isfinite(m) || m >= kMaxFigure) return kMaxFigure;
  return static_cast<int32_t>(m);
}

// The calculated lines in ascending order by a selection sort (the last of equal values is
// taken, which fixes the order of equal lines in the table); their count.
int32_t sort_calculated_lines(RefineBlock& rb) {
  const int32_t neq = std::clamp(rb.NEQ, 0, kMaxEq);
  for (int32_t p = 0; p < neq; ++p) {
    int32_t best = p;
    for (int32_t q = p; q < neq; ++q)
      if (rb.EQV[static_cast<size_t>(q)] <= rb.EQV[static_cast<size_t>(best)]) best = q;
    if (best != p) {
      const size_t a = static_cast<size_t>(p), b = static_cast<size_t>(best);
      std::swap(rb.EQV[a], rb.EQV[b]);
      std::swap(rb.EQH[a], rb.EQH[b]);
      std::swap(rb.EQK[a], rb.EQK[b]);
      std::swap(rb.EQL[a], rb.EQL[b]);
      std::swap(rb.EQSGL[a], rb.EQSGL[b]);
    }
  }
  return neq;
}

}  // namespace

double figure_f(int32_t n, double mean2th, int32_t nc) {
  const double f = static_cast<double>(n) / (mean2th * nc) + 0.5;
  // no 2-theta difference at all is the best figure there is, not an infinite one
  if (!std::isfinite(f) || f >= kMaxFigure) return kMaxFigure;
  return f;
}

LineListResult LINELIST(Druso& st, bool prt7, bool prt9) {
  static const Layout kHeading(
      "(' ','   H   K   L SST-OBS  SST-CALC   DELTA   2TH-OBS 2TH-CALC D-OBS   FREE PARAM.')");
  static const Layout kIndexed("(' ',3I4,2F9.6,F10.6,2F8.3,F8.4,2X,6X,A4)");
  static const Layout kUnindexed("(' ',12X,F9.6,19X,F8.3,8X,F8.4,2X,6X,A4)");
  static const Layout kCalc("(' ',3I4,9X,F9.6,18X,F8.3)");
  static const Layout kNobs("(' ','NUMBER OF OBS. LINES =',I5)");
  static const Layout kNcalc("(' ','NUMBER OF CALC. LINES =',I5)");
  static const Layout kFigures(
      "(' ','M(',I3,')=',I4,'  AV.EPS.=',F10.7,/,' ','F',I3,' =',F5.0,'(',F8.6,',',I5,')')");
  static const Layout kRefs("(' ',' M   CF. J.APPL.CRYST. 1(1968)108 ',/,' ',' F  CF. J.APPL.CRYST. 12(1979)60 ')");
  static const Layout kUnindexedCount("(' ',I5,'  LINES ARE UNINDEXED ')");
  static const Layout kTest("(' M-TEST=',I5,' UNINDEXED IN THE TEST=',I5,/,/)");

  RefineBlock& rb = st.ref;
  const LineBlock& ln = st.ln;
  const Keywords& k = st.kw;
  auto emit = [&](const Layout& layout, std::initializer_list<OutItem> items) {
    if (prt7) st.units.put(OUT, layout, items);
    if (prt9) st.units.put(CND, layout, items);
  };

  LineListResult res;
  int32_t nun = 0;
  const int32_t nobs = ln.NOBS;
  const float sstn = nobs >= 1 ? ln.SSTOBS[static_cast<size_t>(nobs - 1)] : 0.0f;
  const float qlim = rb.SST20 != 0.0f ? rb.SST20 : sstn;

  const int32_t neq = sort_calculated_lines(rb);

  emit(kHeading, {});
  std::array<Range, 3> ranges{};
  ranges[0].limit = rb.SST20;
  ranges[1].limit = rb.SST30;
  ranges[2].limit = sstn;

  auto obs = [&](int32_t j) { return ln.SSTOBS[static_cast<size_t>(j - 1)]; };
  auto calc_only = [&](int32_t i) {
    const size_t e = static_cast<size_t>(i - 1);
    emit(kCalc, {rb.EQH[e], rb.EQK[e], rb.EQL[e], rb.EQV[e], two_theta(rb.EQV[e])});
  };
  auto unindexed = [&](int32_t j) {
    const double s = obs(j);
    nun += 1;
    if (obs(j) <= qlim) res.NUNTST += 1;
    emit(kUnindexed, {obs(j), two_theta(s), d_value(k.WAVE, s), ln.LINTXT[static_cast<size_t>(j - 1)]});
  };

  int32_t j = 1, i = 1;
  while (i <= neq) {
    if (j > nobs) {
      calc_only(i++);
      continue;
    }
    const float so = obs(j);
    const float ci = rb.EQV[static_cast<size_t>(i - 1)];
    if (i < neq && std::fabs(so - ci) > std::fabs(so - rb.EQV[static_cast<size_t>(i)])) {
      calc_only(i++);
      continue;
    }
    const float tol = so > k.SSQTL ? k.D2 : k.D1;
    if (std::fabs(so - ci) <= tol) {
      const double tho = two_theta(so), thc = two_theta(ci);
      const float delta = so - ci;
      const double d2th = tho - thc;
      for (Range& r : ranges) {
        if (r.limit >= so && r.limit != 0.0f) {
          r.sum_eps += std::fabs(delta);
          r.sum_2th += std::fabs(d2th);
          r.n += 1;
        }
      }
      const size_t e = static_cast<size_t>(i - 1);
      emit(kIndexed, {rb.EQH[e], rb.EQK[e], rb.EQL[e], so, ci, delta, tho, thc, d_value(k.WAVE, so),
                      ln.LINTXT[static_cast<size_t>(j - 1)]});
      ++j;
      ++i;
    } else if (so < ci) {
      unindexed(j++);
    } else {
      calc_only(i++);
    }
  }
  while (j <= nobs) unindexed(j++);

  emit(kNobs, {nobs});
  emit(kNcalc, {rb.NEQ});

  const int32_t nvals[3] = {20, 30, nobs};
  const int32_t ncs[3] = {rb.NC20, rb.NC30, rb.NCALL};
  for (int32_t b = 0; b < 3; ++b) {
    const Range& r = ranges[static_cast<size_t>(b)];
    if (r.n == 0 || ncs[b] == 0) continue;  // nothing indexed or nothing calculated in range
    const double eps = r.sum_eps / r.n;
    const double mean2th = r.sum_2th / r.n;
    // a perfect fit (eps of 0) is the best figure there is, not a missing one
    const int32_t m = figure_m(r.limit, eps, ncs[b]);
    const double f = figure_f(nvals[b], mean2th, ncs[b]);
    emit(kFigures, {nvals[b], m, eps, nvals[b], f, mean2th, ncs[b]});
    if (b == 0) {
      res.MTEST = m;
      if (m >= 6 && res.NUNTST <= 3) res.GOOD = 1;
    } else if (b == 2) {
      if (res.MTEST == 0) res.MTEST = m;
      if (m >= 6 && res.NUNTST <= 3) res.GOOD = 1;
    }
  }

  if (prt9) {
    st.units.put(CND, kRefs, {});
    st.units.put(CND, kUnindexedCount, {nun});
  }
  if (prt7) {
    st.units.put(OUT, kRefs, {});
    st.units.put(OUT, kUnindexedCount, {nun});
  }
  emit(kTest, {res.MTEST, res.NUNTST});
  if (prt9) res.GOOD = 0;
  return res;
}

}  // namespace halvorin::druso
