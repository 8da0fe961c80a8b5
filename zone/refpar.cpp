/*
 * Fits HURP6 to the shared refinement pass: it supplies the print layouts, the tolerance and
 * wavelength from the parameter card, and the callbacks that print headings, constants and the
 * line list. REFPAR bundles these and hands them to refine_lattice, which works on the lattice in
 * WORK; OBSCALC is reached through the listing callback. The parameter card and the lines must be
 * loaded before either is called.
 */
#include "zone/refpar.h"

#include <cmath>
#include <string>

#include "lib/zone/refpar_pass.h"
#include "zone/norm3.h"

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
// The plus sign asks for overprinting. With its 45 blanks it covers 46 columns, the width of a
// kObserved record (8 + 8 + 9 + 18 + 3), so the words land just behind it.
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

// The layouts are matched by position and share one type, so a swapped pair would still compile
// and print under the wrong format.
const zone::RefparTexts kTexts{kWorkValues, kPictureHead, kLayerHead, kIndexHead, kObserved, kNotIndexed, true,
                               kCalculated, kSingular, kPictureResult, kNoListing};

}  // namespace

void OBSCALC(Hurp6State& st, int32_t NC, zone::CalcList& calc) {
  // Used for the heading alone: 12 lines give 12, 25 lines give 21.
  const int32_t nobl = st.lines.NOBS < 21 ? st.lines.NOBS : 21;
  st.units.put(Unit::OUT, kListHead, {nobl});
  st.units.put(Unit::OUT, kListHead, {});
  st.units.put(Unit::OUT, kListTitles, {});
  zone::print_observed_calculated(st, static_cast<int32_t>(Unit::OUT), NC, calc, st.par.WAVEL, zone::two_theta,
                                  kListCalc, kListObs);
}

void REFPAR(Hurp6State& st, int32_t N) {
  auto constants = [&st, N](int32_t ncalc) {
    // WORK is looked up when the callback runs, so the constants printed are those of that moment,
    // not those REFPAR started with.
    const auto& w = st.latt.WORK;
    // The items follow kConstants in order: six constants, the line count, then title and solution
    // number.
    st.units.put(Unit::OUT, kConstants, {w[1], w[2], w[3], w[4], w[5], w[6], ncalc, st.title.TITLE, N});
  };
  // The refinement cycles keep the lattice form once it indexed lines, and stay silent.
  const zone::RefparProgram p{
      st, static_cast<int32_t>(Unit::OUT), kTexts, st.par.WAVEL, st.par.TOL3, 7.0f, true, zone::two_theta,
      [&st] { NORM3(st); }, [&st, N] { st.units.put(Unit::OUT, kSolutionHead, {st.title.TITLE, N}); }, constants,
      [&st, N, &constants](int32_t nc, zone::CalcList& calc, int32_t ncalc) {
        st.units.put(Unit::OUT, kSolutionHead, {st.title.TITLE, N});
        OBSCALC(st, nc, calc);
        constants(ncalc);
      }};
  // The listing callback holds a reference to the local constants, so p must not be kept beyond
  // this call.
  zone::refine_lattice(p, N);
}

}  // namespace halvorin::hurp6
