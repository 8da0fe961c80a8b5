/*
 * Ends the run through an error stop when a commit fails, and trims blanks from text.
 */
#include "tools/tool_files.h"

#include "lib/runtime/stop.h"

namespace halvorin {

void commit_or_stop(ReplacementFile& file, const std::string& name) {
  if (!file.commit()) error_stop(write_error(name));
}

void commit_both_or_stop(ReplacementFile& first, const std::string& first_name, ReplacementFile& second,
                         const std::string& second_name) {
  first.close();
  second.close();
  commit_or_stop(first, first_name);
  commit_or_stop(second, second_name);
}

std::string trailing_trimmed(std::string_view s) {
  // Tabs and carriage returns are kept; "AB  " gives end 1, so two characters remain.
  const size_t end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

}  // namespace halvorin
