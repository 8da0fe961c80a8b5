// JARV's refinement of one trial lattice: the engine's computation with this
// stage's switches and print-out.
#include <cmath>

#include "indexspace/gapk.h"
#include "zone/engine/reduction.h"
#include "zone/engine/zone_grid.h"

namespace halvorin::jarv {

namespace {

using zone::put;

const Layout kSolutionHead("(/,20A4,'   SOLUTION NR',I3)");
const Layout kWorkValues("(6F9.2,F9.0,F9.1,2F9.0)");
const Layout kPictureHead(
    "(/,'LATTICE PRINTED OUT FOR INSPECTION ',/,/,' DISPLAYED IN LAYERS UP --K-- ,    --L-- ACROSS THE PAGE',"
    "' --H-- DOWN THE PAGE. ',/,/)");
const Layout kLayerHead("('***  H ',I2,'  L  ***',/,/)");
const Layout kIndexHead("(/,'TWOTHETA     D       Q       H    K    L')");
const Layout kObserved("(/,F8.2,F8.3,F9.1,'    *OBSERVED**   ',A3)");
const Layout kNotIndexed("('+',44X,' NOT INDEXED')");
const Layout kCalculated("(F8.2,F8.3,F9.1,3I5)");
const Layout kSingular("(14X,'MATRIX IS SINGULAR ')");
const Layout kResult("(/,/,' LINES INDEXED',F5.0,' FIGURE OF MERIT',F8.1,' LATTICE TYPE',F6.0,' PEDIGREE',F8.0)");
const Layout kConstants(
    "(/,/,' RECIPROCAL LATTICE CONSTANTS AFTER REFINEMENT',/,6F9.2,' N20=',I4,/,/,/,20A4,'   SOLUTION NR',I3)");
const Layout kNoListing(
    "(/,'THE NUMBER OF CALCULATED LINES IS ',I4,'. NO LISTING IS PRINTED WHEN N20 IS MORE THAN 100 ',/,"
    "'SEE END OF SUBROUTINE REFPAR ')");
const Layout kListHead(
    "(/,'LIST OF ALL OBSERVED AND CALCULATED LINES UP TO THE ',I2,'-TH',/,'IF THE TWOTHETAS DIFFER MORE THAN "
    "0.05 DEGREES, A BLANK LINE IS INSERTED.')");
const Layout kListTitles("(/,'  TWOTHETA       D       H   K   L     Q    ')");
const Layout kListCalc("(F10.2,F10.3,2X,3I4,F8.1)");
const Layout kListObs("(F10.2,F10.3,'     *OBSERVED',F8.1)");

// 2-theta in degrees; a line beyond the reach of the wavelength stands at 180.
float two_theta(float q, float wavel) {
  // The negated test sends a NaN to 0 as well, ahead of the square root.
  if (!(q > 0.0f)) return 0.0f;
  // With Q as 10^4/d², sqrt(q)/100 is 1/d and x is the sine of theta. For q = 400 and a wavelength
  // of 1.54, x = 0.2 * 1.54 / 2 = 0.154, which gives a 2-theta of about 17.7.
  const float x = std::sqrt(q) * wavel / 200.0f;
  // Also keeps the root in the next line above zero, where it is a divisor.
  if (!(x < 1.0f)) return 180.0f;
  return 360.0f / 3.14159265f * std::atan(x / std::sqrt(1.0f - x * x));
}

// Puts the title words between the other values, in the order in which layouts with a 20A4 field
// consume them.
std::vector<OutItem> with_title(const std::vector<std::string>& w, std::initializer_list<OutItem> before,
                                std::initializer_list<OutItem> after) {
  std::vector<OutItem> items(before);
  items.insert(items.end(), w.begin(), w.end());
  items.insert(items.end(), after);
  return items;
}

void put_all_records(GapkState& gs, int32_t unit, const std::vector<std::string>& recs) {
  for (const auto& r : recs) put(gs.units, unit, r);
}

// Draws the lattice picture while for_each_point walks the points. irow is the position in the
// current row, and row_end sets it back to 0 for the next one.
struct PictureVisitor {
  GapkState& gs;
  float qlim;
  int32_t lt;
  bool noabs;
  int32_t irow = 0;
  void layer(int32_t k) { put(gs.units, kGOut, kLayerHead, {k}); }
  void point(int32_t h, int32_t k, int32_t l, float q) {
    // Counted before any test, so a point that is not counted still takes up its place in the row.
    ++irow;
    zone::GRIDROW(gs, kGOut, irow, q, 0);
    if (!zone::counted_point(q, qlim, noabs, lt, h, k, l)) return;
    // Whatever index_point records goes into this throwaway object, so drawing the picture does
    // not disturb the indexings REFPAR refines with.
    zone::PassIndexings scratch;
    if (zone::index_point(gs.lines, scratch, h, k, l, q, false)) zone::GRIDROW(gs, kGOut, irow, q, 1);
  }
  void row_end() {
    zone::GRIDROW(gs, kGOut, irow, 0.0f, 2);
    irow = 0;
  }
};

}  // namespace

void OBSCALC(GapkState& gs, int32_t NC, zone::CalcList& calc) {
  const auto& ln = gs.lines;
  const int32_t nobl = ln.NOBS < 21 ? ln.NOBS : 21;
  put(gs.units, kGOut, kListHead, {nobl});
  put(gs.units, kGOut, kListTitles, {});
  // A negative value means that no row has been printed yet, so the first row never gets a blank
  // line before it.
  float prev = -1.0f;
  // Both callbacks below share prev, so the distance is taken between neighbouring rows whether
  // observed or calculated: 10.00 followed by 10.10 is split, by 10.04 it is not.
  auto gap = [&](float tt) {
    if (prev >= 0.0f && tt - prev > 0.05f) put(gs.units, kGOut, "   ");
    prev = tt;
  };
  zone::merge_observed_calculated(
      ln, NC, calc,
      [&](const zone::CalcLine& cl) {
        const float tt = two_theta(cl.q, gs.WAVEL);
        gap(tt);
        put(gs.units, kGOut, kListCalc, {tt, zone::d_spacing(cl.q), cl.h, cl.k, cl.l, cl.q});
      },
      [&](int32_t o) {
        const float q = ln.QOBS[static_cast<size_t>(o)];
        const float tt = two_theta(q, gs.WAVEL);
        gap(tt);
        put(gs.units, kGOut, kListObs, {tt, zone::d_spacing(q), q});
      });
}

// Refines one lattice in passes: start_pass prepares it, the observed lines are indexed, and a
// least-squares solution shifts the constants. The outcome goes into the WORK columns for indexed
// lines, type and merit. The early returns leave before those columns are written.
void REFPAR(GapkState& gs, int32_t N) {
  auto& w = gs.latt.WORK;
  const auto& ln = gs.lines;
  const int32_t n20 = ln.N20;
  // n20 bounds the loop over the fitted lines and later picks the QOBS entry for the merit, so it
  // must be at least 1.
  if (n20 < 1 || n20 > zone::kFitLines) {
    zone::mark_failed(w);
    return;
  }
  const std::vector<std::string> title = words(gs.title.TITLE, 20, 4);
  const float qlim = zone::refinement_limit(ln, gs.TOL3);
  // A lattice that indexed lines before keeps its type but is reduced and
  // refined again in every cycle; only the print pass writes.
  const zone::RefineSwitches s = zone::refine_switches(w, gs.sw.ICYCLE, N, kGapkMerit, false, gs.sw.MOREOUT);
  int32_t lt = s.lt;
  zone::PassStart start;
  int32_t npar = start.npar;
  int32_t i20 = 0;
  // Starts just above zero so that merit does not receive a zero sum when no line is indexed.
  float sumd = 0.001f;
  zone::PassIndexings pass;
  for (int32_t round = 1;; ++round) {
    if (!zone::start_pass(w, qlim, s.fixed, start, [&] { NORM3(gs); })) return;
    // The picture, the indexing and the normal equations must share one parameter count, so it is
    // read again after start_pass.
    npar = start.npar;
    // Without this, indexings from the previous pass would be counted again.
    pass.clear();
    if (s.show) put_all_records(gs, kGOut, kSolutionHead.write(with_title(title, {}, {N})));
    if (s.picture || gs.sw.TESTOUT)
      put(gs.units, kGOut, kWorkValues, {w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]});
    if (s.picture) {
      put(gs.units, kGOut, kPictureHead, {});
      PictureVisitor v{gs, qlim, lt, s.noabs};
      zone::for_each_point(w, qlim, npar, v);
    }
    zone::index_lattice(ln, w, qlim, npar, lt, s.noabs, pass);
    zone::NormalEquations normal(npar);
    if (s.show) put(gs.units, kGOut, kIndexHead, {});
    int32_t unindexed = 0;
    sumd = 0.001f;
    for (int32_t i = 1; i <= n20; ++i) {
      const float qo = ln.QOBS[static_cast<size_t>(i)];
      if (s.show)
        put(gs.units, kGOut, kObserved,
            {two_theta(qo, gs.WAVEL), zone::d_spacing(qo), qo, ln.INTCODE[static_cast<size_t>(i)]});
      const int32_t nm = pass.NM[static_cast<size_t>(i)];
      // An unindexed line adds nothing to the equations or to sumd, and only lowers i20: with n20
      // = 20 and three such lines, i20 is 17.
      if (nm == 0) {
        if (s.show) put(gs.units, kGOut, kNotIndexed, {});
        ++unindexed;
        continue;
      }
      const auto& idx = pass.IDX[static_cast<size_t>(i)];
      std::array<float, zone::kMaxIndexings + 1> weight{};
      // A line with several indexings enters the equations once for each of them, with its own
      // weight.
      sumd += zone::NormalEquations::line_weights(qo, idx, nm, weight);
      for (int32_t m = 1; m <= nm; ++m) {
        const zone::Indexing& ix = idx[static_cast<size_t>(m)];
        if (s.show)
          put(gs.units, kGOut, kCalculated, {two_theta(ix.q, gs.WAVEL), zone::d_spacing(ix.q), ix.q, ix.h, ix.k, ix.l});
        normal.add(qo, ix, weight[static_cast<size_t>(m)]);
      }
    }
    const float det = normal.solve_and_shift(w);
    // The magnitude is tested, so -0.5 passes while 0.0005 counts as singular, and so does NaN. A
    // singular pass is not marked as failed; the shift check is simply passed over.
    if (!(std::fabs(det) >= 0.001f)) {
      if (gs.sw.TESTOUT) put(gs.units, kGOut, kSingular, {});
    } else if (zone::shift_failed(w)) {
      zone::mark_failed(w);
      return;
    }
    i20 = n20 - unindexed;
    // A fixed lattice gets a single pass and keeps the type it came with.
    if (s.fixed) break;
    if (start.again && round < zone::kMaxPasses) continue;
    // Set only after the last pass, so every pass indexes with the type the lattice had on entry.
    lt = zone::lattice_type(pass, n20, i20);
    break;
  }
  w[zone::kColI20] = static_cast<float>(i20);
  w[zone::kColType] = static_cast<float>(lt);
  // i20, ncalc and sumd all come from the last pass, so they describe the indexing made before its
  // final shift.
  w[zone::kColMerit] = zone::merit(ln.QOBS[static_cast<size_t>(n20)], i20, pass.ncalc, sumd);
  if (s.picture) put(gs.units, kGOut, kResult, {w[7], w[8], w[9], w[10]});
  if (s.show)
    put_all_records(gs, kGOut, kConstants.write(with_title(title, {w[1], w[2], w[3], w[4], w[5], w[6], pass.ncalc}, {N})));
  const bool listing = gs.sw.LSTOUT && s.show && s.top4 && s.good;
  if (!listing) return;
  if (pass.ncalc <= zone::kCalcList) {
    zone::CalcList calc{};
    int32_t listed = 0;
    const int32_t nc = zone::collect_points(w, qlim, npar, lt, s.noabs, calc, listed);
    // The smaller count keeps OBSCALC within the entries reported as listed: with nc = 120 and
    // listed = 100 it gets 100.
    OBSCALC(gs, nc < listed ? nc : listed, calc);
  } else {
    put(gs.units, kGOut, kNoListing, {pass.ncalc});
  }
}

}  // namespace halvorin::jarv
