// The file commit shared by the summary tools.
#pragma once

#include <initializer_list>
#include <string>

#include "lib/runtime/files.h"

namespace halvorin {

// Renames the finished file over its target; a failure is the write error stop.
void commit_or_stop(ReplacementFile& file, const std::string& name);

}  // namespace halvorin
