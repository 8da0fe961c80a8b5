// Decks and listing readers for the ZEL12 tests (scratch folders and program runs come from
// the shared harness in testsupport/).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace halvorin::zel12::test {

namespace ts = halvorin::testsupport;

// Fields of parameter card 1 that the tests set; zero means "not punched".
struct Card1 {
  char man = '9';  // the manual is left out unless a test asks for it
  char instr = ' ';
  char intens = ' ';
  int nsolmx = 0;
  int nsyst[3] = {0, 0, 0};
  double tol2 = 0, tol3 = 0, wavel = 0;
  int linco = 0, lzerck = 0, k = 0, nq1 = 0, nq2 = 0, nz1 = 0, nz2 = 0, nr = 0, indat = 0, list = 0,
      j = 0;
  double wmol = 0, dobs = 0, tolg = 0;
  int ntst = 0;
};

inline std::string fixed(double v, int w, int d) {
  if (v == 0.0) return std::string(static_cast<size_t>(w), ' ');
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}
inline std::string integer(int v, int w) {
  if (v == 0) return std::string(static_cast<size_t>(w), ' ');
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*d", w, v);
  return buf;
}

inline std::string card1(const Card1& c) {
  std::string s;
  s += c.man;
  s += c.instr;
  s += c.intens;
  s += integer(c.nsolmx, 1);
  for (int v : c.nsyst) s += integer(v, 2);
  s += fixed(c.tol2, 5, 2) + fixed(c.tol3, 5, 2) + fixed(c.wavel, 10, 5);
  s += integer(c.linco, 2) + integer(c.lzerck, 1) + integer(c.k, 1);
  for (int v : {c.nq1, c.nq2, c.nz1, c.nz2, c.nr, c.indat, c.list, c.j}) s += integer(v, 2);
  s += fixed(c.wmol, 10, 5) + fixed(c.dobs, 10, 5) + fixed(c.tolg, 8, 4) + integer(c.ntst, 2);
  return s;
}

// Line cards of eight values in F10 fields, closed by a blank card.
inline std::vector<std::string> line_cards(const std::vector<double>& v, int decimals = 4) {
  std::vector<std::string> cards;
  for (size_t i = 0; i < v.size(); i += 8) {
    std::string c;
    for (size_t j = i; j < v.size() && j < i + 8; ++j) c += fixed(v[j], 10, decimals);
    cards.push_back(c);
  }
  cards.emplace_back("");
  return cards;
}

struct Problem {
  std::string title = "TEST PROBLEM";
  Card1 card1;
  std::string card2 = "";  // blank parameter card 2
  bool with_card2 = true;
  std::vector<double> lines;
  int decimals = 4;
  std::vector<std::string> after;  // lattice or zone cards
};

inline std::vector<std::string> problem_cards(const Problem& p) {
  std::vector<std::string> cards = {p.title, card1(p.card1)};
  if (p.with_card2) cards.push_back(p.card2);
  for (auto& c : line_cards(p.lines, p.decimals)) cards.push_back(c);
  for (auto& c : p.after) cards.push_back(c);
  return cards;
}

inline std::string deck_text(const std::vector<Problem>& problems, bool end = true) {
  std::string t;
  for (const auto& p : problems)
    for (const auto& c : problem_cards(p)) t += c + "\n";
  if (end) t += "END\n";
  return t;
}

inline const ts::Cell kOrtho{5.123, 7.456, 9.871, 90, 90, 90};

inline std::vector<double> ortho_two_theta(double shift = 0.0, int n = 24) {
  ts::PatternOptions o;
  o.n_lines = n;
  o.wavelength = 1.5406;
  o.zero_shift = shift;
  return ts::two_theta_values(ts::generate_lines(kOrtho, ts::Centring::P, o));
}

// Index of the first record at or after `from` that contains `key`, or -1.
inline int find_record(const std::vector<std::string>& recs, const std::string& key, int from = 0) {
  for (int i = from; i < static_cast<int>(recs.size()); ++i)
    if (recs[i].find(key) != std::string::npos) return i;
  return -1;
}

inline std::vector<double> numbers(const std::string& record) {
  std::vector<double> v;
  std::istringstream in(record);
  for (std::string w; in >> w;) {
    char* end = nullptr;
    const double x = std::strtod(w.c_str(), &end);
    if (end != w.c_str() && *end == '\0') v.push_back(x);
  }
  return v;
}

// Rows (A, B, F, quality, oldnr, center, nobs, ncalc, zeroshift) of the zone table that
// follows the heading record at `head` (rows start three records later, end at a blank).
inline std::vector<std::vector<double>> zone_rows(const std::vector<std::string>& recs, int head) {
  std::vector<std::vector<double>> rows;
  for (int i = head + 1; i < static_cast<int>(recs.size()); ++i) {
    const auto& r = recs[i];
    if (r.find("NEWNR") != std::string::npos) continue;
    auto v = numbers(r);
    if (v.size() == 10) {
      rows.emplace_back(v.begin() + 1, v.end());
      continue;
    }
    if (!rows.empty()) break;
  }
  return rows;
}

}  // namespace halvorin::zel12::test
