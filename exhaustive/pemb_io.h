// Output of PEMB: every record goes through put(), so the files of a run, the console and
// the tests (memory units) see the same text.
#pragma once

#include <string_view>
#include <vector>

#include "exhaustive/state.h"

namespace halvorin::pemb {

// Writes one record to unit `lu` (kConsole for the console).  Files receive the record as
// formatted, its first character included; the console treats that character as carriage
// control.
void put(PembState& st, int32_t lu, std::string_view record);
void put(PembState& st, int32_t lu, const std::vector<std::string>& records);

// A listing record also shown on the console, with the one leading blank more that the
// console's carriage control takes away.
void put_listing_and_console(PembState& st, const std::vector<std::string>& records);

}  // namespace halvorin::pemb
