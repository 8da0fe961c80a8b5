// A summary line read in the text form T into the summary record.
#pragma once

#include <string_view>

#include "symmetry/voskarn_state.h"

namespace halvorin::voskarn {

// False when the record does not fit the layout (a heading record, text in a number field).
bool read_summary_t(std::string_view record, SumRec& s);

}  // namespace halvorin::voskarn
