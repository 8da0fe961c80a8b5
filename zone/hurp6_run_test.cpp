// The whole program on decks in a scratch folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zone/hurp6_test_support.h"
#include "lib/runtime/format.h"

namespace halvorin::hurp6 {
namespace {

using namespace test;

const std::vector<std::string> kOutputs = {"HURP6.OUT", "HURP6.SHT", "HURP6.VER", "HURP6.LOG", "HURP6.SUM"};

const ts::Cell kTetragonal{7.88, 7.88, 3.35, 90, 90, 90};

std::vector<double> d_of(const std::vector<ts::PatternLine>& lines) { return ts::d_values(lines); }
std::vector<double> tt_of(const std::vector<ts::PatternLine>& lines) { return ts::two_theta_values(lines); }

std::array<double, 6> scaled(const ts::Cell& c, std::array<double, 6> f, std::array<double, 6> add = {}) {
  const auto q = ts::powder_constants_from_cell(c);
  for (size_t i = 0; i < 6; ++i) f[i] = q[i] * f[i] + add[i];
  return f;
}

std::string nr_params(int nr, std::initializer_list<Field> more = {}) {
  std::string c = card(more);
  c.resize(80, ' ');
  c[0] = '9';
  const std::string n = fmt("%2.0f", nr);
  c.replace(42, 2, n);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

std::vector<std::string> with_end(std::vector<std::string> deck) {
  deck.push_back("END");
  return deck;
}

int count_in(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Rows of the refined-lattice table of HURP6.OUT (6F9.1,I7,F10.1,7X,A1,I9,F9.1,F7.3): 104
// columns with the lines in 55-61, the merit in 62-71, the Bravais letter in 79 and the pedigree
// in 80-88.
std::vector<std::string> out_table(const std::vector<std::string>& out) {
  std::vector<std::string> rows;
  bool in = false;
  for (const auto& l : out) {
    if (l.find("Indexed  of Merit  Lattice  Pedigree") != std::string::npos) {
      in = true;
      continue;
    }
    if (!in) continue;
    if (l.find("* Notes *") != std::string::npos) {
      in = false;
      continue;
    }
    if (l.size() == 104 && l[78] != ' ') rows.push_back(l);
  }
  return rows;
}

std::vector<std::string> sht_table(const std::vector<std::string>& sht) {
  std::vector<std::string> rows;
  bool in = false;
  for (const auto& l : sht) {
    if (l.find(" Lines Merit Latt gree Volume  V/V1") != std::string::npos) {
      in = true;
      continue;
    }
    if (!in) continue;
    if (l.find("Most Probable") != std::string::npos) break;
    if (l.size() > 60) rows.push_back(l);
  }
  return rows;
}

TEST(Hurp6, NoArgumentCreatesNothing) {
  const ts::ScratchDir scratch("noarg");
  const fs::path& dir = scratch.path();
  const RunResult r = run_hurp6(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find("No valid dataset name supplied as arg %1"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir));
  const RunResult bad = run_hurp6(dir, {"toolongname"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST(Hurp6, FlagFileAndMissingDeck) {
  const ts::ScratchDir scratch("flag");
  const fs::path& dir = scratch.path();
  write_file(dir / "HPLOG.LNK", "keep me\n");
  write_file(dir / "HURP6.OUT", "old listing\n");
  const RunResult r = run_hurp6(dir, {"demo"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find("Error while trying to open HURP6.DAT"), std::string::npos);
  EXPECT_EQ(read_file(dir / "HPLOG.LNK"), "keep me\n");
  EXPECT_EQ(read_file(dir / "HURP6.OUT"), "old listing\n");
  EXPECT_FALSE(fs::exists(dir / "HURP6.SUM"));
  fs::remove(dir / "HPLOG.LNK");
  write_file(dir / "HURP6.DAT", "END\n");
  const RunResult none = run_hurp6(dir, {"demo"});
  EXPECT_EQ(none.status, 1);  // a deck without a problem searches nothing
  EXPECT_TRUE(fs::exists(dir / "HPLOG.LNK"));
  EXPECT_EQ(fs::file_size(dir / "HPLOG.LNK"), 0u);
}

// The same pattern as 2-theta and as d values: the Q lists agree, the files
// carry what the run did.
TEST(Hurp6, TwoThetaAndDValuesAgree) {
  const ts::ScratchDir scratch("twokinds");
  const fs::path& dir = scratch.path();
  const auto lines = pattern(kTetragonal, ts::Centring::P, 22, 4);
  std::vector<double> d = d_of(lines);
  std::reverse(d.begin(), d.end());  // any order after the first six; descending here
  std::sort(d.begin(), d.end(), std::greater<double>());
  auto deck = problem("TETRAGONAL AS TWO-THETA", card({{1, "9"}}), tt_of(lines), "%10.4f");
  for (const auto& c : problem("TETRAGONAL AS D VALUES", "", d, "%10.6f")) deck.push_back(c);
  write_file(dir / "HURP6.DAT", join(with_end(deck)));
  const RunResult r = run_hurp6(dir, {"demo"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.rfind("Stop - Program terminated."), std::string::npos);
  const auto ver = read_lines(dir / "HURP6.VER");
  EXPECT_EQ(count_in(ver, "  1    TETRAGONAL AS TWO-THETA"), 1);
  EXPECT_EQ(count_in(ver, "101    TETRAGONAL AS D VALUES"), 1);
  EXPECT_EQ(ver.back(), "201    END");
  // The two Q lists.
  const auto out = read_lines(dir / "HURP6.OUT");
  std::vector<std::vector<std::string>> lists;
  for (size_t i = 0; i < out.size(); ++i)
    if (out[i] == " THE INPUT LEADS TO THE FOLLOWING Q-VALUES   ") lists.push_back({out[i + 1], out[i + 2], out[i + 3]});
  ASSERT_EQ(lists.size(), 2u);
  const auto parse = [](const std::vector<std::string>& recs) {
    std::vector<double> q;
    for (const auto& rec : recs)
      for (size_t p = 0; p + 13 <= rec.size() + 1 && p < rec.size(); p += 13) q.push_back(std::stod(rec.substr(p, 8)));
    return q;
  };
  const auto q1 = parse(lists[0]), q2 = parse(lists[1]);
  ASSERT_EQ(q1.size(), 22u);
  ASSERT_EQ(q2.size(), 22u);
  for (size_t i = 0; i < q1.size(); ++i) EXPECT_NEAR(q1[i], q2[i], 0.15 + 3e-4 * q1[i]);
  const auto tq = ts::q_values(lines);
  for (size_t i = 0; i < q1.size(); ++i) EXPECT_NEAR(q1[i], tq[i], 0.15 + 3e-4 * tq[i]);
  // The run log.
  const auto log = read_lines(dir / "HURP6.LOG");
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "");
  EXPECT_EQ(log[1], "HURP v6.22a run started on  5Mar02 at 09:05:07");
  EXPECT_EQ(log[2].substr(0, 23), "TETRAGONAL AS TWO-THETA");
  EXPECT_EQ(log[2].size(), 80u);
  EXPECT_EQ(count_in(log, "TETRAGONAL AS D VALUES"), 1);
  EXPECT_EQ(log.back(), "HURP v6.22a run finished on  5Mar02 at 09:05:07 (Elapsed time:       0.00 sec)");
}

// One trial lattice near the true constants of the d-value pattern.
TEST(Hurp6, SolvesFromAGivenTrialLattice) {
  const ts::ScratchDir scratch("trial");
  const fs::path& dir = scratch.path();
  const auto lines = pattern(kTetragonal, ts::Centring::P, 22, 4);
  auto d = d_of(lines);
  std::sort(d.begin(), d.end(), std::greater<double>());
  const std::string title = "Tetragonal test cell, d values";
  write_file(dir / "HURP6.DAT",
             join(with_end(problem(title, nr_params(1), d, "%10.6f", {scaled(kTetragonal, {1.005, 0.995, 1.01, 1, 1, 1})}))));
  const RunResult r = run_hurp6(dir, {"demo"});
  ASSERT_EQ(r.status, 0) << r.console;
  const auto sum = read_lines(dir / "HURP6.SUM");
  ASSERT_EQ(sum.size(), 1u);
  const std::string& s = sum[0];
  EXPECT_EQ(columns(s, 1, 2), "20");
  EXPECT_EQ(columns(s, 29, 29), "P");
  EXPECT_EQ(columns(s, 31, 42), "HURPv6.22a  ");
  const double v = std::stod(columns(s, 11, 21));
  EXPECT_NEAR(v, 208.02, 0.002 * 208.02);
  EXPECT_NEAR(v, ts::volume(kTetragonal), 0.002 * ts::volume(kTetragonal));
  EXPECT_EQ(columns(s, 22, 27), "  1.00");
  EXPECT_EQ(s.substr(178), title + "  ");  // words of four characters
  EXPECT_EQ(columns(s, 60, 66), "      1");  // serial number of the trial lattice
  ts::PowderConstants q{};
  for (int i = 0; i < 6; ++i) q[static_cast<size_t>(i)] = std::stod(columns(s, 118 + 10 * i, 127 + 10 * i));
  EXPECT_TRUE(ts::same_lattice_q(q, ts::Centring::P, kTetragonal, ts::Centring::P));
  const auto log = read_lines(dir / "HURP6.LOG");
  EXPECT_EQ(count_in(log, "   1 solutions found with I20>15 and Merit >  7.0"), 1);
  EXPECT_EQ(count_in(log, "I20  Merit    Volume   V/V1 BL IndexProg"), 1);
  EXPECT_EQ(log[log.size() - 2], s.substr(0, 177));
  const auto sht = read_lines(dir / "HURP6.SHT");
  EXPECT_EQ(count_in(sht, "is probably  tetragonal with powder constants"), 1);
  EXPECT_EQ(count_in(sht, "   and direct constants  a= 7.8800, c= 3.3500"), 1);
}

// Three trial lattices, one of them wrong: the right ones rank first, the
// wrong one is only in the full listing's table.
TEST(Hurp6, RanksTrialLattices) {
  struct Case {
    const char* name;
    ts::Cell cell;
    std::array<double, 6> good1, good2, add;
  };
  const std::vector<Case> cases = {
      {"monoclinic", {9.0, 7.0, 5.0, 90, 104, 90}, {1.01, 0.985, 1.012, 1, 1.02, 1}, {0.99, 1.01, 1, 1, 0.98, 1}, {0, 0, 0, 0, 0, 2.0}},
      {"triclinic", {8.3, 9.1, 10.4, 93, 99, 104}, {1.01, 1, 0.99, 1.02, 1, 1.02}, {1, 1.01, 1, 1.02, 1, 1}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ts::ScratchDir scratch(std::string("rank_") + c.name);
    const fs::path& dir = scratch.path();
    const auto lines = pattern(c.cell, ts::Centring::P, 25, 3);
    // Every axis beyond the lines: nothing indexed, merit 0.
    const std::array<double, 6> wrong{5000.0, 5200.0, 5400.0, 0, 0, 0};
    write_file(dir / "HURP6.DAT",
               join(with_end(problem(c.name, nr_params(3), tt_of(lines), "%10.3f",
                                     {scaled(c.cell, c.good1, c.add), wrong, scaled(c.cell, c.good2)}))));
    const RunResult r = run_hurp6(dir, {"demo"});
    ASSERT_EQ(r.status, 0) << r.console;
    const auto out_rows = out_table(read_lines(dir / "HURP6.OUT"));
    ASSERT_EQ(out_rows.size(), 3u);
    EXPECT_EQ(columns(out_rows[2], 80, 88), "        2");  // the wrong lattice (pedigree 2) is last
    EXPECT_LT(std::stod(columns(out_rows[2], 62, 71)), 7.0);
    const auto sum = read_lines(dir / "HURP6.SUM");
    ASSERT_EQ(sum.size(), 2u);
    for (const auto& s : sum) {
      EXPECT_NE(columns(s, 60, 66), "      2");
      ts::PowderConstants q{};
      for (int i = 0; i < 6; ++i) q[static_cast<size_t>(i)] = std::stod(columns(s, 118 + 10 * i, 127 + 10 * i));
      const auto cmp = ts::compare_lattices(ts::cell_from_powder_constants(q), ts::Centring::P, c.cell, ts::Centring::P);
      EXPECT_TRUE(cmp.same) << cmp.report;
    }
    EXPECT_EQ(sht_table(read_lines(dir / "HURP6.SHT")).size(), 2u);
  }
}

// LST = 1 gives the combined line list; a molecular weight and density give
// Z; a supercell that indexes every line with a poor merit stays out of the
// short listing's table, the log and the summary file.
TEST(Hurp6, ListsDensityAndMeritLimit) {
  const ts::ScratchDir scratch("limits");
  const fs::path& dir = scratch.path();
  ts::PatternOptions o;
  o.n_lines = 22;
  o.wavelength = kWavelength;
  o.noise = ts::Noise::Uniform;
  o.noise_amplitude = 0.02;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 2;
  const auto lines = ts::generate_lines(kTetragonal, ts::Centring::P, o);
  const auto q = ts::powder_constants_from_cell(kTetragonal);
  // The 3x3x3 supercell holds every point of the true lattice.
  const std::array<double, 6> super{q[0] / 9, q[1] / 9, q[2] / 9, 0, 0, 0};
  const std::string params = nr_params(2, {{47, " 1"}, {51, "  100.0000"}, {61, "    2.6500"}});
  write_file(dir / "HURP6.DAT",
             join(with_end(problem("TETRAGONAL WITH A SUPERCELL", params, tt_of(lines), "%10.2f",
                                   {scaled(kTetragonal, {1, 1, 1, 1, 1, 1}), super}))));
  const RunResult r = run_hurp6(dir, {"demo"});
  ASSERT_EQ(r.status, 0) << r.console;
  const auto out = read_lines(dir / "HURP6.OUT");
  EXPECT_GE(count_in(out, "LIST OF ALL OBSERVED AND CALCULATED LINES UP TO THE 21-TH"), 1);
  // DX = 100/(V*0.6025) with V of the true cell; Z = trunc(1.1*2.65/DX).
  const double dx = 100.0 / (ts::volume(kTetragonal) * 0.6025);
  const int z = static_cast<int>(1.1 * 2.65 / dx);
  EXPECT_EQ(count_in(out, "   Z=" + fmt("%2.0f", z) + "   DX=" + fmt("%7.4f", z * dx).substr(0, 5)), 1);
  const auto rows = out_table(out);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_LT(std::stod(columns(rows[1], 62, 71)), 7.0);
  EXPECT_GE(std::stoi(columns(rows[1], 55, 61)), 16);
  EXPECT_EQ(read_lines(dir / "HURP6.SUM").size(), 1u);
  EXPECT_EQ(sht_table(read_lines(dir / "HURP6.SHT")).size(), 1u);
  EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "   1 solutions found"), 1);
}

// The demo deck's trial lattice replaced by a fourfold supercell along one axis of the true
// cell, whose short axis lies below the lower limit of the zone constants: the trial lattices
// of a deck go to the refinement unfiltered, and the supercell indexes all 20 lines.
TEST(Hurp6, SupercellTrialLatticeGetsItsLines) {
  const ts::ScratchDir scratch("supercell");
  const fs::path& dir = scratch.path();
  std::string deck = read_file(fs::path(HURP6_TESTDATA) / "demo" / "HURP6.DAT");
  const std::string given = "    162.66    163.47    882.16      0.00      0.00      0.00";
  const size_t at = deck.find(given);
  ASSERT_NE(at, std::string::npos);
  deck.replace(at, given.size(), lattice_card({10.07, 161.05, 891.07, 0, 0, 0}));
  write_file(dir / "HURP6.DAT", deck);
  const RunResult r = run_hurp6(dir, {"demo"});
  ASSERT_EQ(r.status, 0) << r.console;
  const auto sum = read_lines(dir / "HURP6.SUM");
  std::vector<std::string> first;
  for (const auto& s : sum)
    if (s.find("one trial lattice") != std::string::npos) first.push_back(s);
  ASSERT_EQ(first.size(), 1u);
  const std::string& s = first[0];
  EXPECT_EQ(columns(s, 1, 2), "20");
  EXPECT_GE(std::stod(columns(s, 3, 10)), 7.0);
  EXPECT_EQ(columns(s, 60, 66), "      1");
  ts::PowderConstants q{};
  for (int i = 0; i < 6; ++i) q[static_cast<size_t>(i)] = std::stod(columns(s, 118 + 10 * i, 127 + 10 * i));
  const ts::Cell super{4 * 7.88, 7.88, 3.35, 90, 90, 90};
  const auto cmp = ts::compare_lattices(ts::cell_from_powder_constants(q), ts::Centring::P, super, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
}

TEST(Hurp6, BadTrialLatticesNeverReachTheSummary) {
  const ts::ScratchDir scratch("badlatt");
  const fs::path& dir = scratch.path();
  const auto lines = pattern(kTetragonal, ts::Centring::P, 22, 3);
  write_file(dir / "HURP6.DAT",
             join(with_end(problem("BAD LATTICES", nr_params(3), tt_of(lines), "%10.3f",
                                   {{100, 100, 100, 300, 0, 0}, {-50, 100, 100, 0, 0, 0}, {0.001, 100, 100, 0, 0, 0}}))));
  const RunResult r = run_hurp6(dir, {"demo"});
  // None of the three forms a cell (0.001 is punched as 0.00): the problem is skipped.
  ASSERT_EQ(r.status, 1) << r.console;
  EXPECT_EQ(fs::file_size(dir / "HURP6.SUM"), 0u);
  EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "BAD LATTICES"), 0);
}

// Trial-lattice cards whose Q-constants form no real cell are refused by card number and never
// refined; a problem left without a lattice is skipped. Each row's cards, and whether a
// lattice near the true one follows them.
TEST(Hurp6, TrialLatticesWithoutARealCellAreRefused) {
  struct Case {
    const char* what;
    std::vector<std::array<double, 6>> refused;  // cards 1, 2, ...
    bool then_true_lattice;
  };
  const std::vector<Case> cases = {
      {"Q(A) negative", {{-5, 5, 5, 0, 0, 0}}, false},
      {"Q(C) zero", {{100, 100, 0, 0, 0, 0}}, false},
      // cos(alpha*) = 170/(2*sqrt(5*5)) = 17
      {"reciprocal cosines beyond 1", {{5, 5, 5, 170, 170, 170}}, false},
      // cos(beta*) = 250/(2*100) = 1.25
      {"one reciprocal cosine beyond 1", {{100, 100, 100, 0, 250, 0}}, false},
      // every cos* = -0.9: 1 - 3(0.81) + 2(-0.729) < 0, three real angles that close no volume
      {"angles that close no volume", {{100, 100, 100, -180, -180, -180}}, false},
      {"two cards, both refused", {{-5, 5, 5, 0, 0, 0}, {5, 5, 5, 170, 170, 170}}, false},
      {"refused card, then a good one", {{-5, 5, 5, 0, 0, 0}}, true},
  };
  const auto lines = pattern(kTetragonal, ts::Centring::P, 22, 4);
  auto d = d_of(lines);
  std::sort(d.begin(), d.end(), std::greater<double>());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ts::ScratchDir scratch("nocell");
    const fs::path& dir = scratch.path();
    auto cards = c.refused;
    if (c.then_true_lattice) cards.push_back(scaled(kTetragonal, {1.005, 0.995, 1.01, 1, 1, 1}));
    const int nr = static_cast<int>(cards.size());
    write_file(dir / "HURP6.DAT", join(with_end(problem("NO CELL", nr_params(nr), d, "%10.6f", cards))));
    const RunResult r = run_hurp6(dir, {"demo"});
    const auto out = read_lines(dir / "HURP6.OUT");
    // Each refused card by its number and its six constants (I3,6F10.2), then the reason.
    for (size_t i = 0; i < c.refused.size(); ++i) {
      std::string named = " INPUT LATTICE NR." + fmt("%3.0f", static_cast<double>(i + 1));
      for (double v : c.refused[i]) named += fmt("%10.2f", v);
      const auto at = std::find(out.begin(), out.end(), named);
      ASSERT_NE(at, out.end()) << named;
      ASSERT_NE(at + 1, out.end());
      EXPECT_EQ(*(at + 1), " THESE Q-CONSTANTS GIVE NO REAL CELL (Q(A), Q(B) AND Q(C) MUST BE POSITIVE); THE CARD IS SKIPPED");
    }
    if (!c.then_true_lattice) {
      // Nothing to refine: the problem is skipped, and with it the whole deck.
      EXPECT_EQ(r.status, 1) << r.console;
      EXPECT_EQ(count_in(out, " NONE OF THE GIVEN LATTICES GIVES A REAL CELL"), 1);
      EXPECT_EQ(count_in(out, " THIS PROBLEM IS SKIPPED"), 1);
      EXPECT_TRUE(out_table(out).empty());
      const std::string skipped =
          "PROBLEM  1 IS SKIPPED: NONE OF ITS" + fmt("%3.0f", nr) + " GIVEN LATTICES GIVES A REAL CELL";
      EXPECT_NE(r.console.find(skipped), std::string::npos) << r.console;
      EXPECT_GT(r.console.find("** Every problem of HURP6.DAT was skipped **"), r.console.find(skipped));
      EXPECT_TRUE(read_lines(dir / "HURP6.SUM").empty());
      EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "NO CELL"), 0);
      continue;
    }
    // The good card is refined under its own card number; the refused one is nowhere.
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(count_in(out, " INPUT LATTICE NR.  2"), 1);
    const auto table = out_table(out);
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(columns(table[0], 80, 88), "        2");
    const auto sum = read_lines(dir / "HURP6.SUM");
    ASSERT_EQ(sum.size(), 1u);
    EXPECT_EQ(columns(sum[0], 60, 66), "      2");
    ts::PowderConstants q{};
    for (int i = 0; i < 6; ++i) q[static_cast<size_t>(i)] = std::stod(columns(sum[0], 118 + 10 * i, 127 + 10 * i));
    EXPECT_TRUE(ts::same_lattice_q(q, ts::Centring::P, kTetragonal, ts::Centring::P));
  }
}

TEST(Hurp6, EdgeDecks) {
  const auto lines = pattern(kTetragonal, ts::Centring::P, 22, 3);
  const auto tt = tt_of(lines);
  const std::vector<double> nine(tt.begin(), tt.begin() + 9);
  const auto trial = scaled(kTetragonal, {1, 1, 1, 1, 1, 1});
  // Nine lines: skipped, nothing in the log or the summary file.
  {
    const ts::ScratchDir scratch("nine");
    const fs::path& dir = scratch.path();
    auto deck = problem("NINE LINES ONLY", nr_params(1), nine, "%10.3f", {trial});
    for (const auto& c : problem("FULL PATTERN", nr_params(1), tt, "%10.3f", {trial})) deck.push_back(c);
    write_file(dir / "HURP6.DAT", join(with_end(deck)));
    const RunResult r = run_hurp6(dir, {"demo"});
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "NINE LINES ONLY"), 0);
    EXPECT_EQ(count_in(read_lines(dir / "HURP6.SUM"), "NINE LINES ONLY"), 0);
    EXPECT_EQ(count_in(read_lines(dir / "HURP6.SUM"), "FULL PATTERN"), 1);
    EXPECT_EQ(count_in(read_lines(dir / "HURP6.OUT"), " THIS PROBLEM IS SKIPPED"), 1);
    // The console names the skipped problem and why; the run searched the other one.
    EXPECT_NE(r.console.find("\nPROBLEM  1 IS SKIPPED: ONLY   9 USEFUL LINES, THE PROGRAM NEEDS AT LEAST 10\n"),
              std::string::npos)
        << r.console;
    EXPECT_EQ(r.console.find("PROBLEM  2 IS SKIPPED"), std::string::npos);
  }
  // Every problem skipped: nothing was searched, so the run ends in an error stop after its
  // end lines, the console naming each problem; a deck that holds no problem at all searches
  // nothing either, and says so in place of the skip lines.
  {
    const ts::ScratchDir scratch("skipped");
    const fs::path& dir = scratch.path();
    auto deck = problem("NINE LINES ONLY", nr_params(1), nine, "%10.3f", {trial});
    const std::vector<double> five(tt.begin(), tt.begin() + 5);
    for (const auto& c : problem("FIVE LINES ONLY", "", five, "%10.3f")) deck.push_back(c);
    write_file(dir / "HURP6.DAT", join(with_end(deck)));
    const RunResult r = run_hurp6(dir, {"demo"});
    EXPECT_EQ(r.status, 1) << r.console;
    const std::string shown = "PROBLEM  1 IS SKIPPED: ONLY   9 USEFUL LINES, THE PROGRAM NEEDS AT LEAST 10\n\n"
                              "FIVE LINES ONLY";
    EXPECT_NE(r.console.find(shown), std::string::npos) << r.console;
    EXPECT_NE(r.console.find("PROBLEM  2 IS SKIPPED: ONLY   5 USEFUL LINES, THE PROGRAM NEEDS AT LEAST 10"),
              std::string::npos);
    EXPECT_EQ(r.console.find("Stop - Program terminated."), std::string::npos);
    const std::string last = "End of HURP v6.22a indexing run";
    EXPECT_GT(r.console.find("** Every problem of HURP6.DAT was skipped **"), r.console.find(last));
    EXPECT_TRUE(read_lines(dir / "HURP6.SUM").empty());
    EXPECT_EQ(count_in(read_lines(dir / "HURP6.OUT"), " THIS PROBLEM IS SKIPPED"), 2);
    EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "run finished on"), 1);

    for (const char* empty : {"", "END\n", " END\n", "END\r\n", "\x1a"}) {
      SCOPED_TRACE(testing::PrintToString(std::string(empty)));
      write_file(dir / "HURP6.DAT", empty);
      const RunResult none = run_hurp6(dir, {"demo"});
      EXPECT_EQ(none.status, 1) << none.console;
      EXPECT_EQ(none.console.find("SKIPPED"), std::string::npos);
      EXPECT_EQ(none.console.find("Stop - Program terminated."), std::string::npos);
      EXPECT_GT(none.console.find("** HURP6.DAT holds no problem **"), none.console.find(last));
      EXPECT_TRUE(read_lines(dir / "HURP6.SUM").empty());
      EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "run finished on"), 1);
    }
  }
  // A CRLF copy of a deck gives the same files; a deck without END ends as END does.
  {
    const ts::ScratchDir sa("lf"), sb("crlf");
    const fs::path &a = sa.path(), &b = sb.path();
    const auto deck = with_end(problem("LINE ENDS", nr_params(1), tt, "%10.3f", {trial}));
    std::string crlf;
    for (const auto& c : deck) crlf += c + "\r\n";
    write_file(a / "HURP6.DAT", join(deck));
    write_file(b / "HURP6.DAT", crlf);
    ASSERT_EQ(run_hurp6(a, {"demo"}).status, 0);
    ASSERT_EQ(run_hurp6(b, {"demo"}).status, 0);
    for (const auto& f : kOutputs) EXPECT_EQ(read_file(a / f), read_file(b / f)) << f;
    auto no_end = deck;
    no_end.pop_back();
    write_file(b / "HURP6.DAT", join(no_end));
    ASSERT_EQ(run_hurp6(b, {"demo"}).status, 0);
    for (const auto& f : kOutputs) {
      if (f == "HURP6.VER") continue;
      EXPECT_EQ(read_file(a / f), read_file(b / f)) << f;
    }
  }
  // A letter in a line field: read error, status 1, no finish line.
  {
    const ts::ScratchDir scratch("letter");
    const fs::path& dir = scratch.path();
    auto deck = with_end(problem("LETTER", nr_params(1), tt, "%10.3f", {trial}));
    deck[3][15] = 'Q';
    write_file(dir / "HURP6.DAT", join(deck));
    const RunResult r = run_hurp6(dir, {"demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find(halvorin::read_error("HURP6.DAT", 4)), std::string::npos);
    EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "run finished"), 0);
  }
  // A deck that stops after a line card.
  {
    const ts::ScratchDir scratch("eof");
    const fs::path& dir = scratch.path();
    auto deck = problem("EOF", nr_params(1), tt, "%10.3f");
    deck.pop_back();
    write_file(dir / "HURP6.DAT", join(deck));
    const RunResult r = run_hurp6(dir, {"demo"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find("Unexpected end-of-file while reading HURP6.DAT"), std::string::npos);
  }
}

// 250 values (the first 200 kept, 40 used) and NQ2 = 99 on a 22-line
// problem: the zone search runs inside its tables (checked by the sanitizer
// build).
TEST(Hurp6, LargeCountsRunClean) {
  const ts::ScratchDir scratch("large");
  const fs::path& dir = scratch.path();
  const auto lines = pattern(kTetragonal, ts::Centring::P, 22, 3);
  const std::string params = card({{1, "9"}, {35, " 9"}, {37, "99"}});
  auto deck = problem("TWENTY-TWO LINES, NQ2 99", params, tt_of(lines), "%10.3f");
  std::vector<double> many;
  for (int i = 0; i < 250; ++i) many.push_back(5.0 + 0.6 * i);
  for (const auto& c : problem("250 VALUES", card({{1, "9"}}), many, "%10.3f")) deck.push_back(c);
  write_file(dir / "HURP6.DAT", join(with_end(deck)));
  const RunResult r = run_hurp6(dir, {"demo"});
  EXPECT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(count_in(read_lines(dir / "HURP6.LOG"), "run finished"), 1);
}

}  // namespace
}  // namespace halvorin::hurp6

namespace halvorin::hurp6 {
namespace {

using namespace test;

// Every output switch on (intermediate and test output, line list, system
// preferences): the run completes and the extra records appear.
TEST(Hurp6, AllOutputSwitches) {
  const ts::ScratchDir scratch("switches");
  const fs::path& dir = scratch.path();
  const ts::Cell cell{9.0, 7.0, 5.0, 90, 104, 90};
  const auto lines = pattern(cell, ts::Centring::P, 24, 3);
  const auto q = ts::powder_constants_from_cell(cell);
  std::string params = card({{5, " 1 1-1"}, {33, " 1"}, {47, " 1 1"}});
  std::vector<std::string> deck{"MONOCLINIC, ALL SWITCHES", params};
  for (const auto& c : line_cards(ts::two_theta_values(lines), "%10.3f")) deck.push_back(c);
  deck.push_back("MONOCLINIC, ALL SWITCHES, GIVEN LATTICE");
  std::string p2 = params + std::string(80, ' ');
  p2.replace(42, 2, " 1");
  deck.push_back(p2.substr(0, 50));
  for (const auto& c : line_cards(ts::two_theta_values(lines), "%10.3f")) deck.push_back(c);
  deck.push_back(lattice_card({q[0], q[1], q[2], q[3], q[4], q[5]}));
  deck.push_back("END");
  write_file(dir / "HURP6.DAT", join(deck));
  const RunResult r = run_hurp6(dir, {"demo"});
  ASSERT_EQ(r.status, 0) << r.console;
  const auto out = read_lines(dir / "HURP6.OUT");
  EXPECT_GE(count_in(out, " TESTRUN, ALL TEST RESULTS ARE PRINTED."), 2);
  EXPECT_GE(count_in(out, "ORTHORHOMBIC LATTICES ARE PRINTED. "), 2);
  EXPECT_GE(count_in(out, "TRICLINIIC   LATTICES ARE NOT PRINTED. "), 2);
  EXPECT_GE(count_in(out, "LATTICE PRINTED OUT FOR INSPECTION "), 1);
  EXPECT_GE(count_in(out, " Lattices reduced and put into standard form"), 1);
  // The given lattice is found again.
  const auto sum = read_lines(dir / "HURP6.SUM");
  bool found = false;
  for (const auto& s : sum) {
    if (s.find("GIVEN LATTICE") == std::string::npos) continue;
    ts::PowderConstants f{};
    for (int i = 0; i < 6; ++i) f[static_cast<size_t>(i)] = std::stod(columns(s, 118 + 10 * i, 127 + 10 * i));
    found = found || ts::same_lattice_q(f, ts::Centring::P, cell, ts::Centring::P);
  }
  EXPECT_TRUE(found);
}

// Lines from another unit: the file named by the next argument, read as a
// count and four values per record; the run's own files are refused.
TEST(Hurp6, LinesFromAnotherUnit) {
  const ts::ScratchDir scratch("inp");
  const fs::path& dir = scratch.path();
  const auto lines = pattern(kTetragonal, ts::Centring::P, 22, 3);
  const auto tt = ts::two_theta_values(lines);
  std::string text = fmt("%10.0f", static_cast<double>(tt.size())) + "\n";
  for (size_t i = 0; i < tt.size(); ++i) {
    text += fmt("%10.3f", tt[i]) + "          ";
    if (i % 4 == 3 || i + 1 == tt.size()) text += "\n";
  }
  write_file(dir / "LINES.DAT", text);
  const auto q = ts::powder_constants_from_cell(kTetragonal);
  std::string params = card({{1, "9"}, {43, " 1"}, {45, " 7"}});
  const std::string deck = join({"LINES FROM UNIT 7", params, lattice_card({q[0], q[1], q[2], 0, 0, 0}), "END"});
  write_file(dir / "HURP6.DAT", deck);
  const RunResult r = run_hurp6(dir, {"demo", "LINES.DAT"});
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_EQ(read_lines(dir / "HURP6.SUM").size(), 1u);
  const RunResult own = run_hurp6(dir, {"demo", "HURP6.OUT"});
  EXPECT_EQ(own.status, 1);
  EXPECT_NE(own.console.find("Error while trying to open HURP6.OUT"), std::string::npos);
  const RunResult asked = run_hurp6(dir, {"demo"}, "LINES.DAT\n");
  EXPECT_EQ(asked.status, 0);
  EXPECT_NE(asked.console.find("File name missing or blank - please enter file name"), std::string::npos);

  // A line file that cannot be had is found before any output is touched: the run stops
  // with its message on a line of its own and every file of the earlier run stays as it was.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string answers;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing line file", {"demo", "MISSING.DAT"}, "", "Error while trying to open MISSING.DAT"},
      {"line file is a folder", {"demo", "SUB"}, "", "Error while trying to open SUB"},
      {"line file is the verification file", {"demo", "HURP6.VER"}, "", "Error while trying to open HURP6.VER"},
      {"answers end", {"demo"}, "", "Unexpected end-of-file while reading console input"},
  };
  fs::create_directory(dir / "SUB");
  const RunResult good = run_hurp6(dir, {"demo", "LINES.DAT"});
  ASSERT_EQ(good.status, 0) << good.console;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ts::FolderSnapshot before = ts::snapshot_folder(dir);
    const RunResult bad = run_hurp6(dir, c.args, c.answers);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.console.find("\n" + c.message + "\n"), std::string::npos) << bad.console;
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir)).empty());
  }
}

}  // namespace
}  // namespace halvorin::hurp6
