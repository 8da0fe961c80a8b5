/*
 * Passes finished records to the units held in the state, and formats the cell table with layouts
 * built once on first use. A null unit is skipped, so a state without a screen or listing still
 * works.
 */
#include "symmetry/voskarn_io.h"

#include "lib/runtime/format.h"

namespace halvorin::voskarn {

void to_screen(VoskarnState& st, const std::vector<std::string>& records) {
  if (st.units.screen) st.units.screen->put(records);
}

void to_listing(VoskarnState& st, const std::vector<std::string>& records) {
  if (st.units.listing) st.units.listing->put(records);
}

void to_both(VoskarnState& st, const std::vector<std::string>& records) {
  // NOSCREEN is tested here alone; a direct to_screen call prints regardless.
  if (st.lpwork.NOSCREEN != 1) to_screen(st, records);
  to_listing(st, records);
}

std::vector<std::string> cell_table_header() {
  static const Layout kHeader(
      "(/,/,14X,'LATT',4X,'A',7X,'B',7X,'C',7X,'ALF',5X,'BET',5X,'GAM',6X,'VOL',/,1X,75('-'))");
  return kHeader.write({});
}

std::string cell_table_line(std::string_view label, char letter, const Cell10& cell) {
  static const Layout kLine("(A,4X,A1,1X,3(F8.3),3(F8.2),F9.2)");
  return kLine.line({label, letter, cell[0], cell[1], cell[2], cell[3], cell[4], cell[5], cell[6]});
}

}  // namespace halvorin::voskarn
