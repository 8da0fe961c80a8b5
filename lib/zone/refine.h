// The refinement stage's computation, as stages that each program's REFPAR recombines with
// its own print-out: the switches of a call, the start of a pass (usable lattice, cross
// terms, axis order), the calculated points of the lattice and the observed lines they
// index, the weighted least-squares step, the lattice type from the absences, and the merit
// QOBS(20)*I20/(2*NCALC*SUMD). The work area is the ten-value lattice row.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "lib/zone/state.h"

namespace halvorin::zone {

// Upper bound of the passes of one refinement cycle; a lattice whose number of cross terms
// keeps changing stops there with the results of its last pass.
inline constexpr int32_t kMaxPasses = 20;
// Upper bound of an index range: keeps the point loops finite for degenerate constants.
inline constexpr int32_t kMaxIndex = 200;
// Upper bound of the points one pass may visit. A lattice with three tiny axes (or a
// pattern with a tiny first line) would otherwise take minutes per cycle for a cell that
// indexes nothing useful; such a lattice is failed.
inline constexpr int64_t kMaxPoints = 2000000;
// Indexings kept per observed line.
inline constexpr int32_t kMaxIndexings = 5;
// Entries of the calculated-line list of the combined listing.
inline constexpr int32_t kCalcList = 100;

// The switches of one REFPAR call (values 7..9 of the work area as the call finds them).
struct RefineSwitches {
  bool print = false;    // the print pass (ICYCLE 0)
  bool top4 = false;     // one of the first four solutions
  bool good = false;     // merit at least the program's limit
  bool fixed = false;    // keep the lattice form (no reduction, one pass)
  bool noabs = false;    // count every point, whatever the lattice type
  bool show = false;     // print the indexing (fixed and print)
  bool picture = false;  // draw the lattice picture (show, intermediate output, good)
  int32_t lt = 6;        // lattice type whose absences apply
};

// The switches for solution N in cycle `icycle`. A lattice that indexed two lines or more
// in the previous cycle takes over its type; with `fix_once_indexed` it also keeps its form.
RefineSwitches refine_switches(const LatticeRow& w, int32_t icycle, int32_t N, float good_merit,
                               bool fix_once_indexed, bool moreout);

// QOBS(N20)*(1 + 0.002*TOL3): the calculated points are generated below this.
float refinement_limit(const LineData& lines, float tol3);

// A lattice the refinement can index: finite, positive axes, finite cross terms and a
// positive-definite metric (positive volume). No lower limit on an axis: that filter is the
// drivers', before the refinement.
bool lattice_indexable(const LatticeRow& w);

// Number of points the index box of the current constants would visit; beyond kMaxPoints
// also when an index range would pass kMaxIndex.
int64_t index_box(const LatticeRow& w, float qlim);

// Cross terms of magnitude at most 0.5 become 0; returns NPAR = 3 + the cross terms left.
int32_t count_parameters(LatticeRow& w);

// With five parameters the axes are exchanged so that the two cross terms are Q(D) and
// Q(E) with |Q(E)| >= |Q(D)|. A lone cross term stays where it is: for_each_point and the
// fit follow it, so the lattice keeps the setting (and the lattice type) it came with.
void order_cross_terms(LatticeRow& w, int32_t npar);

// With four parameters the column (4, 5 or 6: Q(D), Q(E), Q(F)) of the one non-zero cross
// term; 0 otherwise (or when no single one is non-zero).
int32_t lone_cross_term(const LatticeRow& w, int32_t npar);

// The derivative (0..5: h^2, k^2, l^2, hl, kl, hk) of each fitted constant in the fit's
// order: Q(A), Q(B), Q(C), then Q(E), Q(D), Q(F) as many as NPAR; with four, the lone cross
// term of `w`. Entry i of the result serves parameter i + 1.
std::array<int32_t, 6> fit_derivatives(const LatticeRow& w, int32_t npar);
// The column of the lattice row that the parameter of each derivative shifts.
inline constexpr std::array<int32_t, 6> kDerivativeColumn{1, 2, 3, 5, 4, 6};

// Centring condition of lattice type 1..5 (A, B, C, I, F); 6 P admits every point,
// anything else none.
bool allowed(int32_t type, int32_t h, int32_t k, int32_t l);

struct Indexing {
  int32_t h = 0, k = 0, l = 0;
  float q = 0.0f;
};

// The indexings of one pass: per observed line 1..20 (and 21) the points in its window.
struct PassIndexings {
  std::array<int32_t, kFitLines + 2> NM{};
  std::array<std::array<Indexing, kMaxIndexings + 1>, kFitLines + 2> IDX{};
  std::array<std::array<int32_t, kFitLines + 2>, 6> CT{};  // CT[t][i], t = 1..5
  int32_t ncalc = 0;
  void clear() {
    NM.fill(0);
    for (auto& row : CT) row.fill(0);
    ncalc = 0;
  }
};

// The index ranges of the current constants (Q(A), Q(B), Q(C) positive).
struct IndexRanges {
  int32_t hmax = 0, kmax = 0, lmax = 0;
};
IndexRanges index_ranges(const LatticeRow& w, float qlim);

// Visits the points of the lattice in the stage's order: k outer (0..KMAX), then h (from
// -HMAX with five or more parameters and k > 0, else 0), then l (from -LMAX unless NPAR is
// 3, and from 0 when h = 0 and k = 0 or NPAR = 4). A lone Q(D) or Q(F) needs another half
// of the index space than Q(E): with Q(D), l runs from -LMAX for every k > 0 (and from 0
// when k = 0); with Q(F), h runs from -HMAX for k > 0 and l from 0. So every reflection is
// visited once in the lattice's own setting. The visitor gets layer(k) before each k,
// point(h, k, l, q) for every point and row_end() after each h. The form with IndexRanges
// walks ranges the program has formed by its own rule; the other forms them with index_ranges.
template <class Visitor>
void for_each_point(const LatticeRow& w, const IndexRanges& r, int32_t npar, Visitor& v) {
  const int32_t lone = lone_cross_term(w, npar);
  for (int32_t k = 0; k <= r.kmax; ++k) {
    v.layer(k);
    const int32_t hmin = (k == 0 || (npar < 5 && lone != 6)) ? 0 : -r.hmax;
    for (int32_t h = hmin; h <= r.hmax; ++h) {
      int32_t lmin = (npar == 3 || lone == 6) ? 0 : -r.lmax;
      if (lone == 4) {
        if (k == 0) lmin = 0;
      } else if (h == 0 && (k == 0 || npar == 4)) {
        lmin = 0;
      }
      for (int32_t l = lmin; l <= r.lmax; ++l) {
        const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
        const float q = fh * fh * w[1] + fk * fk * w[2] + fl * fl * w[3] + fk * fl * w[4] +
                        fh * fl * w[5] + fh * fk * w[6];
        v.point(h, k, l, q);
      }
      v.row_end();
    }
  }
}

template <class Visitor>
void for_each_point(const LatticeRow& w, float qlim, int32_t npar, Visitor& v) {
  for_each_point(w, index_ranges(w, qlim), npar, v);
}

// True when a point counts as a calculated line: 1 < Q < QLIM and, unless `noabs`, allowed
// by lattice type `lt`.
inline bool counted_point(float q, float qlim, bool noabs, int32_t lt, int32_t h, int32_t k, int32_t l) {
  if (q <= 1.0f || q >= qlim) return false;
  return noabs || allowed(lt, h, k, l);
}

// Assigns a counted point to every line 1..N20 whose window holds it: the centring counts
// CT rise (unless `count_types` is false) and the point becomes an indexing of the line
// while it has fewer than five. Returns true when some line holds it.
bool index_point(const LineData& lines, PassIndexings& pass, int32_t h, int32_t k, int32_t l, float q,
                 bool count_types);

// The whole indexing of one pass; returns NCALC. (No picture: a program that draws one
// walks the points itself with for_each_point.)
int32_t index_lattice(const LineData& lines, const LatticeRow& w, float qlim, int32_t npar, int32_t lt,
                      bool noabs, PassIndexings& pass);

// The weighted normal equations of one pass. The parameters are Q(A), Q(B), Q(C) and the
// cross terms of the lattice: Q(E), then Q(D) with five or six, then Q(F) with six; with
// four, the lone cross term the lattice has.
class NormalEquations {
 public:
  explicit NormalEquations(int32_t npar) : npar_(npar) {}
  // Weights of the indexings of one line: w(m) = exp(-min(|Qobs - Qc|, 9)^2) normalised to
  // sum 1, written to weight[1..nm]; returns the smallest difference.
  static float line_weights(float qobs, const std::array<Indexing, kMaxIndexings + 1>& idx, int32_t nm,
                            std::array<float, kMaxIndexings + 1>& weight);
  // Adds one indexing of an observed line with its normalised weight.
  void add(float qobs, const Indexing& ix, float weight);
  // Solves and shifts Q(A), Q(B), Q(C), Q(E), Q(D), Q(F) (as many as NPAR; with four, the
  // lone cross term of `w` in place of Q(E)). Returns the determinant; below 0.001 in
  // magnitude nothing is shifted.
  float solve_and_shift(LatticeRow& w);

 private:
  int32_t npar_;
  // Sums over all six derivatives (h^2, k^2, l^2, hl, kl, hk); the solve takes the ones of
  // its parameters.
  std::array<float, 36> nm_{};
  std::array<float, 6> rhs_{};
};

// True when a shift left the constants unusable (non-finite, or an axis not positive).
bool shift_failed(const LatticeRow& w);

// Lattice type from the centring counts: 6, then every t = 1..5 whose count of lines with
// CT(t, i) > 0 reaches I20 (the last such wins).
int32_t lattice_type(const PassIndexings& pass, int32_t n20, int32_t i20);

// QOBS(N20)*I20/(2*NCALC*SUMD); 0 without a calculated line (or for a non-finite result).
float merit(float qobs20, int32_t i20, int32_t ncalc, float sumd);

// A lattice the stage cannot work on: no lines indexed, no merit.
inline void mark_failed(LatticeRow& w) {
  w[kColI20] = 0.0f;
  w[kColMerit] = 0.0f;
}

// Where a refinement stands between passes: NORM3 alternates with the pass when the
// number of parameters repeats, so a lattice flipping between two forms still settles.
struct PassStart {
  bool again = true;
  int32_t prev_npar = 7;
  int32_t npar = 3;
};

// The start of every pass of a refinement stage: the lattice must be indexable before and
// after the program's own NORM3 (run unless its form is fixed, and only every other pass
// once NPAR repeats), and its index box of bounded size; then NPAR is counted and the cross
// terms ordered. False when the lattice cannot be indexed (it is marked failed). A NORM3
// that stops early for an axis below ABCMIN leaves the constants as they are, and the pass
// goes on with them.
template <class Norm3>
bool start_pass(LatticeRow& w, float qlim, bool fixed, PassStart& p, Norm3&& norm3) {
  if (!lattice_indexable(w)) return mark_failed(w), false;
  if (!fixed && p.again) {
    norm3();
    // mend: a metric that is not positive definite (NORM3's Q(A) = 0) fails the lattice
    if (!lattice_indexable(w)) return mark_failed(w), false;
  }
  if (index_box(w, qlim) > kMaxPoints) return mark_failed(w), false;
  p.npar = count_parameters(w);
  if (p.npar == p.prev_npar) p.again = !p.again;
  p.prev_npar = p.npar;
  order_cross_terms(w, p.npar);
  return true;
}

// 2-theta in degrees of a Q value (NaN, printed as asterisks, beyond 180) and d = 100/sqrt(Q).
float two_theta(float q, float wavel);
float d_spacing(float q);

// One entry of the calculated-line list of the combined listing.
struct CalcLine {
  int32_t h = 0, k = 0, l = 0;
  float q = 0.0f;
};
using CalcList = std::array<CalcLine, kCalcList>;

// The calculated points of the lattice (as counted by the pass) gathered for the combined
// listing, up to 100; returns the count of all counted points.
int32_t collect_points(const LatticeRow& w, float qlim, int32_t npar, int32_t lt, bool noabs, CalcList& list,
                       int32_t& listed);

// Merge order of the combined list of observed and calculated lines: sorts calc[0..nc-1]
// ascending on Q (selection, the later entry on ties), then calls calc_line(entry) or
// obs_line(i) in the order the listing writes them. NOBL = min(NOBS, 21) observed lines take
// part in the comparison.
void merge_observed_calculated(const LineData& lines, int32_t nc, CalcList& calc,
                               const std::function<void(const CalcLine&)>& calc_line,
                               const std::function<void(int32_t)>& obs_line);

}  // namespace halvorin::zone
