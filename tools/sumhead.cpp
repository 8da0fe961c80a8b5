/*
 * Gathers three text records and the lister's column line in a replacement file, then commits it
 * and ends by exception, which run_sumhead leaves to run_program.
 */
#include "tools/sumhead.h"

#include <istream>
#include <ostream>

#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"
#include "lib/summary/lister.h"
#include "tools/tool_files.h"

namespace halvorin::sumhead {

void SUMHEAD() {
  const std::string name(kHeadingsFile);
  ReplacementFile out;
  out.open_or_stop(name);
  out.put(std::vector<std::string>{"Running summary of all solutions logged so far for this dataset name,",
                                   "sorted in descending order of I20 then Merit (as defined by each program)", ""});
  const std::array<float, 6> zero{};
  std::string title;
  // Zeros and blanks fill the solution arguments because this call adds just the column heading,
  // the fourth record.
  LISTER_B(out, true, true, 0, 0.0f, 0.0f, 0.0f, ' ', "", 0, zero, zero, title);
  // Must precede the throw, which skips whatever follows it.
  commit_or_stop(out, name);
  // A normal end without a stop message.
  throw ProgramStop{0, ""};
}

int run_sumhead(std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [] { SUMHEAD(); });
}

}  // namespace halvorin::sumhead
