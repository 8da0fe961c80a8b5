// Output of HURP6: every record goes through put(), so the listings, the console and the
// tests (captured output) see the same text.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/files.h"
#include "lib/runtime/unit.h"
#include "zone/engine/deck.h"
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
};

// Puts each file of a run under its unit number in the state's output units.
void bind_units(Hurp6State& st, halvorin::Unit& con, halvorin::Unit& out, halvorin::Unit& sht,
                halvorin::Unit& ver, halvorin::Unit& log, halvorin::Unit& sum);

// Write one record to a unit. For OUT, SHT and the console, character 1 is the carriage
// control (written as is to the files, rendered on the console); VER, LOG and SUM records
// are plain data. Format records with a halvorin::Layout first; a layout that yields
// several records ('/') gives one put() per record.
inline void put(Hurp6State& st, Unit unit, std::string_view record) {
  zone::put(st.units, static_cast<int32_t>(unit), record);
}

// The unit object behind a unit number, or null.
inline halvorin::Unit* unit_of(Hurp6State& st, Unit unit) {
  return st.units.at(static_cast<int32_t>(unit));
}

// Files of a run held in memory, for tests: attach() points the state at them.
struct CapturedIo {
  halvorin::MemoryUnit ver, out, sht, log, sum, console;
  Hurp6Io io;
  void attach(Hurp6State& st, std::vector<std::string> deck = {});
};

}  // namespace halvorin::hurp6
