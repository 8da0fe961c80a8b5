// JARV's refinement of one trial lattice: the engine's computation with this
// stage's switches and print-out.
#include <cmath>

#include "indexspace/jarv_refine.h"
#include "lib/zone/reduction.h"
#include "lib/zone/refpar_pass.h"

namespace halvorin::jarv {

namespace {


// The leading slash gives an empty record first, so writing this layout yields more than one
// record. The title fills twenty A4 fields, 80 columns, before the solution number.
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
  // Written as a negated comparison so that NaN is caught along with zero and negative q; none of
  // them reaches the square root.
  if (!(q > 0.0f)) return 0.0f;
  // This is the Bragg sine, wavel/(2d), with q standing for 10000/d². For d = 2, q is 2500 and its
  // root 50; with wavel 1.54, x becomes 0.385.
  const float x = std::sqrt(q) * wavel / 200.0f;
  if (!(x < 1.0f)) return 180.0f;
  // The arctangent form equals arcsin(x), and 360/pi both doubles the angle and turns it into
  // degrees: x = 0.385 gives about 45.29. It needs x below 1, since the root in the divisor is
  // zero at 1.
  return 360.0f / 3.14159265f * std::atan(x / std::sqrt(1.0f - x * x));
}

// A layout consumes its items in order, so the caller splits them around the title: kSolutionHead
// takes the title and then N, while kConstants takes six constants and the line count before the
// title.
std::vector<OutItem> with_title(const std::vector<std::string>& w, std::initializer_list<OutItem> before,
                                std::initializer_list<OutItem> after) {
  std::vector<OutItem> items(before);
  items.insert(items.end(), w.begin(), w.end());
  items.insert(items.end(), after);
  return items;
}

// Layouts with slashes give several records; they are put one by one in their order.
void put_all_records(GapkState& gs, int32_t unit, const std::vector<std::string>& recs) {
  for (const auto& r : recs) gs.units.put(unit, r);
}

const zone::RefparTexts kTexts{kWorkValues, kPictureHead, kLayerHead, kIndexHead, kObserved, kNotIndexed, true,
                               kCalculated, kSingular, kResult, kNoListing};

}  // namespace

void OBSCALC(GapkState& gs, int32_t NC, zone::CalcList& calc) {
  // Only the number named in the heading is capped here: 35 observed lines give 21, 18 give 18.
  const int32_t nobl = gs.lines.NOBS < 21 ? gs.lines.NOBS : 21;
  gs.units.put(kGOut, kListHead, {nobl});
  gs.units.put(kGOut, kListTitles, {});
  zone::print_observed_calculated(gs, kGOut, NC, calc, gs.WAVEL, two_theta, kListCalc, kListObs);
}

void REFPAR(GapkState& gs, int32_t N) {
  // The title is split once, before the program is built. The callbacks below hold it by
  // reference, so it must live until refine_lattice returns.
  const std::vector<std::string> title = words(gs.title.TITLE, 20, 4);
  // A lattice that indexed lines before keeps its type but is reduced and refined again in
  // every cycle; only the print pass writes.
  const zone::RefparProgram p{
      gs, kGOut, kTexts, gs.WAVEL, gs.TOL3, kGapkMerit, false, two_theta, [&gs] { NORM3(gs); },
      [&gs, &title, N] { put_all_records(gs, kGOut, kSolutionHead.write(with_title(title, {}, {N}))); },
      [&gs, &title, N](int32_t ncalc) {
        // WORK is read when the callback runs, not when it is created, so the record shows the
        // constants current at that moment.
        const auto& w = gs.latt.WORK;
        put_all_records(gs, kGOut,
                        kConstants.write(with_title(title, {w[1], w[2], w[3], w[4], w[5], w[6], ncalc}, {N})));
      },
      [&gs](int32_t nc, zone::CalcList& calc, int32_t) { OBSCALC(gs, nc, calc); }};
  zone::refine_lattice(p, N);
}

}  // namespace halvorin::jarv
