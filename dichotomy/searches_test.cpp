// The searches below cubic against patterns generated from known cells: the cell listed is
// the generating lattice, compared by reduced cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dichotomy/merdan91_test_support.h"
#include "testsupport/testsupport.h"

namespace halvorin::merdan {
namespace {

using namespace halvorin::merdan::testing;
namespace ts = halvorin::testsupport;

std::vector<double> two_theta_pattern(const ts::Cell& cell, int n) {
  ts::PatternOptions opt;
  opt.n_lines = n;
  opt.rounding = ts::Rounding::TwoTheta;
  opt.decimals = 2;
  return ts::two_theta_values(ts::generate_lines(cell, ts::Centring::P, opt));
}

ts::Cell as_cell(const ListedCell& c) { return {c.a, c.b, c.c, c.alpha, c.beta, c.gamma}; }

bool has(const std::vector<std::string>& recs, const std::string& text) {
  return std::any_of(recs.begin(), recs.end(),
                     [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

struct SystemCase {
  const char* name;
  ts::Cell cell;
  const char* flags;
  const char* key;      // columns 21-28 of the system heading
  const char* time_line;  // elapsed-time line the group ends with
};

class SystemPatterns : public ::testing::TestWithParam<SystemCase> {};

TEST_P(SystemPatterns, GiveTheGeneratingLattice) {
  const SystemCase& c = GetParam();
  const std::vector<double> lines = two_theta_pattern(c.cell, 20);
  ASSERT_EQ(lines.size(), 20u);
  const RunResult r = run_cards(make_cards(c.name, 2, lines, c.flags));
  ASSERT_EQ(r.status, 0);
  const std::vector<ListedCell> cells = listed_cells(r.listing);
  ASSERT_FALSE(cells.empty()) << c.name;
  // The solution a crystallographer takes: the one of highest M(n). (A beta range scanned
  // early can give a supercell first; it indexes every line too, with a lower merit.)
  const ListedCell best = *std::max_element(
      cells.begin(), cells.end(), [](const ListedCell& x, const ListedCell& y) { return x.merit < y.merit; });
  EXPECT_EQ(best.system, c.key);
  EXPECT_NEAR(best.volume, ts::volume(c.cell), 0.5);
  EXPECT_TRUE(ts::same_lattice(as_cell(best), ts::Centring::P, c.cell, ts::Centring::P))
      << ts::compare_lattices(as_cell(best), ts::Centring::P, c.cell, ts::Centring::P).report;
  EXPECT_GT(best.merit, 20.0);
  if (*c.time_line != '\0') {
    EXPECT_TRUE(has(r.listing, c.time_line)) << c.time_line;
  }
  EXPECT_TRUE(has(r.listing, "T O T A L   CALCULATION TIME"));
  EXPECT_FALSE(has(r.listing, "NOT AVAILABLE"));
}

INSTANTIATE_TEST_SUITE_P(
    Cells, SystemPatterns,
    ::testing::Values(
        SystemCase{"tetragonal", {5.0, 5.0, 3.2, 90, 90, 90}, "0 1 0 0 0 0", "T E T R ",
                   "DOWN TO ORTHORHOMBIC SYMMETRY"},
        SystemCase{"hexagonal", {4.1, 4.1, 6.7, 90, 90, 120}, "0 0 1 0 0 0", "H E X A ",
                   "DOWN TO ORTHORHOMBIC SYMMETRY"},
        SystemCase{"orthorhombic", {6.2, 5.1, 4.3, 90, 90, 90}, "0 0 0 1 0 0", "O R T H ",
                   "DOWN TO ORTHORHOMBIC SYMMETRY"},
        SystemCase{"monoclinic", {7.0, 5.0, 6.0, 90, 105, 90}, "0 0 0 0 1 0", "M O N O ",
                   "DOWN TO MONOCLINIC SYMMETRY"},
        SystemCase{"monoclinic_supercell_first", {6.1, 4.7, 5.4, 90, 112, 90}, "0 0 0 0 1 0",
                   "M O N O ", "DOWN TO MONOCLINIC SYMMETRY"},
        SystemCase{"triclinic", {4.9, 5.4, 5.4, 84, 96, 101}, "0 0 0 0 0 1", "T R I C ", ""}),
    [](const ::testing::TestParamInfo<SystemCase>& p) { return std::string(p.param.name); });

TEST(MonoclinicSearch, BetaRangesAndIterationLine) {
  const ts::Cell cell{7.0, 5.0, 6.0, 90, 105, 90};
  const RunResult r = run_cards(make_cards("mono", 2, two_theta_pattern(cell, 20), "0 0 0 0 1 0"));
  ASSERT_EQ(r.status, 0);
  // Default beta limits 90 to 125 degrees: seven ranges of 5 degrees, each on the console
  // and in the listing, up to the range that holds the cell.
  const std::string first = "   ANGLE RANGE SCANNED :  BETA MIN= 90.000 Deg.  BETA MAX= 95.000 Deg.";
  EXPECT_TRUE(has(r.listing, first));
  EXPECT_TRUE(has(r.console, first.substr(1)));
  EXPECT_TRUE(has(r.listing, "BETA MIN=100.000 Deg.  BETA MAX=105.000 Deg."));
  EXPECT_TRUE(has(r.listing, "SEARCH OF MONOCLINIC SOLUTION(S) WITHIN THE LIMITS ON LINEAR PARAMETERS"));
  EXPECT_TRUE(has(r.listing, "END OF SEARCH FOR MONOCLINIC SOLUTIONS"));
  const std::vector<ListedCell> cells = listed_cells(r.listing);
  ASSERT_FALSE(cells.empty());
  EXPECT_NEAR(cells[0].volume, 202.84, 0.5);
  EXPECT_NEAR(cells[0].beta, 105.0, 0.05);
}

TEST(TriclinicSearch, IterationCountsOfEightLevelsAfterTheCell) {
  const ts::Cell cell{4.9, 5.4, 5.4, 84, 96, 101};
  const RunResult r = run_cards(make_cards("tri", 2, two_theta_pattern(cell, 20), "0 0 0 0 0 1"));
  ASSERT_EQ(r.status, 0);
  size_t at = r.listing.size();
  for (size_t i = 0; i < r.listing.size(); ++i)
    if (r.listing[i].rfind("  ITERATION NUMBER AT EACH DICHOTOMY : ", 0) == 0) at = std::min(at, i);
  ASSERT_LT(at, r.listing.size());
  // Eight I5 counts behind the 39-character text.
  EXPECT_EQ(r.listing[at].size(), 39u + 40u);
  EXPECT_TRUE(has(r.listing, "END OF SEARCH FOR TRICLINIC SOLUTIONS"));
  EXPECT_TRUE(has(r.listing, "SEARCH OF TRICLINIC SOLUTION(S)"));
}

TEST(SearchOrder, CubicCellCapsTheLowerSymmetrySearches) {
  // All six systems on a cubic pattern: no volume domain after the cubic group reaches above
  // the cubic cell. (Exact cubic lines are indexed by many cells of lower symmetry and the
  // same volume through coincidences of their Q values, so the run may well end at the
  // solution limit rather than at the references.)
  const ts::Cell cell{4.2, 4.2, 4.2, 90, 90, 90};
  const RunResult r = run_cards(
      make_cards("cubic all", 2, two_theta_pattern(cell, 20), "1 1 1 1 1 1", "0 0 0 60 0 0 0", "/", "0 300"));
  ASSERT_EQ(r.status, 0);
  const std::vector<ListedCell> cells = listed_cells(r.listing);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells[0].system, " C U B I");
  const double cubic_volume = cells[0].volume;
  int domains = 0;
  for (const std::string& rec : r.listing) {
    if (rec.find("HIGHER BOUND =") == std::string::npos) continue;
    if (++domains == 1) continue;  // the cubic domain itself
    EXPECT_LE(value_after(rec, "HIGHER BOUND ="), cubic_volume + 0.01) << rec;
  }
  EXPECT_GT(domains, 1);
  for (const ListedCell& c : cells) EXPECT_LE(c.volume, cubic_volume + 0.5);
  EXPECT_TRUE(has(r.listing, "DOWN TO ORTHORHOMBIC SYMMETRY"));
}

TEST(DensityMode, MonoclinicCellInTheDomainOfTwoFormulaUnits) {
  // V = 202.84 A**3 with Z = 2 at 2.0 g/cm3: M = 101.42 * 2.0 * 0.60225302 = 122.16.
  const ts::Cell cell{7.0, 5.0, 6.0, 90, 105, 90};
  const RunResult r = run_cards(make_cards("mono Z=2", 2, two_theta_pattern(cell, 20), "0 0 0 0 1 0",
                                           "/", "0 122.16 2.0 0.1"));
  ASSERT_EQ(r.status, 0);
  const std::vector<ListedCell> cells = listed_cells(r.listing);
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells[0].system, "M O N O ");
  EXPECT_EQ(cells[0].z, 2);
  EXPECT_NEAR(cells[0].volume, 202.84, 0.5);
  // Z = 1 (202.84 / 2.1 = 96.59 to 106.76 A**3) was scanned first and gave nothing.
  size_t z1 = r.listing.size();
  for (size_t i = 0; i < r.listing.size(); ++i)
    if (r.listing[i].find("LOWER BOUND =   96.59 A**3     HIGHER BOUND =  106.76 A**3") != std::string::npos)
      z1 = i;
  ASSERT_LT(z1, r.listing.size());
  bool none = false;
  for (size_t i = z1; i < r.listing.size() && !none; ++i) {
    if (r.listing[i].find("S Y S T E M") != std::string::npos) break;
    none = r.listing[i].find("NO SOLUTION") != std::string::npos;
  }
  EXPECT_TRUE(none);
}

// The numbers of a limits record: A MAX, B MAX and C MAX.
std::vector<double> limits_of(const std::string& rec) {
  return {value_after(rec, "A MAX ="), value_after(rec, "B MAX ="), value_after(rec, "C MAX =")};
}

TEST(MonoclinicSearch, ExtensionPassesEndAtTheLimitsOfTheCards) {
  // A triclinic pattern that no monoclinic cell of at most 250 A**3 indexes: the passes
  // grow by 8 A until they reach the card limits, a 30 A and c 40 A.  c' never passes a',
  // so c stops at 30 A with a; the search then ends instead of growing c for ever.
  const ts::Cell cell{7.1, 8.3, 9.4, 81, 97, 104};
  const RunResult r = run_cards(make_cards("mono ext", 2, two_theta_pattern(cell, 20), "0 0 0 0 1 0",
                                           "30 0 40 0 250 0 0"));
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(listed_cells(r.listing).empty());
  std::vector<double> first;
  std::vector<std::vector<double>> passes;
  for (size_t i = 0; i < r.listing.size(); ++i) {
    if (r.listing[i].find("(SLIGHT TOLERANCE ACCEPTED):") != std::string::npos) {
      first = {value_after(r.listing[i], "A MAX="), value_after(r.listing[i], "B MAX="),
               value_after(r.listing[i], "C MAX=")};
    }
    if (r.listing[i].find("EXTENSION OF THE SEARCH OF MONOCLINIC") != std::string::npos) {
      ASSERT_LT(i + 2, r.listing.size());
      passes.push_back(limits_of(r.listing[i + 2]));
    }
  }
  ASSERT_EQ(first.size(), 3u);
  // Each pass adds 8 A to every limit below its final value (a 30, b 20, c no more than a).
  std::vector<double> at = first;
  std::vector<std::vector<double>> expected;
  while (at[0] < 30.0 || at[1] < 20.0 || at[2] < 30.0) {
    at[0] = std::min(at[0] + 8.0, 30.0);
    at[1] = std::min(at[1] + 8.0, 20.0);
    at[2] = std::min({at[2] + 8.0, 40.0, at[0]});
    expected.push_back(at);
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(passes.size(), expected.size());
  for (size_t p = 0; p < passes.size(); ++p)
    for (size_t j = 0; j < 3; ++j) EXPECT_NEAR(passes[p][j], expected[p][j], 0.0015) << p << " " << j;
  EXPECT_TRUE(has(r.listing, "END OF SEARCH FOR MONOCLINIC SOLUTIONS"));
  EXPECT_TRUE(has(r.listing, "DOWN TO MONOCLINIC SYMMETRY"));
}

TEST(SearchLimits, FiftyLineOrthorhombicPatternWithWideEdges) {
  // 50 lines, edges up to 30 A, monoclinic searched too: every list grows as it needs.
  const ts::Cell cell{6.2, 5.1, 4.3, 90, 90, 90};
  const std::vector<double> lines = two_theta_pattern(cell, 50);
  ASSERT_EQ(lines.size(), 50u);
  const RunResult r = run_cards(make_cards("ort 50", 2, lines, "0 0 0 1 1 0", "30 30 30 0 0 0 0"));
  ASSERT_EQ(r.status, 0);
  const std::vector<ListedCell> cells = listed_cells(r.listing);
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells[0].system, "O R T H ");
  EXPECT_TRUE(ts::same_lattice(as_cell(cells[0]), ts::Centring::P, cell, ts::Centring::P));
}

}  // namespace
}  // namespace halvorin::merdan
