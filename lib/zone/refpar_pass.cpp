#include "lib/zone/refpar_pass.h"

#include <array>
#include <cmath>

#include "lib/zone/zone_grid.h"

namespace halvorin::zone {
namespace {

// Draws the lattice picture of the print pass: the points of each (k, h) row with the ones
// that index a line marked.
struct PictureVisitor {
  const RefparProgram& p;
  float qlim;
  int32_t lt;
  bool noabs;
  int32_t irow = 0;
  void layer(int32_t k) { p.st.units.put(p.unit, p.texts.layer_head, {k}); }
  void point(int32_t h, int32_t k, int32_t l, float q) {
    ++irow;
    GRIDROW(p.st, p.unit, irow, q, 0);
    if (!counted_point(q, qlim, noabs, lt, h, k, l)) return;
    PassIndexings scratch;
    if (index_point(p.st.lines, scratch, h, k, l, q, false)) GRIDROW(p.st, p.unit, irow, q, 1);
  }
  void row_end() {
    GRIDROW(p.st, p.unit, irow, 0.0f, 2);
    irow = 0;
  }
};

}  // namespace

void refine_lattice(const RefparProgram& p, int32_t N) {
  EngineState& st = p.st;
  const RefparTexts& tx = p.texts;
  const auto& units = st.units;
  const int32_t u = p.unit;
  auto& w = st.latt.WORK;
  const auto& ln = st.lines;
  const int32_t n20 = ln.N20;
  if (n20 < 1 || n20 > kFitLines) {
    mark_failed(w);
    return;
  }
  // Constants and switches. The indexing is printed only in the print pass.
  const float qlim = refinement_limit(ln, p.tol3);
  const RefineSwitches s = refine_switches(w, st.sw.ICYCLE, N, p.good_merit, p.fix_once_indexed, st.sw.MOREOUT);
  int32_t lt = s.lt;
  PassStart start;
  int32_t npar = start.npar;
  int32_t i20 = 0;
  float sumd = 0.001f;
  PassIndexings pass;

  for (int32_t round = 1;; ++round) {
    // Pass start: a lattice that cannot be indexed is failed.
    if (!start_pass(w, qlim, s.fixed, start, p.norm3)) return;
    npar = start.npar;
    // Clear the indexings.
    pass.clear();
    // Headings.
    if (s.show) p.solution_head();
    if (s.picture || st.sw.TESTOUT)
      units.put(u, tx.work_values, {w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]});
    // Calculated points (and the picture of the print pass).
    if (s.picture) {
      units.put(u, tx.picture_head, {});
      PictureVisitor v{p, qlim, lt, s.noabs};
      for_each_point(w, qlim, npar, v);
    }
    index_lattice(ln, w, qlim, npar, lt, s.noabs, pass);
    // Least squares over the first lines.
    NormalEquations normal(npar);
    if (s.show) units.put(u, tx.index_head, {});
    int32_t unindexed = 0;
    sumd = 0.001f;
    for (int32_t i = 1; i <= n20; ++i) {
      const float qo = ln.QOBS[static_cast<size_t>(i)];
      const int32_t nm = pass.NM[static_cast<size_t>(i)];
      if (s.show) {
        const Layout& rec = nm == 0 && !tx.mark_overprints ? tx.not_indexed : tx.observed;
        units.put(u, rec, {p.two_theta(qo, p.wavel), d_spacing(qo), qo, ln.INTCODE[static_cast<size_t>(i)]});
        if (nm == 0 && tx.mark_overprints) units.put(u, tx.not_indexed, {});
      }
      if (nm == 0) {
        ++unindexed;
        continue;
      }
      const auto& idx = pass.IDX[static_cast<size_t>(i)];
      std::array<float, kMaxIndexings + 1> weight{};
      sumd += NormalEquations::line_weights(qo, idx, nm, weight);
      for (int32_t m = 1; m <= nm; ++m) {
        const Indexing& ix = idx[static_cast<size_t>(m)];
        if (s.show)
          units.put(u, tx.calculated, {p.two_theta(ix.q, p.wavel), d_spacing(ix.q), ix.q, ix.h, ix.k, ix.l});
        normal.add(qo, ix, weight[static_cast<size_t>(m)]);
      }
    }
    const float det = normal.solve_and_shift(w);
    if (!(std::fabs(det) >= 0.001f)) {
      if (st.sw.TESTOUT) units.put(u, tx.singular, {});
    } else if (shift_failed(w)) {
      // A shift that leaves an axis non-positive (or the numbers unusable) ends the lattice
      // here rather than feed NaN into the next pass.
      mark_failed(w);
      return;
    }
    i20 = n20 - unindexed;
    // Another pass until two passes in a row keep the same cross terms.
    if (s.fixed) break;
    if (start.again && round < kMaxPasses) continue;
    lt = lattice_type(pass, n20, i20);
    break;
  }
  // Results; no calculated line below the limit gives no merit.
  w[kColI20] = static_cast<float>(i20);
  w[kColType] = static_cast<float>(lt);
  w[kColMerit] = merit(ln.QOBS[static_cast<size_t>(n20)], i20, pass.ncalc, sumd);
  // Results in the print pass.
  if (s.picture) units.put(u, tx.picture_result, {w[7], w[8], w[9], w[10]});
  if (s.show) p.constants(pass.ncalc);
  // Combined list of observed and calculated lines.
  const bool listing = st.sw.LSTOUT && s.show && s.top4 && s.good;
  if (!listing) return;
  if (pass.ncalc <= kCalcList) {
    CalcList calc{};
    int32_t listed = 0;
    const int32_t nc = collect_points(w, qlim, npar, lt, s.noabs, calc, listed);
    p.listing(nc < listed ? nc : listed, calc, pass.ncalc);
  } else {
    units.put(u, tx.no_listing, {pass.ncalc});
  }
}

void print_observed_calculated(const EngineState& st, int32_t unit, int32_t nc, CalcList& calc, float wavel,
                               float (*two_theta)(float q, float wavel), const Layout& calc_line,
                               const Layout& obs_line) {
  const auto& ln = st.lines;
  float prev = -1.0f;
  auto gap = [&](float tt) {
    if (prev >= 0.0f && tt - prev > 0.05f) st.units.put(unit, "   ");
    if (std::isfinite(tt)) prev = tt;
  };
  merge_observed_calculated(
      ln, nc, calc,
      [&](const CalcLine& cl) {
        const float tt = two_theta(cl.q, wavel);
        gap(tt);
        st.units.put(unit, calc_line, {tt, d_spacing(cl.q), cl.h, cl.k, cl.l, cl.q});
      },
      [&](int32_t o) {
        const float q = ln.QOBS[static_cast<size_t>(o)];
        const float tt = two_theta(q, wavel);
        gap(tt);
        st.units.put(unit, obs_line, {tt, d_spacing(q), q});
      });
}

}  // namespace halvorin::zone
