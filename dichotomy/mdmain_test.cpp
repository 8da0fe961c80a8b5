// Input, listing records, search control and refused input of MERDAN91.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dichotomy/cellref.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "dichotomy/cubic.h"
#include "dichotomy/control.h"
#include "dichotomy/input.h"
#include "dichotomy/merdan91_test_support.h"
#include "dichotomy/solution_listing.h"

namespace halvorin::merdan {
namespace {

using namespace halvorin::merdan::testing;

const std::vector<double> kCubicP = {22.21, 31.61, 38.97, 45.31, 51.01,
                                     56.29, 66.01, 70.58, 75.03, 79.39};

const char* kTitle = "Cubic P, a = 4 A, Cu Ka1, 2-theta rounded to 0.01 deg";

size_t find_record(const std::vector<std::string>& recs, const std::string& rec, size_t from = 0) {
  for (size_t i = from; i < recs.size(); ++i)
    if (recs[i] == rec) return i;
  return std::string::npos;
}

// ---- listing records, by column, against hand-derived records -------------------------

TEST(ListingRecords, InputSectionAsThePostProcessorReadsIt) {
  halvorin::ScopedTestClock clock(halvorin::ClockReading{2026, 6, 5, 10, 0, 0, 0});
  const RunResult r = run_cards(make_cards(kTitle, 2, kCubicP));
  ASSERT_GE(r.listing.size(), 20u);
  EXPECT_EQ(r.listing[0], "1");
  const std::string rule = "       " + std::string(68, '-');
  EXPECT_EQ(r.listing[1], rule);
  std::string title(kTitle);
  title.resize(64, ' ');
  EXPECT_EQ(r.listing[2], "       | " + title + " |");
  EXPECT_EQ(r.listing[3], rule);
  EXPECT_EQ(columns(r.listing[1], 8, 15), "--------");
  EXPECT_EQ(columns(r.listing[2], 10, 73), title);
  EXPECT_EQ(r.listing[4], "");
  EXPECT_EQ(r.listing[5], std::string(36, ' ') + "INPUT DATA");
  EXPECT_EQ(columns(r.listing[5], 37, 44), "INPUT DA");
  EXPECT_EQ(r.listing[6], std::string(36, ' ') + "**********");
  EXPECT_EQ(r.listing[7], std::string(12, ' ') + "EXPERIMENTAL" + std::string(35, ' ') + "EXPERIMENTAL");
  EXPECT_EQ(r.listing[8], std::string(14, ' ') + "2-THETA" + std::string(42, ' ') + "ERROR");
  EXPECT_EQ(r.listing[9], "");
  // (11X,F10.3,36X,F10.3): position with its point in column 18, error in 58-67.
  EXPECT_EQ(r.listing[10], std::string(11, ' ') + "    22.210" + std::string(36, ' ') + "     0.030");
  EXPECT_EQ(r.listing[19], std::string(11, ' ') + "    79.390" + std::string(36, ' ') + "     0.030");
  for (size_t i = 10; i < 20; ++i) EXPECT_EQ(columns(r.listing[i], 18, 18), ".");
  EXPECT_FALSE(holds_at(r.listing[20], 18, "."));  // the record after the lines is no line record
  EXPECT_NE(find_record(r.listing, "                               WAVELENGTH = 1.540598"), std::string::npos);
  EXPECT_NE(find_record(r.listing,
                        "     LOWER FIGURE OF MERIT REQUIRED FOR PRINTED SOLUTION(S) :  M( 10) =   5.0"),
            std::string::npos);
  // The English warning line holds a TAB and is 55 characters behind its 12 blanks.
  const std::string warn = std::string(12, ' ') + "**  WARNING    : ARE YOUR DATA IRREPROACHABLE ?\t     **";
  EXPECT_NE(find_record(r.listing, warn), std::string::npos);
  EXPECT_EQ(warn.size() - 12, 55u);
}

TEST(ListingRecords, DSpacingLinesHaveTheirPointInColumn17) {
  const RunResult r = run_cards(make_cards("d", 3, {4.0, 2.8284, 2.3094, 2.0, 1.7889, 1.633}, "1 0 0 0 0 0",
                                           "/", "/", "/", 4));
  EXPECT_EQ(r.listing[8], std::string(14, ' ') + "D VALUES" + std::string(41, ' ') + "ERROR");
  EXPECT_EQ(columns(r.listing[10], 1, 21), std::string(11, ' ') + "    4.0000");
  EXPECT_EQ(columns(r.listing[10], 17, 17), ".");
}

TEST(ListingRecords, ThetaInputListsHalfTheTolerance) {
  std::vector<double> theta;
  for (double t : kCubicP) theta.push_back(t / 2.0);
  const RunResult r = run_cards(make_cards("theta", 1, theta, "1 0 0 0 0 0", "/", "/", "0.04 /", 3));
  EXPECT_EQ(r.listing[8], std::string(15, ' ') + "THETA" + std::string(43, ' ') + "ERROR");
  EXPECT_EQ(columns(r.listing[10], 58, 67), "     0.020");
  EXPECT_EQ(listed_solutions(r.listing).size(), 1u);
}

TEST(ListingRecords, SolutionBlockCellAndMeritColumns) {
  halvorin::ScopedTestClock clock(halvorin::ClockReading{2026, 6, 5, 10, 0, 0, 0});
  const RunResult r = run_cards(make_cards(kTitle, 2, kCubicP));
  ASSERT_EQ(r.status, 0);
  const size_t head = find_record(r.listing, std::string(20, ' ') + " C U B I C    S Y S T E M ");
  ASSERT_NE(head, std::string::npos);
  EXPECT_EQ(r.listing[head - 1], "");
  EXPECT_EQ(r.listing[head - 2], "");
  EXPECT_EQ(r.listing[head + 1], "");
  const std::string& cell = r.listing[head + 2];
  EXPECT_EQ(columns(cell, 1, 31), "      DIRECT PARAMETERS :    A=");
  EXPECT_NEAR(number(columns(cell, 32, 40)).value(), 4.0, 0.0005);
  EXPECT_EQ(columns(cell, 41, 51), "    VOLUME=");
  EXPECT_NEAR(number(columns(cell, 52, 60)).value(), 64.0, 0.01);
  EXPECT_EQ(cell.size(), 60u);
  const std::string& sd = r.listing[head + 3];
  EXPECT_EQ(columns(sd, 1, 31), "      STANDARD DEVIATIONS :    ");
  EXPECT_EQ(columns(sd, 35, 35), ".");  // under the edge, whose point is in column 35 too
  EXPECT_EQ(columns(cell, 35, 35), ".");
  // Counts, discrepancies and merits.
  EXPECT_NE(find_record(r.listing, "               .- INPUT DATA =  10"), std::string::npos);
  EXPECT_NE(find_record(r.listing, "               .- CALCULATED =  11"), std::string::npos);
  const std::string maxerr = "               MAX. ERROR ACCEPTED (DEG. 2-THETA) =0.4500E-01";
  EXPECT_NE(find_record(r.listing, maxerr), std::string::npos);
  size_t m = std::string::npos;
  for (size_t i = 0; i < r.listing.size(); ++i)
    if (holds_at(r.listing[i], 21, " M( ")) m = i;
  ASSERT_NE(m, std::string::npos);
  const std::string& mrec = r.listing[m];
  EXPECT_EQ(columns(mrec, 1, 29), "                 1.- M( 10) =");
  EXPECT_GT(number(columns(mrec, 31, 36)).value(), 100.0);
  EXPECT_EQ(columns(mrec, 37, 69), std::string(25, ' ') + "(REF. 4)");
  const std::string& frec = r.listing[m + 1];
  EXPECT_EQ(columns(frec, 1, 29), "                 2.- F( 10) =");
  EXPECT_EQ(columns(frec, 37, 37), "(");
  EXPECT_EQ(columns(frec, 44, 44), ",");
  EXPECT_EQ(columns(frec, 45, 49), "  11)");
  // Separator, iteration line, group end and the final block.
  EXPECT_EQ(r.listing[m + 3], std::string(51, ' ') + "---------");
  EXPECT_NE(find_record(r.listing, "  ITERATION NUMBER AT EACH DICHOTOMY LEVEL :    1    1    1    1    1    1    1"),
            std::string::npos);
  EXPECT_NE(find_record(r.listing, "  END OF SEARCH FOR CUBIC SOLUTION(S)"), std::string::npos);
  const size_t total = find_record(r.listing, "  ---  T O T A L   CALCULATION TIME :     0.0000 SEC.");
  ASSERT_NE(total, std::string::npos);
  EXPECT_EQ(columns(r.listing[total], 8, 15), "T O T A ");
  EXPECT_EQ(r.listing[total + 3], "              MERDAN91 : USEFUL REFERENCES");
  EXPECT_EQ(r.listing.back().substr(0, 18), "                * ");
  // Console: the cell-volume line.
  EXPECT_TRUE(contains(r.console, "  =====>  CELL VOLUME =    64.0 A**3     M(10)="));
}

TEST(ListingRecords, DomainLinesAndSystemLines) {
  const RunResult r = run_cards(make_cards(kTitle, 2, kCubicP));
  const size_t dom = find_record(r.listing, "  VOLUME DOMAIN BEING SCANNED :");
  ASSERT_NE(dom, std::string::npos);
  EXPECT_EQ(r.listing[dom + 1], "  " + std::string(27, '='));
  EXPECT_EQ(r.listing[dom + 2],
            std::string(15, ' ') + "LOWER BOUND =    0.00 A**3     HIGHER BOUND = 1500.00 A**3");
  EXPECT_EQ(r.listing[dom + 4], "        CUBIC SYSTEM");
  EXPECT_EQ(r.listing[dom + 5], "        ------------");
  // The volume-mode cubic group has no console separator.
  EXPECT_FALSE(contains(r.console, std::string(52, '+')));
}

TEST(ListingRecords, ElapsedTimeAcrossMidnightAddsADay) {
  int calls = 0;
  halvorin::ScopedTestClock clock([&calls]() {
    ++calls;
    if (calls == 1) return halvorin::ClockReading{2026, 6, 5, 23, 59, 59, 0};
    return halvorin::ClockReading{2026, 6, 6, 0, 0, 1, 50};
  });
  const RunResult r = run_cards(make_cards(kTitle, 2, kCubicP));
  EXPECT_NE(find_record(r.listing, "  ---  T O T A L   CALCULATION TIME :     2.5000 SEC."), std::string::npos);
}

// ---- density mode ----------------------------------------------------------------------

TEST(DensityMode, MolecularWeightRecordDomainsAndZ) {
  // a = 4 A and Z = 1: M = 2.0 g/cm3 * 64 A**3 * 0.60225302 = 77.09.
  const RunResult r = run_cards(make_cards(kTitle, 2, kCubicP, "1 0 0 0 0 0", "/", "0 77.09 2.0 0.1"));
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(find_record(r.listing, "     MOLECULAR WEIGHT =  77.0900     MEASURED DENSITY =  2.0000 G.CM(-3)"),
            std::string::npos);
  EXPECT_NE(find_record(r.listing, std::string(37, ' ') + "DENSITY ERROR    =  0.1000 G.CM(-3)"),
            std::string::npos);
  // 77.09 / 0.60225302 = 128.003 per formula unit: / 2.1 and / 1.9.
  EXPECT_NE(find_record(r.listing,
                        std::string(15, ' ') + "LOWER BOUND =   60.95 A**3     HIGHER BOUND =   67.37 A**3"),
            std::string::npos);
  EXPECT_NE(find_record(r.listing,
                        "      NUMBER OF MOLECULES IN THE UNIT CELL :         Z=  1"),
            std::string::npos);
  EXPECT_EQ(listed_solutions(r.listing).size(), 1u);
  // The density-mode cubic group has only the record of "+" as separator.
  EXPECT_TRUE(contains(r.console, std::string(52, '+')));
}

TEST(DensityMode, ZDomainsOfTheWorkedExample) {
  // Molecular weight 100, density 2.0 +- 0.1: 166.043 / 2.1 = 79.068 to 166.043 / 1.9 = 87.391.
  const RunResult r = run_cards(make_cards(kTitle, 2, kCubicP, "1 0 0 0 0 0", "/", "0 100 2.0 0.1"));
  EXPECT_NE(find_record(r.listing,
                        std::string(15, ' ') + "LOWER BOUND =   79.07 A**3     HIGHER BOUND =   87.39 A**3"),
            std::string::npos);
  EXPECT_NE(find_record(r.listing,
                        std::string(15, ' ') + "LOWER BOUND =  158.14 A**3     HIGHER BOUND =  174.78 A**3"),
            std::string::npos);
  EXPECT_TRUE(contains(r.listing, "NO SOLUTION"));
}

// ---- search control ----------------------------------------------------------------------

TEST(SearchControl, GroupsOfTheSystemsAskedForWithTheirTimeLines) {
  struct Case {
    const char* flags;
    bool uniaxial_group, monoclinic_group, triclinic_group;
  };
  const std::vector<Case> cases = {{"1 0 0 0 0 0", false, false, false},
                                   {"1 0 0 1 0 0", true, false, false},
                                   {"1 0 0 0 1 0", false, true, false},
                                   {"0 1 1 1 1 0", true, true, false}};
  // An orthorhombic cell, a = 6.2, b = 5.1, c = 4.3 A, Cu Ka1, 2-theta to 0.01 deg.
  const std::vector<double> ortho = {14.27, 17.37, 20.64, 22.56, 25.18, 27.10, 28.78,
                                     30.76, 33.81, 35.16, 35.68, 38.13, 39.94, 41.12,
                                     41.99, 43.74, 43.77, 44.57, 45.76, 46.05};
  for (const Case& c : cases) {
    const RunResult r = run_cards(make_cards("ortho", 2, ortho, c.flags));
    ASSERT_EQ(r.status, 0) << c.flags;
    EXPECT_EQ(contains(r.listing, "SEARCH OF TETRAGONAL AND/OR HEXAGONAL AND/OR ORTHORHOMBIC SOLUTION(S)"),
              c.uniaxial_group) << c.flags;
    EXPECT_EQ(contains(r.listing, "CALCULATION TIME FOR SEARCH DOWN TO ORTHORHOMBIC SYMMETRY :"), c.uniaxial_group)
        << c.flags;
    EXPECT_EQ(contains(r.listing, "CALCULATION TIME FOR SEARCH DOWN TO MONOCLINIC SYMMETRY :"), c.monoclinic_group)
        << c.flags;
    EXPECT_EQ(contains(r.listing, "END OF SEARCH FOR TRICLINIC SOLUTIONS"), c.triclinic_group) << c.flags;
    EXPECT_FALSE(contains(r.listing, "NOT AVAILABLE")) << c.flags;
    EXPECT_FALSE(contains(r.console, "NOT AVAILABLE")) << c.flags;
    EXPECT_TRUE(contains(r.listing, "T O T A L   CALCULATION TIME")) << c.flags;
  }
}

TEST(SearchControl, LargestFlagValuesAreOrdinarySwitches) {
  // the sum that chooses the limits box must not overflow with flags of any size
  const RunResult r = run_cards(make_cards(kTitle, 2, kCubicP, "2147483647 2147483647 0 0 0 0"));
  ASSERT_EQ(r.status, 0);
  EXPECT_TRUE(contains(r.listing, "A MAXIMUM = 20.00 A"));
  EXPECT_EQ(listed_solutions(r.listing).size(), 1u);
}

TEST(CubicSearch, LineErrorLargerThanItsSpacingIsRefusedBeforeTheScan) {
  // Q of the first line 1E-30 with 5 degrees of tolerance: its window reaches Q = 0, so its d
  // less its error lies far below 0 and no scan could bound its boxes.  Refused with the
  // input, before any search.
  const RunResult r = run_cards(
      "Tiny first line, huge tolerance\n10 4 1 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0\n5 0\n"
      "1e-30 625 1250 1875 2500 3125 3750 5000 5625 6250\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(contains(r.console, "THE ERROR OF LINE 1 IS TOO LARGE: ITS WINDOW REACHES AN INFINITE D-SPACING !"));
  EXPECT_FALSE(contains(r.listing, "SEARCH OF CUBIC SOLUTION(S)"));
}

// ---- harmonic check ---------------------------------------------------------------------

struct HarmonicCase {
  std::vector<float> d;
  int32_t nlin_after;
  std::vector<float> order_after;  // DLIN of all places
};

TEST(HarmonicCheck, DropsHigherOrdersOfTheFirstLine) {
  const HarmonicCase cases[] = {
      {{4.0f, 2.0f, 1.6f, 1.4f}, 3, {4.0f, 1.6f, 1.4f, 2.0f}},     // 200 of the first: dropped
      {{4.0f, 3.0f, 2.0f, 1.5f}, 4, {4.0f, 3.0f, 2.0f, 1.5f}},     // ratio below 1.5: K = 1
      {{6.0f, 3.0f, 2.0f, 1.5f}, 0, {6.0f, 1.5f, 2.0f, 3.0f}},     // every line an order
      {{4.0f, 2.1f, 1.6f, 1.4f}, 4, {4.0f, 2.1f, 1.6f, 1.4f}},     // outside the errors
  };
  for (const auto& c : cases) {
    MerdanState s;
    s.in.N_LINES = static_cast<int32_t>(c.d.size());
    s.lt.NLIN = s.in.N_LINES;
    for (size_t i = 0; i < c.d.size(); ++i) {
      s.lt.DLIN[i] = c.d[i];
      s.lt.DERR[i] = 0.002f;
    }
    harmonic_check(s);
    EXPECT_EQ(s.lt.NLIN, c.nlin_after);
    for (size_t i = 0; i < c.d.size(); ++i) EXPECT_EQ(s.lt.DLIN[i], c.order_after[i]) << i;
  }
}

TEST(HarmonicCheck, NrefKeepsTheCountAsRead) {
  const RunResult r = run_cards(
      make_cards("harm", 3, {4.0, 2.0, 2.3094, 1.7889, 1.633, 1.3333, 1.2649, 1.206, 1.1094}, "1 0 0 0 0 0",
                 "/", "/", "/", 4));
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(find_record(r.listing, "               .- INPUT DATA =   9"), std::string::npos);
  EXPECT_TRUE(contains(r.listing, "1.- M(  9) ="));
}

// ---- edge limits beyond the longest edge of the search ------------------------------------

// An edge limit longer than any edge a cell within the volume limit can have in the scans
// is lowered to that edge; the limits box shows the limit searched and a record under it
// says what was lowered.  The longest edges are derived by hand:
// - below monoclinic, a cell's two other edges give at least 4 A**2 (2.5 A and 2.1 A, or
//   more), so no edge passes VOL_MAX / 4, and 20 A is always allowed;
// - the monoclinic b: a' b c' <= VOL_MAX with a' >= c' >= the lowest c'.  With lines of d
//   3.0 and 2.2 A (errors 0.001 A) and beta up to 125 deg. the lowest a' is
//   sin(125) * 2.199 = 1.8013 A and the lowest c' the same (it lies a whole number of 0.4 A
//   boxes below a' and at most 2.5 sin(125) = 2.0479 A), so b reaches 300 / 1.8013**2 =
//   92.458 A, listed rounded up with 0.01 A to spare: 92.47 A;
// - the monoclinic a: a b c' <= VOL_MAX with b >= 2.5 A.  With line 2 at d 5.001 A (error
//   0.001) and beta up to 150 deg. the lowest a' is 0.5 * 5.0 = 2.5 A and the lowest c'
//   2.5 - 4 * 0.4 = 0.9 A (at most 2.5 sin(150) = 1.25 A), so a reaches 300 / (2.5 * 0.9) =
//   133.333 A: 133.35 A.
TEST(EdgeLimits, LoweredToTheLongestEdgeOfTheSearch) {
  const std::string ten = "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n";
  const std::string tail = " A : NO CELL OF AT MOST 300.00 A**3 HAS A LONGER EDGE IN THE SEARCH";
  struct Case {
    const char* name;
    std::string cards;
    float a, b, c;                   // the limits searched
    std::vector<std::string> notes;  // under the limits box
  };
  const Case cases[] = {
      {"VEXT's 80 A with 300 A**3", "t\n10 2 1 1 1 1 0 0\n80 80 80 0 300 0 0\n/\n/\n" + ten, 75.0f, 75.0f, 75.0f,
       {" A MAXIMUM OF 80.00 A LOWERED TO 75.00" + tail, " B MAXIMUM OF 80.00 A LOWERED TO 75.00" + tail,
        " C MAXIMUM OF 80.00 A LOWERED TO 75.00" + tail}},
      {"limits within reach stay", "t\n10 2 1 1 1 1 0 0\n75 20 0 0 300 0 0\n/\n/\n" + ten, 75.0f, 20.0f, 20.0f,
       {}},
      {"20 A stays with a small volume limit", "t\n10 2 1 0 0 0 0 0\n20 21 20 0 60 0 0\n/\n/\n" + ten, 20.0f,
       20.0f, 20.0f, {" B MAXIMUM OF 21.00 A LOWERED TO 20.00 A : NO CELL OF AT MOST 60.00 A**3 HAS A LONGER EDGE IN "
                      "THE SEARCH"}},
      {"monoclinic b beyond the others", "t\n6 3 0 0 0 0 1 0\n1000 1000 1000 0 300 0 0\n/\n1.0 /\n"
       "3.0 0.001\n2.2 0.001\n1.9 0.001\n1.7 0.001\n1.5 0.001\n1.4 0.001\n", 75.0f, 92.47f, 75.0f,
       {" A MAXIMUM OF 1000.00 A LOWERED TO 75.00" + tail, " B MAXIMUM OF 1000.00 A LOWERED TO 92.47" + tail,
        " C MAXIMUM OF 1000.00 A LOWERED TO 75.00" + tail}},
      {"monoclinic a beyond the others", "t\n6 3 0 0 0 0 1 0\n1000 20 20 0 300 0 150\n/\n1.0 /\n"
       "6.0 0.001\n5.001 0.001\n4.0 0.001\n3.5 0.001\n3.1 0.001\n2.9 0.001\n", 133.35f, 20.0f, 20.0f,
       {" A MAXIMUM OF 1000.00 A LOWERED TO 133.35" + tail}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryRun run;
    halvorin::TextSource source = card_source(c.cards);
    ASSERT_TRUE(read_and_list_input(run.s, source));
    EXPECT_FLOAT_EQ(run.s.in.A_MAX, c.a);
    EXPECT_FLOAT_EQ(run.s.in.B_MAX, c.b);
    EXPECT_FLOAT_EQ(run.s.in.C_MAX, c.c);
    const std::vector<std::string>& listing = run.listing();
    const size_t wavelength = find_record(listing, "                               WAVELENGTH = 1.540598");
    ASSERT_NE(wavelength, std::string::npos);
    ASSERT_GE(wavelength, c.notes.size());
    EXPECT_EQ(std::vector<std::string>(listing.begin() + static_cast<std::ptrdiff_t>(wavelength - c.notes.size()),
                                       listing.begin() + static_cast<std::ptrdiff_t>(wavelength)),
              c.notes);
    // above the notes the box's closing rule and its empty record
    EXPECT_EQ(listing[wavelength - c.notes.size() - 1], "");
    EXPECT_FALSE(contains(run.console(), "LOWERED"));  // a note of the listing only
  }
}

// ---- refused and failed input ----------------------------------------------------------

struct BadInput {
  const char* name;
  std::string cards;
  const char* message;
  int status;
  bool final_block;
  const char* last;  // the console's last record, when a line follows the message
};

// Every refusal and read error is an error stop (status 1), also the refusals that end in
// the final block: none of them searches.  A read error names on the console the record and
// what was being read; the listing keeps the message alone.
TEST(BadInput, EachGivesItsMessageAndStatus) {
  const std::string ten = "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n";
  const BadInput cases[] = {
      {"empty", "", "ERROR IN READING !", 1, false,
       "cards.mdd, RECORD 1 : END OF FILE, CARD 1 (TITLE) MISSING OR INCOMPLETE"},
      {"short", "t\n10 2 1 /\n/\n/\n/\n22.21 31.61\n", "ERROR IN READING !", 1, false,
       "cards.mdd, RECORD 7 : END OF FILE, ONLY 2 OF THE 10 LINES OF CARD 2 GIVEN"},
      {"short with individual errors", "t\n3 2 1 /\n/\n/\n1.0 /\n22.21 0.02\n31.61 0.02\n38.97\n",
       "ERROR IN READING !", 1, false, "cards.mdd, RECORD 9 : END OF FILE, ONLY 2 OF THE 3 LINES OF CARD 2 GIVEN"},
      {"not a number", "t\n10 x 1 /\n/\n/\n/\n" + ten, "ERROR IN READING !", 1, false,
       "cards.mdd, RECORD 2 : 'x' CANNOT BE READ AS A NUMBER IN CARD 2 (N_LINES, DATA_KIND, DO_CUB ... DO_TRI)"},
      {"line not a number", "t\n10 2 1 /\n/\n/\n/\n22.21 31.61 38.97\n45.31 5l.01\n", "ERROR IN READING !", 1, false,
       "cards.mdd, RECORD 7 : '5l.01' CANNOT BE READ AS A NUMBER IN LINE 5"},
      {"card 4 cut short", "t\n10 2 1 /\n/\n1.54\n", "ERROR IN READING !", 1, false,
       "cards.mdd, RECORD 5 : END OF FILE, CARD 4 (WAVE_LEN ... DENS_ERR) MISSING OR INCOMPLETE"},
      {"harmonic collapse", "t\n6 3 1 /\n/\n/\n/\n6.0 3.0 2.0 1.5 1.2 1.0\n", "EXPERIMENTAL ERROR TOO LARGE !", 1,
       true, nullptr},
      {"60 lines", "t\n60 2 1 /\n/\n/\n/\n" + ten, "IT MUST LIE BETWEEN 1 AND 50 !", 1, true, nullptr},
      {"no line", "t\n0 2 1 /\n/\n/\n/\n", "IT MUST LIE BETWEEN 1 AND 50 !", 1, true, nullptr},
      {"five lines", "t\n5 2 1 /\n/\n/\n/\n22.21 31.61 38.97 45.31 51.01\n",
       "AT LEAST 6 ARE NEEDED FOR THE SEARCH !", 1, true, nullptr},
      {"data kind 7", "t\n10 7 1 /\n/\n/\n/\n" + ten, "DATA KIND MUST BE 1 (THETA), 2 (2-THETA), 3 (D) OR 4 (Q) !",
       1, false, nullptr},
      {"d below half lambda", "t\n6 3 1 /\n/\n/\n/\n4.0 2.0 1.0 0.9 0.8 0.7\n",
       "LINE 6 IS INCONSISTENT WITH THE WAVELENGTH", 1, false, nullptr},
      {"theta of 90", "t\n6 1 1 /\n/\n/\n/\n11 15 19 22 25 90\n", "LINE 6 IS INCONSISTENT WITH THE WAVELENGTH",
       1, false, nullptr},
      {"zero individual error", "t\n6 2 1 /\n/\n/\n1.0 /\n22.21 0.02\n31.61 0\n38.97 0.02\n45.31 0.02\n51.01 0.02\n56.29 0.02\n",
       "THE ERROR OF LINE 2 MUST BE POSITIVE !", 1, false, nullptr},
      {"negative tolerance", "t\n10 2 1 /\n/\n/\n-0.02 /\n" + ten, "THE ERROR ON THE LINES MUST BE POSITIVE !", 1,
       false, nullptr},
      {"density error too large", "t\n10 2 1 /\n/\n0 77 2.0 2.0\n/\n" + ten,
       "THE DENSITY ERROR MUST BE SMALLER THAN THE DENSITY !", 1, false, nullptr},
      {"edge limit of 0 after all", "t\n10 2 1 /\n20 -0.001 /\n/\n/\n" + ten, "THE EDGE LIMITS MUST BE POSITIVE !", 1,
       false, nullptr},
      {"every search off", "t\n10 2 0 0 0 0 0 0\n/\n/\n/\n" + ten,
       "NO CRYSTAL SYSTEM TO SEARCH : DO_CUB ... DO_TRI ARE ALL 0 !", 1, false, nullptr},
      {"no volume between the limits below cubic", "t\n10 2 0 1 1 1 1 1\n0 0 0 300 300 /\n/\n/\n" + ten,
       "THE VOLUME LIMITS ENCLOSE NO VOLUME TO SEARCH : THE MINIMUM MUST BE BELOW THE MAXIMUM !", 1, false, nullptr},
      {"no angle between the beta limits, monoclinic alone", "t\n10 2 0 0 0 0 1 0\n0 0 0 0 0 100 100\n/\n/\n" + ten,
       "THE BETA LIMITS ENCLOSE NO ANGLE TO SEARCH : THE MINIMUM MUST BE BELOW THE MAXIMUM !", 1, false, nullptr},
      // 77 / 0.60225302 / 1.9 = 67.3 A**3 at most for one formula unit, 3364 A**3 for 50:
      // none reaches 4000 A**3.
      {"density volumes below the volume limits", "t\n10 2 1 /\n0 0 0 4000 5000 /\n0 77 2.0 0.1\n/\n" + ten,
       "THE DENSITY GIVES NO CELL VOLUME WITHIN THE VOLUME LIMITS FOR 1 TO 50 FORMULA UNITS !", 1, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run_cards(c.cards);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(contains(r.console, c.message));
    EXPECT_TRUE(contains(r.listing, c.message));
    EXPECT_EQ(contains(r.listing, "T O T A L"), c.final_block);
    EXPECT_FALSE(contains(r.listing, "SEARCH OF CUBIC"));
    ASSERT_FALSE(r.console.empty());
    EXPECT_NE(r.console.back().find(c.last != nullptr ? c.last : c.message), std::string::npos) << r.console.back();
    if (c.last != nullptr) {
      EXPECT_FALSE(contains(r.listing, c.last));
    }
  }
}

// ---- solution handler pieces ------------------------------------------------------------

TEST(SolutionHandler, TooFewUniqueLinesLeaveTheCellUnrefined) {
  MerdanState s;
  s.lt.NLIN = 3;
  s.run.NREF = 3;
  IndexLists lists(3);
  lists[0] = {{1, 0, 0}};
  lists[1] = {{2, 2, 1}, {3, 0, 0}};
  lists[2] = {{2, 2, 1}, {3, 0, 0}};
  for (int i = 0; i < 3; ++i) s.lt.QERR[i] = 1.0e-4f;
  WorkCell cell;
  cell.direct = {4, 4, 4, 90, 90, 90};
  EXPECT_FALSE(refine_cell(s, cell, 1, 1, lists).refined);
  // Enough unique lines, but every one with l = 0: not refined, whatever the system.
  lists[1] = {{1, 1, 0}};
  lists[2] = {{2, 0, 0}};
  EXPECT_FALSE(refine_cell(s, cell, 1, 1, lists).refined);
  cell.direct = {4, 4, 6, 90, 90, 90};
  EXPECT_FALSE(refine_cell(s, cell, 2, 2, lists).refined);
}

TEST(SolutionHandler, RefinementRecoversTheCellFromExactLines) {
  MerdanState s;
  const std::vector<Triple> t = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}};
  s.lt.NLIN = 6;
  s.run.NREF = 6;
  IndexLists lists(6);
  for (int i = 0; i < 6; ++i) {
    const float n = static_cast<float>(t[i].h * t[i].h + t[i].k * t[i].k + t[i].l * t[i].l);
    s.lt.QLIN[i] = n / 16.0f;
    s.lt.QERR[i] = 1.0e-4f;
    lists[i] = {t[i]};
  }
  WorkCell cell;
  cell.direct = {4.003f, 4.003f, 4.003f, 90, 90, 90};
  const Refinement r = refine_cell(s, cell, 1, 1, lists);
  ASSERT_TRUE(r.refined);
  EXPECT_NEAR(cell.direct[0], 4.0f, 1.0e-4f);
  EXPECT_LE(r.steps, kMaxRefineSteps);
}

TEST(SolutionHandler, ZeroDiscrepanciesGiveTheLargestPrintableMerit) {
  MerdanState s;
  s.lt.NLIN = 1;
  s.run.NREF = 1;
  s.lt.HALFLAM = 0.770299f;
  s.lt.DEG = 57.29578f;
  s.lt.QLIN[0] = 0.0625f;
  s.lt.TTLIN[0] = 2.0f * std::asin(0.770299f * 0.25f) * 57.29578f;
  WorkCell cell;
  cell.direct = {4, 4, 4, 90, 90, 90};
  CELLREC(cell, 1);
  IndexLists lists(1);
  lists[0] = {{1, 0, 0}};
  const Evaluation e = evaluate(s, cell, 1, lists, 1);
  EXPECT_TRUE(std::isfinite(e.M));
  EXPECT_TRUE(std::isfinite(e.F));
  EXPECT_FLOAT_EQ(e.M, 99999.9f);
  const Evaluation none = evaluate(s, cell, 1, lists, 0);
  EXPECT_EQ(none.M, 0.0f);
}

}  // namespace
}  // namespace halvorin::merdan

namespace halvorin::merdan {
namespace {

using namespace halvorin::merdan::testing;

// A state holding the line table of the cubic P pattern, ready for a search.
struct Prepared : MemoryRun {
  Prepared() {
    halvorin::TextSource cards = card_source(make_cards("P", 2, kCubicP), "cards");
    EXPECT_TRUE(read_and_list_input(s, cards));
    set_search_bounds(s);
    s.lt.VOLLOW = 0.0f;
    s.lt.VOLHIGH = 1500.0f;
    listing().clear();
    console().clear();
  }
};

TEST(CubicSearch, BoxStartingExactlyAtTheEdgeLimitIsScanned) {
  Prepared at;
  CUBSRCH(at.s, 3.8f, 3.8f, 1);
  EXPECT_NEAR(at.s.lt.VOLCAP, 64.0f, 0.01f);
  Prepared above;
  CUBSRCH(above.s, 3.8f, 3.79f, 1);
  EXPECT_EQ(above.s.lt.VOLCAP, 1500.0f);
  EXPECT_TRUE(contains(above.listing(),
                       "  ITERATION NUMBER AT EACH DICHOTOMY LEVEL :    0    0    0    0    0    0    0"));
}

TEST(CubicSearch, CandidateListsGrowPastFiftyTriples) {
  Prepared p;
  MerdanState& s = p.s;
  // A window so wide that line 6 accepts every triple up to h = 15.
  s.lt.IQERR[5] = 400000000;
  s.lt.IQERR[9] = 400000000;  // the last line bounds the pass
  s.lt.HMAX5 = 3;
  s.lt.HMAXN = 15;
  int32_t iqa = 0, iqb = 0;
  ASSERT_TRUE(edge_factor(s.lt.QSCALE, 3.8f, iqa));
  ASSERT_TRUE(edge_factor(s.lt.QSCALE, 4.2f, iqb));
  CUBFIRST(s, iqa, iqb);
  EXPECT_EQ(s.cand.BOXFAIL, 0);
  EXPECT_GT(s.cand.at(1, 5).size(), 50u);
  CUBLEVEL(s, iqa, iqb, 2);
  EXPECT_EQ(s.cand.at(2, 5).size(), s.cand.at(1, 5).size());
}

TEST(SolutionHandler, ThirtyFirstSolutionStopsTheRun) {
  Prepared p;
  p.s.run.NSOLUT = 30;
  int status = -1;
  try {
    CUBSRCH(p.s, p.s.main.A_LOW, p.s.in.A_MAX, p.s.main.N_A);
  } catch (const halvorin::ProgramStop& stop) {
    status = stop.status;
  }
  EXPECT_EQ(status, 0);
  const std::string rec =
      "      THE NUMBER OF SOLUTIONS FOUND, WITH M(10) .GT. 5.00, IS GREATER THAN 30.";
  EXPECT_NE(find_record(p.listing(), rec), std::string::npos);
  EXPECT_NE(find_record(p.console(), rec), std::string::npos);
  EXPECT_FALSE(contains(p.listing(), "T O T A L"));
}

// The index triples of the cubic P pattern (a = 4 A), line by line.
const std::vector<Triple> kCubicTriples = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0},
                                           {2, 1, 1}, {2, 2, 0}, {2, 2, 1}, {3, 1, 0}, {3, 1, 1}};

// Records of the listing from the first one holding `key` on (empty when none does).
std::vector<std::string> records_from(const std::vector<std::string>& listing, const std::string& key) {
  for (size_t i = 0; i < listing.size(); ++i)
    if (listing[i].find(key) != std::string::npos) return {listing.begin() + static_cast<long>(i), listing.end()};
  return {};
}

// The second look lists the trial cell with the index lists and the count of calculated
// lines that the indexing with the refined cell left: for a = 4 those are the eleven
// triples with h**2 + k**2 + l**2 <= 11 (300 and 221 both count), and line 8 holds 221 and
// the 300 that the refined cell added.  M(n) of the block is Q'(NLIN) / (2 NCALC <Q>), with
// <Q> taken from the trial edge and each line's closest triple of those lists.
TEST(SolutionHandler, SecondLookListsTheTrialCellWithTheRefinedIndexing) {
  Prepared p;
  MerdanState& s = p.s;
  for (int32_t i = 0; i < 10; ++i) s.cand.at(7, i) = {kCubicTriples[i]};
  const float trial_a = 4.2f;  // far enough off that the trial cell reaches 222 below the last line
  s.lt.SOLA = trial_a;
  s.lt.HMAXN = 3;
  s.lt.EPSMEAN = 1.0e-5f;  // line errors promise far better merits than any cell gives
  CELLREF(s, 1, 1, trial_a * trial_a * trial_a);
  const std::vector<std::string> again =
      records_from(p.listing(), "THE NEXT SOLUTION IS SAME THAN THE LATER SOLUTION BUT IT IS NOT REFINED.");
  ASSERT_FALSE(again.empty());
  const std::string calculated = "               .- CALCULATED =  11";
  EXPECT_NE(find_record(p.listing(), calculated), std::string::npos);       // the refined block
  EXPECT_NE(find_record(again, calculated), std::string::npos);             // and the trial block
  EXPECT_NE(find_record(again, "      DIRECT PARAMETERS :    A=  4.20000    VOLUME=    74.09"), std::string::npos);
  EXPECT_FALSE(contains(again, "STANDARD DEVIATIONS"));
  bool second_triple_of_line_8 = false;
  for (const auto& r : again) second_triple_of_line_8 = second_triple_of_line_8 || r.rfind("   3   0   0  ", 0) == 0;
  EXPECT_TRUE(second_triple_of_line_8);
  // M(n) of the trial block from the lists above.
  double sum = 0.0;
  for (int32_t i = 0; i < 10; ++i) {
    double best = 1.0e9;
    std::vector<Triple> held = {kCubicTriples[i]};
    if (i == 7) held.push_back({3, 0, 0});
    for (const Triple& t : held) {
      const double q = (t.h * t.h + t.k * t.k + t.l * t.l) / (static_cast<double>(trial_a) * trial_a);
      best = std::min(best, std::fabs(s.lt.QLIN[i] - q));
    }
    sum += best;
  }
  const double m = s.lt.QLIN[9] / (2.0 * 11.0 * (sum / 10.0));
  const std::vector<std::string> merits = records_from(again, "1.- M(");
  ASSERT_FALSE(merits.empty());
  EXPECT_NEAR(number(columns(merits[0], 30, 36)).value_or(-1.0), m, 0.051);
}

// A repeated refinement that fails leaves the cell not refined: it is listed as the search
// found it, with the warning and without standard deviations, on the lists and the count of
// the last indexing.  Lines 3 (111) and 8 (300 only) refine the edge; the refined cell adds
// 221 to line 8, which leaves a single unambiguous line for the second refinement.
TEST(SolutionHandler, FailedRepeatedRefinementListsTheTrialCellUnrefined) {
  Prepared p;
  MerdanState& s = p.s;
  for (int32_t i = 0; i < 10; ++i) s.cand.at(7, i) = {kCubicTriples[i], {5, 5, 5}};
  s.cand.at(7, 2) = {{1, 1, 1}};
  s.cand.at(7, 7) = {{3, 0, 0}};
  s.lt.SOLA = 4.002f;
  s.lt.HMAXN = 3;
  CELLREF(s, 1, 1, 64.096f);
  const auto& l = p.listing();
  EXPECT_NE(find_record(l, "          WARNING ! THE FOLLOWING SOLUTION IS NOT REFINED !"), std::string::npos);
  EXPECT_NE(find_record(l, "      DIRECT PARAMETERS :    A=  4.00200    VOLUME=    64.10"), std::string::npos);
  EXPECT_FALSE(contains(l, "STANDARD DEVIATIONS"));
  EXPECT_FALSE(contains(l, "THE NEXT SOLUTION IS SAME"));
  EXPECT_NE(find_record(l, "               .- CALCULATED =  11"), std::string::npos);
  bool added = false;
  for (const auto& r : l) added = added || r.rfind("   2   2   1  ", 0) == 0;
  EXPECT_TRUE(added);
  EXPECT_EQ(s.run.NSOLUT, 1);
  EXPECT_NEAR(s.lt.VOLCAP, 4.002f * 4.002f * 4.002f, 1.0e-2f);
}

// Only a zero mean discrepancy is held to 99999.9; a large finite figure stands and, too
// wide for F7.1, prints as asterisks.
TEST(SolutionHandler, LargeMeritsAreNotCapped) {
  MemoryRun run;
  MerdanState& s = run.s;
  s.lt.NLIN = 1;
  s.run.NREF = 1;
  s.lt.HALFLAM = 0.770299f;
  s.lt.DEG = 57.29578f;
  s.lt.QLIN[0] = 0.0625f + 1.0e-7f;
  s.lt.DLIN[0] = 1.0f / std::sqrt(s.lt.QLIN[0]);
  s.lt.TTLIN[0] = 2.0f * std::asin(0.770299f * std::sqrt(s.lt.QLIN[0])) * 57.29578f;
  WorkCell cell;
  cell.direct = {4, 4, 4, 90, 90, 90};
  CELLREC(cell, 1);
  IndexLists lists(1);
  lists[0] = {{1, 0, 0}};
  const Evaluation e = evaluate(s, cell, 1, lists, 1);
  const double mean = s.lt.QLIN[0] - 0.0625;  // float Q' obs less the exact 1/16
  EXPECT_NEAR(e.M, s.lt.QLIN[0] / (2.0 * mean), 0.001 * s.lt.QLIN[0] / (2.0 * mean));
  EXPECT_GT(e.M, 99999.9f);
  list_solution(s, cell, 1, lists, e, nullptr);
  const std::vector<std::string> merits = records_from(run.listing(), "1.- M(");
  ASSERT_FALSE(merits.empty());
  EXPECT_EQ(columns(merits[0], 18, 36), "1.- M(  1) =*******");
}

TEST(SolutionHandler, AmbiguousLinesGiveTheUnrefinedTrialCell) {
  Prepared p;
  MerdanState& s = p.s;
  const std::vector<Triple> t = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0},
                                 {2, 1, 1}, {2, 2, 0}, {2, 2, 1}, {3, 1, 0}, {3, 1, 1}};
  for (int32_t i = 0; i < 10; ++i) s.cand.at(7, i) = {t[i], {5, 5, 5}};  // two triples each
  s.lt.SOLA = 4.0f;
  s.lt.HMAXN = 3;
  CELLREF(s, 1, 1, 64.0f);
  const auto& l = p.listing();
  EXPECT_NE(find_record(l, "          WARNING ! THE FOLLOWING SOLUTION IS NOT REFINED !"), std::string::npos);
  EXPECT_NE(find_record(l, "      DIRECT PARAMETERS :    A=  4.00000    VOLUME=    64.00"), std::string::npos);
  EXPECT_FALSE(contains(l, "STANDARD DEVIATIONS"));
  EXPECT_EQ(s.run.NSOLUT, 1);
  EXPECT_NEAR(s.lt.VOLCAP, 64.0f, 1.0e-3f);
}

}  // namespace
}  // namespace halvorin::merdan
