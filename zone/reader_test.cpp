/*
 * Feeds READER small card decks built as strings and checks the problem state and the captured
 * output records. Most tests go through DeckRun, which attaches a deck to a state and calls READER
 * once per read(), so deck position and problem number carry over from one call to the next. Cards
 * are laid out by column, so the column numbers in the tests must agree with the parameter card
 * layout in the reader. A blank field reads as zero and takes its default where it has one.
 */
#include "zone/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "zone/hurp6_io.h"
#include "zone/hurp6_test_support.h"
#include "lib/runtime/stop.h"

namespace halvorin::hurp6 {
namespace {

using test::card;
using test::line_cards;
using test::problem;

// Twelve 2-theta values of a cubic cell a = 5.0 (Cu), in ascending order.
std::vector<double> twelve() {
  // The values rise and end below 180, so READER takes them as 2-theta. Other tests change the
  // last value or insert one near the start, and rely on this order.
  return {17.73, 25.19, 31.00, 35.95, 40.36, 44.39, 48.16, 51.71, 55.10, 58.35, 61.50, 64.56};
}

// Counts records that contain the text, not occurrences: a record holding it twice adds one.
int count(const std::vector<std::string>& records, const std::string& text) {
  int n = 0;
  for (const auto& r : records)
    if (r.find(text) != std::string::npos) ++n;
  return n;
}

// Holds one run: the state, its captured units and the values READER hands back. Those five values
// are assigned just before READER returns true, so after a false they still hold what the problem
// before gave.
struct DeckRun {
  Hurp6State st;
  CapturedIo io;
  int32_t nz1 = 0, nz2 = 0, nr = 0;
  float wmol = 0, dobs = 0;
  explicit DeckRun(std::vector<std::string> deck) { io.attach(st, std::move(deck)); }
  bool read() { return READER(st, nz1, nz2, nr, wmol, dobs); }
};

TEST(Reader, EndTitle) {
  struct Case {
    std::string title;
    bool end;
  };
  // END must start in column 1 or 2 and be followed by a blank or the end of the title. Column 3,
  // lower case and an empty title do not end the run, so a blank title card still opens a problem.
  const std::vector<Case> cases = {{"END", true},        {" END", true},         {"END   more", true},
                                   {"ENDX", false},      {"ENDOTHERMIC", false}, {" ENDX", false},
                                   {"  END", false},     {"end", false},         {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_end_title(c.title), c.end) << "'" << c.title << "'";
}

TEST(Reader, BlankParameterCardGivesDefaults) {
  auto deck = problem("DEFAULTS", "", twelve());
  deck.push_back("END");
  DeckRun r(deck);
  ASSERT_TRUE(r.read());
  const auto& p = r.st.par;
  EXPECT_FLOAT_EQ(p.TOL2, 3.0f);
  EXPECT_FLOAT_EQ(p.TOL3, 4.5f);
  EXPECT_FLOAT_EQ(p.WAVEL, 1.5405f);
  EXPECT_FLOAT_EQ(p.TOLG, 3.0f);
  EXPECT_EQ(p.NQ1, 3);
  EXPECT_EQ(p.NQ2, 6);
  EXPECT_EQ(r.nz1, 6);
  EXPECT_EQ(r.nz2, 6);
  EXPECT_EQ(p.INP, 5);
  // READER sets both switches to true for each problem, and the zero K and J of a blank card turn
  // them off again.
  EXPECT_FALSE(r.st.sw.MOREOUT);
  EXPECT_FALSE(r.st.sw.TESTOUT);
  EXPECT_EQ(r.st.lines.NOBS, 12);
  // The manual is printed with the first problem (MAN blank).
  EXPECT_EQ(count(r.io.out.records, "***  INSTRUCTION  MANUAL  ***"), 1);
  // The second call meets the END card where a title is due, which is a normal end and not a stop.
  EXPECT_FALSE(r.read());
}

// Cards and a problem's lines: kind of input, Q conversion, sort.
TEST(Reader, KindOfInput) {
  struct Case {
    const char* name;
    std::vector<double> values;
    const char* kind;  // text of the overprinted record
    double q1;         // expected lowest Q
  };
  // The fall from 12.5 to 9.0 marks these as d-values. The largest d is second, not first, so the
  // lowest Q, 10000 / 156.25 = 64, comes out first only if the lines are sorted.
  std::vector<double> d = {10.0, 12.5, 9.0, 8.0, 7.0, 6.0, 5.0, 4.5, 4.0, 3.5, 3.2};
  std::vector<double> tt = twelve();
  tt.back() = 179.99;
  std::vector<double> q = twelve();
  // Differs from the 2-theta deck in the last value alone, 180.0 against 179.99, which pins the
  // limit between the two kinds from both sides.
  q.back() = 180.0;
  const double lam = 1.5405;
  // Sine of theta, half of 17.73 degrees, with 57.29578 degrees to the radian. The expected Q is
  // then about 400, which is 10000 / 5.0 squared for the cubic cell.
  const double s = std::sin(17.73 / 2.0 / 57.29578);
  const std::vector<Case> cases = {
      {"d values (a decrease within the first six)", d, " D-VALUES.", 10000.0 / (12.5 * 12.5)},
      {"2-theta below 180", tt, " TWO THETAS, PLUS ZERO CORRECTION OF", s * s / (lam / 200) / (lam / 200)},
      {"Q values from 180 on", q, " Q-VALUES.", 17.73},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto deck = problem("KIND", card({{1, "9"}}), c.values, "%10.3f");
    DeckRun r(deck);
    ASSERT_TRUE(r.read());
    EXPECT_EQ(count(r.io.out.records, c.kind), 1);
    EXPECT_NEAR(r.st.lines.QOBS[1], c.q1, 1e-3 * c.q1);
    for (int i = 2; i <= r.st.lines.NOBS; ++i) EXPECT_LT(r.st.lines.QOBS[i - 1], r.st.lines.QOBS[i]);
    EXPECT_EQ(count(r.io.out.records, "INSTRUCTION  MANUAL"), 0);  // MAN = 9
  }
}

TEST(Reader, EdgeDecks) {
  // Duplicates: 25.0000 and 25.0001 are one line, 25.0000 and 25.0002 are two.
  struct Pair {
    double second;
    int messages;
    int32_t nobs;
  };
  // Fourteen values go in. A gap of 0.0001 counts as a duplicate and leaves 13 lines with one
  // message; a gap of 0.0002 leaves all 14.
  for (const Pair& c : {Pair{25.0001, 1, 13}, Pair{25.0002, 0, 14}}) {
    std::vector<double> v = twelve();
    v.insert(v.begin() + 1, c.second);
    v.insert(v.begin() + 1, 25.0000);
    DeckRun r(problem("DUP", card({{1, "9"}}), v));
    ASSERT_TRUE(r.read());
    EXPECT_EQ(count(r.io.out.records, " THE INPUT VALUE   25.00000 APPEARS TWICE "), c.messages);
    EXPECT_EQ(count(r.io.out.records, "APPEARS TWICE"), c.messages);
    EXPECT_EQ(r.st.lines.NOBS, c.nobs);
  }
  // Nine useful lines: skipped, the next problem is read.
  {
    const std::vector<double> all = twelve();
    std::vector<double> nine(all.begin(), all.begin() + 9);
    // Columns 43-44 hold NR = 1, so one trial-lattice card belongs to this problem. If the skip
    // left it in the deck, it would be read as the next title.
    auto deck = problem("NINE", card({{1, "9"}, {43, " 1"}}), nine);
    deck.push_back(test::lattice_card({40, 40, 40, 0, 0, 0}));  // skipped with its problem
    for (const auto& c : problem("TWELVE", "", twelve())) deck.push_back(c);
    DeckRun r(deck);
    // A single call passes over the short problem and returns the second one. That one has a blank
    // MAN, but its problem number is 2, so no manual is printed.
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.st.title.TITLE.substr(0, 6), "TWELVE");
    EXPECT_EQ(count(r.io.out.records, " THIS PROBLEM IS SKIPPED"), 1);
    EXPECT_EQ(count(r.io.out.records, " THE NUMBER OF USEFUL LINES  IS    9"), 1);
    // The manual is printed with the first problem only.
    EXPECT_EQ(count(r.io.out.records, "INSTRUCTION  MANUAL"), 0);
  }
  // INSTR 1: the special-feature instructions.
  {
    DeckRun r(problem("INSTR", card({{1, "9"}, {2, "1"}}), twelve()));
    ASSERT_TRUE(r.read());
    EXPECT_EQ(count(r.io.out.records, "1 INSTRUCTIONS FOR SPECIAL FEATURES *** VERSION 6 ***"), 1);
  }
  // 41 lines: the first 40 of the input order, not the lowest 40.
  {
    // Q values; the 41st is the lowest of all and is the one dropped.
    std::vector<double> v;
    // Gives 100 to 490 in steps of 10. Were the lines sorted before the first 40 are chosen, 50
    // would come first and 490 would be lost.
    for (int i = 0; i < 40; ++i) v.push_back(100.0 + 10.0 * i);
    v.push_back(50.0);
    DeckRun r(problem("FORTYONE", card({{1, "9"}}), v, "%10.3f"));
    ASSERT_TRUE(r.read());
    EXPECT_EQ(r.st.lines.NOBS, 40);
    EXPECT_EQ(r.st.lines.NINPUT, 41);
    EXPECT_FLOAT_EQ(r.st.lines.QOBS[1], 100.0f);
    EXPECT_FLOAT_EQ(r.st.lines.QOBS[40], 490.0f);
  }
}

TEST(Reader, VerificationFileNumbersCards) {
  auto deck = problem("FIRST", card({{1, "9"}}), twelve());
  for (const auto& c : problem("SECOND", "", twelve())) deck.push_back(c);
  deck.push_back("END");
  DeckRun r(deck);
  ASSERT_TRUE(r.read());
  ASSERT_TRUE(r.read());
  ASSERT_FALSE(r.read());
  const auto& v = r.io.ver.records;
  ASSERT_GE(v.size(), 4u);
  EXPECT_EQ(v[0], "Input verification - the data file as read by HURP (excl trailing spaces):");
  EXPECT_EQ(v[2], "Line   Contents");
  // The number is 100 * (problem - 1) + card, so the second title is 101 and the END card, counted
  // as the title of a third problem, is 201.
  EXPECT_EQ(v[4], "  1    FIRST");
  EXPECT_EQ(v[5], "  2    9");
  EXPECT_EQ(count(v, "101    SECOND"), 1);
  // The blank parameter card of the second problem: trailing blanks are cut, so only its number
  // remains.
  EXPECT_EQ(count(v, "102    "), 1);
  EXPECT_EQ(v.back(), "201    END");
}

TEST(Reader, BadCardsStop) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::string>&)> spoil;
    std::string message;
  };
  // Index 3 is card 4 of the deck, after the title, the parameter card and the first line card,
  // hence the 4 in the expected message. Running out of cards inside a problem stops the run,
  // unlike an end where a title is due.
  const std::vector<Case> cases = {
      // A letter in a line field: read error naming the file and the card.
      {"letter in a line field", [](std::vector<std::string>& d) { d[3].replace(12, 1, "X"); },
       halvorin::read_error("HURP6.DAT", 4)},
      // A deck that stops after a line card.
      {"deck ends after a line card", [](std::vector<std::string>& d) { d.pop_back(); },
       "Unexpected end-of-file while reading HURP6.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto deck = problem("BAD", card({{1, "9"}}), twelve());
    c.spoil(deck);
    DeckRun r(deck);
    try {
      r.read();
      // Reached only when read() returns without throwing ProgramStop.
      FAIL() << "no stop";
    } catch (const halvorin::ProgramStop& s) {
      EXPECT_EQ(s.status, 1);
      EXPECT_EQ(s.message, c.message);
    }
  }
}

// More than 200 values and large line-pair counts stay inside the tables.
TEST(Reader, LargeCountsStayInTheirTables) {
  std::vector<double> v;
  for (int i = 0; i < 250; ++i) v.push_back(5.0 + 0.5 * i);
  // Columns 35-38 ask for 99 by 99 line pairs. Both counts are cut to NOBS = 40, so that no pair
  // names a line that is not there.
  auto deck = problem("MANY", card({{1, "9"}, {35, "99"}, {37, "99"}}), v, "%10.3f");
  DeckRun r(deck);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.st.lines.NINPUT, 200);
  EXPECT_EQ(r.st.lines.NOBS, 40);
  EXPECT_EQ(r.st.par.NQ2, 40);
  EXPECT_LE(r.st.comb.NCOMB, kCombRows);
  EXPECT_EQ(count(r.io.out.records, "ONLY THE FIRST 200 ARE KEPT"), 1);
  EXPECT_EQ(count(r.io.out.records, "COMBINATIONS ARE USED"), 1);
}

TEST(Reader, TrialLatticesAreStored) {
  // NR is 2, and NZ1 = 9 with NZ2 = 3 is given in the wrong order on purpose: the reader swaps
  // them.
  auto deck = problem("NR", card({{1, "9"}, {43, " 2"}, {39, " 9"}, {41, " 3"}}), twelve());
  // The last two fields are read but not kept: columns 7 and 8 of the row are set to 99 and the
  // card's own number, so the 7.00 here becomes 1.
  deck.push_back(test::lattice_card({40, 41, 42, 1, 2, 3}) + "     99.00      7.00");
  deck.push_back(test::lattice_card({50, 51, 52, 0, 0, 0}));
  deck.push_back("END");
  DeckRun r(deck);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.nr, 2);
  EXPECT_EQ(r.nz1, 3);  // ordered
  EXPECT_EQ(r.nz2, 9);
  const auto& t = r.st.latt.LATT;
  EXPECT_FLOAT_EQ(t[1][1], 40.0f);
  EXPECT_FLOAT_EQ(t[1][6], 3.0f);
  EXPECT_FLOAT_EQ(t[1][7], 99.0f);
  EXPECT_FLOAT_EQ(t[1][8], 1.0f);
  EXPECT_FLOAT_EQ(t[2][8], 2.0f);
  EXPECT_EQ(r.st.latt.NLATT, 2);
  EXPECT_FALSE(r.read());
}

}  // namespace
}  // namespace halvorin::hurp6
