// Runs MERDAN91 on card images held in memory and keeps its listing and console.
#pragma once

#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "dichotomy/mdmain.h"
#include "dichotomy/printer.h"
#include "dichotomy/state.h"

namespace halvorin::merdan::testing {

// A run that returns without a ProgramStop leaves status at -1.
struct RunResult {
  int status = -1;
  std::vector<std::string> listing;
  std::vector<std::string> console;
};

// A final newline adds no empty entry, but a blank line inside the text is kept, and empty text
// gives no entries.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) out.push_back(line);
  return out;
}

inline RunResult run_cards(const std::string& cards) {
  MemoryPrinter printer;
  MerdanState s;
  s.out = &printer;
  halvorin::TextSource source(split_lines(cards), "cards.mdd");
  RunResult r;
  try {
    MDMAIN(s, source);
  } catch (const halvorin::ProgramStop& stop) {
    r.status = stop.status;
  }
  // Copied after the catch, so a run that stops early still hands back what the printer holds.
  // Exceptions of other types leave run_cards without a result.
  r.listing = printer.listing_records;
  r.console = printer.console_records;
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
    // Eight positions go on a card and the last position ends its card, so nine lines give a card
    // of eight and a card of one.
    o << buf << ((i + 1) % 8 == 0 || i + 1 == lines.size() ? "\n" : " ");
  }
  return o.str();
}

// Columns a..b (from 1) of a record, blank padded.
inline std::string cols(const std::string& rec, size_t a, size_t b) {
  std::string padded = rec;
  // Padding first keeps substr in range on short records: columns 2 to 5 of ABC come back as BC
  // and two blanks. Columns start at 1, so a must not be 0.
  if (padded.size() < b) padded.resize(b, ' ');
  return padded.substr(a - 1, b - a + 1);
}

// Leading blanks and text after the number are ignored, so "12.5)" reads as 12.5; a blank field or
// an out-of-range value gives nullopt.
inline std::optional<double> number(const std::string& field) {
  try {
    size_t used = 0;
    const double v = std::stod(field, &used);
    return v;
  } catch (...) {
    return std::nullopt;
  }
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
    const std::string key = cols(listing[i], 21, 28);
    // Only cubic headings start an entry; the other systems are passed over.
    if (key != " C U B I") continue;
    ListedSolution s;
    s.system = key;
    for (size_t j = i + 1; j < listing.size(); ++j) {
      if (cols(listing[j], 7, 12) == "DIRECT") {
        s.a = number(cols(listing[j], 32, 40)).value_or(0);
        for (size_t k = j + 1; k < listing.size(); ++k) {
          // The listing puts 17 blanks and six characters before the I3 count, so column 24 is
          // blank for a count under 100 and its digits stand in 25 and 26. The merit is an F7.1
          // field ending at column 36.
          if (cols(listing[k], 21, 24) == " M( ") {
            s.n = static_cast<int>(number(cols(listing[k], 25, 26)).value_or(0));
            s.merit = number(cols(listing[k], 31, 36)).value_or(-1);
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

}  // namespace halvorin::merdan::testing
