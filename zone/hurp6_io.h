// The files of a HURP6 run: the deck, extra line files and the binding of the outputs to
// the state's numbered units (st.units.put(Unit::OUT, layout, items)), so the listings, the
// console and the tests (captured output) see the same text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/files.h"
#include "lib/runtime/unit.h"
#include "lib/zone/deck.h"
#include "zone/hurp6_state.h"

namespace halvorin {
class Console;
}

namespace halvorin::hurp6 {

// The input deck and the extra line files of a run.
struct Hurp6Io {
  zone::Deck deck;
  // Extra line files for INP other than 5, opened on first use per unit.
  std::map<int32_t, std::unique_ptr<halvorin::InputFile>> line_files;
  // For the file-name rule of such files; null in tests (no such file).
  halvorin::Console* console = nullptr;
  halvorin::Arguments* args = nullptr;
  // Names of the run's own files, never read as line files.
  std::vector<std::string> own_files;
  // The name each line file was opened under, and whether a line file is being named and
  // opened right now (an error stop that leaves it set came from that dialogue or open).
  std::map<int32_t, std::string> line_names;
  bool opening_line_file = false;
};

// Puts each file of a run under its unit number in the state's output units.
void bind_units(Hurp6State& st, halvorin::Unit& con, halvorin::Unit& out, halvorin::Unit& sht,
                halvorin::Unit& ver, halvorin::Unit& log, halvorin::Unit& sum);

// Files of a run held in memory, for tests: attach() points the state at them.
struct CapturedIo {
  halvorin::MemoryUnit ver, out, sht, log, sum, console;
  Hurp6Io io;
  void attach(Hurp6State& st, std::vector<std::string> deck = {});
};

}  // namespace halvorin::hurp6
