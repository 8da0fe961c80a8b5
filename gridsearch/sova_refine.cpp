/*
 * Refines a trial lattice held in the shared buffer st.latt.WORK and prints the result, leaving
 * the arithmetic to the zone library and supplying the layouts and output units. REFPAR drives the
 * work: each round has the buffer prepared, with NORM3 as the reduction step, indexes the observed
 * lines, and shifts the constants by least squares. When the rounds end, it writes the line count,
 * lattice type and merit back into the same buffer and may hand the calculated lines to OBSCALC.
 * UNTCEL and SYMCHK work on the stored lattice and its volume, so they need constants that are
 * already in place.
 */
#include "gridsearch/sova_refine.h"

#include <cmath>
#include <string>

#include "lib/zone/listing_texts.h"
#include "gridsearch/sova_picture.h"
#include "lib/zone/cell.h"
#include "lib/runtime/print_clock.h"
#include "lib/zone/reduction.h"
#include "lib/zone/unit_cell.h"
#include "lib/zone/refine.h"
#include "lib/zone/zone_grid.h"
#include "lib/runtime/numeric.h"

namespace halvorin::sova {
namespace {

using halvorin::Layout;

// One layout for each reduction stage; NORM3 picks them by stage number, 0 to 3.
const Layout kLattice("(' Lattice is',6F8.1)");
const Layout kReduced("(' Reduced   ',6F8.1)");
const Layout kReduced2("(' Reduced2  ',6F8.1)");
const Layout kReduced3("(' Reduced3  ',6F8.1)");

const Layout kSolutionHead("('Solution',I3,'  -  ',A)");
const Layout kLatticeLine(
    "(/,57X,'Lines    Figure   Bravais',/,5X,'Q(A)',5X,'Q(B)',5X,'Q(C)',5X,'Q(D)',5X,'Q(E)',5X,'Q(F)','  "
    "Indexed  of Merit   Code   Pedigree',/,/,6F9.2,I7,F10.1,I8,I10)");
const Layout kPictureHead(
    "(/,'Lattice printed out for inspection ',/,/,'(in layers up --K--,  with --L-- across the page and ',"
    "'--H-- down the page)',/,/)");
const Layout kLayerHead("(' ***  H ',I2,'  L  ***',/,/)");
const Layout kIndexHead("(/,'  2Theta     d       Q       H    K    L   Intensity')");
const Layout kObserved("(/,F8.2,F8.3,F9.1,'   * Observed *    ',A3)");
// The '+' in column 1 is overprint carriage control: the text belongs to the kObserved record
// written just before it, so nothing may be printed between the two.
const Layout kNotIndexed("('+',45X,' Not indexed')");
const Layout kCalculated("(F8.2,F8.3,F9.1,3I5)");
const Layout kSingular("(' ',14X,'Matrix is singular ')");
const Layout kResult("(/,'Lines indexed',I4,', Figure of merit',F7.1,', Lattice type',I3,', Pedigree',I7)");
const Layout kConstants(
    "(/,'Powder constants for solution',I3,' after refinement ','(in QU.)',/,/,5X,'Q(A)',5X,'Q(B)',5X,'Q(C)',"
    "5X,'Q(D)',5X,'Q(E)',5X,'Q(F)',6X,'N20',/,/,6F9.2,3X,I6)");
const Layout kNoListing(
    "(/,I4,' calculated lines (listing suppressed if N20>100 - ','see end of s/r REFPAR)')");

const Layout kListHead(
    "(/,'List of all observed and calculated lines up to the ',I2,'-st.  A blank line',/,'is inserted if "
    "consecutive 2Thetas ','differ by more than 0.05 degrees.')");
const Layout kListTitles("(/,'     2Theta       d        H    K    L     Q')");
const Layout kListCalc("(' ',F10.2,F10.3,2X,3I5,F8.1)");
// The text field is 17 characters wide, as is 2X,3I5 in kListCalc, so Q stands in the same columns
// for observed and calculated lines.
const Layout kListObs("(' ',F10.2,F10.3,'     * Observed *',F8.1)");

const Layout kCellLine("(I2,1X,6F9.3,F11.2,F8.2)");
const Layout kCellConsole("(I3,1X,6F9.3,F11.2,F8.2)");
const Layout kZLine("('+',68X,'   Z=',I2,'   DX=',F7.4,'   Dobs=',F7.4)");
const Layout kDcalc("('+',68X,'   Dcalc=Z*',F8.4)");

int32_t truncated(float v) { return halvorin::trunc_clamped(v, -99999999, 99999999); }

void out(SovaState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(kOutUnit, layout, items);
}
void both(SovaState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put({kOutUnit, kShtUnit}, layout, items);
}

void lattice_line(SovaState& st, const LatticeRow& w) {
  out(st, kLatticeLine,
      {w[1], w[2], w[3], w[4], w[5], w[6], truncated(w[7]), w[8], truncated(w[9]), truncated(w[10])});
}

// The lattice picture of the detailed pass.
struct PictureVisitor {
  SovaState& st;
  float qlim;
  // Lattice type, passed on to counted_point to decide which points count.
  int32_t lt;
  bool noabs;
  // Position of the current point in its row, from 1; row_end puts it back to 0.
  int32_t irow = 0;
  void layer(int32_t k) { out(st, kLayerHead, {k}); }
  void point(int32_t h, int32_t k, int32_t l, float q) {
    ++irow;
    // Each point is first entered with mode 0. Only a counted point that indexes an observed line
    // is entered again, at the same position, with mode 1.
    zone::GRIDROW(st, kPictureUnit, irow, q, 0);
    if (!zone::counted_point(q, qlim, noabs, lt, h, k, l)) return;
    // A throwaway record: the picture must not add to the indexings that REFPAR refines on.
    zone::PassIndexings scratch;
    if (zone::index_point(st.lines, scratch, h, k, l, q, false)) zone::GRIDROW(st, kPictureUnit, irow, q, 1);
  }
  void row_end() {
    zone::GRIDROW(st, kPictureUnit, irow, 0.0f, 2);
    irow = 0;
  }
};

}  // namespace

void NORM3(SovaState& st) {
  auto& w = st.latt.WORK;
  zone::ReductionTrace trace;
  // Without test output the trace stays empty and the reduction prints nothing.
  if (st.sw.TESTOUT)
    trace = [&st, &w](int32_t stage) {
      static const Layout* const kStage[4] = {&kLattice, &kReduced, &kReduced2, &kReduced3};
      out(st, *kStage[stage], {w[1], w[2], w[3], w[4], w[5], w[6]});
    };
  zone::reduce_lattice(w, st.lines.QEQUAL, st.lines.ABCMIN, true, trace);
}

float QVOLUME(const SovaState& st, int32_t N) {
  // Rows are numbered from 1, so N = 0 gives volume 0, as does a row past the end of the table.
  if (N < 1 || N > st.latt.rows()) return 0.0f;
  return zone::volume_of(st.latt.LATT[static_cast<size_t>(N)].data());
}

void OBSCALC(SovaState& st, int32_t NC, zone::CalcList& calc) {
  const auto& ln = st.lines;
  const float wavel = st.par.WAVEL;
  out(st, kListHead, {ln.NOBS < 21 ? ln.NOBS : 21});
  out(st, kListTitles, {});
  // Negative means that no line has been printed yet, so the list never opens with a separating
  // blank.
  float prev = -1.0f;
  auto gap = [&](float tt) {
    // After 20.00, a line at 20.04 follows directly; one at 20.10 is 0.06 further on and gets a
    // blank record first.
    if (prev >= 0.0f && tt - prev > 0.05f) st.units.put(kOutUnit, "   ");
    // A NaN kept here would make every later comparison false and suppress the blanks, so the last
    // finite 2Theta stays.
    if (std::isfinite(tt)) prev = tt;
  };
  zone::merge_observed_calculated(
      ln, NC, calc,
      [&](const zone::CalcLine& cl) {
        const float tt = zone::two_theta(cl.q, wavel);
        gap(tt);
        out(st, kListCalc, {tt, zone::d_spacing(cl.q), cl.h, cl.k, cl.l, cl.q});
      },
      [&](int32_t o) {
        const float q = ln.QOBS[static_cast<size_t>(o)];
        const float tt = zone::two_theta(q, wavel);
        gap(tt);
        out(st, kListObs, {tt, zone::d_spacing(q), q});
      });
}

void REFPAR(SovaState& st, int32_t N) {
  auto& w = st.latt.WORK;
  const auto& ln = st.lines;
  const int32_t n20 = ln.N20;
  const float wavel = st.par.WAVEL;
  // n20 indexes QOBS and the pass tables below, so a count outside 1 to kFitLines marks the
  // lattice failed before anything is read.
  if (n20 < 1 || n20 > kFitLines) {
    zone::mark_failed(w);
    return;
  }
  const float qlim = zone::refinement_limit(ln, st.par.TOL3);
  const zone::RefineSwitches s = zone::refine_switches(w, st.sw.ICYCLE, N, 7.0f, true, st.sw.MOREOUT);
  int32_t lt = s.lt;
  zone::PassStart start;
  int32_t npar = start.npar;
  int32_t i20 = 0;
  // The small start value keeps the sum given to merit above zero even when no line is indexed.
  float sumd = 0.001f;
  zone::PassIndexings pass;
  PictureUnit picture(st.units);
  // Declared after picture and so destroyed before it: the binding never outlives the unit it
  // refers to, on the early returns too.
  const PictureBinding binding(st.units, picture);
  for (int32_t round = 1;; ++round) {
    // NORM3 is passed in as a callback, to be run on the same buffer w. A false result ends the
    // refinement without a new count, type or merit.
    if (!zone::start_pass(w, qlim, s.fixed, start, [&] { NORM3(st); })) return;
    npar = start.npar;
    pass.clear();
    if (s.show) {
      if (halvorin::Unit* u = st.units.at(kOutUnit)) halvorin::NEWPAGE(*u);
      out(st, kSolutionHead, {N, st.title.TITLE});
    }
    if (s.picture || st.sw.TESTOUT) lattice_line(st, w);
    if (s.picture) {
      out(st, kPictureHead, {});
      PictureVisitor v{st, qlim, lt, s.noabs};
      zone::for_each_point(w, qlim, npar, v);
    }
    zone::index_lattice(ln, w, qlim, npar, lt, s.noabs, pass);
    zone::NormalEquations normal(npar);
    if (s.show) out(st, kIndexHead, {});
    int32_t unindexed = 0;
    // Starts afresh each round, so the merit rests on the last round alone.
    sumd = 0.001f;
    for (int32_t i = 1; i <= n20; ++i) {
      const float qo = ln.QOBS[static_cast<size_t>(i)];
      if (s.show)
        out(st, kObserved, {zone::two_theta(qo, wavel), zone::d_spacing(qo), qo, ln.INTCODE[static_cast<size_t>(i)]});
      const int32_t nm = pass.NM[static_cast<size_t>(i)];
      // An unindexed line adds nothing to the discrepancy sum or the normal equations; it only
      // lowers the count. With n20 = 20 and two such lines, i20 becomes 18.
      if (nm == 0) {
        if (s.show) out(st, kNotIndexed, {});
        ++unindexed;
        continue;
      }
      const auto& idx = pass.IDX[static_cast<size_t>(i)];
      // Indexings count from 1, hence the extra element; slot 0 is not used.
      std::array<float, zone::kMaxIndexings + 1> weight{};
      sumd += zone::NormalEquations::line_weights(qo, idx, nm, weight);
      for (int32_t m = 1; m <= nm; ++m) {
        const zone::Indexing& ix = idx[static_cast<size_t>(m)];
        if (s.show) out(st, kCalculated, {zone::two_theta(ix.q, wavel), zone::d_spacing(ix.q), ix.q, ix.h, ix.k, ix.l});
        normal.add(qo, ix, weight[static_cast<size_t>(m)]);
      }
    }
    const float det = normal.solve_and_shift(w);
    // Written as a negated comparison so that a NaN determinant also counts as singular. The round
    // then still goes on to its line count.
    if (!(std::fabs(det) >= 0.001f)) {
      if (st.sw.TESTOUT) out(st, kSingular, {});
    } else if (zone::shift_failed(w)) {
      // A shift that leaves an axis non-positive ends the lattice rather than feed NaN on.
      zone::mark_failed(w);
      return;
    }
    i20 = n20 - unindexed;
    // Leaves before lattice_type is called, so the type given by the switches stands.
    if (s.fixed) break;
    // Another round indexes the lines again with the shifted constants. At kMaxPasses the loop
    // falls through to the type and ends, even if another pass was asked for.
    if (start.again && round < zone::kMaxPasses) continue;
    lt = zone::lattice_type(pass, n20, i20);
    break;
  }
  // These figures come from the indexing made before the last solve_and_shift, and must be stored
  // before kResult prints them from the buffer.
  w[kColI20] = static_cast<float>(i20);
  w[kColType] = static_cast<float>(lt);
  w[kColMerit] = zone::merit(ln.QOBS[static_cast<size_t>(n20)], i20, pass.ncalc, sumd);
  if (s.picture) out(st, kResult, {truncated(w[7]), w[8], truncated(w[9]), truncated(w[10])});
  if (s.show) out(st, kConstants, {N, w[1], w[2], w[3], w[4], w[5], w[6], pass.ncalc});
  const bool listing = st.sw.LSTOUT && s.show && s.top4 && s.good;
  if (!listing) return;
  // calc has a fixed size, so a longer list is replaced by its count.
  if (pass.ncalc <= zone::kCalcList) {
    zone::CalcList calc{};
    int32_t listed = 0;
    const int32_t nc = zone::collect_points(w, qlim, npar, lt, s.noabs, calc, listed);
    // The smaller of the two counts is used, so OBSCALC is not sent past the entries listed.
    OBSCALC(st, nc < listed ? nc : listed, calc);
    out(st, kConstants, {N, w[1], w[2], w[3], w[4], w[5], w[6], pass.ncalc});
  } else {
    out(st, kNoListing, {pass.ncalc});
  }
}

void UNTCEL(SovaState& st, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t K) {
  // Solution 1 sets V1 also without print-out; the first kShortBest rows go to the short
  // listing and the console too, with their density records.
  const zone::UnitCellProgram p{
      kCellLine, kCellConsole, kZLine, kDcalc, zone::DensityRecord::with_weight, true, kShortBest,
      [&st](int32_t k, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        out(st, l, items);
        // Solutions 1 to kShortBest go to both listings, later ones to SOVA.OUT only.
        if (k <= kShortBest) st.units.put(kShtUnit, l, items);
      },
      [&st](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        st.units.put(zone::kConsoleUnit, l, items);
      },
      [&st](int32_t k, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        // The density layouts overprint the cell line, so they follow the same routing; otherwise
        // a '+' record would land on some other line.
        out(st, l, items);
        if (k <= kShortBest) st.units.put(kShtUnit, l, items);
      }};
  V = zone::unit_cell(st.latt, WMOL, DOBS, IPRINT, K, p);
}

void SYMCHK(SovaState& st, float V) {
  const zone::HintEmitter emit = [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) { both(st, l, items); };
  // The same emitter fills both output slots, so whatever the check emits through either one
  // reaches SOVA.OUT and SOVA.SHT alike.
  zone::symmetry_check(st.latt.WORK, V, st.lines, zone::kHintLayouts, emit, emit);
}

}  // namespace halvorin::sova
