#include "tools/tool_files.h"

#include <filesystem>

#include "lib/runtime/stop.h"

namespace halvorin {

bool usable_output(const std::string& name, std::initializer_list<std::string> inputs) {
  namespace fs = std::filesystem;
  for (const std::string& input : inputs)
    if (same_file(name, input)) return false;
  std::error_code ec;
  const fs::file_status s = fs::status(name, ec);
  return ec || !fs::exists(s) || fs::is_regular_file(s);
}

void commit_or_stop(ReplacementFile& file, const std::string& name) {
  if (!file.commit()) error_stop(write_error(name));
}

}  // namespace halvorin
