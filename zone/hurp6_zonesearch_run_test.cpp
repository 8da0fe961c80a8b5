// Indexing from the lines alone: decks generated from known cells go
// through the whole program, and the first summary line must describe the
// cell the pattern was generated from (setting-free lattice comparison).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zone/hurp6_test_support.h"

namespace halvorin::hurp6::test {
namespace {

struct Truth {
  const char* name;
  ts::Cell cell;
  ts::Centring centring;
  bool exact = true;  // indexed from the exact pattern
  bool noisy = true;  // indexed from the pattern with 0.01 degree noise
};

// The parameter card: K and J switch on intermediate and test output.
std::string parameter_card(int k = 0, int j = 0, double xcorr = 0.0) {
  std::vector<Field> f;
  if (k != 0) f.push_back({33, fmt("%2.0f", k)});
  if (j != 0) f.push_back({49, fmt("%2.0f", j)});
  if (xcorr != 0.0) f.push_back({76, fmt("%5.3f", xcorr)});
  std::string c(80, ' ');
  for (const auto& x : f) c.replace(static_cast<size_t>(x.col - 1), x.text.size(), x.text);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

std::string deck(const std::string& title, const std::string& params,
                 const std::vector<double>& values, const char* f = "%10.4f") {
  std::vector<std::string> cards{title, params};
  for (const auto& c : line_cards(values, f)) cards.push_back(c);
  cards.push_back("END");
  return join(cards);
}

std::vector<double> two_thetas(const Truth& t, double noise, std::uint64_t seed = 7,
                               double zero_shift = 0.0) {
  ts::PatternOptions o;
  o.n_lines = 25;
  o.wavelength = kWavelength;
  o.zero_shift = zero_shift;
  if (noise > 0.0) {
    o.noise = ts::Noise::Uniform;
    o.noise_amplitude = noise;
    o.seed = seed;
  }
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 4;
  return ts::two_theta_values(ts::generate_lines(t.cell, t.centring, o));
}

struct Outcome {
  std::vector<std::string> sum;
  std::vector<std::string> log;
  std::vector<std::string> out;
};

Outcome run_deck(const std::string& name, const std::string& text) {
  const ts::ScratchDir scratch(name);
  const fs::path& dir = scratch.path();
  write_file(dir / "HURP6.DAT", text);
  const RunResult r = run_hurp6(dir, {"HURP6", "TEST"});
  EXPECT_EQ(r.status, 0) << r.console;
  Outcome o{read_lines(dir / "HURP6.SUM"), read_lines(dir / "HURP6.LOG"),
            read_lines(dir / "HURP6.OUT")};
  return o;
}

// The lattice of a summary line: Q(A)..Q(F) in columns 118-177, the Bravais
// letter in column 29.
ts::PowderConstants constants_of(const std::string& line) {
  ts::PowderConstants q{};
  for (int k = 0; k < 6; ++k) q[static_cast<size_t>(k)] = std::stod(columns(line, 118 + 10 * k, 127 + 10 * k));
  return q;
}

void expect_true_lattice(const Truth& t, const std::vector<std::string>& sum) {
  ASSERT_FALSE(sum.empty()) << t.name << ": no solution";
  const std::string& first = sum.front();
  const int i20 = std::stoi(columns(first, 1, 2));
  const char letter = columns(first, 29, 29)[0];
  EXPECT_GE(i20, 19) << t.name << "\n" << first;
  const ts::Cell found = ts::cell_from_powder_constants(constants_of(first));
  const auto cmp =
      ts::compare_lattices(found, ts::centring_from_letter(letter), t.cell, t.centring, 0.003);
  EXPECT_TRUE(cmp.same) << t.name << "\n" << first << "\n" << cmp.report;
}

const std::vector<Truth>& truths() {
  static const std::vector<Truth> kTruths = {
      {"tetP", {6.2, 6.2, 9.1, 90, 90, 90}, ts::Centring::P},
      {"tetI", {5.2, 5.2, 11.3, 90, 90, 90}, ts::Centring::I},
      {"hexP", {5.9, 5.9, 7.7, 90, 90, 120}, ts::Centring::P},
      // With this noise the second zone of the first evaluation, a dense
      // false zone (Q 27.1, 74.1, F 22.2), indexes five of the six
      // zone-finding lines and restarts zone finding with the zones up to it
      // only; the true a*-c* zone, third, is lost, and the new pairs never
      // pair its line 384.5 again (the false zone indexes it). Without the
      // restart the true cell comes first.
      {"ortP", {5.1, 7.3, 9.6, 90, 90, 90}, ts::Centring::P, true, false},
      {"ortC", {6.1, 9.3, 7.6, 90, 90, 90}, ts::Centring::C},
      // Exact positions rank the b*-c* zone eighth, beyond the six zones
      // that are combined by default (twelve combinations are found, so the
      // counts are not doubled); with eight zones the true cell comes first
      // (ExactMonoclinicNeedsEightZones).
      {"monP", {7.2, 5.6, 9.8, 90, 107.5, 90}, ts::Centring::P, false, true},
      {"monP2", {9.4, 7.7, 12.6, 90, 98.2, 90}, ts::Centring::P},
      {"monC", {11.2, 6.6, 7.8, 90, 115.3, 90}, ts::Centring::C},
      {"triP", {5.6, 6.9, 8.3, 81.3, 72.4, 68.9}, ts::Centring::P},
      {"triP2", {7.1, 8.4, 10.3, 94.3, 101.2, 109.7}, ts::Centring::P},
  };
  return kTruths;
}

TEST(IndexFromLines, ExactPatternsGiveTheTrueCellFirst) {
  for (const auto& t : truths()) {
    if (!t.exact) continue;
    const Outcome o = run_deck(std::string("x") + t.name, deck(std::string("EXACT ") + t.name, "",
                                                               two_thetas(t, 0.0)));
    expect_true_lattice(t, o.sum);
  }
}

TEST(IndexFromLines, NoisyPatternsGiveTheTrueCellFirst) {
  for (const auto& t : truths()) {
    if (!t.noisy) continue;
    const Outcome o = run_deck(std::string("n") + t.name, deck(std::string("NOISY ") + t.name, "",
                                                               two_thetas(t, 0.01)));
    expect_true_lattice(t, o.sum);
  }
}


// Cubic and hexagonal patterns are also explained by a smaller cell whose
// reciprocal lattice is a sublattice of the true one that still meets every
// line shell (for example a = 5.43 cubic P and the A-centred cell 5.43 x 7.68
// x 2.56 of one third the volume: h^2 + k^2/2 + 9 l^2/2 with k + l even takes
// every value h^2 + k^2 + l^2 takes). It calculates fewer points for the same
// lines, so the figure of merit ranks it first and the true cell is not the
// first summary line; for the body-centred cubic the true cell is not built at
// all, because zone finding restarts from the first accepted zone and keeps
// only that one. What holds instead: the first cell indexes every line, is no
// larger than the true cell, and (but for the body-centred cubic) the true
// cell is among the solutions with all 20 lines indexed.
TEST(IndexFromLines, HighSymmetryPatternsGiveASubCellWithTheSameLines) {
  struct Case {
    Truth truth;
    bool true_cell_listed;
  };
  const std::vector<Case> cases = {
      {{"cubP", {8.1, 8.1, 8.1, 90, 90, 90}, ts::Centring::P}, true},
      {{"cubI", {10.2, 10.2, 10.2, 90, 90, 90}, ts::Centring::I}, false},
      {{"cubF", {12.3, 12.3, 12.3, 90, 90, 90}, ts::Centring::F}, true},
      {{"hexP", {6.1, 6.1, 3.2, 90, 90, 120}, ts::Centring::P}, true},
  };
  for (const auto& c : cases) {
    const Truth& t = c.truth;
    SCOPED_TRACE(t.name);
    ts::PatternOptions o;
    o.n_lines = 25;
    o.wavelength = kWavelength;
    const auto lines = ts::generate_lines(t.cell, t.centring, o);
    const Outcome out = run_deck(std::string("sub") + t.name,
                                 deck(std::string("SUBCELL ") + t.name, "", ts::two_theta_values(lines)));
    ASSERT_FALSE(out.sum.empty());
    const std::string& first = out.sum.front();
    EXPECT_GE(std::stoi(columns(first, 1, 2)), 19) << first;
    const ts::PowderConstants q = constants_of(first);
    const ts::Centring centring = ts::centring_from_letter(columns(first, 29, 29)[0]);
    // Every line within its window (3 Q units, 3 per mille above Q = 1000).
    for (const auto& line : lines) {
      const double tol = line.q <= 1000.0 ? 3.0 : 0.003 * line.q;
      double best = 1e30;
      for (int h = -15; h <= 15; ++h)
        for (int k = -15; k <= 15; ++k)
          for (int l = -15; l <= 15; ++l)
            if ((h || k || l) && ts::allowed(centring, h, k, l))
              best = std::min(best, std::fabs(ts::q_hkl(q, h, k, l) - line.q));
      EXPECT_LE(best, tol) << "line Q " << line.q << "\n" << first;
    }
    const double v_found = ts::volume(ts::primitive_cell(ts::cell_from_powder_constants(q), centring));
    const double v_true = ts::volume(ts::primitive_cell(t.cell, t.centring));
    EXPECT_LE(v_found, v_true * 1.003) << first;
    bool listed = false;
    for (const auto& l : out.sum) {
      if (std::stoi(columns(l, 1, 2)) != 20) continue;
      listed = listed || ts::same_lattice_q(constants_of(l), ts::centring_from_letter(columns(l, 29, 29)[0]),
                                            t.cell, t.centring, 0.003);
    }
    EXPECT_EQ(listed, c.true_cell_listed);
  }
}

// The restart of zone finding takes every zone row up to the one that
// indexes the zone-finding lines, a zone rejected on the way included, as
// given zones of the new search.
TEST(IndexFromLines, RestartKeepsEveryZoneRowUpToTheRestartingZone) {
  // Lines of one zone only: the given zone indexes all of them.
  std::vector<double> q;
  for (int h = 0; h <= 6; ++h)
    for (int k = -6; k <= 6; ++k) {
      const double v = h * h * 100.0 + k * k * 150.0 + h * k * 40.0;
      if (v < 1.0 || v > 2500.0) continue;
      bool seen = false;
      for (double x : q) seen = seen || std::fabs(x - v) < 0.01;
      if (!seen) q.push_back(v);
    }
  std::sort(q.begin(), q.end());
  ASSERT_GE(q.size(), 10u);
  std::string params(34, ' ');
  params.replace(30, 4, " 2 1");  // two zone cards, intermediate output
  std::vector<std::string> cards{"RESTART", params};
  for (const auto& c : line_cards(q, "%10.3f")) cards.push_back(c);
  cards.push_back("      1.00      1.00      0.08      50.0");  // below the lower limit
  cards.push_back("    100.00    150.00     40.00      40.0");
  cards.push_back("END");
  const Outcome o = run_deck("restart", join(cards));
  size_t at = 0;
  for (size_t i = 0; i < o.out.size(); ++i)
    if (o.out[i] == " ZONE-FINDING IS RESTARTED WITH OTHER LINES.  ") at = i;
  ASSERT_GT(at, 0u);
  ASSERT_LT(at + 3, o.out.size());
  EXPECT_EQ(o.out[at + 1], " NR     A       B     FMAAS  HITS ");
  EXPECT_EQ(o.out[at + 2], "  1     1.0     1.0     0.1    50.0");
  EXPECT_EQ(o.out[at + 3].substr(0, 3), "  2");
}

// The exact monoclinic pattern that the default six zones miss: its b*-c*
// zone ranks eighth; combining the first eight zones builds the true cell.
TEST(IndexFromLines, ExactMonoclinicNeedsEightZones) {
  const Truth& t = truths()[5];
  std::string params(42, ' ');
  params.replace(38, 4, " 8 8");
  const Outcome o = run_deck("mon8", deck("EXACT MONOCLINIC, EIGHT ZONES", params, two_thetas(t, 0.0)));
  expect_true_lattice(t, o.sum);
}

// The same pattern as 2-theta, as Q and as d values gives the same first
// cell; a zero shift of +0.05 degrees is undone by XCORR = -0.050.
TEST(IndexFromLines, TwoThetaQAndDAgreeAndZeroCorrectionUndoesAShift) {
  const Truth& t = truths()[7];  // monoclinic C
  ts::PatternOptions o;
  o.n_lines = 25;
  o.wavelength = kWavelength;
  const auto lines = ts::generate_lines(t.cell, t.centring, o);
  const Outcome by_2t = run_deck("form2t", deck("AS TWO THETA", "", ts::two_theta_values(lines)));
  const Outcome by_q = run_deck("formq", deck("AS Q", "", ts::q_values(lines), "%10.3f"));
  const Outcome by_d = run_deck("formd", deck("AS D", "", ts::d_values(lines), "%10.5f"));
  expect_true_lattice(t, by_2t.sum);
  expect_true_lattice(t, by_q.sum);
  expect_true_lattice(t, by_d.sum);
  ASSERT_FALSE(by_q.sum.empty());
  ASSERT_FALSE(by_d.sum.empty());
  // Same cell: the constants agree to the rounding of the inputs.
  const auto q2t = constants_of(by_2t.sum.front());
  for (const auto* other : {&by_q.sum, &by_d.sum}) {
    const auto q = constants_of(other->front());
    for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(q[k], q2t[k], 0.05) << k;
  }

  const Outcome shifted = run_deck(
      "shift", deck("SHIFTED", parameter_card(0, 0, -0.05), two_thetas(t, 0.0, 7, 0.05)));
  expect_true_lattice(t, shifted.sum);
  const auto qs = constants_of(shifted.sum.front());
  for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(qs[k], q2t[k], 0.05) << k;
}

// Lines that belong to no lattice: no summary line, and the run log says so.
TEST(IndexFromLines, RandomLinesGiveNoSolution) {
  std::vector<double> v;
  std::uint64_t x = 12345;
  double t = 8.0;
  for (int i = 0; i < 30; ++i) {
    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    t += 0.4 + static_cast<double>(x >> 40) / static_cast<double>(1ULL << 24) * 1.6;
    v.push_back(t);
  }
  const Outcome o = run_deck("random", deck("RANDOM LINES", "", v));
  EXPECT_TRUE(o.sum.empty()) << o.sum.front();
  bool said = false;
  for (const auto& l : o.log) {
    if (l.find("** No solutions found with I20>15 and Merit > 7.0 **") != std::string::npos) said = true;
  }
  EXPECT_TRUE(said);
}

// Intermediate and test output add listing records but never change the
// solutions.
TEST(IndexFromLines, IntermediateAndTestOutputLeaveTheSolutionsAlone) {
  const Truth& t = truths()[8];  // triclinic
  const auto v = two_thetas(t, 0.01);
  const Outcome plain = run_deck("plain", deck("SAME", "", v));
  const Outcome more = run_deck("more", deck("SAME", parameter_card(1, 0), v));
  const Outcome test = run_deck("test", deck("SAME", parameter_card(1, 1), v));
  ASSERT_FALSE(plain.sum.empty());
  EXPECT_EQ(more.sum, plain.sum);
  EXPECT_EQ(test.sum, plain.sum);
  EXPECT_GT(more.out.size(), plain.out.size());
  EXPECT_GT(test.out.size(), more.out.size());
  auto has = [](const std::vector<std::string>& out, const std::string& text) {
    for (const auto& l : out) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(more.out, "THE SEARCH FOR ZONES COMMENCES"));
  EXPECT_TRUE(has(more.out, "ZONES AFTER EVALUATION, IN DESCENDING ORDER OF  RELIABILITY"));
  EXPECT_TRUE(has(more.out, "POSSIBLE COMBINATIONS OF ZONES"));
  EXPECT_TRUE(has(more.out, "Lattices reduced and put into standard form"));
  EXPECT_TRUE(has(more.out, "PRINTED OUT FOR INSPECTION"));
  EXPECT_FALSE(has(plain.out, "THE SEARCH FOR ZONES COMMENCES"));
  EXPECT_TRUE(has(test.out, "FORMULATION OF ZONE"));
  EXPECT_FALSE(has(more.out, "FORMULATION OF ZONE"));
}

// Every table at its size: 99 lines and zones to combine, small tolerances.
TEST(IndexFromLines, LargestCountsCompleteAndSayWhenTheZoneTableFills) {
  const Truth& t = truths()[4];  // orthorhombic C
  std::string params(80, ' ');
  params.replace(10, 10, " 1.00 1.00");
  params.replace(34, 8, "99999999");
  while (params.back() == ' ') params.pop_back();
  const Outcome o = run_deck("extreme", deck("EXTREMES", params, two_thetas(t, 0.01)));
  int32_t zones_full = -1;
  bool lattices_full = false;
  for (size_t i = 0; i < o.out.size(); ++i) {
    const std::string& l = o.out[i];
    if (l == " SEARCH FOR ZONES TERMINATED - STORAGE FOR 200 ZONES MAXIMUM") zones_full = static_cast<int32_t>(i);
    if (l.find("LATTICE TABLE FULL - 24 ZONE COMBINATIONS KEPT") != std::string::npos) lattices_full = true;
  }
  ASSERT_GE(zones_full, 0);
  ASSERT_LT(static_cast<size_t>(zones_full) + 3, o.out.size());
  EXPECT_EQ(o.out[static_cast<size_t>(zones_full) + 1], "");
  EXPECT_EQ(o.out[static_cast<size_t>(zones_full) + 2],
            " TO SEARCH FURTHER COMBINATIONS YOU WILL HAVE TO SUBMIT A SEPARATE RUN");
  EXPECT_EQ(o.out[static_cast<size_t>(zones_full) + 3],
            " WITH THE EXTRA LINE PAIRS SUPPLIED USING THE LINCO FACILITY");
  EXPECT_TRUE(lattices_full);
  expect_true_lattice(t, o.sum);
}

}  // namespace
}  // namespace halvorin::hurp6::test
