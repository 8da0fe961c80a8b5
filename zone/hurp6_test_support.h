// Test helpers for HURP6: decks built from line positions, runs of the
// whole program in a scratch folder, file reading.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zone/hurp6_driver.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::hurp6::test {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

inline constexpr double kWavelength = 1.5405;  // the deck's default wavelength

// File reading and writing of the shared test harness.
using ts::read_file;
using ts::write_file;
inline std::vector<std::string> read_lines(const fs::path& p) { return ts::read_records(p); }

// A card with fields placed at 1-based columns.
struct Field {
  int col;
  std::string text;
};
inline std::string card(std::initializer_list<Field> fields) {
  std::string c(80, ' ');
  for (const auto& f : fields) c.replace(static_cast<size_t>(f.col - 1), f.text.size(), f.text);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

inline std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// Line cards, eight F10 fields per card, closed by the blank card.
inline std::vector<std::string> line_cards(const std::vector<double>& values, const char* f = "%10.4f") {
  std::vector<std::string> cards;
  std::string c;
  for (size_t i = 0; i < values.size(); ++i) {
    c += fmt(f, values[i]);
    if (i % 8 == 7) {
      cards.push_back(c);
      c.clear();
    }
  }
  if (!c.empty()) cards.push_back(c);
  cards.push_back("");
  return cards;
}

inline std::string lattice_card(const std::array<double, 6>& q) {
  std::string c;
  for (double v : q) c += fmt("%10.2f", v);
  return c;
}

// A problem deck: title, parameter card, lines, trial-lattice cards.
inline std::vector<std::string> problem(const std::string& title, const std::string& params,
                                        const std::vector<double>& values, const char* f = "%10.4f",
                                        const std::vector<std::array<double, 6>>& lattices = {}) {
  std::vector<std::string> deck{title, params};
  for (const auto& c : line_cards(values, f)) deck.push_back(c);
  for (const auto& l : lattices) deck.push_back(lattice_card(l));
  return deck;
}

// The line data the problem reader leaves for a pattern given as Q values:
// windows of TOLG (per mille above Q = 1000), the lower limit of the zone
// constants and the equality limit.
inline void load_lines(Hurp6State& st, const std::vector<double>& q, float tolg = 3.0f,
                       float qequal = 0.5f) {
  auto& ln = st.lines;
  ln.NOBS = static_cast<int32_t>(std::min<size_t>(q.size(), kMaxLines));
  ln.N20 = std::min(ln.NOBS, kFitLines);
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    ln.QOBS[i] = static_cast<float>(q[static_cast<size_t>(i - 1)]);
    const float t = ln.QOBS[i] <= 1000.0f ? tolg : 0.001f * tolg * ln.QOBS[i];
    ln.QLOW[i] = ln.QOBS[i] - t;
    ln.QHIGH[i] = ln.QOBS[i] + t;
    ln.INTCODE[i] = "   ";
  }
  ln.ABCMIN = 0.1f * ln.QOBS[1];
  ln.QEQUAL = qequal;
  st.par.WAVEL = 1.5405f;
  st.par.TOL3 = 4.5f;
}

// Pattern of a known cell as 2-theta or d values.
inline std::vector<ts::PatternLine> pattern(const ts::Cell& cell, ts::Centring centring, int n,
                                            int decimals = 4) {
  ts::PatternOptions o;
  o.n_lines = n;
  o.wavelength = kWavelength;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = decimals;
  return ts::generate_lines(cell, centring, o);
}

inline std::string join(const std::vector<std::string>& cards) {
  std::string s;
  for (const auto& c : cards) s += c + "\n";
  return s;
}

using RunResult = ts::InProcessResult;

// Runs the program in `dir` with the given arguments (after the program name).
inline RunResult run_hurp6(const fs::path& dir, std::vector<std::string> args,
                           const std::string& input = "") {
  halvorin::Arguments arguments(args);
  Hurp6State st;
  return ts::run_in_process({input, dir, halvorin::ClockReading{2002, 3, 5, 9, 5, 7, 99}},
                            [&](halvorin::Console& console) { hurp6_run(st, arguments, console); });
}

// Columns of a record (1-based, inclusive); a record too short for them is reported.
using ts::columns;

}  // namespace halvorin::hurp6::test
