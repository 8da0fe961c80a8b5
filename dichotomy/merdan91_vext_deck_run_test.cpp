// MERDAN91 on the deck VEXT writes for it: edge limits of 80 A with the user's volume limit.
// Limits longer than any edge a cell within the volume limit can have are lowered, so the
// deck runs and the pattern's own cell comes first, whatever the volume limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dichotomy/merdan91_test_support.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace halvorin::merdan {
namespace {

using namespace halvorin::merdan::testing;
namespace ts = halvorin::testsupport;

// A monoclinic P cell of 248.4 A**3.
const ts::Cell kVextDeckCell{5.7, 7.1, 6.3, 90, 103, 90};

// VEXT's input: 2-theta values (column 1), MERDAN91 (column 6), the wavelength of the
// pattern (columns 21-30) and the largest volume (columns 51-60); the lines one a record.
std::string vext_input(const std::vector<double>& two_theta, double vol_max) {
  char card[96];
  std::snprintf(card, sizeof card, "1    1    %10s%10.6f%20s%10.0f", "", 1.540598, "", vol_max);
  std::string deck = "Monoclinic P 5.7 7.1 6.3 103\n" + std::string(card) + "\nCONT\n";
  for (const double t : two_theta) {
    std::snprintf(card, sizeof card, "%10.3f\n", t);
    deck += card;
  }
  return deck + "\n";
}

ts::Cell found_cell(const ListedCell& c) { return {c.a, c.b, c.c, c.alpha, c.beta, c.gamma}; }

TEST(VextDeck, RunsAndGivesTheKnownCellFirst) {
  ts::PatternOptions o;
  o.n_lines = 20;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 3;
  const std::vector<double> two_theta = ts::two_theta_values(ts::generate_lines(kVextDeckCell, ts::Centring::P, o));
  ASSERT_EQ(two_theta.size(), 20u);
  for (const double vol_max : {300.0, 600.0}) {
    SCOPED_TRACE(vol_max);
    const ts::ScratchDir dir("merdan");
    dir.write("VEXT.DAT", vext_input(two_theta, vol_max));
    const ts::ProcessResult v = ts::run_executable(VEXT_PATH, {}, {"", dir.path()});
    ASSERT_EQ(v.status, 0) << v.output;
    const std::vector<std::string> deck = dir.records("CARDS.OUT");
    ASSERT_GE(deck.size(), 3u);
    // the edge limits VEXT writes
    EXPECT_EQ(deck[2].substr(0, 24), "     80.     80.     80.");
    const RunResult r = run_cards(dir.read("CARDS.OUT"));
    EXPECT_EQ(r.status, 0) << (r.console.empty() ? "" : r.console.back());
    const std::vector<ListedCell> cells = listed_cells(r.listing);
    ASSERT_FALSE(cells.empty());
    const auto cmp = ts::compare_lattices(found_cell(cells[0]), ts::Centring::P, kVextDeckCell, ts::Centring::P);
    EXPECT_TRUE(cmp.same) << cmp.report;
    EXPECT_EQ(cells[0].system, "M O N O ");
  }
}

}  // namespace
}  // namespace halvorin::merdan
