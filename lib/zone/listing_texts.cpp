/*
 * Builds the message records of the symmetry hints and of the closing warning from Fortran-style
 * format strings. symmetry_check picks a layout by the kind of hint and passes its values, so the
 * fields of each hint layout must keep the number, order and type of those values. A slash starts
 * a new record, so one write can give several.
 */
#include "lib/zone/listing_texts.h"

namespace halvorin::zone {

using halvorin::Layout;

const Layout kHintHead("(/,'The solution with powder constants (in QU.): ',/,6F9.2)");
// F7.4 leaves two digits before the point, enough for edges up to 99.9999.
const Layout kRhombo(
    "(A12,' rhombohedral, with (hexagonal) ',/,'   powder constants: X=',F9.2,'  Z=',F9.2,/,"
    "'   and direct constants  a=',F7.4,'  c=',F7.4)");
const Layout kProbablyX("('Probably X should be',F10.2,'  and a: ',F8.4)");
const Layout kCubic("(A12,' cubic with powder constant',F9.2,/,'   and direct constant  a=',F10.4)");
const Layout kTetra(
    "(A12,' tetragonal with powder constants',2F9.2,/,'   and direct constants  a=',F7.4,', c=',F7.4)");
const Layout kHexa(
    "(A12,' hexagonal with powder constants',2F9.2,/,'   and direct constants  a=',F7.4,', c=',F7.4)");
const Layout kSuspect("(A12,' suspect.  There is a ratio in the powder ',/,'lattice constants of: ',I3)");
const Layout kAttention(
    "(/,/,28X,' ****   Attention   ****',/,/,'1.  Any \"solution\" with a figure of merit less than 7.0 is ',"
    "'worthless and should',/,'    be rejected right away.',/,/,'2.  Any \"solution\" that leaves more than two "
    "very weak lines ','unexplained is ',/,'    probably also worthless.  But if ','its figure of merit is "
    "greater than 10,',/,'    consider examining the data and \"solution\" more closely.',/,/,'3.  Even "
    "\"solutions\" that index all lines with a figure of ','merit higher than 10',/,'    should not be accepted "
    "uncritically',' without further investigation.',/)");
// Each framed line has to come to 74 columns: the CORRECT CELL line is 4 + 23 + 40 + 7. A doubled
// apostrophe inside the text prints as one.
const Layout kBox(
    "(/,4X,70('*'),/,4X,'*',68X,'*',/,4X,'*  This program gives a number of ','suggestions that may help you to "
    "  *',/,4X,'*  find the unit ','cell that explains your experimental data.  But...  *',/,4X,'*',68X,'*',/,"
    "4X,'*',5X,58('W'),'     *',/,4X,'*     W',56X,'W     *',/,4X,'*     W','   IT IS ENTIRELY THE USER''S "
    "RESPONSIBILITY TO DECIDE   ','W     *',/,4X,'*     W   WHETHER ANY OF THE SUGGESTED UNIT CELLS',' IS THE "
    "      W     *',/,4X,'*     W   CORRECT CELL.',40X,'W     *',/,4X,'*     W',56X,'W     *',/,4X,'*     ',"
    "58('W'),'     *',/,4X,'*',68X,'*',/,4X,70('*'))");

// Holds references, so these are the layouts above and not copies.
const HintLayouts kHintLayouts{kHintHead, kRhombo, kProbablyX, kCubic, kTetra, kHexa, kSuspect};

}  // namespace halvorin::zone
