#include "lib/zone/line_files.h"

#include "lib/runtime/stop.h"

namespace halvorin::zone {

void read_deck_for_line_files(halvorin::Console& console, const bool& opening_line_file,
                              const std::function<bool()>& read_problem) {
  try {
    while (read_problem()) {
    }
  } catch (const halvorin::ProgramStop&) {
    if (opening_line_file) {
      // the message gets a line of its own, not the end of the last question's
      console.line("");
      throw;
    }
  }
}

std::map<int32_t, std::unique_ptr<halvorin::InputFile>> open_line_files(const std::map<int32_t, std::string>& names) {
  std::map<int32_t, std::unique_ptr<halvorin::InputFile>> files;
  for (const auto& [unit, name] : names) {
    auto file = std::make_unique<halvorin::InputFile>();
    file->open_or_stop(name);
    files.emplace(unit, std::move(file));
  }
  return files;
}

}  // namespace halvorin::zone
