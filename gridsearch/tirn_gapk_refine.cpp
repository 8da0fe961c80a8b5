// The GAPK stage's reduction, refinement, cell and symmetry routines: the zone-family
// engine's computations with this program's texts and routing. In every refinement cycle
// the lattice is reduced again at the start of each pass and its type determined anew; only
// the detail pass (cycle 0) prints.
#include <cmath>
#include <string>

#include "lib/zone/listing_texts.h"
#include "gridsearch/tirn_gapk.h"
#include "lib/zone/cell.h"
#include "lib/zone/reduction.h"
#include "lib/zone/refine.h"
#include "lib/zone/refpar_pass.h"
#include "lib/zone/unit_cell.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;

// The labels of these four layouts are all padded to ten characters, so the six constants of
// successive reduction stages stand under each other in the test output.
const Layout kLattice("('Lattice is',6F8.1)");
const Layout kReduced("('Reduced   ',6F8.1)");
const Layout kReduced2("('Reduced2  ',6F8.1)");
const Layout kReduced3("('Reduced3  ',6F8.1)");

const Layout kSolutionHead("(/,A,'   SOLUTION',I4)");
const Layout kWorkValues("(6F9.2,F9.0,F9.1,2F9.0)");
const Layout kPictureHead(
    "(/,'Lattice printed out for inspection',/,/,'(in layers up --K--,  with --L-- across the page ',"
    "'and --H-- down the page)',/,/)");
const Layout kLayerHead("('***  H ',I2,'  L  ***',/,/)");
const Layout kIndexHead("(/,'  2Theta     d        Q      h    k    l')");
const Layout kObserved("(/,F8.2,F8.3,F9.1,'   * Observed *  ',A3)");
const Layout kNotIndexed("(/,F8.2,F8.3,F9.1,'   * Observed *  ',A3,' * Not Indexed *')");
const Layout kCalculated("(F8.2,F8.3,F9.1,3I5)");
const Layout kSingular("(14X,'Matrix is singular ')");
const Layout kPictureResult("(/,'Lines indexed,',F5.0,' Figure of merit',F8.1,' Lattice type',F6.0,' Pedigree',F8.0)");
// One layout closes a solution and opens the next block: after the constants and N20 it skips
// lines and repeats title and number. It needs nine items in this order: six constants, the line
// count, the title and the solution number.
const Layout kConstants(
    "(/,'Powder constants after refinement:',/,6F9.2,5X,'N20 =',I4,/,/,/,A,'   Solution',I4)");
const Layout kNoListing(
    "(/,'The number of calculated lines is ',I4,'.  No listing is printed when N20 is more than 100 ',/,"
    "'(See end of subroutine REFPAR)')");

const Layout kListHead(
    "(/,'List of all observed and calculated lines up to the ',I2,'-th',/,'(blank line inserted if "
    "adjacent 2Thetas differ by ','more than 0.05 deg)')");
const Layout kListTitles("(/,'    2Theta       d       h   k   l     Q    ')");
const Layout kListCalc("(F10.2,F10.3,2X,3I4,F8.1)");
const Layout kListObs("(F10.2,F10.3,'    *Observed*',F8.1)");

const Layout kCellLine("(I2,1X,6F9.3,F11.2,F8.2)");
// Same row as the listing's, with one more column for the number.
const Layout kCellConsole("(I3,1X,6F9.3,F11.2,F8.2)");
const Layout kZLine("('+',67X,'   Z=',I2,'   DX=',F7.4,'   DOBS=',F7.4)");
const Layout kDcalc("('+',67X,'   DCALC=Z*',F8.4)");

void out(TirnState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(kOutUnit, layout, items);
}

// The entries are matched by position, and nearly all have the same type, so two exchanged layouts
// would still compile and print under the wrong circumstances. Keep the order of the RefparTexts
// members.
const zone::RefparTexts kTexts{kWorkValues, kPictureHead, kLayerHead, kIndexHead, kObserved, kNotIndexed, false,
                               kCalculated, kSingular, kPictureResult, kNoListing};

// The list stops at the 21st observed line, or at the last one if there are fewer: 15 lines give a
// heading with 15, 30 lines give 21. The number fits the heading's I2 for that reason.
void OBSCALC(TirnState& st, int32_t NC, zone::CalcList& calc) {
  out(st, kListHead, {st.lines.NOBS < 21 ? st.lines.NOBS : 21});
  out(st, kListTitles, {});
  zone::print_observed_calculated(st, kOutUnit, NC, calc, st.card.WAVEL, zone::two_theta, kListCalc, kListObs);
}

}  // namespace

// Works in place on WORK, so the lattice as it was before the reduction is lost to the caller. The
// trace stays empty unless TESTOUT is set; it holds a reference to WORK and so prints the values
// reached at each stage.
void NORM3(TirnState& st) {
  auto& w = st.latt.WORK;
  zone::ReductionTrace trace;
  if (st.sw.TESTOUT)
    trace = [&st, &w](int32_t stage) {
      // The stage number is used directly as an index, so it must lie in 0 to 3; a further
      // reduction stage needs a further layout here.
      static const Layout* const kStage[4] = {&kLattice, &kReduced, &kReduced2, &kReduced3};
      out(st, *kStage[stage], {w[1], w[2], w[3], w[4], w[5], w[6]});
    };
  zone::reduce_lattice(w, st.lines.QEQUAL, st.lines.ABCMIN, st.prob.LRECTAN == 1, trace);
}

// The solution number is copied once on entry, so NSHOWN must be set before the call. In the
// refinement cycles it is only whatever the last detail pass left, which does no harm because
// nothing is printed then.
void REFPAR(TirnState& st) {
  const int32_t N = st.NSHOWN;
  // WORK is read when the constants are printed, not when the lambda is made, so the values after
  // refinement appear.
  auto constants = [&st, N](int32_t ncalc) {
    const auto& w = st.latt.WORK;
    out(st, kConstants, {w[1], w[2], w[3], w[4], w[5], w[6], ncalc, st.title.TITLE, N});
  };
  // Filled by position, like the texts. NORM3 is handed over as a callback so that each pass can
  // reduce the lattice again. The last callback fixes the order of the detail print-out: heading,
  // line list, constants.
  const zone::RefparProgram p{
      st, kOutUnit, kTexts, st.card.WAVEL, st.card.TOL3, st.run.FOMMIN, false, zone::two_theta,
      [&st] { NORM3(st); }, [&st, N] { out(st, kSolutionHead, {st.title.TITLE, N}); }, constants,
      [&st, N, &constants](int32_t nc, zone::CalcList& calc, int32_t ncalc) {
        out(st, kSolutionHead, {st.title.TITLE, N});
        OBSCALC(st, nc, calc);
        constants(ncalc);
      }};
  zone::refine_lattice(p, N);
}

// Replaces the Q constants in WORK by the direct cell, so whoever still needs the Q values must
// take them before this call. V is only an output; its value on entry is not used.
void UNTCEL(TirnState& st, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I) {
  // Every row gets its density record, also without a molecular weight (the generated deck
  // has none): the density of one formula unit then reads 0, and gives no formula units to
  // count.
  const zone::UnitCellProgram p{
      kCellLine, kCellConsole, kZLine, kDcalc, zone::DensityRecord::always, false, kConsoleBest,
      [&st](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) { out(st, l, items); },
      [&st](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
        // The unit number offered by the engine is ignored in all three callbacks: the first and
        // third always write to the listing and this one to the console.
        st.units.put(zone::kConsoleUnit, l, items);
      },
      [&st](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) { out(st, l, items); }};
  V = zone::unit_cell(st.latt, WMOL, DOBS, IPRINT, I, p);
}

// The check has two outputs and both get the same emitter, so all hints end up in the listing and
// none on the console. V is the volume that UNTCEL gave for this lattice.
void SYMCHK(TirnState& st, float V) {
  const zone::HintEmitter emit = [&](const Layout& l, std::initializer_list<halvorin::OutItem> items) { out(st, l, items); };
  zone::symmetry_check(st.latt.WORK, V, st.lines, zone::kHintLayouts, emit, emit);
}

}  // namespace halvorin::tirngapk
