// What the refinement writes around its cycles: the cycle heading, the refined cell with
// its deviations, and the closing advice of an accepted solution.
#include <cmath>

#include "trialerror/druso.h"
#include "trialerror/refine_internal.h"

namespace halvorin::druso {

// Writes the text that frames a refinement, to units OUT and CND under one print flag each, with a
// short notice to CON at the end. A refinement opens with the cycle heading. Its summary then
// reads the cell, deviations and volume from st.ref, so these must be filled in before it is
// written. When the repeated refinement is accepted, the closing advice comes first and
// end_of_dataset then marks the run as solved; a dataset solved only by its earlier orthorhombic
// result goes straight to end_of_dataset.
void write_cycle_header(Druso& st, bool prt7, bool prt9) {
  static const Layout kCycles("(/,/,' CYCLE RESULTS',/,/)");
  if (prt7) st.units.put(OUT, kCycles, {});
  if (prt9) st.units.put(CND, kCycles, {});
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
    // Each printed row pairs an edge with the angle of the same position, so the values go in as
    // c[0], c[3], then c[1], c[4], then c[2], c[5], each followed by its deviation.
    st.units.put(u, kSummary,
        {rb.NSGL, st.ln.NOBS, c[0], s[0], c[3], s[3], c[1], s[1], c[4], s[4], c[2], s[2], c[5], s[5],
         rb.V});
  }
}

// nobs0 is the line count from before the repeat. NOBS cannot serve here, because the repeat has
// already raised it to NALL.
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
  st.units.put(OUT, kCommon, {});
  st.units.put(CND, kCommon, {});
  st.units.put(CON, kConsole, {});
  // the lines the higher-order check took out of the trial list
  const int32_t ndel = st.ln.NALL - nobs0;
  // With NALL = 22 and nobs0 = 20 the plural text reports 2 lines; a difference of 0 prints
  // nothing.
  if (ndel > 1) {
    st.units.put(OUT, kDeleted, {ndel});
    st.units.put(CND, kDeleted, {ndel});
  } else if (ndel == 1) {
    st.units.put(OUT, kDeletedOne, {});
    st.units.put(CND, kDeletedOne, {});
  }
  // An orthorhombic result gets no further advice here, since REFCELL has already tested it for a
  // higher metric symmetry.
  switch (st.run.ISYS) {
    case MONOCLINIC:
    case TRICLINIC: REDCELL(st, st.ref.cell); break;
    case CUBIC:
      st.units.put(CND, kCubic, {});
      st.units.put(OUT, kCubic, {});
      st.units.put(CND, kOnceMore, {});
      st.units.put(OUT, kOnceMore, {});
      break;
    case TETRAGONAL:
    case HEXAGONAL:
      st.units.put(CND, kTetHex, {});
      st.units.put(OUT, kTetHex, {});
      st.units.put(CND, kOnceMore, {});
      st.units.put(OUT, kOnceMore, {});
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
  // With no unindexed line a smaller NIX could not reject this cell, so only a higher MERIT is
  // suggested.
  const Layout& text = ev.NUNTST == 0 ? kBest : kNix;
  st.units.put(CND, text, {ev.MTEST});
  st.units.put(OUT, text, {ev.MTEST});
  st.run.SOLACC = 1;
}

}  // namespace halvorin::druso
