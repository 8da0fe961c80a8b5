// Output checks shared by the summary tools.
#pragma once

#include <initializer_list>
#include <string>

#include "lib/runtime/files.h"

namespace halvorin {

// An output may not be one of the run's inputs, nor an existing thing that is not a
// regular file (a folder, a FIFO whose open would block, a device).
bool usable_output(const std::string& name, std::initializer_list<std::string> inputs);

// Renames the finished file over its target; a failure is the write error stop.
void commit_or_stop(ReplacementFile& file, const std::string& name);

}  // namespace halvorin
