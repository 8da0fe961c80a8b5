// PRUSKEL: strips a rescale factor from the cells of a summary file.
//   PRUSKEL [<old> [<new> [<factor>]]]
// reads <old>.SUM and writes <new>.SUM (the lines) and <new>.SMH (heading and lines).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/summary/summary_t.h"

namespace halvorin::pruskel {

// The number in the 20 characters of STR, read with blanks ignored; on a bad number the
// console gets the message, IERR = -1 and the value is 0.
float STR2VAL(Console& console, std::string_view STR, int32_t& IERR);

// Removes the factor from one line: edges divided (factor above 1) or powder constants
// multiplied by its square (below 1), the rest recomputed; a line without a volume gets
// the warning and is scaled field by field.
void scale_line(SummaryLineT& line, float RESCALE, int32_t NSOL, Console& console);

void PRUMAIN(Arguments& args, Console& console);

int run_pruskel(Arguments args, std::istream& in, std::ostream& out);

}  // namespace halvorin::pruskel
