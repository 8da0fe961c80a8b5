/*
 * Gives the zone readers their input fields and listing lines as Fortran-style format strings,
 * each held in one constant Layout shared by the source files that include it. The card and
 * line-file layouts describe fixed columns for reading, the others the text and number fields of
 * the printout. Values are matched to fields by position, so a change to the order, kind or number
 * of fields needs the same change in the calls that use the layout.
 */
#pragma once
// Record layouts of the zone-family problem reader that the zone-indexing reader and its
// variants print or read alike: one layout string each.

#include "lib/runtime/format.h"

namespace halvorin::zone::reader_texts {

inline const Layout kVerCard("(I3,4X,A)");
inline const Layout kLineCard("(8F10.5)");
// Eight pairs of 7 + 3 columns fill the same 80 columns as the eight fields of kLineCard; the code
// takes the last three of each ten.
inline const Layout kLineCardIntens("(8(F7.3,A3))");
inline const Layout kLatticeCard("(8F10.2)");
inline const Layout kZoneCard("(3F10.2,F10.1)");
inline const Layout kLineFileCount("(I10)");
inline const Layout kLineFileValues("(4(F10.5,10X))");
inline const Layout kBestData(
    "(/,1X,64('*'),/,' *',62X,'*',/,' *   ARE YOUR INPUT DATA REALLY THE BEST THAT CAN BE OBTAINED',"
    "3X,'*',/,' *',62X,'*',/,1X,64('*'),/,"
    "' FINDING THE UNIT CELL  DEPENDS FOR 95 PERCENT ON THE QUALITY OF THE INPUT DATA.',/,"
    "' A RANDOM ERROR OF 0.03 DEGREES TWOTHETA CAN USUALLY BE TOLERATED, BUT A SYSTEMATIC (ZERO "
    "POINT) ERROR OF 0.02 DEGREES',/,"
    "' IS PROBABLY DISASTROUS.  CHECK YOUR INPUT LINES AGAINST THEIR HIGHER ORDERS.',/,/,"
    "' DO NOT USE A DEBIJE-SCHERRER CAMERA  UNLESS THE UNIT CELL TO BE EXPECTED IS SMALL.',/,"
    "' WOULD YOU LIKE TO SOLVE A JIGSAW PUZZLE WHEN HALF THE PIECES ARE MISSING---')");
inline const Layout kInputCount("(' THE INPUT CONSISTED OF THE FOLLOWING',I4,' LINES ')");
inline const Layout kInputValues("(10(1X,F8.3,1X,A3))");
inline const Layout kTooMany("(' MORE THAN',I4,' LINE POSITIONS GIVEN - ONLY THE FIRST',I4,' ARE KEPT')");
inline const Layout kConsisted("(' THE INPUT CONSISTED OF')");
inline const Layout kWavelength("(' THE WAVELENGTH IS  ',F8.4)");
inline const Layout kLinesUsed("(' THE NUMBER OF LINES THAT WILL BE USED IS',I4)");
inline const Layout kLeadsTo("(' THE INPUT LEADS TO THE FOLLOWING Q-VALUES   ')");
// Each entry is 13 columns wide, as in kInputValues, with the code in the last three, so the two
// lists line up.
inline const Layout kQList("(10(1X,F7.1,2X,A3))");
inline const Layout kDuplicate(
    "(1X,40('X'),/,' THE INPUT VALUE ',F10.5,' APPEARS TWICE ',/,'           CHECK YOUR INPUT',/,"
    "1X,40('X'))");
inline const Layout kLimitsHead(
    "(' THE Q-VALUES WITH THEIR LIMITS OF ERROR,Q +/- TOLERANCE (TOLG)',/,"
    "'       Q        Q-TOL     Q+TOL ')");
inline const Layout kLimits("(3F10.1)");
// Takes the line number, the difference in Q and the same difference in degrees, in that order.
inline const Layout kClose(
    "(1X,39('X'),/,' THE DIFFERENCE IN Q-VALUES BETWEEN LINE ',I3,' AND THE NEXT IS ONLY ',F6.2,/,"
    "' THIS IS ONLY ',F5.2,' DEGREES TWO THETA',/,'           PLEASE  CHECK  YOUR  INPUT  ',/,"
    "' THE PROGRAM WILL CONTINUE, BUT MAY NOT GIVE THE CORRECT ANSWERS SINCE THE LIMIT FOR  "
    "''EQUAL'' VALUES CAN BE TOO LOW',/,1X,39('X'))");
inline const Layout kTestOut("(' TESTRUN, ALL TEST RESULTS ARE PRINTED.')");
inline const Layout kWeight("(' THE GIVEN MOLECULAR WEIGHT IS',F10.3)");
inline const Layout kDensity("(' THE GIVEN OBSERVED DENSITY IS',F10.4)");

}  // namespace halvorin::zone::reader_texts
