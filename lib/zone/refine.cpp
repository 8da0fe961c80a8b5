/*
 * Turns the six constants of a lattice row into calculated Q values, matches them with the windows
 * of the observed lines and corrects the constants by weighted least squares. The point walk hands
 * its points to a small visitor, which filters them and stores the matches in a PassIndexings;
 * NormalEquations then sums those matches and shifts the row in place. The axis constants must be
 * checked as positive before an index range is formed, since the range divides by them. Small
 * cross terms must be zeroed before the parameter count, because later steps test them for exact
 * zero. Arrays of lines and constants count from 1.
 */
#include "lib/zone/refine.h"

#include <cmath>
#include <utility>

#include "lib/cell/kernel.h"
#include "lib/runtime/numeric.h"
#include "lib/zone/matrix.h"
#include "lib/zone/reduction.h"

namespace halvorin::zone {
namespace {

// Degrees per radian, to the seven figures the zone programs' conversions use.
constexpr float kDeg = halvorin::cell::kDegreesPerRadian7;

// Truncates and adds one, so the result runs from 1 to kMaxIndex: qlim 2500 with q 400 gives
// sqrt(6.25) = 2.5, hence 3. The spare index matters with cross terms, which can bring a point of
// higher index below qlim. q must be positive.
int32_t index_limit(float qlim, float q) {
  return halvorin::trunc_clamped(std::sqrt(qlim / q), 0, kMaxIndex - 1) + 1;
}

}  // namespace

RefineSwitches refine_switches(const LatticeRow& w, int32_t icycle, int32_t N, float good_merit,
                               bool fix_once_indexed, bool moreout) {
  RefineSwitches s;
  s.print = icycle == 0;
  s.top4 = N <= 4;
  s.good = w[kColMerit] >= good_merit;
  s.lt = 6;
  s.fixed = s.print && (s.top4 || s.good);
  // Uses `fixed` as it stands here, before the previous cycle's indexing can set it below; a
  // lattice fixed only by that later test still counts every point in cycles 1 and 2.
  s.noabs = !s.fixed && icycle <= 2;
  if (w[kColI20] >= 2.0f) {
    if (fix_once_indexed) s.fixed = true;
    s.lt = halvorin::trunc_clamped(w[kColType], 0, 7);
    if (s.lt < 1) s.lt = 6;
  }
  // Must follow the block above: in the print cycle, a solution past the fourth with a low merit
  // is still shown if that block fixed it.
  s.show = s.fixed && s.print;
  s.picture = s.show && moreout && s.good;
  return s;
}

float refinement_limit(const LineData& lines, float tol3) {
  return lines.QOBS[static_cast<size_t>(lines.N20)] * (1.0f + 0.002f * tol3);
}

bool lattice_indexable(const LatticeRow& w) {
  for (int i = 1; i <= 3; ++i)
    if (!(std::isfinite(w[i]) && w[i] > 0.0f)) return false;
  for (int i = 4; i <= 6; ++i)
    if (!std::isfinite(w[i])) return false;
  // Positive axes alone are not enough: cross terms too large for them describe no cell, and
  // volume_of then gives 0.
  return volume_of(w.data()) > 0.0f;
}

int64_t index_box(const LatticeRow& w, float qlim) {
  int64_t n = 1;
  for (int i = 1; i <= 3; ++i) {
    // a range past the loops' bound would be cut short and leave NCALC too small (a merit far
    // too high): such a lattice counts as one with too many points
    if (!(std::sqrt(qlim / w[i]) < static_cast<float>(kMaxIndex))) return kMaxPoints + 1;
    // Counts both signs of the index plus zero, so limits of 3, 3 and 3 give 7*7*7 = 343.
    // for_each_point starts k at 0 and visits fewer, which makes this an upper bound.
    n *= 2 * static_cast<int64_t>(index_limit(qlim, w[i])) + 1;
  }
  return n;
}

int32_t count_parameters(LatticeRow& w) {
  // The exact zero matters, as the later tests compare with 0.0f. Cross terms 0.4, 12 and -0.5
  // become 0, 12 and 0, giving four parameters.
  for (int i = 4; i <= 6; ++i)
    if (std::fabs(w[i]) <= 0.5f) w[i] = 0.0f;
  return 3 + (w[4] != 0.0f) + (w[5] != 0.0f) + (w[6] != 0.0f);
}

void order_cross_terms(LatticeRow& w, int32_t npar) {
  // mend: no exchange for a lone cross term, or the lattice type the lattice brings from an
  // earlier cycle (A, B, C) would no longer fit its axes and lose lines.
  if (npar != 5) return;
  // Moves the zero cross term into Q(F). Values D, E, F of 0, 10, 30 become 30, 10, 0 by
  // exchanging axes 1 and 3; the magnitude test below then exchanges axes 1 and 2 to give 10, 30,
  // 0.
  if (w[6] != 0.0f) {
    if (w[4] != 0.0f)
      SWAPQ(w, 2, 3);
    else
      SWAPQ(w, 1, 3);
  }
  if (std::fabs(w[5]) < std::fabs(w[4])) SWAPQ(w, 1, 2);
}

int32_t lone_cross_term(const LatticeRow& w, int32_t npar) {
  if (npar != 4) return 0;
  const int nonzero = (w[4] != 0.0f) + (w[5] != 0.0f) + (w[6] != 0.0f);
  if (nonzero != 1) return 0;
  return w[4] != 0.0f ? 4 : (w[5] != 0.0f ? 5 : 6);
}

std::array<int32_t, 6> fit_derivatives(const LatticeRow& w, int32_t npar) {
  // Q(E) before Q(D).
  std::array<int32_t, 6> der{0, 1, 2, 3, 4, 5};
  // mend: a lone Q(D) or Q(F) is fitted as itself; fitting Q(E) in its place would shift a
  // term the lattice does not have.
  const int32_t lone = lone_cross_term(w, npar);
  // Entry 4 now repeats entry 3, which does no harm because a four-parameter fit reads only the
  // first four entries.
  if (lone == 4) der[3] = 4;
  if (lone == 6) der[3] = 5;
  return der;
}

// Negative indices work because the remainder is compared with 0 only; an odd negative number
// leaves -1, not 1.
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

IndexRanges index_ranges(const LatticeRow& w, float qlim) {
  return IndexRanges{index_limit(qlim, w[1]), index_limit(qlim, w[2]), index_limit(qlim, w[3])};
}

bool index_point(const LineData& lines, PassIndexings& pass, int32_t h, int32_t k, int32_t l, float q,
                 bool count_types) {
  bool held = false;
  for (int32_t i = 1; i <= lines.N20; ++i) {
    // The skip and the break below rely on windows in ascending order. Windows may overlap, so one
    // point can serve several lines.
    if (lines.QHIGH[static_cast<size_t>(i)] < q) continue;
    if (lines.QLOW[static_cast<size_t>(i)] > q) break;
    held = true;
    if (count_types)
      for (int32_t t = 1; t <= 5; ++t)
        if (allowed(t, h, k, l)) ++pass.CT[static_cast<size_t>(t)][static_cast<size_t>(i)];
    auto& nm = pass.NM[static_cast<size_t>(i)];
    // The first five points in visiting order are kept, not the closest five. The centring counts
    // above go on rising after the list is full.
    if (nm < kMaxIndexings) {
      ++nm;
      pass.IDX[static_cast<size_t>(i)][static_cast<size_t>(nm)] = Indexing{h, k, l, q};
    }
  }
  return held;
}

namespace {

struct IndexVisitor {
  const LineData& lines;
  PassIndexings& pass;
  float qlim;
  int32_t lt;
  bool noabs;
  void layer(int32_t) {}
  void row_end() {}
  void point(int32_t h, int32_t k, int32_t l, float q) {
    if (!counted_point(q, qlim, noabs, lt, h, k, l)) return;
    // Counted before the window search, so points that match no observed line also raise NCALC and
    // lower the merit.
    ++pass.ncalc;
    index_point(lines, pass, h, k, l, q, true);
  }
};

struct CollectVisitor {
  CalcList& list;
  int32_t& listed;
  float qlim;
  int32_t lt;
  bool noabs;
  int32_t ncalc = 0;
  void layer(int32_t) {}
  void row_end() {}
  void point(int32_t h, int32_t k, int32_t l, float q) {
    if (!counted_point(q, qlim, noabs, lt, h, k, l)) return;
    ++ncalc;
    // Appends from the caller's `listed`; once the list is full, further points are still counted
    // but not stored.
    if (listed < kCalcList) list[static_cast<size_t>(listed++)] = CalcLine{h, k, l, q};
  }
};

}  // namespace

int32_t index_lattice(const LineData& lines, const LatticeRow& w, float qlim, int32_t npar, int32_t lt,
                      bool noabs, PassIndexings& pass) {
  IndexVisitor v{lines, pass, qlim, lt, noabs};
  for_each_point(w, qlim, npar, v);
  return pass.ncalc;
}

int32_t collect_points(const LatticeRow& w, float qlim, int32_t npar, int32_t lt, bool noabs, CalcList& list,
                       int32_t& listed) {
  CollectVisitor v{list, listed, qlim, lt, noabs};
  for_each_point(w, qlim, npar, v);
  return v.ncalc;
}

float NormalEquations::line_weights(float qobs, const std::array<Indexing, kMaxIndexings + 1>& idx, int32_t nm,
                                    std::array<float, kMaxIndexings + 1>& weight) {
  float dmin = 0.0f, wsum = 0.0f;
  for (int32_t m = 1; m <= nm; ++m) {
    const float x = std::fabs(qobs - idx[static_cast<size_t>(m)].q);
    if (m == 1 || x < dmin) dmin = x;
    // The cap keeps the exponential above zero in single precision. Without it, a line whose
    // points all lie far away would have a weight sum of 0 and divide by it. Differences 1 and 2
    // give 0.368 and 0.018, normalised to about 0.95 and 0.05.
    const float xc = x < 9.0f ? x : 9.0f;
    weight[static_cast<size_t>(m)] = std::exp(-(xc * xc));
    wsum += weight[static_cast<size_t>(m)];
  }
  // wsum >= exp(-81) > 0: every weight is positive.
  for (int32_t m = 1; m <= nm; ++m) weight[static_cast<size_t>(m)] /= wsum;
  return dmin;
}

// Q is linear in the constants, so the derivatives are plain index products and do not depend on
// the current values. All six are summed here; the choice of fitted ones waits until the solve.
void NormalEquations::add(float qobs, const Indexing& ix, float weight) {
  const float fh = static_cast<float>(ix.h), fk = static_cast<float>(ix.k), fl = static_cast<float>(ix.l);
  const std::array<float, 6> der{fh * fh, fk * fk, fl * fl, fh * fl, fk * fl, fh * fk};
  const float res = qobs - ix.q;
  for (int32_t a = 0; a < 6; ++a) {
    for (int32_t b = 0; b < 6; ++b)
      nm_[static_cast<size_t>(b * 6 + a)] += weight * der[static_cast<size_t>(a)] * der[static_cast<size_t>(b)];
    rhs_[static_cast<size_t>(a)] += weight * der[static_cast<size_t>(a)] * res;
  }
}

float NormalEquations::solve_and_shift(LatticeRow& w) {
  const int32_t n = npar_ < 0 ? 0 : (npar_ > 6 ? 6 : npar_);
  const std::array<int32_t, 6> der = fit_derivatives(w, n);
  std::array<float, 36> a{};
  std::array<float, 6> r{};
  // Picks the rows and columns of the fitted constants. With a lone Q(F), der[3] is 5, so the
  // fourth diagonal element comes from nm_[35] and its shift goes to w[6].
  for (int32_t i = 0; i < n; ++i) {
    for (int32_t j = 0; j < n; ++j)
      a[static_cast<size_t>(j * 6 + i)] = nm_[static_cast<size_t>(der[static_cast<size_t>(j)] * 6 + der[static_cast<size_t>(i)])];
    r[static_cast<size_t>(i)] = rhs_[static_cast<size_t>(der[static_cast<size_t>(i)])];
  }
  std::array<int32_t, 6> lv{}, mv{};
  float det = 0.0f;
  // The matrix is filled with a stride of 6, while MATINV gets only the order n; the two ARRCONV
  // calls convert the layout before the inversion and back after it.
  ARRCONV(2, n, n, 6, a.data(), a.data());
  MATINV(a.data(), n, det, lv.data(), mv.data());
  ARRCONV(1, n, n, 6, a.data(), a.data());
  // Written as a negated comparison so that a NaN determinant also leaves the constants untouched.
  if (!(std::fabs(det) >= 0.001f)) return det;
  std::array<float, 6> shift{};
  for (int32_t i = 0; i < n; ++i)
    for (int32_t j = 0; j < n; ++j)
      shift[static_cast<size_t>(i)] += a[static_cast<size_t>(j * 6 + i)] * r[static_cast<size_t>(j)];
  for (int32_t i = 0; i < n; ++i)
    w[static_cast<size_t>(kDerivativeColumn[static_cast<size_t>(der[static_cast<size_t>(i)])])] +=
        shift[static_cast<size_t>(i)];
  return det;
}

// Tests the constants one by one, not the volume; start_pass checks that through lattice_indexable
// before the next pass.
bool shift_failed(const LatticeRow& w) {
  for (int i = 1; i <= 6; ++i)
    if (!std::isfinite(w[i]) || (i <= 3 && !(w[i] > 0.0f))) return true;
  return false;
}

int32_t lattice_type(const PassIndexings& pass, int32_t n20, int32_t i20) {
  std::array<int32_t, 6> ccount{};
  for (int32_t t = 1; t <= 5; ++t)
    for (int32_t i = 1; i <= n20; ++i)
      if (pass.CT[static_cast<size_t>(t)][static_cast<size_t>(i)] > 0) ++ccount[static_cast<size_t>(t)];
  int32_t lt = 6;
  // Going upwards and keeping the last match matters for F: its reflections also satisfy A, B and
  // C, so those counts can reach i20 too, and type 5 must override them.
  for (int32_t t = 1; t <= 5; ++t)
    if (ccount[static_cast<size_t>(t)] >= i20) lt = t;
  return lt;
}

// For example, qobs20 2000, i20 20, ncalc 40 and sumd 10 give 40000/800 = 50. A sumd of 0 makes
// the quotient non-finite and so returns 0.
float merit(float qobs20, int32_t i20, int32_t ncalc, float sumd) {
  const float denom = 2.0f * static_cast<float>(ncalc) * sumd;
  const float m = ncalc > 0 ? qobs20 * static_cast<float>(i20) / denom : 0.0f;
  return std::isfinite(m) ? m : 0.0f;
}

float two_theta(float q, float wavel) { return cell::two_theta_from_q(q, wavel, kDeg).value_or(std::nanf("")); }

float d_spacing(float q) { return q > 0.0f ? cell::d_from_q(q) : std::nanf(""); }

void merge_observed_calculated(const LineData& lines, int32_t nc, CalcList& calc,
                               const std::function<void(const CalcLine&)>& calc_line,
                               const std::function<void(int32_t)>& obs_line) {
  nc = nc < 0 ? 0 : (nc > kCalcList ? kCalcList : nc);
  for (int32_t p = 0; p < nc; ++p) {
    int32_t best = p;
    for (int32_t i = p + 1; i < nc; ++i)
      if (calc[static_cast<size_t>(i)].q <= calc[static_cast<size_t>(best)].q) best = i;
    std::swap(calc[static_cast<size_t>(p)], calc[static_cast<size_t>(best)]);
  }
  // With 30 observed lines, the 21st takes part in the comparison but is written only when a
  // calculated line still follows it.
  const int32_t nobl = lines.NOBS < 21 ? lines.NOBS : 21;
  const int32_t nlim = lines.NOBS <= 20 ? lines.NOBS - 1 : 20;
  const int32_t nobl20 = nobl < 20 ? nobl : 20;
  if (nobl < 1 && nc == 0) return;
  int32_t o = 1, c = 0;
  for (;;) {
    // On equal Q the calculated line comes first. Once o passes nobl, the remaining calculated
    // lines follow without comparison.
    const bool take_calc = c < nc && (o > nobl || calc[static_cast<size_t>(c)].q <= lines.QOBS[static_cast<size_t>(o)]);
    if (take_calc) {
      calc_line(calc[static_cast<size_t>(c)]);
      ++c;
      if (!(c < nc || o <= nobl20)) break;
    } else {
      if (o > lines.NOBS || o > kMaxLines) break;
      obs_line(o);
      ++o;
      if (!(o <= nlim || c < nc)) break;
    }
  }
}

}  // namespace halvorin::zone
