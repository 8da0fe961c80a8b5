// Least-squares refinement of a candidate cell: index the observed lines, refine the
// quadratic-form parameters over three cycles, evaluate the cell, look for a higher metric
// symmetry of an orthorhombic result, and decide whether the cell is the solution.
#include <algorithm>
#include <cmath>

#include "druso.h"

namespace halvorin::druso {

namespace {

// Degrees per radian, 180/pi.
constexpr double kDeg = 57.29577951308232;
constexpr int32_t kMaxIndex = 1000;  // beyond this a cell is too small for the line list

// Next value of the sequence 0, 1, -1, 2, -2, ...
int32_t next_signed(int32_t v) { return v > 0 ? -v : -v + 1; }

// Sin^2 theta of the reflection h k l, linear in the parameters of the system. A cross term
// carries its whole coefficient, so q[3] is twice the off-diagonal metric element that belongs to
// h*l. The order of the parameters must agree with derivatives, metric_of and DIRCELL. For a
// hexagonal cell the reflection 1 1 0 gives 3*q[0].
float sst_of(const std::array<float, 6>& q, int32_t isys, int32_t h, int32_t k, int32_t l) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  switch (isys) {
    case CUBIC: return q[0] * (fh * fh + fk * fk + fl * fl);
    case TETRAGONAL: return q[0] * (fh * fh + fk * fk) + q[1] * fl * fl;
    case HEXAGONAL: return q[0] * (fh * fh + fh * fk + fk * fk) + q[1] * fl * fl;
    case ORTHORHOMBIC: return q[0] * fh * fh + q[1] * fk * fk + q[2] * fl * fl;
    case MONOCLINIC: return q[0] * fh * fh + q[1] * fk * fk + q[2] * fl * fl + q[3] * fh * fl;
    default:
      return q[0] * fh * fh + q[1] * fk * fk + q[2] * fl * fl + q[3] * fh * fl + q[4] * fh * fk +
             q[5] * fk * fl;
  }
}

// Derivatives of sin^2 theta with respect to the parameters of the system.
int32_t derivatives(int32_t isys, int32_t h, int32_t k, int32_t l, std::array<float, 6>& d) {
  const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
  // Entries past the parameter count of the system stay zero. Since sst_of is linear, these
  // derivatives depend on the indices alone and their product sum with q is sin^2 theta itself.
  d = {0, 0, 0, 0, 0, 0};
  switch (isys) {
    case CUBIC: d[0] = fh * fh + fk * fk + fl * fl; return 1;
    case TETRAGONAL: d[0] = fh * fh + fk * fk; d[1] = fl * fl; return 2;
    case HEXAGONAL: d[0] = fh * fh + fh * fk + fk * fk; d[1] = fl * fl; return 2;
    case ORTHORHOMBIC: d = {fh * fh, fk * fk, fl * fl, 0, 0, 0}; return 3;
    case MONOCLINIC: d = {fh * fh, fk * fk, fl * fl, fh * fl, 0, 0}; return 4;
    default: d = {fh * fh, fk * fk, fl * fl, fh * fl, fh * fk, fk * fl}; return 6;
  }
}

// Largest m with m^2 * p <= qmax, or the least with m^2 * p > qmax when `beyond`;
// -1 when p gives no bound the tables can take.
int32_t index_limit(float p, float qmax, bool beyond) {
  // Written as a negated comparison so that a NaN parameter is turned away together with zero and
  // negative ones.
  if (!(p > 0.0f)) return -1;
  const double r = static_cast<double>(qmax) / static_cast<double>(p);
  if (!(r >= 0.0) || r > static_cast<double>(kMaxIndex) * kMaxIndex) return -1;
  // The truncated root can be one off through rounding, so the two loops below settle it with the
  // products themselves. With p = 0.01 and qmax = 0.095 the ratio is 9.5 and m becomes 3, because
  // 9*0.01 fits and 16*0.01 does not; with beyond set the result is 4.
  int32_t m = static_cast<int32_t>(std::sqrt(r));
  while (m > 0 && static_cast<double>(m) * m * p > qmax) --m;
  while (static_cast<double>(m + 1) * (m + 1) * p <= qmax) ++m;
  return beyond ? m + 1 : m;
}

// The reciprocal metric (sin^2 theta units) of the parameters of a system:
// g11 g22 g33 g23 g13 g12, so that sin^2 theta = h.G.h.
std::array<double, 6> metric_of(int32_t isys, const std::array<double, 6>& p) {
  // The product h.G.h counts each off-diagonal element twice, so the cross parameters are halved
  // here. For the hexagonal case p[0]/2 in g12 gives back the h*k term of h^2 + h*k + k^2.
  switch (isys) {
    case CUBIC: return {p[0], p[0], p[0], 0, 0, 0};
    case TETRAGONAL: return {p[0], p[0], p[1], 0, 0, 0};
    case HEXAGONAL: return {p[0], p[0], p[1], 0, 0, p[0] / 2};
    case ORTHORHOMBIC: return {p[0], p[1], p[2], 0, 0, 0};
    case MONOCLINIC: return {p[0], p[1], p[2], 0, p[3] / 2, 0};
    default: return {p[0], p[1], p[2], p[5] / 2, p[3] / 2, p[4] / 2};
  }
}

// Direct cell (a b c in A, angles in degrees) of the parameters in double precision, for
// the propagation of errors; false for parameters that span no cell.
bool cell_of(int32_t isys, const std::array<double, 6>& p, double wave, std::array<double, 6>& cell) {
  const std::array<double, 6> g = metric_of(isys, p);
  // From Bragg's law sin^2 theta = wave^2 / (4 d^2), so the factor 4/wave^2 turns the parameters
  // into 1/d^2.
  const double s = 4.0 / (wave * wave);  // sin^2 theta units to 1/d^2
  const double g11 = g[0] * s, g22 = g[1] * s, g33 = g[2] * s, g23 = g[3] * s, g13 = g[4] * s,
               g12 = g[5] * s;
  const double det = g11 * (g22 * g33 - g23 * g23) - g12 * (g12 * g33 - g23 * g13) +
                     g13 * (g12 * g23 - g22 * g13);
  // A reciprocal metric of a real cell has a positive determinant. The negated test also stops
  // NaN, and it comes before the divisions by det.
  if (!(det > 0.0)) return false;
  // The direct metric is the inverse of the reciprocal one, written out as cofactors over the
  // determinant.
  const double G11 = (g22 * g33 - g23 * g23) / det, G22 = (g11 * g33 - g13 * g13) / det,
               G33 = (g11 * g22 - g12 * g12) / det, G23 = (g12 * g13 - g11 * g23) / det,
               G13 = (g12 * g23 - g13 * g22) / det, G12 = (g13 * g23 - g12 * g33) / det;
  // A positive determinant alone is not enough, since two negative eigenvalues also give one. The
  // squared edges must be positive before their roots are taken.
  if (!(G11 > 0 && G22 > 0 && G33 > 0)) return false;
  const double a = std::sqrt(G11), b = std::sqrt(G22), c = std::sqrt(G33);
  // The clamp keeps a cosine that rounding pushed just past 1 inside the domain of acos.
  cell = {a, b, c, std::acos(std::clamp(G23 / (b * c), -1.0, 1.0)) * kDeg,
          std::acos(std::clamp(G13 / (a * c), -1.0, 1.0)) * kDeg,
          std::acos(std::clamp(G12 / (a * b), -1.0, 1.0)) * kDeg};
  return true;
}

// Standard deviations of the direct cell by first-order propagation of s^2 N^-1 through
// the derivatives of the cell constants, taken numerically.
void CELLSIG(Druso& st, int32_t np, float s2) {
  // Needs rb.normal to hold the inverse matrix that INVERT6 left after the last completed cycle,
  // so it has to run before another LSQCYCLE clears it. The deviations are set to zero first, and
  // an early return leaves them so.
  RefineBlock& rb = st.ref;
  rb.sigma = {0, 0, 0, 0, 0, 0};
  const double wave = st.kw.WAVE;
  const double conv = 4.0 / (wave * wave);
  // s^2 in 1/d^2 units; the parameters follow in the same units below
  const double s2d = static_cast<double>(s2) * conv * conv;
  std::array<double, 6> p{};
  for (int32_t i = 0; i < 6; ++i) p[static_cast<size_t>(i)] = rb.QPAR[static_cast<size_t>(i)];
  std::array<std::array<double, 6>, 6> jac{};  // jac[i][c]: d cell_c / d param_i (1/d^2)
  for (int32_t i = 0; i < np; ++i) {
    // The step is a millionth of the parameter, with a floor of 1e-12 so that a parameter of zero
    // still gets a usable difference.
    const double step = 1e-6 * std::max(std::fabs(p[static_cast<size_t>(i)]), 1e-6);
    std::array<double, 6> plus = p, minus = p, cp{}, cm{};
    plus[static_cast<size_t>(i)] += step;
    minus[static_cast<size_t>(i)] -= step;
    // A shifted parameter set that spans no cell ends the calculation with all deviations at zero.
    if (!cell_of(rb.ref_isys, plus, wave, cp) || !cell_of(rb.ref_isys, minus, wave, cm)) return;
    for (int32_t c = 0; c < 6; ++c)
      jac[static_cast<size_t>(i)][static_cast<size_t>(c)] =
          (cp[static_cast<size_t>(c)] - cm[static_cast<size_t>(c)]) / (2.0 * step * conv);
  }
  // The double sum takes in the covariances between parameters, not just their variances. An angle
  // fixed by the system has zero derivatives and so gets a deviation of zero; a sum that rounding
  // makes negative counts as zero too.
  for (int32_t c = 0; c < 6; ++c) {
    double var = 0;
    for (int32_t i = 0; i < np; ++i)
      for (int32_t j = 0; j < np; ++j)
        var += jac[static_cast<size_t>(i)][static_cast<size_t>(c)] *
               jac[static_cast<size_t>(j)][static_cast<size_t>(c)] * s2d *
               static_cast<double>(rb.normal[static_cast<size_t>(i)][static_cast<size_t>(j)]);
    rb.sigma[static_cast<size_t>(c)] = var > 0.0 ? static_cast<float>(std::sqrt(var)) : 0.0f;
  }
}

// Normal equations over the single-indexed entries; the number of entries used.
int32_t LSQCYCLE(Druso& st, int32_t isys) {
  // Sums d*d^T and d*value with equal weights. The model is linear, so the solution of these
  // equations is the new parameter set itself and not a shift to add to the old one. In a cubic
  // system an entry with indices 1 1 1 and value 0.03 adds 9 to the matrix and 0.09 to the right
  // side, which alone would give 0.01.
  RefineBlock& rb = st.ref;
  for (auto& row : rb.normal) row = {0, 0, 0, 0, 0, 0};
  rb.rhs = {0, 0, 0, 0, 0, 0};
  int32_t used = 0;
  const int32_t np = nparams(isys);
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    // An observed line that several different reflections could explain says nothing definite
    // about the parameters and is left out.
    if (rb.EQSGL[static_cast<size_t>(e)] != 1) continue;
    std::array<float, 6> d{};
    derivatives(isys, rb.EQH[static_cast<size_t>(e)], rb.EQK[static_cast<size_t>(e)],
                rb.EQL[static_cast<size_t>(e)], d);
    for (int32_t i = 0; i < np; ++i) {
      for (int32_t j = 0; j < np; ++j)
        rb.normal[static_cast<size_t>(i)][static_cast<size_t>(j)] += d[static_cast<size_t>(i)] * d[static_cast<size_t>(j)];
      rb.rhs[static_cast<size_t>(i)] += d[static_cast<size_t>(i)] * rb.EQV[static_cast<size_t>(e)];
    }
    ++used;
  }
  return used;
}

// Sum of squared differences between stored values and the current parameters. The entries must
// come from a pass that stored observed values, so this runs before the final pass. It also sets
// NSGL, whose nonzero value later marks the cell as refined.
void RESSUM(Druso& st, int32_t isys) {
  RefineBlock& rb = st.ref;
  rb.S = 0;
  rb.NSGL = 0;
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    if (rb.EQSGL[static_cast<size_t>(e)] != 1) continue;
    const float r = rb.EQV[static_cast<size_t>(e)] -
                    sst_of(rb.QPAR, isys, rb.EQH[static_cast<size_t>(e)],
                           rb.EQK[static_cast<size_t>(e)], rb.EQL[static_cast<size_t>(e)]);
    rb.S += r * r;
    rb.NSGL += 1;
  }
}

// One indexing pass over the reflections of the current cell.  False when the
// parameters give no usable index limits.
bool indexing_pass(Druso& st, int32_t isys, bool final_pass) {
  RefineBlock& rb = st.ref;
  const LineBlock& ln = st.ln;
  const auto& q = rb.QPAR;
  // Reads the last observed line as the upper end of the range, so NOBS must be at least 1 and the
  // lines must ascend.
  const float sstn = ln.SSTOBS[static_cast<size_t>(ln.NOBS - 1)];
  // The margin of twice D2 keeps calculated lines just past the last observed one, which may still
  // match it within the tolerance.
  const float qmaxr = sstn + 2.0f * st.kw.D2;
  int32_t hmax = index_limit(q[0], qmaxr, false), kmax = 0, lmax = 0;
  switch (isys) {
    case CUBIC: kmax = lmax = hmax; break;
    case TETRAGONAL:
    case HEXAGONAL:
      kmax = hmax;
      lmax = index_limit(q[1], qmaxr, true);
      break;
    default:
      kmax = index_limit(q[1], qmaxr, false);
      lmax = index_limit(q[2], qmaxr, true);
      break;
  }
  if (hmax < 0 || kmax < 0 || lmax < 0) return false;
  // With fewer than 20 or 30 observed lines the limit is zero, and the matching count then stays
  // at zero because calculated lines are positive.
  rb.SST20 = ln.NOBS >= 20 ? ln.SSTOBS[19] : 0.0f;
  rb.SST30 = ln.NOBS >= 30 ? ln.SSTOBS[29] : 0.0f;
  rb.NEQ = 0;
  rb.NC20 = rb.NC30 = rb.NCALL = 0;
  // CALCLINE advances the indices before it calculates, so starting at 0 0 0 makes the first
  // reflection 1 0 0 when hmax allows it.
  int32_t h = 0, k = 0, l = 0;
  float sstc = 0;
  while (CALCLINE(q, isys, hmax, kmax, lmax, h, k, l, sstc)) {
    // Reflections do not come in order of sin^2 theta, so one beyond the range is skipped and the
    // enumeration goes on.
    if (sstc > qmaxr) continue;
    float sstm = 0;
    const bool matched = MATCHOBS(st, sstc, sstm);
    // This check must come before STOREQ. In the final pass the entries hold calculated values,
    // and a reflection stored first would find itself and not be counted.
    if (sstc <= sstn && !EQUIVCHK(rb, sstc, h, k, l, isys)) {
      rb.NCALL += 1;
      if (sstc <= rb.SST30) rb.NC30 += 1;
      if (sstc <= rb.SST20) rb.NC20 += 1;
    }
    if (matched) {
      // During the cycles the observed value is stored as the target of the fit, so different
      // reflections that match one line meet in one entry and lose their single indexing. The
      // final pass stores the calculated value instead.
      STOREQ(rb, final_pass ? sstc : sstm, h, k, l, isys);
      if (rb.NEQ >= kMaxEq) break;  // the equation list is full: the pass ends here
    }
  }
  return true;
}

// What REFCELL judges a cell by: MTEST is compared with MERIT and NUNTST with NIX. Both stay at
// zero when the cell is rejected, so rejected must be tested first.
struct Evaluation {
  int32_t MTEST = 0;
  int32_t NUNTST = 0;
  bool rejected = false;  // the cell was dropped without evaluation
};

// Here and in the functions below, prt7 switches the output on OUT and prt9 the output on CND.
void write_cycle_header(Druso& st, bool prt7, bool prt9) {
  static const Layout kCycles("(/,/,' CYCLE RESULTS',/,/)");
  if (prt7) put(st, OUT, kCycles, {});
  if (prt9) put(st, CND, kCycles, {});
}

void write_summary(Druso& st, bool prt7, bool prt9) {
  static const Layout kSummary(
      "(1X,'  NUMBER OF SINGLE INDEXED LINES =',I5,/,1X,'  TOTAL NUMBER OF LINES =',I5,/,"
      "1X,'  A =',2F10.6,' A   ALFA =',2F10.6,' DEG',/,1X,'  B =',2F10.6,' A   BETA =',2F10.6,"
      "' DEG',/,1X,'  C =',2F10.6,' A  GAMMA =',2F10.6,' DEG',/,1X,'  UNIT CELL VOLUME =',F10.2,"
      "' A**3')");
  const RefineBlock& rb = st.ref;
  const auto& c = rb.cell;
  const auto& s = rb.sigma;
  for (UnitNo u : {OUT, CND}) {
    if ((u == OUT && !prt7) || (u == CND && !prt9)) continue;
    // The layout takes its values strictly in order: each edge with its deviation, then the angle
    // printed on the same row with its own. That is why the indices run 0, 3, 1, 4, 2, 5.
    put(st, u, kSummary,
        {rb.NSGL, st.ln.NOBS, c[0], s[0], c[3], s[3], c[1], s[1], c[4], s[4], c[2], s[2], c[5], s[5],
         rb.V});
  }
}

// Steps from the start of a refinement to the evaluation of its result.
Evaluation refine_and_evaluate(Druso& st, bool& prt7, bool prt9) {
  static const Layout kFewEq(
      "(' NUMBER OF EQ LESS THAN NUMBER OF PARAMETERS ',/,' MAY INDICATE A HIGHER SYMMETRY ',/,"
      "' TWO ALMOST IDENTICAL PARAMETERS ? ',/)");
  static const Layout kParams("(6F10.6)");
  RefineBlock& rb = st.ref;
  const int32_t isys = st.run.ISYS;
  const int32_t np = nparams(isys);
  // CELLSIG reads the system from here, so it must be set before the cycles begin.
  rb.ref_isys = isys;
  Evaluation ev;
  write_cycle_header(st, prt7, prt9);
  // NCYC tells whether refinement is still under way, while nc counts the cycles left. With NCYC =
  // 3 and no early stop there are five indexing passes: three feed a cycle each, the fourth gives
  // the residuals and the cell, and the fifth, with NCYC at zero, is the final pass.
  int32_t nc = rb.NCYC;
  // a cell whose cycles do not all complete is reported as not refined
  rb.NSGL = 0;
  for (;;) {
    if (!indexing_pass(st, isys, rb.NCYC == 0)) {
      ev.rejected = true;
      return ev;
    }
    if (rb.NCYC != 0 && nc > 0) {
      nc -= 1;
      const int32_t used = LSQCYCLE(st, isys);
      // With no more equations than parameters there is nothing left over to judge the fit by.
      // Setting NCYC to zero leads straight to the final pass, and as NSGL is still zero the cell
      // is then reported as not refined.
      if (used <= np) {
        put(st, OUT, kFewEq, {});
        put(st, CND, kFewEq, {});
        rb.NCYC = 0;
        continue;
      }
      // INVERT6 overwrites its right side, so it works on a copy. The matrix is inverted in place
      // on purpose, since CELLSIG needs the inverse.
      std::array<float, 6> x = rb.rhs;
      // a singular system stops the cycles; the cell keeps its parameters
      if (!INVERT6(rb.normal, np, x)) {
        rb.NCYC = 0;
        continue;
      }
      // A cycle that moves one of the first two parameters by more than 0.001 is taken as running
      // away: its result is dropped and the cycles stop. In a cubic system x[1] is just the zero
      // that LSQCYCLE left in the unused part of the right side.
      if (std::fabs(x[0] - rb.QPAR[0]) > 0.001f || std::fabs(x[1] - rb.QPAR[1]) > 0.001f) {
        rb.NCYC = 0;
        continue;
      }
      // Parameters the system does not have are cleared, so nothing left from another system gets
      // into later steps.
      for (int32_t i = 0; i < 6; ++i) rb.QPAR[static_cast<size_t>(i)] = i < np ? x[static_cast<size_t>(i)] : 0.0f;
      if (prt7) put(st, OUT, kParams, {rb.QPAR[0], rb.QPAR[1], rb.QPAR[2], rb.QPAR[3], rb.QPAR[4], rb.QPAR[5]});
      if (prt9) put(st, CND, kParams, {rb.QPAR[0], rb.QPAR[1], rb.QPAR[2], rb.QPAR[3], rb.QPAR[4], rb.QPAR[5]});
      continue;
    }
    if (rb.NCYC != 0) {
      // The pass just made used the parameters of the last cycle and stored observed values, which
      // is what the residuals need. Clearing NCYC afterwards makes the next pass the final one.
      RESSUM(st, isys);
      rb.NCYC = 0;
      if (!DIRCELL(rb.QPAR, st.kw.WAVE, isys, rb.cell, st.kw.CEM, st.kw.VOL, rb.V)) {
        ev.rejected = true;
        return ev;
      }
      float s2 = 0;
      // The variance of one observation, S over the degrees of freedom. With 12 single-indexed
      // entries and 4 parameters the divisor is 8. Without any freedom s2 stays zero, and so do
      // the deviations.
      if (rb.NSGL > np) s2 = rb.S / static_cast<float>(rb.NSGL - np);
      if (s2 < 0) s2 = 0;
      CELLSIG(st, np, s2);
      continue;
    }
    break;  // the final pass is done
  }

  // NSGL is set by RESSUM alone after its reset above, so zero here means the cycles stopped early
  // or none were asked for, or that no line was singly indexed.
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
    const double ca = std::cos(cell[3] / kDeg), cb = std::cos(cell[4] / kDeg),
                 cg = std::cos(cell[5] / kDeg);
    // The general volume formula a*b*c*sqrt(1 - cos^2 terms + 2 cos cos cos) serves every system,
    // and right angles make the root 1 up to rounding. The result replaces the volume from
    // DIRCELL.
    const double rad = 1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg;
    v = rad > 0.0 ? static_cast<float>(static_cast<double>(cell[0]) * cell[1] * cell[2] * std::sqrt(rad)) : 0.0f;
    rb.cell = cell;
    rb.V = v;
    rb.sigma = {0, 0, 0, 0, 0, 0};
    put(st, OUT, kNotRefined, {});
    if (prt9) put(st, CND, kNotRefined, {});
    put(st, OUT, kCell, {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], v});
    if (prt9) put(st, CND, kCell, {cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], v});
    LineListResult r = LINELIST(st, prt7, prt9);
    // Unlike the refined branch below, this one does not reset evalpass first, so the second
    // listing depends on the counter having been zero on entry.
    rb.evalpass += 1;
    if (rb.evalpass == 1 && r.GOOD == 1) {
      // prt7 is a reference to the caller's flag, so once a good cell turns it on, the later
      // refinements in the same REFCELL call print to OUT as well.
      prt7 = true;
      r = LINELIST(st, prt7, prt9);
      rb.evalpass += 1;
    }
    ev.MTEST = r.MTEST;
    ev.NUNTST = r.NUNTST;
    return ev;
  }

  // The reset makes the result of each refined cell count as a first evaluation, so a good one is
  // listed again with printing to OUT switched on.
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
  // The values are copied because q refers to the parameters that the branches below overwrite.
  const float p[3] = {q[0], q[1], q[2]};
  const Layout* text = nullptr;
  // The cubic test has to come first, since three equal parameters would also satisfy the
  // tetragonal tests. The merged parameter is the mean of those found equal.
  if (std::fabs(p[0] - p[1]) <= kTol && std::fabs(p[0] - p[2]) <= kTol) {
    q = {(p[0] + p[1] + p[2]) / 3.0f, 0, 0, 0, 0, 0};
    st.run.ISYS = CUBIC;
    text = &kCubic;
  } else if (std::fabs(p[0] - p[1]) <= kTol) {
    // The tetragonal form keeps the equal pair in q[0] and the odd one in q[1], whichever axes
    // they came from.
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
    // Each row names the candidate for the larger parameter, the one for the smaller, and the
    // remaining axis, which becomes the hexagonal c. All six orders are tried and the first that
    // fits is used.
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
        // A quarter of the first reading. With first = 0.03 and second = 0.01 the sum is 0.06, so
        // q[0] is 0.04 and alt is 0.01.
        alt = (first + 3.0f * second) / 6.0f;
        st.run.ISYS = HEXAGONAL;
        text = &kHexa;
        break;
      }
    }
  }
  if (text == nullptr) return false;
  put(st, OUT, *text, {});
  if (prt9) put(st, CND, *text, {});
  return true;
}

// nobs0 is the line count from before the full list was put in place. By now ln.NOBS equals NALL,
// so the number of deleted lines could not be found from it.
void final_advice(Druso& st, int32_t nobs0) {
  static const Layout kCommon(
      "(/,' ANY COMMON FACTOR IN THE QUADRATIC FORMS ? ?',/,' CHECK CONVERGENCE IN THE "
      "REFINEMENT',/,' (EV. USE PROGRAM LOBEC OR VANTE)',/,' END OF INDEXING CALCULATIONS',/,/)");
  static const Layout kConsole(
      "(' ***** YOU HAVE GOT AN INTERESTING RESULT !!! *****',/,' ***** PRINT ONLY THE CONDENSED "
      "OUTPUT FILE *****',/,' ***** SAVE PAPER....DO NOT PRINT THE BIG OUTPUT FILE. *****')");
  static const Layout kDeleted(
      "(' DO NOT FORGET TO ADD THE ',I2,' DELETED LINES IN THE',/,' FINAL REFINEMENTS.',/)");
  static const Layout kDeletedOne(
      "(' DO NOT FORGET TO ADD THE DELETED LINE IN THE FINAL',' REFINEMNETS',/)");
  static const Layout kCubic("(/,' SET KS=0 TO CHECK THE SOLUTION..... ')");
  static const Layout kTetHex("(/,' SET KS=0 AND THS=0 TO CHECK THE SOLUTION.... ')");
  static const Layout kOnceMore("(' AND RUN DRUSO ONCE MORE. ')");
  put(st, OUT, kCommon, {});
  put(st, CND, kCommon, {});
  put(st, CON, kConsole, {});
  // the lines the higher-order check took out of the trial list
  const int32_t ndel = st.ln.NALL - nobs0;
  if (ndel > 1) {
    put(st, OUT, kDeleted, {ndel});
    put(st, CND, kDeleted, {ndel});
  } else if (ndel == 1) {
    put(st, OUT, kDeletedOne, {});
    put(st, CND, kDeletedOne, {});
  }
  switch (st.run.ISYS) {
    case MONOCLINIC:
    // Low symmetries get a cell reduction, which may reveal a higher lattice. It replaces
    // st.ref.cell with the conventional cell, so the refined cell must have been printed before
    // this point.
    case TRICLINIC: REDCELL(st, st.ref.cell); break;
    case CUBIC:
      put(st, CND, kCubic, {});
      put(st, OUT, kCubic, {});
      put(st, CND, kOnceMore, {});
      put(st, OUT, kOnceMore, {});
      break;
    case TETRAGONAL:
    case HEXAGONAL:
      put(st, CND, kTetHex, {});
      put(st, OUT, kTetHex, {});
      put(st, CND, kOnceMore, {});
      put(st, OUT, kOnceMore, {});
      break;
    default: break;
  }
}

void end_of_dataset(Druso& st, const Evaluation& ev) {
  static const Layout kBest(
      "(/,' IF YOU WANT TO LOOK FOR A BETTER SOLUTION YOU ',/,' MAY TRY TO INCREASE THE "
      "PARAMETER MERIT ABOVE ',I5,/,'....OR PERHAPS THIS WAS THE BEST SOLUTION...')");
  static const Layout kNix(
      "(/,' AS A TEST YOU MAY DECREASE THE PARAMETER NIX ',/,' (UNLESS IT IS ALREADY 0) ',/,"
      "' OR INCREASE THE PARAMETER MERIT ABOVE ',I5,/,'....OR PERHAPS THIS WAS THE BEST "
      "SOLUTION...')");
  st.run.REFST = 2;
  // The advice to lower NIX is given just when some lines stayed unindexed.
  const Layout& text = ev.NUNTST == 0 ? kBest : kNix;
  put(st, CND, text, {ev.MTEST});
  put(st, OUT, text, {ev.MTEST});
  st.run.SOLACC = 1;
}

// h has run past its limit: it restarts at 0 and k moves on, then l; false when l passes
// its limit.
bool next_kl(int32_t& h, int32_t& k, int32_t& l, int32_t kmax, int32_t lmax) {
  h = 0;
  k += 1;
  if (k <= kmax) return true;
  k = 0;
  l += 1;
  return l <= lmax;
}

}  // namespace

// Number of free parameters, which is also the order of the normal equations and the number of
// leading QPAR entries in use. A code not listed counts as triclinic.
int32_t nparams(int32_t isys) {
  switch (isys) {
    case CUBIC: return 1;
    case TETRAGONAL: return 2;
    case ORTHORHOMBIC: return 3;
    case HEXAGONAL: return 2;
    case MONOCLINIC: return 4;
    default: return 6;
  }
}

// Steps h k l to the next reflection and calculates it; the indices themselves are the state, so
// the caller must leave them alone between calls. It returns false once l passes its limit. Each
// system visits a reduced set of indices, leaving out many that would repeat the same sin^2 theta.
bool CALCLINE(const std::array<float, 6>& q, int32_t isys, int32_t hmax, int32_t kmax,
              int32_t lmax, int32_t& h, int32_t& k, int32_t& l, float& sstc) {
  for (;;) {
    switch (isys) {
      case CUBIC:
        h += 1;
        if (h > hmax) {
          k += 1;
          // Restarting h at k, and both at l below, keeps h >= k >= l, as cubic axes are
          // interchangeable. With all limits 2 the order is 100, 200, 110, 210, 220, 111, 211,
          // 221, 222.
          h = k;
          if (k > kmax || h > hmax) {
            l += 1;
            h = k = l;
            if (l > lmax || h > hmax) return false;
          }
        }
        break;
      case TETRAGONAL:
      case HEXAGONAL:
        h += 1;
        if (h > hmax) {
          k += 1;
          h = k;
          if (k > kmax || h > hmax) {
            l += 1;
            // Axis c differs from a and b, so h and k go back to zero for each new l. The 0 0 l
            // reflections come out this way, while h >= k still holds.
            h = k = 0;
            if (l > lmax) return false;
          }
        }
        break;
      case ORTHORHOMBIC:
        h += 1;
        if (h > hmax && !next_kl(h, k, l, kmax, lmax)) return false;
        break;
      case MONOCLINIC:
        // The sign of h matters through the h*l term alone. At l = 0 positive values suffice;
        // above it h runs 0, 1, -1, 2, -2, and the step after -hmax exceeds the limit and ends the
        // row.
        h = l > 0 ? next_signed(h) : h + 1;
        if (std::abs(h) > hmax && !next_kl(h, k, l, kmax, lmax)) return false;
        break;
      default:
        // Reversing all three indices changes nothing, so one of each such pair is visited: h
        // takes both signs once k or l is nonzero, and k takes both signs once l is positive.
        h = (k != 0 || l != 0) ? next_signed(h) : h + 1;
        if (std::abs(h) > hmax) {
          h = 0;
          k = l > 0 ? next_signed(k) : k + 1;
          if (std::abs(k) > kmax) {
            k = 0;
            l += 1;
            if (l > lmax) return false;
          }
        }
        break;
    }
    if (h == 0 && k == 0 && l == 0) continue;
    sstc = sst_of(q, isys, h, k, l);
    return true;
  }
}

// Takes the first observed line within the tolerance, bounds included, not the nearest one. The
// tolerance is D1 below SSQTL and D2 from there on. When nothing matches, sstm is left as it was.
bool MATCHOBS(const Druso& st, float sstc, float& sstm) {
  const float tol = sstc < st.kw.SSQTL ? st.kw.D1 : st.kw.D2;
  for (int32_t i = 0; i < st.ln.NOBS; ++i) {
    const float s = st.ln.SSTOBS[static_cast<size_t>(i)];
    if (std::fabs(sstc - s) <= tol) {
      sstm = s;
      return true;
    }
  }
  return false;
}

// True when two reflections have the same coefficients in the quadratic form, so they coincide for
// any parameters. This is wider than symmetry: cubic 3 0 0 and 2 2 1 both sum to 9 and count as
// equivalent. Such a pair leads to the same equation, so either index serves the fit.
bool equivalent(int32_t isys, int32_t h1, int32_t k1, int32_t l1, int32_t h2, int32_t k2,
                int32_t l2) {
  switch (isys) {
    case CUBIC: return h1 * h1 + k1 * k1 + l1 * l1 == h2 * h2 + k2 * k2 + l2 * l2;
    case TETRAGONAL: return h1 * h1 + k1 * k1 == h2 * h2 + k2 * k2 && l1 * l1 == l2 * l2;
    case HEXAGONAL:
      return h1 * h1 + h1 * k1 + k1 * k1 == h2 * h2 + h2 * k2 + k2 * k2 && l1 * l1 == l2 * l2;
    case ORTHORHOMBIC: return h1 * h1 == h2 * h2 && k1 * k1 == k2 * k2 && l1 * l1 == l2 * l2;
    case MONOCLINIC:
      // The product h*l brings in the relative sign: 1 1 1 and -1 1 1 have equal squares but lie
      // at different angles when q[3] is not zero.
      return h1 * h1 == h2 * h2 && k1 * k1 == k2 * k2 && l1 * l1 == l2 * l2 && h1 * l1 == h2 * l2;
    default:
      return h1 * h1 == h2 * h2 && k1 * k1 == k2 * k2 && l1 * l1 == l2 * l2 &&
             h1 * k1 == h2 * k2 && h1 * l1 == h2 * l2 && k1 * l1 == k2 * l2;
  }
}

bool EQUIVCHK(const RefineBlock& rb, float value, int32_t h, int32_t k, int32_t l, int32_t isys) {
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    // Exact comparison works between calculated values because equivalent reflections go through
    // the same integer sums and products in sst_of and so give the same float.
    if (rb.EQV[static_cast<size_t>(e)] != value) continue;
    if (equivalent(isys, rb.EQH[static_cast<size_t>(e)], rb.EQK[static_cast<size_t>(e)],
                   rb.EQL[static_cast<size_t>(e)], h, k, l))
      return true;
  }
  return false;
}

// Keeps one entry for each distinct value, with the indices that came first. A later reflection
// with the same value adds no entry; if it is not equivalent it clears the single-index mark for
// good. In a tetragonal system 3 0 0 and 2 2 1 on one observed line do this, while in a cubic one
// they do not.
void STOREQ(RefineBlock& rb, float value, int32_t h, int32_t k, int32_t l, int32_t isys) {
  for (int32_t e = 0; e < rb.NEQ; ++e) {
    const size_t i = static_cast<size_t>(e);
    if (rb.EQV[i] != value) continue;
    if (!equivalent(isys, rb.EQH[i], rb.EQK[i], rb.EQL[i], h, k, l)) rb.EQSGL[i] = 0;
    return;
  }
  if (rb.NEQ >= kMaxEq) return;
  const size_t i = static_cast<size_t>(rb.NEQ);
  rb.EQV[i] = value;
  rb.EQH[i] = h;
  rb.EQK[i] = k;
  rb.EQL[i] = l;
  rb.EQSGL[i] = 1;
  rb.NEQ += 1;
}

// Gauss-Jordan elimination with full pivoting; A becomes its inverse, b the solution.
bool INVERT6(std::array<std::array<float, 6>, 6>& a, int32_t n, std::array<float, 6>& b) {
  // The arrays hold six rows, and an order below 1 has nothing to solve. On any false return after
  // this one, a and b may be partly reduced and must be discarded.
  if (n < 1 || n > 6) return false;
  // ipiv marks the columns already used as pivots; indxr and indxc record the row exchanges so
  // that they can be undone at the end.
  std::array<int32_t, 6> ipiv{}, indxr{}, indxc{};
  for (int32_t i = 0; i < n; ++i) {
    float big = 0;
    int32_t irow = -1, icol = -1;
    for (int32_t j = 0; j < n; ++j) {
      if (ipiv[static_cast<size_t>(j)] == 1) continue;
      for (int32_t k = 0; k < n; ++k) {
        if (ipiv[static_cast<size_t>(k)] != 0) continue;
        const float v = std::fabs(a[static_cast<size_t>(j)][static_cast<size_t>(k)]);
        // With >= even a block of zeros yields a candidate, which the test for a zero pivot then
        // catches.
        if (v >= big) {
          big = v;
          irow = j;
          icol = k;
        }
      }
    }
    // A comparison with NaN is false, so no candidate is found when all remaining elements are
    // NaN.
    if (irow < 0 || icol < 0) return false;
    ipiv[static_cast<size_t>(icol)] += 1;
    if (irow != icol) {
      // Exchanging rows puts the pivot on the diagonal. The right side moves along, so the
      // solution needs no reordering afterwards.
      std::swap(a[static_cast<size_t>(irow)], a[static_cast<size_t>(icol)]);
      std::swap(b[static_cast<size_t>(irow)], b[static_cast<size_t>(icol)]);
    }
    indxr[static_cast<size_t>(i)] = irow;
    indxc[static_cast<size_t>(i)] = icol;
    auto& prow = a[static_cast<size_t>(icol)];
    const float pivot = prow[static_cast<size_t>(icol)];
    if (pivot == 0.0f) return false;  // a singular system: the caller stops its cycles
    const float pivinv = 1.0f / pivot;
    // Setting the pivot to 1 before scaling builds the inverse in the place of the matrix. For n =
    // 1, a = 4 and b = 2 this leaves a = 0.25 and b = 0.5.
    prow[static_cast<size_t>(icol)] = 1.0f;
    for (int32_t l = 0; l < n; ++l) prow[static_cast<size_t>(l)] *= pivinv;
    b[static_cast<size_t>(icol)] *= pivinv;
    for (int32_t ll = 0; ll < n; ++ll) {
      if (ll == icol) continue;
      auto& row = a[static_cast<size_t>(ll)];
      const float dum = row[static_cast<size_t>(icol)];
      // The element is cleared first so that the subtraction writes the matching column of the
      // inverse into its place.
      row[static_cast<size_t>(icol)] = 0.0f;
      for (int32_t l = 0; l < n; ++l) row[static_cast<size_t>(l)] -= prow[static_cast<size_t>(l)] * dum;
      b[static_cast<size_t>(ll)] -= b[static_cast<size_t>(icol)] * dum;
    }
  }
  // Row exchanges in the matrix become column exchanges in its inverse, and they have to be undone
  // in reverse order.
  for (int32_t l = n - 1; l >= 0; --l) {
    const int32_t r = indxr[static_cast<size_t>(l)], c = indxc[static_cast<size_t>(l)];
    if (r == c) continue;
    for (int32_t k = 0; k < n; ++k) std::swap(a[static_cast<size_t>(k)][static_cast<size_t>(r)], a[static_cast<size_t>(k)][static_cast<size_t>(c)]);
  }
  return true;
}

// Turns the parameters into edges, angles and volume. On false, cell and v keep their old
// contents, because the tests come before the assignments. The limits cem and vlim take effect in
// the triclinic case alone.
bool DIRCELL(const std::array<float, 6>& q, float wave, int32_t isys, std::array<float, 6>& cell,
             float cem, float vlim, float& v) {
  const int32_t np = nparams(isys);
  // a diagonal parameter of zero or less spans no cell in any system
  const int32_t ndiag = isys == CUBIC ? 1 : (isys == TETRAGONAL || isys == HEXAGONAL) ? 2 : 3;
  for (int32_t i = 0; i < ndiag; ++i)
    if (!(q[static_cast<size_t>(i)] > 0.0f)) return false;
  (void)np;
  const float w = wave;
  // Edge along an axis at right angles to the others, from p = wave^2 / (4 a^2). A wavelength of
  // 1.54 and p = 0.01 give 7.7.
  auto edge = [w](float p) { return w / (2.0f * std::sqrt(p)); };
  switch (isys) {
    case CUBIC:
      cell = {edge(q[0]), edge(q[0]), edge(q[0]), 90, 90, 90};
      v = cell[0] * cell[1] * cell[2];
      return true;
    case TETRAGONAL:
      cell = {edge(q[0]), edge(q[0]), edge(q[1]), 90, 90, 90};
      v = cell[0] * cell[1] * cell[2];
      return true;
    case ORTHORHOMBIC:
      cell = {edge(q[0]), edge(q[1]), edge(q[2]), 90, 90, 90};
      v = cell[0] * cell[1] * cell[2];
      return true;
    case HEXAGONAL: {
      // In a hexagonal cell q[0] is wave^2 / (3 a^2), since a* is 2 / (a*sqrt(3)). The volume
      // below has sin 120 = sqrt(3)/2 as its factor.
      const float a = w / std::sqrt(3.0f * q[0]);
      cell = {a, a, edge(q[1]), 90, 90, 120};
      v = a * a * cell[2] * std::sqrt(3.0f) / 2.0f;
      return true;
    }
    case MONOCLINIC: {
      // Cosine of the reciprocal angle; the 2 is there because q[3] holds twice the metric
      // element.
      const float cosb = q[3] / (2.0f * std::sqrt(q[0] * q[2]));
      // |cos beta*| of 1 or more is no monoclinic cell
      if (!(std::fabs(cosb) < 1.0f)) return false;
      const float sinb = std::sqrt(1.0f - cosb * cosb);
      float beta = 90.0f;
      // The direct angle is 180 degrees less the reciprocal one. A cosine below 0.0005 in size,
      // about 0.03 degrees, is given as exactly 90.
      if (std::fabs(cosb) >= 0.0005f) beta = 180.0f - static_cast<float>(std::atan2(sinb, cosb) * kDeg);
      cell = {w / (2.0f * std::sqrt(q[0]) * sinb), edge(q[1]), w / (2.0f * std::sqrt(q[2]) * sinb), 90,
              beta, 90};
      v = cell[0] * cell[1] * cell[2] * sinb;
      return true;
    }
    default: {
      const float s = 4.0f / (w * w);
      const float as = std::sqrt(s * q[0]), bs = std::sqrt(s * q[1]), cs = std::sqrt(s * q[2]);
      const float ca = q[5] / (2.0f * std::sqrt(q[1] * q[2]));
      const float cb = q[3] / (2.0f * std::sqrt(q[0] * q[2]));
      const float cg = q[4] / (2.0f * std::sqrt(q[0] * q[1]));
      if (std::fabs(ca) > 1.0f || std::fabs(cb) > 1.0f || std::fabs(cg) > 1.0f) return false;
      // The square of the volume that three unit vectors with the reciprocal angles span. Zero or
      // less means the angles close no cell, and the root and division that follow need it
      // positive.
      const float d = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
      if (!(d > 0.0f)) return false;
      const float vol = 1.0f / (as * bs * cs * std::sqrt(d));
      if (vol > vlim) return false;
      const float sa = std::sqrt(1.0f - ca * ca), sb = std::sqrt(1.0f - cb * cb),
                  sg = std::sqrt(1.0f - cg * cg);
      // The sines are divisors in the next three lines, so a cosine that rounds to 1 must end
      // here.
      if (!(sa > 0.0f && sb > 0.0f && sg > 0.0f)) return false;
      const float cosa = (cb * cg - ca) / (sb * sg);
      const float cosb = (cg * ca - cb) / (sg * sa);
      const float cosg = (ca * cb - cg) / (sa * sb);
      auto angle = [](float c) {
        if (std::fabs(c) < 0.0005f) return 90.0f;
        const float cc = std::clamp(c, -1.0f, 1.0f);
        return static_cast<float>(std::atan2(std::sqrt(1.0f - cc * cc), cc) * kDeg);
      };
      // Each direct edge is the area of the opposite reciprocal face times the direct volume.
      const float a = bs * cs * sa * vol, b = cs * as * sb * vol, c = as * bs * sg * vol;
      if (a > cem || b > cem || c > cem) return false;
      cell = {a, b, c, angle(cosa), angle(cosb), angle(cosg)};
      v = vol;
      return true;
    }
  }
}

// Refines the current cell and restarts with changed parameters for as long as there is a reading
// left to try. The first round uses the caller's NCYC and each restart sets three cycles. A cell
// that meets MERIT and NIX is refined again with the full line list, and it is accepted if it
// still meets them.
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
  bool prt7 = false, prt9 = false, repeat = false, solok = false, symtest = true;
  rb.NSGL = 0;
  std::array<float, kMaxLines> saved_lines{};
  std::array<std::string, kMaxLines> saved_text{};
  std::array<float, 6> saved_ortho{};
  float hex_alt = 0.0f;  // second reading of a hexagonal metric, not yet refined
  float hex_c = 0.0f;
  // A cross term within D1 of zero is dropped. The first three parameters have the same meaning in
  // both systems, so they carry over unchanged.
  if (run.ISYS == MONOCLINIC && std::fabs(rb.QPAR[3]) <= k.D1) {
    rb.QPAR[3] = 0.0f;
    run.ISYS = ORTHORHOMBIC;
  }
  // Puts the reduced line list back after a repeat with the full one. It relies on the saved
  // copies, so it is called just when repeat is set.
  auto restore_reduced = [&]() {
    ln.SSTOBS = saved_lines;
    ln.LINTXT = saved_text;
    ln.NOBS = nobs0;
    repeat = false;
  };
  // Every restart either changes the system once, falls back once or starts the repeat;
  // the bound only guards against a cycle nobody foresaw.
  for (int32_t restarts = 0; restarts < 12; ++restarts) {
    // indexing_pass reads the line at NOBS - 1 and needs at least one.
    if (ln.NOBS < 1) return;
    const Evaluation ev = refine_and_evaluate(st, prt7, prt9);
    if (ev.rejected) {
      if (repeat) restore_reduced();
      return;
    }
    const bool meets = ev.MTEST >= k.MERIT && ev.NUNTST <= k.NIX;
    if (run.ISYS == ORTHORHOMBIC && symtest) {
      if (meets) solok = true;
      // On success higher_symmetry overwrites both QPAR and ISYS, so the orthorhombic parameters
      // are copied before the call and kept for the way back.
      const std::array<float, 6> before = rb.QPAR;
      if (higher_symmetry(st, prt9, hex_alt)) {
        saved_ortho = before;
        // The parameter of the c axis is common to both hexagonal readings. It is saved now
        // because the refinement of the first reading will change it.
        hex_c = rb.QPAR[1];
        rb.NCYC = 3;
        continue;
      }
    }
    if (meets) {
      if (!prt9) {
        rb.NCYC = 3;
        // Besides switching on the condensed output, prt9 records that the repeat has begun, so
        // the next time the criteria are met the cell is accepted.
        prt9 = true;
        put(st, OUT, kMaybe, {});
        put(st, CND, kMaybe, {});
        saved_lines = ln.SSTOBS;
        saved_text = ln.LINTXT;
        // The lines removed from the trial list come back for the repeat. The former list is saved
        // just above, since a failed repeat must leave the caller with the list it came in with.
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
      // Clearing the value lets the second reading be tried once and not again when it fails too.
      hex_alt = 0.0f;
      rb.NCYC = 3;
      continue;
    }
    if (repeat) restore_reduced();
    if (solok) {
      // The orthorhombic cell met the criteria before its higher symmetry failed: it is
      // the solution, refined again and accepted the ordinary way rather than leaving the
      // failed cell as the last one printed.
      rb.QPAR = saved_ortho;
      run.ISYS = ORTHORHOMBIC;
      rb.NCYC = 3;
      // Without this the same higher symmetry would be found again and the two cells would take
      // turns. Resetting prt9 below sends the orthorhombic cell through the repeat with all lines
      // before it can be accepted.
      symtest = false;
      solok = false;
      prt9 = false;
      continue;
    }
    return;
  }
  // Reached when the restarts run out; the caller must still get the reduced list back.
  if (repeat) restore_reduced();
}

}  // namespace halvorin::druso
