// Helpers of the PEMB tests: a fresh PEMB state whose units are memory units and whose deck
// is text, and line cards of known patterns.
#pragma once

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "exhaustive/state.h"
#include "testsupport/testsupport.h"
#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::pemb::testing {

struct Bench {
  PembState st;
  halvorin::MemoryUnits units;
  std::unique_ptr<halvorin::TextSource> deck;

  explicit Bench(std::vector<std::string> cards = {}) {
    units.bind(st.io.units, {0, 1, 2, 3, 4, 6, 7, 8, 9, 15});
    deck = std::make_unique<halvorin::TextSource>(std::move(cards), "PEMB.DAT");
    st.io.deck = deck.get();
  }
  const std::vector<std::string>& out() const { return units.records(6); }
  const std::vector<std::string>& console() const { return units.records(0); }
  const std::vector<std::string>& head() const { return units.records(1); }
  const std::vector<std::string>& scratch() const { return units.records(15); }
  const std::vector<std::string>& records(int32_t lu) const { return units.records(lu); }
  bool listed(const std::string& record) const {
    return std::find(out().begin(), out().end(), record) != out().end();
  }
  bool listed_starting(const std::string& start) const {
    return std::any_of(out().begin(), out().end(), [&](const std::string& r) { return r.rfind(start, 0) == 0; });
  }
};

// The d values of a known cell (five decimals), lines closer than 0.002 A merged as a
// diffractometer would, at most LINES of them.
inline std::vector<double> merged_d_values(const halvorin::testsupport::Cell& cell,
                                           halvorin::testsupport::Centring centring, int lines) {
  namespace ts = halvorin::testsupport;
  ts::PatternOptions o;
  o.n_lines = lines + 10;
  o.rounding = ts::Rounding::D;
  o.decimals = 5;
  std::vector<double> d;
  for (double v : ts::d_values(ts::generate_lines(cell, centring, o))) {
    if (!d.empty() && d.back() - v < 0.002) continue;
    if (static_cast<int>(d.size()) == lines) break;
    d.push_back(v);
  }
  return d;
}

// A line card "(2F10.5,...)" with explicit decimal points: value, deviation, code letter,
// index fields as written in columns 23-31, wavelength.
inline std::string line_card(const std::string& x, const std::string& y, char code = ' ',
                             const std::string& hkl = "", const std::string& wl = "") {
  std::string c(80, ' ');
  auto put_right = [&](const std::string& v, size_t first, size_t width) {
    std::string f = v.size() < width ? std::string(width - v.size(), ' ') + v : v.substr(0, width);
    c.replace(first - 1, width, f);
  };
  put_right(x, 1, 10);
  put_right(y, 11, 10);
  c[21] = code;
  if (!hkl.empty()) c.replace(22, std::min<size_t>(hkl.size(), 9), hkl.substr(0, 9));
  if (!wl.empty()) put_right(wl, 35, 10);
  return c;
}

// The records as one text, each ended by a newline.
inline std::string join(const std::vector<std::string>& records) {
  std::string text;
  for (const auto& r : records) text += r + '\n';
  return text;
}

// The d values of a primitive cubic cell with a = 4 A (index sums 1 2 3 4 5 6 8 9 10 11),
// written with five decimals.
inline std::vector<std::string> cubic_d_cards(int count = 10, const std::string& deviation = "0.00200") {
  static const char* d[] = {"4.00000", "2.82843", "2.30940", "2.00000", "1.78885",
                            "1.63299", "1.41421", "1.33333", "1.26491", "1.20605"};
  std::vector<std::string> cards;
  for (int i = 0; i < count && i < 10; ++i) cards.push_back(line_card(d[i], deviation));
  return cards;
}

}  // namespace halvorin::pemb::testing
