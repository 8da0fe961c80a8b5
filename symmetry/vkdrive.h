// The analysis driver: one call per solution of the summary file.  It checks the cell,
// writes the frame of the symmetry listing and the screen report, and runs the analysis.
#pragma once

#include <string>
#include <string_view>

#include "symmetry/voskarn_state.h"

namespace halvorin::voskarn {

// Analyses the solution in st.sumrec.  A cell outside the limits is reported on the screen
// and analysed as it stands; a cell that forms no lattice is refused (SolutionRefused) after
// its listing heading and before the reduction.
void VKDRIVE(VoskarnState& st);

// The title page of the symmetry listing, on the unit given (7: the listing).
void LPTITLE(VoskarnState& st, std::string_view VERSION, int32_t IUNIT);

// Lattice number of a Bravais letter: I 2, R 3, F 4, A 5, B 6, C 7, anything else 1 (P).
int32_t lattice_number(char BL);

}  // namespace halvorin::voskarn
