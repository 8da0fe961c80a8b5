// Least-squares refinement of a candidate cell: refine the quadratic-form parameters over
// three cycles, evaluate the cell, look for a higher metric symmetry of an orthorhombic
// result, and decide whether the cell is the solution.
#include <algorithm>
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/refine_internal.h"

namespace halvorin::druso {

namespace {

// Steps from the start of a refinement to the evaluation of its result.
Evaluation refine_and_evaluate(Druso& st, bool& prt7, bool prt9) {
  static const Layout kFewEq(
      "(' NUMBER OF EQ LESS THAN NUMBER OF PARAMETERS ',/,' MAY INDICATE A HIGHER SYMMETRY ',/,"
      "' TWO ALMOST IDENTICAL PARAMETERS ? ',/)");
  static const Layout kParams("(6F10.6)");
  RefineBlock& rb = st.ref;
  const int32_t isys = st.run.ISYS;
  const int32_t np = nparams(isys);
  rb.ref_isys = isys;
  Evaluation ev;
  write_cycle_header(st, prt7, prt9);
  int32_t nc = rb.NCYC;
  // cleared at every restart, not only on entry: a cell whose cycles do not all complete is
  // reported as not refined, never with the previous refinement's cell
  rb.NSGL = 0;
  for (;;) {
    if (!indexing_pass(st, isys, rb.NCYC == 0)) {
      ev.rejected = true;
      return ev;
    }
    if (rb.NCYC != 0 && nc > 0) {
      nc -= 1;
      const int32_t used = LSQCYCLE(st, isys);
      if (used <= np) {
        st.units.put(OUT, kFewEq, {});
        st.units.put(CND, kFewEq, {});
        rb.NCYC = 0;
        continue;
      }
      std::array<float, 6> x = rb.rhs;
      // a singular system stops the cycles; the cell keeps its parameters
      if (!INVERT6(rb.normal, np, x)) {
        rb.NCYC = 0;
        continue;
      }
      if (std::fabs(x[0] - rb.QPAR[0]) > 0.001f || std::fabs(x[1] - rb.QPAR[1]) > 0.001f) {
        rb.NCYC = 0;
        continue;
      }
      for (int32_t i = 0; i < 6; ++i) rb.QPAR[static_cast<size_t>(i)] = i < np ? x[static_cast<size_t>(i)] : 0.0f;
      if (prt7) st.units.put(OUT, kParams, {rb.QPAR[0], rb.QPAR[1], rb.QPAR[2], rb.QPAR[3], rb.QPAR[4], rb.QPAR[5]});
      if (prt9) st.units.put(CND, kParams, {rb.QPAR[0], rb.QPAR[1], rb.QPAR[2], rb.QPAR[3], rb.QPAR[4], rb.QPAR[5]});
      continue;
    }
    if (rb.NCYC != 0) {
      RESSUM(st, isys);
      rb.NCYC = 0;
      if (!DIRCELL(rb.QPAR, st.kw.WAVE, isys, rb.cell, st.kw.CEM, st.kw.VOL, rb.V)) {
        ev.rejected = true;
        return ev;
      }
      float s2 = 0;
      if (rb.NSGL > np) s2 = rb.S / static_cast<float>(rb.NSGL - np);
      if (s2 < 0) s2 = 0;
      CELLSIG(st, np, s2);
      continue;
    }
    break;  // the final pass is done
  }

  if (rb.NSGL == 0) {
    // not refined
    static const Layout kNotRefined("(' NOT REFINED UNIT CELL ')");
    static const Layout kCell(
        "('  A=',F7.3,'  B=',F7.3,'  C=',F7.3,/,' AL=',F7.3,' BE=',F7.3,' GA=',F7.3,'  CELL "
        "VOLUME=',F7.2,' A**3')");
    std::array<float, 6> cell{};
    float v = 0;
    if (!DIRCELL(rb.QPAR, st.kw.WAVE, isys, cell, st.kw.CEM, st.kw.VOL, v)) {
      ev.rejected = true;
      return ev;
    }
    v = static_cast<float>(cell::cell_volume<double>({cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]}, kDeg));
    rb.cell = cell;
    rb.V = v;
    rb.sigma = {0, 0, 0, 0, 0, 0};
    st.units.put(OUT, kNotRefined, {});
    if (prt9) st.units.put(CND, kNotRefined, {});
    st.units.put(OUT, kCell, {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], v});
    if (prt9) st.units.put(CND, kCell, {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], v});
    LineListResult r = LINELIST(st, prt7, prt9);
    rb.evalpass += 1;
    if (rb.evalpass == 1 && r.GOOD == 1) {
      prt7 = true;
      r = LINELIST(st, prt7, prt9);
      rb.evalpass += 1;
    }
    ev.MTEST = r.MTEST;
    ev.NUNTST = r.NUNTST;
    return ev;
  }

  rb.evalpass = 0;
  write_summary(st, prt7, prt9);
  LineListResult r = LINELIST(st, prt7, prt9);
  rb.evalpass += 1;
  if (rb.evalpass == 1 && r.GOOD == 1) {
    prt7 = true;
    write_summary(st, prt7, prt9);
    r = LINELIST(st, prt7, prt9);
    rb.evalpass += 1;
  }
  ev.MTEST = r.MTEST;
  ev.NUNTST = r.NUNTST;
  return ev;
}

// The higher metric symmetry of an orthorhombic result, as a change of the parameters;
// false when none holds.  For a hexagonal metric `alt` receives the second reading of
// the pair of parameters (below), 0 otherwise.
bool higher_symmetry(Druso& st, bool prt9, float& alt) {
  alt = 0.0f;
  static const Layout kCubic("(' TEST OF CUBIC SYMMETRY')");
  static const Layout kTetra("(' TEST OF TETRAGONAL SYMMETRY')");
  static const Layout kHexa("(' TEST OF HEXAGONAL SYMMETRY')");
  constexpr float kTol = 0.00015f;
  auto& q = st.ref.QPAR;
  const float p[3] = {q[0], q[1], q[2]};
  const Layout* text = nullptr;
  if (std::fabs(p[0] - p[1]) <= kTol && std::fabs(p[0] - p[2]) <= kTol) {
    q = {(p[0] + p[1] + p[2]) / 3.0f, 0, 0, 0, 0, 0};
    st.run.ISYS = CUBIC;
    text = &kCubic;
  } else if (std::fabs(p[0] - p[1]) <= kTol) {
    q = {(p[0] + p[1]) / 2.0f, p[2], 0, 0, 0, 0};
    st.run.ISYS = TETRAGONAL;
    text = &kTetra;
  } else if (std::fabs(p[0] - p[2]) <= kTol) {
    q = {(p[0] + p[2]) / 2.0f, p[1], 0, 0, 0, 0};
    st.run.ISYS = TETRAGONAL;
    text = &kTetra;
  } else if (std::fabs(p[1] - p[2]) <= kTol) {
    q = {(p[1] + p[2]) / 2.0f, p[0], 0, 0, 0, 0};
    st.run.ISYS = TETRAGONAL;
    text = &kTetra;
  } else {
    static constexpr int32_t kPairs[6][3] = {{0, 1, 2}, {1, 0, 2}, {0, 2, 1},
                                            {2, 0, 1}, {1, 2, 0}, {2, 1, 0}};
    for (const auto& pr : kPairs) {
      const float first = p[pr[0]], second = p[pr[1]];
      if (std::fabs(first - 3.0f * second) <= kTol) {
        // Two orthogonal cells carry a hexagonal metric with first = 3 * second.  The
        // orthohexagonal cell (a, a*sqrt(3)) of a hexagonal cell a has first = WAVE^2/(4 a^2),
        // so the hexagonal parameter WAVE^2/(3 a^2) is 2 (first + 3 second) / 3; dividing
        // the sum by 6 would double a and give four times the volume.  The primitive cell
        // (a/2, a*sqrt(3)/2) gives the very same powder lines as the hexagonal cell a and is
        // the smaller of the two, so the trials usually find it; for it the parameter is
        // (first + 3 second) / 6.  The first reading is refined first, the second when it
        // fails.
        q = {2.0f * (first + 3.0f * second) / 3.0f, p[pr[2]], 0, 0, 0, 0};
        alt = (first + 3.0f * second) / 6.0f;
        st.run.ISYS = HEXAGONAL;
        text = &kHexa;
        break;
      }
    }
  }
  if (text == nullptr) return false;
  st.units.put(OUT, *text, {});
  if (prt9) st.units.put(CND, *text, {});
  return true;
}

}  // namespace

void REFCELL(Druso& st) {
  static const Layout kMaybe(
      "(' THIS MAY BE THE SOLUTION !!! ',/,' THE REFINEMENT OF THE CELL WILL NOW BE REPEATED ',/,"
      "' THREE CYCLES MORE. --- GOOD LUCK !')");
  RefineBlock& rb = st.ref;
  LineBlock& ln = st.ln;
  RunBlock& run = st.run;
  const Keywords& k = st.kw;
  const int32_t nobs0 = ln.NOBS;
  run.REFST = 1;
  bool prt7 = false, prt9 = false, repeat = false, solok = false;
  rb.NSGL = 0;
  std::array<float, kMaxLines> saved_lines{};
  std::array<std::string, kMaxLines> saved_text{};
  float hex_alt = 0.0f;  // second reading of a hexagonal metric, not yet refined
  float hex_c = 0.0f;
  if (run.ISYS == MONOCLINIC && std::fabs(rb.QPAR[3]) <= k.D1) {
    rb.QPAR[3] = 0.0f;
    run.ISYS = ORTHORHOMBIC;
  }
  auto restore_reduced = [&]() {
    ln.SSTOBS = saved_lines;
    ln.LINTXT = saved_text;
    ln.NOBS = nobs0;
    repeat = false;
  };
  // Every restart either changes the system once, falls back once or starts the repeat;
  // the bound only guards against a cycle nobody foresaw.
  for (int32_t restarts = 0; restarts < 12; ++restarts) {
    if (ln.NOBS < 1) return;
    const Evaluation ev = refine_and_evaluate(st, prt7, prt9);
    if (ev.rejected) {
      if (repeat) restore_reduced();
      return;
    }
    const bool meets = ev.MTEST >= k.MERIT && ev.NUNTST <= k.NIX;
    if (run.ISYS == ORTHORHOMBIC) {
      if (meets) solok = true;
      if (higher_symmetry(st, prt9, hex_alt)) {
        hex_c = rb.QPAR[1];
        rb.NCYC = 3;
        continue;
      }
    }
    if (meets) {
      if (!prt9) {
        rb.NCYC = 3;
        prt9 = true;
        st.units.put(OUT, kMaybe, {});
        st.units.put(CND, kMaybe, {});
        saved_lines = ln.SSTOBS;
        saved_text = ln.LINTXT;
        ln.SSTOBS = ln.SSTALL;
        ln.LINTXT = ln.LINTXO;
        ln.NOBS = ln.NALL;
        repeat = true;
        continue;
      }
      final_advice(st, nobs0);
      end_of_dataset(st, ev);
      return;
    }
    if (run.ISYS == HEXAGONAL && hex_alt > 0.0f) {
      rb.QPAR = {hex_alt, hex_c, 0, 0, 0, 0};
      hex_alt = 0.0f;
      rb.NCYC = 3;
      continue;
    }
    if (repeat) restore_reduced();
    // an orthorhombic result met the criteria before it failed (a symmetry change or the
    // repeat with every line): the dataset ends as solved
    if (solok) {
      end_of_dataset(st, ev);
      return;
    }
    return;
  }
  if (repeat) restore_reduced();
}

}  // namespace halvorin::druso
