#include "tools/tool_files.h"

#include "lib/runtime/stop.h"

namespace halvorin {

void commit_or_stop(ReplacementFile& file, const std::string& name) {
  if (!file.commit()) error_stop(write_error(name));
}

}  // namespace halvorin
