#include "zone/refpar.h"

#include <cmath>
#include <string>

#include "zone/hurp6_util.h"
#include "zone/norm3.h"
#include "zone/zonref.h"

namespace halvorin::hurp6 {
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

// Draws the lattice picture of the print pass: the points of each (k, h) row with the ones
// that index a line marked.
struct PictureVisitor {
  Hurp6State& st;
  float qlim;
  int32_t lt;
  bool noabs;
  int32_t irow = 0;
  void layer(int32_t k) { st.units.put(Unit::OUT, kLayerHead, {k}); }
  void point(int32_t h, int32_t k, int32_t l, float q) {
    ++irow;
    GRIDROW(st, irow, q, 0);
    if (!zone::counted_point(q, qlim, noabs, lt, h, k, l)) return;
    zone::PassIndexings scratch;
    if (zone::index_point(st.lines, scratch, h, k, l, q, false)) GRIDROW(st, irow, q, 1);
  }
  void row_end() {
    GRIDROW(st, irow, 0.0f, 2);
    irow = 0;
  }
};

}  // namespace

void OBSCALC(Hurp6State& st, int32_t NC, zone::CalcList& calc) {
  const auto& ln = st.lines;
  const float wavel = st.par.WAVEL;
  const int32_t nobl = ln.NOBS < 21 ? ln.NOBS : 21;
  st.units.put(Unit::OUT, kListHead, {nobl});
  st.units.put(Unit::OUT, kListHead, {});
  st.units.put(Unit::OUT, kListTitles, {});
  float prev = -1.0f;
  auto gap = [&](float tt) {
    if (prev >= 0.0f && tt - prev > 0.05f) st.units.put(Unit::OUT, "   ");
    if (std::isfinite(tt)) prev = tt;
  };
  zone::merge_observed_calculated(
      ln, NC, calc,
      [&](const zone::CalcLine& cl) {
        const float tt = zone::two_theta(cl.q, wavel);
        gap(tt);
        st.units.put(Unit::OUT, kListCalc, {tt, zone::d_spacing(cl.q), cl.h, cl.k, cl.l, cl.q});
      },
      [&](int32_t o) {
        const float q = ln.QOBS[static_cast<size_t>(o)];
        const float tt = zone::two_theta(q, wavel);
        gap(tt);
        st.units.put(Unit::OUT, kListObs, {tt, zone::d_spacing(q), q});
      });
}

void REFPAR(Hurp6State& st, int32_t N) {
  auto& w = st.latt.WORK;
  const auto& ln = st.lines;
  const int32_t n20 = ln.N20;
  const float wavel = st.par.WAVEL;
  if (n20 < 1 || n20 > kFitLines) {
    zone::mark_failed(w);
    return;
  }
  // 1-2. Constants and switches. The indexing is printed only in the print pass; the
  // refinement cycles keep the lattice form once fixed but stay silent.
  const float qlim = zone::refinement_limit(ln, st.par.TOL3);
  const zone::RefineSwitches s = zone::refine_switches(w, st.sw.ICYCLE, N, 7.0f, true, st.sw.MOREOUT);
  int32_t lt = s.lt;
  zone::PassStart start;
  int32_t npar = start.npar;
  int32_t i20 = 0;
  float sumd = 0.001f;
  zone::PassIndexings pass;

  for (int32_t round = 1;; ++round) {
    // 3. Pass start: a lattice without three usable axes cannot be indexed.
    if (!zone::start_pass(w, qlim, s.fixed, start, [&] { NORM3(st); })) return;
    npar = start.npar;
    // 4. Clear the indexings.
    pass.clear();
    // 5. Headings.
    if (s.show) st.units.put(Unit::OUT, kSolutionHead, {st.title.TITLE, N});
    if (s.picture || st.sw.TESTOUT)
      st.units.put(Unit::OUT, kWorkValues, {w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]});
    // 6-7. Calculated points (and the picture of the print pass).
    if (s.picture) {
      st.units.put(Unit::OUT, kPictureHead, {});
      PictureVisitor v{st, qlim, lt, s.noabs};
      zone::for_each_point(w, qlim, npar, v);
    }
    zone::index_lattice(ln, w, qlim, npar, lt, s.noabs, pass);
    // 8. Least squares over the first lines.
    zone::NormalEquations normal(npar);
    if (s.show) st.units.put(Unit::OUT, kIndexHead, {});
    int32_t unindexed = 0;
    sumd = 0.001f;
    for (int32_t i = 1; i <= n20; ++i) {
      const float qo = ln.QOBS[static_cast<size_t>(i)];
      if (s.show)
        st.units.put(Unit::OUT, kObserved,
                 {zone::two_theta(qo, wavel), zone::d_spacing(qo), qo, ln.INTCODE[static_cast<size_t>(i)]});
      const int32_t nm = pass.NM[static_cast<size_t>(i)];
      if (nm == 0) {
        if (s.show) st.units.put(Unit::OUT, kNotIndexed, {});
        ++unindexed;
        continue;
      }
      const auto& idx = pass.IDX[static_cast<size_t>(i)];
      std::array<float, zone::kMaxIndexings + 1> weight{};
      sumd += zone::NormalEquations::line_weights(qo, idx, nm, weight);
      for (int32_t m = 1; m <= nm; ++m) {
        const zone::Indexing& ix = idx[static_cast<size_t>(m)];
        if (s.show)
          st.units.put(Unit::OUT, kCalculated,
                   {zone::two_theta(ix.q, wavel), zone::d_spacing(ix.q), ix.q, ix.h, ix.k, ix.l});
        normal.add(qo, ix, weight[static_cast<size_t>(m)]);
      }
    }
    const float det = normal.solve_and_shift(w);
    if (!(std::fabs(det) >= 0.001f)) {
      if (st.sw.TESTOUT) st.units.put(Unit::OUT, kSingular, {});
    } else if (zone::shift_failed(w)) {
      // A shift that leaves an axis non-positive (or the numbers unusable) ends the lattice
      // here rather than feed NaN into the next pass.
      zone::mark_failed(w);
      return;
    }
    i20 = n20 - unindexed;
    // 9. Another pass until two passes in a row keep the same cross terms.
    if (s.fixed) break;
    if (start.again && round < zone::kMaxPasses) continue;
    lt = zone::lattice_type(pass, n20, i20);
    break;
  }
  // 10. Results; no calculated line below the limit gives no merit.
  w[kColI20] = static_cast<float>(i20);
  w[kColType] = static_cast<float>(lt);
  w[kColMerit] = zone::merit(ln.QOBS[static_cast<size_t>(n20)], i20, pass.ncalc, sumd);
  // 11. Results in the print pass.
  if (s.picture) st.units.put(Unit::OUT, kPictureResult, {w[7], w[8], w[9], w[10]});
  if (s.show)
    st.units.put(Unit::OUT, kConstants, {w[1], w[2], w[3], w[4], w[5], w[6], pass.ncalc, st.title.TITLE, N});
  // 12. Combined list of observed and calculated lines.
  const bool listing = st.sw.LSTOUT && s.show && s.top4 && s.good;
  if (!listing) return;
  if (pass.ncalc <= zone::kCalcList) {
    st.units.put(Unit::OUT, kSolutionHead, {st.title.TITLE, N});
    zone::CalcList calc{};
    int32_t listed = 0;
    const int32_t nc = zone::collect_points(w, qlim, npar, lt, s.noabs, calc, listed);
    OBSCALC(st, nc < listed ? nc : listed, calc);
    st.units.put(Unit::OUT, kConstants, {w[1], w[2], w[3], w[4], w[5], w[6], pass.ncalc, st.title.TITLE, N});
  } else {
    st.units.put(Unit::OUT, kNoListing, {pass.ncalc});
  }
}

}  // namespace halvorin::hurp6
