// SOVA on patterns of known cells with a lattice form that has one cross term: the lattice
// form is kept from the first refinement cycle on, and a form whose one cross term is not
// Q(E) must still be indexed with all its reflections, in its own setting and with the
// lattice type the first cycle gave it. So the true lattice comes first, keeps its lines from
// cycle to cycle, and the summary line and the most-probable table give it the same cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace halvorin::sova::cross_term_test {
namespace {

namespace ts = halvorin::testsupport;

std::string field(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

using ts::columns;

struct DeckOptions {
  int lines = 40;
  int nspuri = 0;
  ts::Rounding rounding = ts::Rounding::TwoTheta;
  int decimals = 4;
  bool test_output = false;  // J (column 50 of the parameter line)
};

// Title, the parameter line, the dichotomy line with NSPURI (columns 34-36), the lines in
// 2-theta (8F10.5) closed by a blank card.
std::string deck(const ts::Cell& cell, const DeckOptions& d) {
  ts::PatternOptions o;
  o.n_lines = d.lines;
  o.wavelength = 1.5406;
  o.rounding = d.rounding;
  o.decimals = d.decimals;
  std::string parameters = d.test_output ? std::string(49, ' ') + "1" : "";
  std::string dichotomy(33, ' ');
  dichotomy += field("%3.0f", d.nspuri);
  std::string s = "KNOWN CELL\n" + parameters + "\n" + dichotomy + "\n", c;
  const auto pattern = ts::generate_lines(cell, ts::Centring::P, o);
  for (size_t i = 0; i < pattern.size(); ++i) {
    c += field("%10.5f", pattern[i].two_theta);
    if (c.size() == 80 || i + 1 == pattern.size()) {
      s += c + "\n";
      c.clear();
    }
  }
  return s + "\n";
}

ts::Centring centring_of_type(int type) {
  return type >= 1 && type <= 6 ? ts::centring_from_letter("ABCIFP"[type - 1]) : ts::Centring::P;
}

ts::Cell cell_of(const std::vector<double>& q) {
  return ts::cell_from_powder_constants({q[0], q[1], q[2], q[3], q[4], q[5]});
}

// The lattice lines of the test output (a heading, then 6F9.2,I7,F10.1,I8,I10): each
// lattice's constants, lines indexed, type and pedigree at the start of every pass.
struct PassLine {
  std::vector<double> q;
  int i20 = 0;
  int type = 0;
};
std::map<int, std::vector<PassLine>> pass_lines(const std::vector<std::string>& out) {
  std::map<int, std::vector<PassLine>> by_pedigree;
  for (size_t i = 2; i < out.size(); ++i) {
    if (out[i - 2].find("Indexed  of Merit   Code   Pedigree") == std::string::npos || out[i].size() < 89) continue;
    PassLine p;
    for (size_t j = 0; j < 6; ++j) p.q.push_back(std::stod(columns(out[i], 1 + 9 * j, 9 + 9 * j)));
    p.i20 = std::stoi(columns(out[i], 55, 61));
    p.type = std::stoi(columns(out[i], 72, 79));
    by_pedigree[std::stoi(columns(out[i], 80, 89))].push_back(p);
  }
  return by_pedigree;
}

// Lines indexed per pedigree in the table of trial lattices after the five cycles
// (6F9.1,I7,F10.1,7X,A1,I9,...).
std::map<int, int> trial_table(const std::vector<std::string>& out) {
  std::map<int, int> i20;
  bool in = false;
  for (const auto& r : out) {
    if (r.find("Trial lattices after indexing and LS refinement") != std::string::npos) in = true;
    if (r.find("* Notes *") != std::string::npos) in = false;
    if (in && r.size() >= 88 && r[78] != ' ' && r.find("Q(A)") == std::string::npos)
      i20[std::stoi(columns(r, 80, 88))] = std::stoi(columns(r, 55, 61));
  }
  return i20;
}

// The most-probable table of SOVA.OUT (I2,6F9.2,I8,F10.1,I9,6X,A1): constants and letter
// per pedigree.
struct Probable {
  std::vector<double> q;
  char letter = ' ';
};
std::map<int, Probable> most_probable(const std::vector<std::string>& out) {
  std::map<int, Probable> table;
  size_t i = 0;
  while (i < out.size() && out[i].find("most probable solutions found") == std::string::npos) ++i;
  for (i += 5; i < out.size() && out[i].size() >= 90; ++i) {
    Probable p;
    for (size_t j = 0; j < 6; ++j) p.q.push_back(std::stod(columns(out[i], 3 + 9 * j, 11 + 9 * j)));
    p.letter = out[i][89];
    table[std::stoi(columns(out[i], 75, 83))] = p;
  }
  return table;
}

// A summary line's direct cell (columns 67-117).
ts::Cell summary_cell(const std::string& s) {
  return {std::stod(columns(s, 67, 75)),  std::stod(columns(s, 76, 84)),   std::stod(columns(s, 85, 93)),
          std::stod(columns(s, 94, 101)), std::stod(columns(s, 102, 109)), std::stod(columns(s, 110, 117))};
}

bool same_setting(const ts::Cell& x, const ts::Cell& y) {
  auto rel = [](double u, double v) { return std::abs(u - v) <= 0.003 * v; };
  return rel(x.a, y.a) && rel(x.b, y.b) && rel(x.c, y.c) && std::abs(x.alpha - y.alpha) <= 0.3 &&
         std::abs(x.beta - y.beta) <= 0.3 && std::abs(x.gamma - y.gamma) <= 0.3;
}

// The summary's first line (form B: Bravais letter in column 29, a b c in columns 67-93,
// angles in 94-117) is the lattice the pattern was made from: its cell with its centring.
TEST(SovaCrossTerm, SpuriousLinesAllowedRankTheTrueMonoclinicLatticeFirst) {
  const ts::Cell truth{8.12, 5.64, 10.33, 90.0, 103.5, 90.0};
  ts::ScratchDir dir("sova_cross");
  dir.write("SOVA.DAT", deck(truth, {.lines = 40, .nspuri = 2}));
  const auto r = ts::run_executable(SOVA_EXE, {"DEMO"}, ts::RunOptions{"", dir.path(), 60.0, 0});
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const auto sum = dir.records("SOVA.SUM");
  ASSERT_FALSE(sum.empty());
  const std::string& s = sum[0];
  const auto cmp = ts::compare_lattices(summary_cell(s), ts::centring_from_letter(s.at(28)), truth, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
  EXPECT_EQ(columns(s, 1, 2), "20");
}

// Every lattice that is the true lattice after the first cycle (its constants at the start
// of that cycle's last pass, with the type and the 20 lines the cycle gave it) indexes the
// 20 lines in every later cycle, the print pass included; and a lattice in both the summary
// and the most-probable table has the same cell, setting for setting, in the two.
TEST(SovaCrossTerm, TheTrueLatticeKeepsItsLinesAndItsCellAcrossCyclesAndTables) {
  const struct {
    const char* name;
    ts::Cell truth;
    DeckOptions deck;
  } cases[] = {
      {"monoclinic P, NSPURI 2", {8.12, 5.64, 10.33, 90.0, 103.5, 90.0},
       {.lines = 40, .nspuri = 2, .rounding = ts::Rounding::None, .test_output = true}},
      {"orthorhombic P", {7.45, 5.93, 10.21, 90.0, 90.0, 90.0}, {.lines = 40, .nspuri = 0, .test_output = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("sova_cycles");
    dir.write("SOVA.DAT", deck(c.truth, c.deck));
    const auto r = ts::run_executable(SOVA_EXE, {"DEMO"}, ts::RunOptions{"", dir.path(), 120.0, 0});
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    const auto out = dir.records("SOVA.OUT");
    const auto passes = pass_lines(out);
    const auto table = trial_table(out);
    int true_lattices = 0;
    for (const auto& [pedigree, seq] : passes) {
      size_t j = 0;
      while (j < seq.size() && seq[j].i20 == 0) ++j;
      if (j == 0 || j == seq.size() || seq[j].i20 != 20) continue;
      const auto cmp =
          ts::compare_lattices(cell_of(seq[j - 1].q), centring_of_type(seq[j].type), c.truth, ts::Centring::P, 0.005, 1.0);
      if (!cmp.same) continue;
      ++true_lattices;
      SCOPED_TRACE("lattice " + std::to_string(pedigree) + " " + ts::describe(cell_of(seq[j - 1].q)) + " type " +
                   std::to_string(seq[j].type));
      for (size_t k = j; k < seq.size(); ++k) EXPECT_EQ(seq[k].i20, 20) << "pass line " << k;
      ASSERT_TRUE(table.count(pedigree));
      EXPECT_EQ(table.at(pedigree), 20);
    }
    EXPECT_GE(true_lattices, 1);

    const auto probable = most_probable(out);
    ASSERT_FALSE(probable.empty());
    int compared = 0, true_in_both = 0;
    for (const auto& s : dir.records("SOVA.SUM")) {
      const auto it = probable.find(std::stoi(columns(s, 60, 66)));
      if (it == probable.end()) continue;
      ++compared;
      const ts::Cell from_summary = summary_cell(s);
      const ts::Cell from_table = cell_of(it->second.q);
      EXPECT_TRUE(same_setting(from_summary, from_table))
          << "lattice " << it->first << ": summary " << ts::describe(from_summary) << ", table "
          << ts::describe(from_table);
      const auto centring = ts::centring_from_letter(it->second.letter);
      const bool summary_true = ts::compare_lattices(from_summary, centring, c.truth, ts::Centring::P).same;
      EXPECT_EQ(summary_true, ts::compare_lattices(from_table, centring, c.truth, ts::Centring::P).same)
          << "lattice " << it->first;
      if (summary_true) ++true_in_both;
    }
    EXPECT_GE(compared, 1);
    EXPECT_GE(true_in_both, 1);
  }
}

}  // namespace
}  // namespace halvorin::sova::cross_term_test
