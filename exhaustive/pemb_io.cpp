/*
 * Sends each output record to the unit its number selects; the list and listing-and-console forms
 * both end in the single-record put.
 */
#include "exhaustive/pemb_io.h"

#include <string>

namespace halvorin::pemb {

void put(PembState& st, int32_t lu, std::string_view record) {
  // A number outside the table drops its record silently, as an empty slot does.
  if (lu < 0 || lu >= static_cast<int32_t>(st.io.unit.size())) return;
  halvorin::Unit* u = st.io.unit[static_cast<size_t>(lu)];
  if (u) u->put(record);
}

void put(PembState& st, int32_t lu, const std::vector<std::string>& records) {
  for (const auto& r : records) put(st, lu, r);
}

void put_listing_and_console(PembState& st, const std::vector<std::string>& records) {
  put(st, st.listu.LUOUT, records);
  for (const auto& r : records) put(st, kConsole, " " + r);
}

}  // namespace halvorin::pemb
