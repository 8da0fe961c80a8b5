// TIRNGAPK's search: the observed lines as the box test's windows, the dichotomy over
// Alpha* and Beta* for the basis set, and the print-out of the trial cells it stores.
#pragma once

#include <cstdint>

#include "gridsearch/tirn_state.h"

namespace halvorin::tirngapk {

// Q'(I), the error carried into Q', and their scaled integers; an error of 0 or less
// becomes the change of d that a 2-theta lower by 0.04 degrees gives.
void line_windows(TirnState& st);

// cos Gamma* of the basis set as the search takes it, Q'(F)/(2 a* b*) in single precision;
// a basis set has a real Gamma* only when this lies strictly between -1 and 1.
float gamma_star_cosine(const Problem& p);

// The dichotomy: boxes of 2.5 degrees tested and halved down to the seventh level; every
// level-7 box that passes is stored (at most 5000).
void search(TirnState& st);

// The stored cells in the order of storing: direct and reciprocal parameters in the listing
// and each cell to the scratch file (SOLWRITE), numbered as listed. A cell whose reciprocal
// volume is not positive is no lattice and is left out of both.
void print_trial_cells(TirnState& st);

}  // namespace halvorin::tirngapk
