/*
 * Defines the notes as one Fortran-style layout made up of literal text and line breaks, with no
 * fields for values.
 */
#include "gridsearch/grid_listing_texts.h"

namespace halvorin::gridsearch {

using halvorin::Layout;

// External linkage comes from the `extern` declaration in the header; without that include this
// const would be local to the file. A run of four quotes prints one apostrophe.
const Layout kNotes(
    "(/,32X,'* Notes *',/,/,'1.  \"Lines Indexed\" refers to the number of lines from the ','first 20 "
    "observed',/,'    lines that have been classified as ','indexed by this lattice, up to a maximum',/,'    of "
    "20, which ','would represent complete success by this criterion.',/,/,'2.  \"Figure of Merit\" is defined "
    "as QOBS(20)/(2*MEANDIFF*NCALC','), where ',/,'    differences are taken for indexed lines only ','and "
    "\"NCALC\" is the number',/,'    of lines generated up to Q=1.','03*Q(20), regardless of whether or not',/,"
    "'    they contribute ','to the indexings, but excluding systematic absences ',/,'    due to the Bravais "
    "lattice type.',/,/,'    It is thus closely related to De Wolff','''','s M20 (J.','Appl.Cryst.,1960,1972),',"
    "/,'    allowing for less than 20 ','successful indexings.')");

}  // namespace halvorin::gridsearch
