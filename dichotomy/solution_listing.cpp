/*
 * Writes one solution to the listing as fixed-column records. list_solution works out the volume,
 * then calls the helpers in the order the records appear: cell, deviations if a refinement is
 * given, Z if MODE is 2, and the index table with its summaries. Both cell helpers switch on the
 * same system number, 1 to 5 with anything else taken as triclinic, so their cases and columns
 * have to be changed together.
 */
#include "dichotomy/solution_listing.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lib/runtime/format.h"

namespace halvorin::merdan {

using halvorin::Layout;

namespace {

// Only the free parameters are printed, so a tetragonal or hexagonal cell takes c from d[2] and a
// monoclinic one takes beta from d[4]. The values must match the layout's fields in number and
// order. listed_solutions in test_support.h reads the cubic records by column, with the heading
// from column 21 and a in columns 32 to 40.
void list_cell(MerdanState& s, const WorkCell& cell, int32_t ISYS, float volume) {
  const halvorin::UnitTable& out = s.units;
  const std::array<float, 6>& d = cell.direct;
  switch (ISYS) {
    case 1:
      out.put(Unit::LISTING, Layout("(/,/,20X,' C U B I C    S Y S T E M ',/,/,6X,'DIRECT PARAMETERS :',4X,"
                      "'A=',F9.5,4X,'VOLUME=',F9.2)"),
               {d[0], volume});
      break;
    case 2:
      out.put(Unit::LISTING, Layout("(/,/,20X,'T E T R A G O N A L   S Y S T E M  ',/,/,6X,"
                      "'DIRECT PARAMETERS :',4X,'A=',F9.5,2X,'C=',F9.5,4X,'VOLUME=',F9.2)"),
               {d[0], d[2], volume});
      break;
    case 3:
      out.put(Unit::LISTING, Layout("(/,/,20X,'H E X A G O N A L    S Y S T E M ',/,/,6X,"
                      "'DIRECT PARAMETERS :',4X,'A=',F9.5,2X,'C=',F9.5,4X,'VOLUME=',F9.2)"),
               {d[0], d[2], volume});
      break;
    case 4:
      out.put(Unit::LISTING, Layout("(/,/,20X,'O R T H O R H O M B I C    S Y S T E M ',/,/,2X,"
                      "'DIRECT PARAMETERS :',4X,'A=',F9.5,2X,'B=',F9.5,2X,'C=',F9.5,3X,"
                      "'VOLUME=',F8.2)"),
               {d[0], d[1], d[2], volume});
      break;
    case 5:
      out.put(Unit::LISTING, Layout("(/,/,20X,'M O N O C L I N I C    S Y S T E M ',/,/,1X,"
                      "'DIRECT PARAMETERS :',1X,'A=',F7.4,' B=',F7.4,' C=',F7.4,1X,'BETA=',F7.3,"
                      "1X,'VOLUME=',F7.2)"),
               {d[0], d[1], d[2], d[4], volume});
      break;
    default:
      out.put(Unit::LISTING, Layout("(/,/,20X,'T R I C L I N I C    S Y S T E M ',/,/,1X,"
                      "'DIRECT PARAMETERS AND THEIR STANDARD DEVIATIONS :',/,1X,'A=',F7.4,"
                      "' B=',F7.4,' C=',F7.4,2X,'ALP=',F7.3,1X,'BET=',F7.3,' GAM=',F7.3,1X,"
                      "'VOL=',F7.2)"),
               {d[0], d[1], d[2], d[3], d[4], d[5], volume});
      break;
  }
}

// Unlike direct, sd is packed by free parameter: entry 1 belongs to c for systems 2 and 3, and
// entry 3 to beta for system 5. The blanks put each deviation under its value; in the cubic row 6
// + 21 + 4 characters come first, so the deviation of a fills columns 32 to 40, as a does.
void list_deviations(MerdanState& s, int32_t ISYS, const Refinement& r) {
  const halvorin::UnitTable& out = s.units;
  const auto f = [&](int32_t j) { return static_cast<float>(r.sd[j]); };
  const float sv = static_cast<float>(r.sd_volume);
  switch (ISYS) {
    case 1:
      out.put(Unit::LISTING, Layout("(6X,'STANDARD DEVIATIONS :',4X,F9.5,11X,F9.2)"), {f(0), sv});
      break;
    case 2:
    case 3:
      out.put(Unit::LISTING, Layout("(6X,'STANDARD DEVIATIONS :',4X,F9.5,4X,F9.5,11X,F9.2)"), {f(0), f(1), sv});
      break;
    case 4:
      out.put(Unit::LISTING, Layout("(2X,'STANDARD DEVIATIONS :',4X,3(F9.5,4X),6X,F8.2)"), {f(0), f(1), f(2), sv});
      break;
    case 5:
      out.put(Unit::LISTING, Layout("(1X,'STANDARD DEVIATIONS :',1X,F7.4,3X,F7.4,3X,F7.4,6X,F7.3,/)"),
               {f(0), f(1), f(2), f(3)});
      break;
    default:
      // This row has no label because the triclinic heading in list_cell already announces the
      // deviations.
      out.put(Unit::LISTING, Layout("(3X,F7.4,3X,F7.4,3X,F7.4,6X,F7.3,5X,F7.3,5X,F7.3,6X,F5.2,/)"),
               {f(0), f(1), f(2), f(3), f(4), f(5), sv});
      break;
  }
}

void list_index_table(MerdanState& s, const WorkCell& cell, int32_t ISYS, const IndexLists& lists,
                      const Evaluation& e) {
  const LineTab& lt = s.lt;
  const halvorin::UnitTable& out = s.units;
  static const Layout kHead(
      "(/,3X,'H',3X,'K',3X,'L',4X,'DOBS',5X,'DCAL',3X,'DOBS-DCAL',2X,'QOBS',2X,'QCAL',2X,"
      "'2TH.OBS',2X,'2TH.CAL',1X,'DIF.2TH.',/)");
  // The three row layouts share one set of columns: DCAL ends at column 30 in kFull (12 + 9 + 9)
  // and in kShort (12 + 10 + 8), and QOBS fills 40 to 47 in kFull and kAlone. Widening a field in
  // one means moving the blanks in the others.
  static const Layout kFull("(1X,I3,2I4,2(F9.5),F9.5,F8.5,F7.5,F8.3,F8.3,F7.3)");
  static const Layout kShort("(1X,I3,2I4,10X,F8.5,F9.5,5X,F10.5,8X,F8.3,F7.3)");
  static const Layout kAlone("(1X,11X,F9.5,18X,F8.5,7X,F8.3)");
  out.put(Unit::LISTING, kHead);
  for (int32_t i = 0; i < s.run.NREF; ++i) {
    if (lists[i].empty()) {
      // A dropped harmonic line that the cell does not index: its observed values only.
      out.put(Unit::LISTING, kAlone, {lt.DLIN[i], lt.QLIN[i], lt.TTLIN[i]});
      continue;
    }
    bool first = true;
    for (const Triple& t : lists[i]) {
      const float q = cell_q(cell, ISYS, t);
      // A q of zero has no finite spacing, so 0 is listed instead of dividing by zero; a q of 0.04
      // gives 1 / 0.2 = 5.
      const float dcal = q > 0.0f ? 1.0f / std::sqrt(q) : 0.0f;
      const float tt = two_theta_from_q(s, q);
      // The observed values appear once, beside the first triple. Further triples of the same line
      // leave those columns blank but still list their own differences.
      if (first)
        out.put(Unit::LISTING, kFull, {t.h, t.k, t.l, lt.DLIN[i], dcal, lt.DLIN[i] - dcal, lt.QLIN[i], q,
                         lt.TTLIN[i], tt, lt.TTLIN[i] - tt});
      else
        out.put(Unit::LISTING, kShort, {t.h, t.k, t.l, dcal, lt.DLIN[i] - dcal, q, tt, lt.TTLIN[i] - tt});
      first = false;
    }
  }
  out.put(Unit::LISTING, Layout("(/,/,10X,'* NUMBER OF LINES',/,15X,'.- INPUT DATA =',I4,/,15X,"
                  "'.- CALCULATED =',I4)"),
           {s.run.NREF, e.NCALC});
  out.put(Unit::LISTING, Layout("(/,/,10X,'* MEAN ABSOLUTE DISCREPANCIES',/,46X,'<Q> =',G10.4,/,33X,"
                  "'<DELTA(2-THETA)> =',G10.4,/,15X,'MAX. ERROR ACCEPTED (DEG. 2-THETA) =',G10.4)"),
           {e.mean_q, e.mean_2theta, s.run.ERRMAX});
  // NREF is passed twice, as the n of both M(n) and F(n); the mean 2-theta discrepancy and the
  // calculated line count fill the brackets after F(n).
  out.put(Unit::LISTING, Layout("(/,/,10X,'* FIGURES OF MERIT',/,17X,'1.- M(',I3,') =',F7.1,25X,'(REF. 4)',/,"
                  "17X,'2.- F(',I3,') =',F7.1,'(',F6.4,',',I4,')',12X,'(REF. 5)',/)"),
           {s.run.NREF, e.M, s.run.NREF, e.F, e.mean_2theta, e.NCALC});
}

}  // namespace

// The listing of a solution and its figures of merit: the cell, its deviations when refined,
// the index table with its discrepancies, M(n) and F(n).
void list_solution(MerdanState& s, const WorkCell& cell, int32_t ISYS, const IndexLists& lists,
                   const Evaluation& e, const Refinement* r) {
  std::array<double, 6> c{};
  for (int32_t i = 0; i < 6; ++i) c[i] = cell.direct[i];
  const float volume = static_cast<float>(cell_volume(c, ISYS));
  list_cell(s, cell, ISYS, volume);
  if (r != nullptr) list_deviations(s, ISYS, *r);
  if (s.lt.MODE == 2)
    s.units.put(Unit::LISTING, Layout("(/,6X,'NUMBER OF MOLECULES IN THE UNIT CELL :  ',7X,'Z=',I3,/)"),
                {s.lt.ZCUR});
  list_index_table(s, cell, ISYS, lists, e);
}

}  // namespace halvorin::merdan
