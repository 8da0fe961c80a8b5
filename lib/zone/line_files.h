// The line files of a deck, named before any output is opened: a program reads its deck
// through once with its problem reader alone (every output unbound), which asks for and
// opens each line file a problem names; the files are then opened again for the run.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::zone {

// Reads problem after problem with `read_problem` (false at the end of the deck). A stop
// while a line file is being opened (`opening_line_file` set: a file missing, a name
// refused, the end of the answers) stops the run here, with the outputs as they were; any
// other stop (the end of the deck, a card that does not read, the END card) ends this
// reading only, as the run itself meets it in its place after the problems before it.
void read_deck_for_line_files(halvorin::Console& console, const bool& opening_line_file,
                              const std::function<bool()>& read_problem);

// Opens the named line files by their units; a file that does not open stops the run.
std::map<int32_t, std::unique_ptr<halvorin::InputFile>> open_line_files(const std::map<int32_t, std::string>& names);

}  // namespace halvorin::zone
