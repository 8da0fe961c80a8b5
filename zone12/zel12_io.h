// Output and input units of ZEL12.  Every record goes through the state's unit table, so the
// listing, the short listing, the card-image file, the console and the tests (captured units)
// see the same text; every card comes through the unit the reader has made current.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"
#include "zone12/zel12_state.h"

namespace halvorin {
class Console;
}

namespace halvorin::zel12 {

// The input files of a run (the outputs are bound in the state's unit table).
struct Zel12Io {
  RecordSource* deck = nullptr;  // unit 15
  // Files that a parameter card's INDAT names, opened on first use per unit number.
  std::map<int32_t, std::unique_ptr<InputFile>> line_files;
  // For the file-name rule of such files; null in tests (no such file can be opened).
  Console* dialogue = nullptr;
  Arguments* args = nullptr;
  // Names of the run's own files, never opened as line files.
  std::vector<std::string> own_files;
  // The name each line file was opened under, and whether a line file is being named and
  // opened right now (an error stop that leaves it set came from that dialogue or open).
  std::map<int32_t, std::string> line_names;
  bool opening_line_file = false;
};

// The record source behind an input unit number: the deck for unit 15, otherwise a file
// named by the file-name rule.  A name that is one of the run's own files is refused.
RecordSource& input_unit(Zel12State& st, int32_t unit);

// The outputs of a run bound to their numbers in the state's unit table.
void bind_outputs(Zel12State& st, Unit& listing, Unit& shortout, Unit& verif, Unit& console);

// A run held in memory, for tests: attach() binds memory units to the numbers of Out in
// st.units and points st.io at the cards as the deck; records(n) is what unit n was given.
struct CapturedIo {
  MemoryUnits units;
  std::unique_ptr<TextSource> deck;
  Zel12Io io;
  void attach(Zel12State& st, std::vector<std::string> cards);
  const std::vector<std::string>& records(Out n) const { return units.records(n); }
};

// Opens the run's files after the file-name dialogue and runs the problem loop; the
// outputs are closed (and checked) on every way out.
void zel12_run(Console& console, Arguments& args);

}  // namespace halvorin::zel12
