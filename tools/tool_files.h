// The file commit and the answer trim shared by the summary tools.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "lib/runtime/files.h"

namespace halvorin {

// Renames the finished file over its target; a failure is the write error stop.
void commit_or_stop(ReplacementFile& file, const std::string& name);
// Both files are written out before either replaces its target, so a write error in the
// second (a full disk) leaves the first target as it was too.
void commit_both_or_stop(ReplacementFile& first, const std::string& first_name, ReplacementFile& second,
                         const std::string& second_name);

// The text without its trailing blanks; an all-blank text is empty.
std::string trailing_trimmed(std::string_view s);

}  // namespace halvorin
