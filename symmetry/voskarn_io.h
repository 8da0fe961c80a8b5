// Where the analysis writes: the screen (unless NOSCREEN), the symmetry listing, or both,
// and the cell-table lines that several stages print.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "symmetry/voskarn_state.h"

namespace halvorin::voskarn {

void to_screen(VoskarnState& st, const std::vector<std::string>& records);
void to_listing(VoskarnState& st, const std::vector<std::string>& records);
// Screen first (unless NOSCREEN), then the listing.
void to_both(VoskarnState& st, const std::vector<std::string>& records);

// The cell-table header (/,/,14X,'LATT',...,/,1X,75('-')).
std::vector<std::string> cell_table_header();
// ('<label>',4X,A1,1X,3(F8.3),3(F8.2),F9.2): label, letter, a b c alpha beta gamma, volume.
std::string cell_table_line(std::string_view label, char letter, const Cell10& cell);

}  // namespace halvorin::voskarn
