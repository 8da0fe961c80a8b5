// QUOMEL: recomputes the V/V1 column of a summary file against its first record.
//   QUOMEL [<input> [<output>]]   (names asked on the console when missing)
#pragma once

#include <iosfwd>
#include <string>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::quomel {

void QUOMAIN(Arguments& args, Console& console);

int run_quomel(Arguments args, std::istream& in, std::ostream& out);

}  // namespace halvorin::quomel
