// MERDAN91 on card images held in memory, its listing and console kept by unit, and the
// solutions read back from the listing by the columns its reader uses.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/runtime/unit_table.h"
#include "dichotomy/mdmain.h"
#include "dichotomy/state.h"
#include "testsupport/harness.h"

namespace halvorin::merdan::testing {

// A fresh state whose listing and console are kept in memory.
struct MemoryRun {
  halvorin::MemoryUnits units;
  std::unique_ptr<MerdanState> state = std::make_unique<MerdanState>();
  MerdanState& s = *state;
  MemoryRun() { units.bind(s.units, {Unit::LISTING, Unit::CONSOLE}); }
  std::vector<std::string>& listing() { return units.unit(Unit::LISTING).records; }
  std::vector<std::string>& console() { return units.unit(Unit::CONSOLE).records; }
};

struct RunResult {
  int status = -1;
  std::vector<std::string> listing;
  std::vector<std::string> console;
};

// Whether some record holds the text.
inline bool contains(const std::vector<std::string>& recs, const std::string& text) {
  return std::any_of(recs.begin(), recs.end(), [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

inline halvorin::TextSource card_source(const std::string& cards, const std::string& name = "cards.mdd") {
  return halvorin::TextSource(halvorin::testsupport::split_records(cards), name);
}

inline RunResult run_cards(const std::string& cards) {
  MemoryRun run;
  halvorin::TextSource source = card_source(cards);
  RunResult r;
  try {
    MDMAIN(run.s, source);
  } catch (const halvorin::ProgramStop& stop) {
    r.status = stop.status;
  }
  r.listing = run.listing();
  r.console = run.console();
  return r;
}

// Cards for `n` lines of a given kind; `card2_tail` holds the six search flags.
inline std::string make_cards(const std::string& title, int kind, const std::vector<double>& lines,
                              const std::string& flags = "1 0 0 0 0 0",
                              const std::string& card3 = "/", const std::string& card4 = "/",
                              const std::string& card5 = "/", int decimals = 2) {
  std::ostringstream o;
  o << title << "\n" << lines.size() << " " << kind << " " << flags << "\n"
    << card3 << "\n" << card4 << "\n" << card5 << "\n";
  char buf[64];
  for (size_t i = 0; i < lines.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%.*f", decimals, lines[i]);
    o << buf << ((i + 1) % 8 == 0 || i + 1 == lines.size() ? "\n" : " ");
  }
  return o.str();
}

// Columns of a record, and a heading at its columns; a record too short for them is reported
// (or does not hold the heading), never padded, so a record that lost its trailing blanks
// fails the test.
using halvorin::testsupport::columns;
using halvorin::testsupport::holds_at;

inline std::optional<double> number(const std::string& field) {
  try {
    size_t used = 0;
    const double v = std::stod(field, &used);
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

// M(n) in columns 31-36 of its record: a field of asterisks is a merit too large for F7.1,
// larger than any that fits; -1 when there is no number.
inline double merit_field(const std::string& rec) {
  const std::string field = columns(rec, 31, 36);
  if (field.find_first_not_of('*') == std::string::npos) return HUGE_VAL;
  return number(field).value_or(-1);
}

// A solution as the post-processor reads it from the listing.
struct ListedSolution {
  std::string system;  // columns 21-28 of the system heading
  double a = 0, c = 0;
  double merit = -1;
  int n = 0;
};

inline std::vector<ListedSolution> listed_solutions(const std::vector<std::string>& listing) {
  std::vector<ListedSolution> out;
  for (size_t i = 0; i < listing.size(); ++i) {
    if (!holds_at(listing[i], 21, " C U B I")) continue;
    ListedSolution s;
    s.system = columns(listing[i], 21, 28);
    for (size_t j = i + 1; j < listing.size(); ++j) {
      if (holds_at(listing[j], 7, "DIRECT")) {
        s.a = number(columns(listing[j], 32, 40)).value_or(0);
        for (size_t k = j + 1; k < listing.size(); ++k) {
          if (holds_at(listing[k], 21, " M( ")) {
            s.n = static_cast<int>(number(columns(listing[k], 25, 26)).value_or(0));
            s.merit = merit_field(listing[k]);
            break;
          }
        }
        break;
      }
    }
    out.push_back(s);
  }
  return out;
}


// A solution of any system as the listing gives it: system key (columns 21-28 of the
// heading), the direct cell, the volume, M(n) and, in density mode, Z.
struct ListedCell {
  std::string system;
  double a = 0, b = 0, c = 0, alpha = 90, beta = 90, gamma = 90, volume = 0;
  double merit = -1;
  int z = 0;
};

// The value written behind `key` in a record (0 when the key is absent).
inline double value_after(const std::string& rec, const std::string& key) {
  const size_t at = rec.find(key);
  if (at == std::string::npos) return 0.0;
  return number(rec.substr(at + key.size(), 9)).value_or(0.0);
}

inline std::vector<ListedCell> listed_cells(const std::vector<std::string>& listing) {
  static const std::vector<std::string> keys = {" C U B I", "T E T R ", "H E X A ",
                                                "O R T H ", "M O N O ", "T R I C "};
  std::vector<ListedCell> out;
  for (size_t i = 0; i < listing.size(); ++i) {
    const size_t sys = static_cast<size_t>(
        std::find_if(keys.begin(), keys.end(), [&](const std::string& k) { return holds_at(listing[i], 21, k); }) -
        keys.begin());
    if (sys == keys.size()) continue;
    const std::string& key = keys[sys];
    if (i + 2 >= listing.size()) break;
    ListedCell c;
    c.system = key;
    std::string rec = listing[i + 2];
    if (sys == 5) rec = i + 3 < listing.size() ? listing[i + 3] : "";
    c.a = value_after(rec, "A=");
    c.b = sys == 3 || sys >= 4 ? value_after(rec, "B=") : c.a;
    c.c = sys == 0 ? c.a : value_after(rec, "C=");
    if (sys == 2) c.gamma = 120;
    if (sys == 4) c.beta = value_after(rec, "BETA=");
    if (sys == 5) {
      c.alpha = value_after(rec, "ALP=");
      c.beta = value_after(rec, "BET=");
      c.gamma = value_after(rec, "GAM=");
      c.volume = value_after(rec, "VOL=");
    } else {
      c.volume = value_after(rec, "VOLUME=");
    }
    for (size_t j = i + 1; j < listing.size(); ++j) {
      if (holds_at(listing[j], 1, std::string(20, ' ') + key)) break;
      if (listing[j].find("NUMBER OF MOLECULES IN THE UNIT CELL") != std::string::npos)
        c.z = static_cast<int>(value_after(listing[j], "Z="));
      if (holds_at(listing[j], 18, "1.- M(")) {
        c.merit = merit_field(listing[j]);
        break;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace halvorin::merdan::testing
