// Skimvoid: deletes the file named by argument 1 when it is empty.
//   Skimvoid <file>
#pragma once

#include <iosfwd>
#include <string>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::skimvoid {

enum class Verdict { kept, erased, erase_failed };

// Deletes `name` when it is a regular file (not a link, folder, FIFO or device) of 0 bytes
// or of exactly one Ctrl-Z, and the name still names the file that was examined.
Verdict skim(const std::string& name);

void SKIMVOID(const Arguments& args, Console& console);

int run_skimvoid(Arguments args, std::istream& in, std::ostream& out);

}  // namespace halvorin::skimvoid
