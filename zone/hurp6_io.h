// Output of HURP6: every record goes through put(), so the listings, the
// console and the tests (captured output) see the same text.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hurp6_state.h"
#include "lib/runtime/files.h"
#include "lib/runtime/unit.h"

namespace halvorin {
class Console;
}

namespace hurp6 {

// The input deck as a list of card images with a read position, so that
// ECHO can show a card before the reader takes it.
class Deck {
 public:
  Deck() = default;
  Deck(std::vector<std::string> records, std::string name)
      : records_(std::move(records)), name_(std::move(name)) {}
  // The next card without taking it; null at the end of the deck.
  const std::string* peek() const {
    return pos_ < records_.size() ? &records_[pos_] : nullptr;
  }
  // Takes the next card; false at the end of the deck.
  bool take(std::string& card) {
    if (pos_ >= records_.size()) return false;
    card = records_[pos_++];
    return true;
  }
  const std::string& name() const { return name_; }

 private:
  std::vector<std::string> records_;
  std::string name_ = "HURP6.DAT";
  size_t pos_ = 0;
};

// The open files of a run. units[n] is the unit numbered n (console: 0);
// a null unit drops its records.
struct Hurp6Io {
  Deck deck;
  std::array<halvorin::Unit*, 10> units{};
  // Extra line files for INP other than 5, opened on first use per unit.
  std::map<int32_t, std::unique_ptr<halvorin::InputFile>> line_files;
  // For the file-name rule of such files; null in tests (no such file).
  halvorin::Console* console = nullptr;
  halvorin::Arguments* args = nullptr;
  // Names of the run's own files, never read as line files.
  std::vector<std::string> own_files;
  // Puts each unit under its number.
  void bind(halvorin::Unit& con, halvorin::Unit& out, halvorin::Unit& sht, halvorin::Unit& ver,
            halvorin::Unit& log, halvorin::Unit& sum);
};

// Write one record to a unit. For OUT, SHT and the console, character 1 is
// the carriage control (written as is to the files, rendered on the
// console); VER, LOG and SUM records are plain data. Format records with a
// halvorin::Layout first; a layout that yields several records ('/') gives
// one put() per record.
void put(Hurp6State& st, Unit unit, std::string_view record);

// The unit object behind a unit number, or null.
halvorin::Unit* unit_of(Hurp6State& st, Unit unit);

// Files of a run held in memory, for tests: attach() points st.io at them.
struct CapturedIo {
  halvorin::MemoryUnit ver, out, sht, log, sum, console;
  Hurp6Io io;
  void attach(Hurp6State& st, std::vector<std::string> deck = {});
};

}  // namespace hurp6
