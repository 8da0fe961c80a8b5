/*
 * Checks the card reading of PEMB on small decks written as strings, from the cleaning of a single
 * card up to the listing, settings, line table and data errors of a full run. The dataset tests
 * build a deck, give it to a Bench and call list_deck before read_dataset, because read_dataset
 * works on the cards as the deck pass cleaned them. Where the refusal or the limits of a whole run
 * matter, PBDRIVER is called instead. Results are read from the shared state in b.st and from the
 * listing lines in b.out(), so expected texts must match column for column.
 */
#include "exhaustive/pbcards.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exhaustive/pbdriver.h"
#include "exhaustive/pemb_test_support.h"
#include "lib/runtime/stop.h"

namespace halvorin::pemb {
namespace {

using testing::Bench;
using testing::cubic_d_cards;
using testing::line_card;

// Blank pads to 80 columns, and cuts a longer text at column 80 without notice, since resize works
// both ways.
std::string card80(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

// A deck: header card (code letters in 1-12, title from 13), parameter card, line cards.
std::vector<std::string> deck(const std::string& letters, const std::string& title, const std::string& params,
                              const std::vector<std::string>& lines) {
  // Twelve columns exactly, so that the title starts in column 13, where read_dataset looks for
  // it. Letters beyond the twelfth are cut and do not run into the title.
  std::string header = letters;
  header.resize(12, ' ');
  header += title;
  std::vector<std::string> d = {header, params};
  d.insert(d.end(), lines.begin(), lines.end());
  return d;
}

// The ten commas after the 10 leave values 2 to 10 at zero, so their defaults apply, and put
// 1.54056 in value 11, the wavelength that goes to WL[0].
std::vector<std::string> example_deck() {
  return deck("C", "Cubic test pattern a=4.0 A, P lattice", "10,,,,,,,,,,1.54056", cubic_d_cards());
}

// ------------------------------------------------------------------ card cleaning

// An 80-column card with texts placed at the given columns.
std::string at(std::initializer_list<std::pair<size_t, std::string>> parts) {
  // Columns are 1-based, hence col - 1: {13, "TITLE ONE"} fills columns 13 to 21. A text that runs
  // past column 80 would lengthen the card, and where parts overlap the later one wins.
  std::string c(80, ' ');
  for (const auto& [col, text] : parts) c.replace(col - 1, text.size(), text);
  return c;
}

// One card before and after cleaning. The card number n picks the repairs: 1 is the header card, 2
// the parameter card, 3 and up a line card.
struct CleanCase {
  const char* what;
  std::string card;
  int32_t n;
  std::string listed;  // columns 1-82 after cleaning
};

TEST(PembCleanCard, RepairsCardsAsTheyAreListed) {
  const std::vector<CleanCase> cases = {
      {"header card keeps its letters", at({{1, "C  O I P"}, {13, "TITLE ONE"}}), 1,
       at({{1, "C  O I P"}, {13, "TITLE ONE"}}) + "  "},
      {"sequence number moves to 73-80", at({{1, "12345678C"}, {21, "TITLE"}}), 1,
       at({{1, "C"}, {13, "TITLE"}, {73, "12345678"}}) + "12"},
      {"parameter card: O and I become digits, P stays", "1O,I,P,", 2, card80("10,1,P,") + "  "},
      {"line card: comma, P and index fields", at({{1, "    2,0000"}, {11, "    0.0100"}, {23, "1   2 3 4"}, {40, "P"}}), 3,
       at({{1, "    2.0000"}, {11, "    0.0100"}, {22, "P  1  2 34"}}) + "  "},
      {"line card: P in column 1 goes to column 22", "P  1.5000   0.0100", 3,
       card80("   1.5000   0.0100   P") + "  "},
      {"O and I become digits only up to column 72", at({{1, "   2.5OOO"}, {11, "   O.OO1O"}, {70, "OOOIIIIIIII"}}), 3,
       at({{1, "   2.5000"}, {11, "   0.0010"}, {70, "000IIIIIIII"}}) + "  "},
  };
  for (const auto& c : cases) {
    // Element 0 is not used, so C[i] is column i of the card. The array is made and blanked anew
    // for each case; columns 81 and 82 are therefore blank unless the cleaning itself fills them,
    // as the sequence number case expects with its 12.
    std::array<char, kCardWidth + 1> C{};
    C.fill(' ');
    std::string in = card80(c.card);
    for (size_t i = 1; i <= 80; ++i) C[i] = in[i - 1];
    clean_card(C, c.n);
    // The end iterator is exclusive, so begin() + 83 takes in column 82, two beyond the card
    // proper.
    EXPECT_EQ(std::string(C.begin() + 1, C.begin() + 83), c.listed) << c.what;
  }
}

TEST(PembDeckPass, ListsCleansAndCopiesEveryCard) {
  Bench b({"12345678C           TITLE", "10,,,,,,,,,,1.5405", "   2.OOOO   O.OO2O    1", "**", "second", "/*",
           "never read"});
  list_deck(b.st);
  // A listed card has six blanks in front and 82 columns of card. The 12 at the end comes from the
  // first card, the only one with a sequence number, and is expected behind the later cards as
  // well.
  const std::vector<std::string> listing = {
      "LIST OF DATA CARDS  ",
      "      " + card80("C           TITLE").substr(0, 72) + "12345678" + "12",
      "      " + card80("10,,,,,,,,,,1.5405") + "12",
      "      " + at({{1, "   2.0000   0.0020"}, {25, "1"}}) + "12",
      std::string(128, '*'),
      "      " + card80("second") + "12",
      "* END OF DATA CARDS. *",
  };
  EXPECT_EQ(b.out(), listing);
  // The scratch records hold the cleaned cards, with letters O already turned into zeros, and stop
  // at column 80: the 12 seen in the listing is not copied.
  const std::vector<std::string> scratch = {
      card80("C           TITLE").substr(0, 72) + "12345678", card80("10,,,,,,,,,,1.5405"),
      at({{1, "   2.0000   0.0020"}, {25, "1"}}), "-1.0000000000000000000000000000000000000", card80("second")};
  EXPECT_EQ(b.scratch(), scratch);
  EXPECT_EQ(b.st.deck.scratch, scratch);
  // every header card sets the steering codes, the second dataset's included
  EXPECT_EQ(b.st.deck.STEER, "second  ");
}

// A deck without cards. read_dataset finds no first record, sets EMPTY and returns before any card
// is parsed; the refusal is both returned by PBDRIVER and listed. The steering codes then print as
// eight blanks.
TEST(PembDeckPass, EmptyDeckListsTheFrameAndIsRefused) {
  Bench b;
  const std::string refusal = "***************** NO DATASET IN PEMB.DAT, NO EXECUTION ********";
  EXPECT_EQ(PBDRIVER(b.st), std::vector<std::string>{refusal});
  const std::vector<std::string> listing = {
      "LIST OF DATA CARDS  ", "* END OF DATA CARDS. *", refusal, "",
      "Summary:  ** No solutions found **  (using steering codes \"        \")"};
  EXPECT_EQ(b.out(), listing);
  EXPECT_TRUE(b.st.deck.EMPTY);
  EXPECT_EQ(b.head(), std::vector<std::string>{"** No solutions found **  (using steering codes \"        \")"});
}

// ------------------------------------------------------------------ parameter card

struct ParamCase {
  // The card as punched, padded to full width by the test before it is parsed.
  std::string card;
  std::vector<float> values;  // PVAL(1..n); the rest 0
  int32_t errors;
};

// Blanks are skipped even inside a number, so "1 0 0" is 100. An illegal character costs one error
// but does not end its field: "-5" still gives 5, and "A" alone leaves 0. In the last case the 12
// has no place in PVAL and is not stored, and the twelfth comma ends the card, so the X after it
// is never looked at and adds no error.
TEST(PembParameterCard, ParsesByHand) {
  const std::vector<ParamCase> cases = {
      {"10,,3", {10, 0, 3}, 0},
      {"1 0 0", {100}, 0},
      {"10,,,,,,,,,,1.54056", {10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1.54056f}, 0},
      {" 2.5 , .5", {2.5f, 0.5f}, 0},
      {"-5", {5}, 1},
      {"10,A,3", {10, 0, 3}, 1},
      {"1,2,3,4,5,6,7,8,9,10,11,12,X", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 0},
  };
  for (const auto& c : cases) {
    Bench b;
    std::string card = card80(c.card);
    for (size_t i = 1; i <= 72; ++i) b.st.deck.PCARD[i] = card[i - 1];
    parse_parameter_card(b.st);
    // The loop covers the eleven values and not just those in the case, so a number stored in the
    // wrong field is caught as well.
    for (size_t k = 1; k <= 11; ++k) {
      const float want = k <= c.values.size() ? c.values[k - 1] : 0.0f;
      EXPECT_FLOAT_EQ(b.st.deck.PVAL[k], want) << c.card << " value " << k;
    }
    EXPECT_EQ(b.st.deck.NERR, c.errors) << c.card;
  }
}

// The minus is reported and passed over while the number goes on: 1, then 1 * 10 + 0 = 10.
TEST(PembParameterCard, IllegalCharacterMessage) {
  Bench b;
  std::string card = card80("1-0");
  for (size_t i = 1; i <= 72; ++i) b.st.deck.PCARD[i] = card[i - 1];
  parse_parameter_card(b.st);
  EXPECT_EQ(b.out(), std::vector<std::string>{"ILLEGAL CHARACTER   - , IGNORED. "});
  EXPECT_FLOAT_EQ(b.st.deck.PVAL[1], 10.0f);
}

// ------------------------------------------------------------------ settings

struct FlagCase {
  // Letters for columns 1 to 12 of the header card; their order does not matter to set_flags.
  std::string letters;
  std::vector<int32_t> set;  // the flags expected set, all others clear
};

// Plain numbers in the sets are positions in the code letter string: 1 to 6 are the system letters
// C, T, H, O, M and 3. Without a system letter the six are set together. Flag X works in reverse,
// set unless its letter is given, and F and G are forced on when Z is missing; "CZX" therefore
// ends with just 1 and Z.
TEST(PembCodeLetters, DerivedFlags) {
  const std::vector<FlagCase> cases = {
      {"", {1, 2, 3, 4, 5, 6, kFlagX, kFlagF, kFlagG}},
      {"C3", {1, 6, kFlagX, kFlagF, kFlagG}},
      {"CZX", {1, kFlagZ}},
      {"OPLVS", {4, kFlagP, kFlagL, kFlagV, kFlagS, kFlagX, kFlagF, kFlagG}},
      {"QA14", {1, 2, 3, 4, 5, 6, kFlagQ, kFlagX, kFlagF, kFlagG}},  // Q wins over A; 1 and 4 need A
      {"A1", {1, 2, 3, 4, 5, 6, kFlagA, kFlagTheta, kFlagX, kFlagF, kFlagG}},
      {"T4", {2, kFlagX, kFlagF, kFlagG}},  // 4 without A is dropped
  };
  for (const auto& c : cases) {
    // Values 8 and 9 are both 1.0 for the sake of the case with V, which would otherwise report
    // missing mass and density as a data error.
    Bench b(deck(c.letters, "T", "10,,,,,,,1.0,1.0,,1.54056", cubic_d_cards()));
    list_deck(b.st);
    read_dataset(b.st);
    for (int32_t k = 1; k <= kFlagCount; ++k) {
      // Compares clear flags as well as set ones, so a flag switched on by mistake fails the case.
      const bool want = std::find(c.set.begin(), c.set.end(), k) != c.set.end();
      EXPECT_EQ(b.st.params.FLAG[k], want) << "letters '" << c.letters << "' flag " << k;
    }
  }
}

// Only values 1 and 3 are punched. The others are zero after parsing, and zero stands for "not
// given" in the fields that have a default. A zero NEXTR has none and stays 0.
TEST(PembSettings, DefaultsOfAnEmptyParameterField) {
  Bench b(deck("", "T", "10,,3", cubic_d_cards()));
  // no wavelength: the d-value lines take d(1)/2048
  list_deck(b.st);
  read_dataset(b.st);
  const Params& P = b.st.params;
  EXPECT_EQ(P.NLINE, 10);
  EXPECT_EQ(P.NEXTR, 0);
  EXPECT_EQ(P.NDEG, 3);
  EXPECT_EQ(P.MAXH1, 6);
  EXPECT_EQ(P.TLIM, 100000);
  EXPECT_FLOAT_EQ(P.VMAX, 1000.0f);
  EXPECT_FLOAT_EQ(P.FMMIN, 4.0f);
  // Value 11 is blank, so WL[0] starts at 0 and is replaced by WL[1] once the line cards are read.
  // With a first d of 4.0 this is 4 / 2048 = 0.001953125.
  EXPECT_FLOAT_EQ(b.st.lines.WL[0], 4.0f / 2048.0f);
  EXPECT_EQ(b.st.deck.NERR, 0);
}

// All eleven values are punched, so no default applies. The degeneracy index 25 is cut to MXBAS,
// and the half minute becomes 0.5 * 60 = 30 seconds.
TEST(PembSettings, ExplicitValuesAndCaps) {
  Bench b(deck("V", "T", "10,2,25,4,0.5,2000,6,120,2.0,0.01,1.54056", cubic_d_cards()));
  list_deck(b.st);
  read_dataset(b.st);
  const Params& P = b.st.params;
  EXPECT_EQ(P.NEXTR, 2);
  EXPECT_EQ(P.NDEG, 20);  // capped
  EXPECT_EQ(P.MAXH1, 4);
  EXPECT_EQ(P.TLIM, 30);
  EXPECT_FLOAT_EQ(P.VMAX, 2000.0f);
  EXPECT_FLOAT_EQ(P.FMMIN, 6.0f);
  // 120 / (2.0 * 0.6023) = 99.6181...
  EXPECT_NEAR(P.MOLVOL, 99.61813f, 1e-3f);
  EXPECT_TRUE(b.listed("MOLECULAR VOLUME (ANGSTROM**3) .....=    99.6181"));
  EXPECT_TRUE(b.listed("MOLECULAR MASS .....................=     120.00"));
  EXPECT_TRUE(b.listed("EXPERIMENTAL DENSITY ...............=     2.0000"));
  EXPECT_TRUE(b.listed("ESTIMATED ERROR ON DENSITY .........=  0.100E-01"));
  // NEXTR given and every line sure: every line may be extraneous
  for (int32_t i = 1; i <= P.NLINE; ++i) EXPECT_FALSE(b.st.lines.SURE[i]);
}

TEST(PembSettings, TimeLimitIsMinutesTimesSixtyTruncated) {
  // A limit below one second truncates to 0: the search suspends at its first check.
  const std::vector<std::pair<std::string, int32_t>> cases = {
      {"0.001", 0}, {"0.01", 0}, {"0.02", 1}, {"0.5", 30}, {"", 100000}, {"2", 120}};
  // 0.01 minutes is 0.6 seconds and must give 0, where rounding would give 1; 0.02 minutes is 1.2
  // seconds and gives 1. A blank field is not a limit of zero: it takes the default of 100000.
  for (const auto& [minutes, tlim] : cases) {
    Bench b(deck("", "T", "10,,,," + minutes + ",,,,,,1.54056", cubic_d_cards()));
    list_deck(b.st);
    read_dataset(b.st);
    EXPECT_EQ(b.st.params.TLIM, tlim) << minutes;
  }
}

// ------------------------------------------------------------------ the line list

TEST(PembLineList, ExampleDeckRecords) {
  Bench b(example_deck());
  list_deck(b.st);
  ASSERT_EQ(read_dataset(b.st), DataOutcome::read);
  upper_limits(b.st);
  // Rows by the conversion for d values: sin(theta) = 1.54056 / (2 d), 2-theta =
  // atan2(sin, cos) * 114.5915, ER = 2 Q (Y / d).  The d value 1.78885 is
  // 1.78884995 in single precision and shows as 1.7888.
  const std::vector<std::string> expected = {
      "",
      "",
      std::string(29, ' ') + "Cubic test pattern a=4.0 A, P lattice" + std::string(23, ' '),
      "",
      std::string(45, ' ') + "LIST OF EXPERIMENTAL LINES",
      "   2-THETA  1/D**2      D    ER(1/D**2)      2-THETA  1/D**2      D    ER(1/D**2)   "
      "   2-THETA  1/D**2      D    ER(1/D**2)   ",
      "",
      "    22.206 0.062500   4.0000  0.625E-04 1 *   51.011 0.312502   1.7888  0.699E-03 1 *"
      "   75.029 0.625001   1.2649  0.198E-02 1",
      "    31.606 0.125000   2.8284  0.177E-03 1 *   56.289 0.375001   1.6330  0.919E-03 1 *"
      "   79.387 0.687495   1.2061  0.228E-02 1",
      "    38.968 0.187500   2.3094  0.325E-03 1 *   66.004 0.500003   1.4142  0.141E-02 1 *",
      "    45.305 0.250000   2.0000  0.500E-03 1 *   70.579 0.562503   1.3333  0.169E-02 1 *",
      "NUMBER OF EXPERIMENTAL LINES .......=         10",
      "MAXIMUM NUMBER OF EXTRANEOUS LINES .=          0",
      "DEGENERESCENCE INDEX ...............=          2",
      "MAXIMUM FOR H**2+K**2+L**2(1ST LINES)          6",
      "MAXIMUM C.P.U. TIME (MINUTES) ......=       0.00",
      "MAXIMUM GIVEN UNIT CELL VOLUME .....=    1000.00",
      "MINIMUM QUELMO 'FIGURE OF MERIT' ...=       4.00",
      "SPECIFIED WAVELENGTH ...............=    1.54056",
      "",
      "MAX. REASONABLE VOL. FOR UNIT CELL ..=   1000.00",
      "UPPER LIMITS FOR THE INDICES OF BASIC LINES  ",
      // INT(6 Q(p) / Q(1) + 1.00001): 6 s + 1 less the rounding of d to five decimals
      " LINE NO. 1   H**2+K**2+L**2...  7",
      " LINE NO. 2   H**2+K**2+L**2... 12",
      " LINE NO. 3   H**2+K**2+L**2... 19",
      " LINE NO. 4   H**2+K**2+L**2... 25",
      " LINE NO. 5   H**2+K**2+L**2... 31",
      " LINE NO. 6   H**2+K**2+L**2... 37",
      " LINE NO. 7   H**2+K**2+L**2... 49",
      " LINE NO. 8   H**2+K**2+L**2... 55",
  };
  const auto& out = b.out();
  ASSERT_GE(out.size(), expected.size());
  // list_deck has already listed the cards, so only the last lines of the output are compared, as
  // many as are expected. The size check above keeps the start of this range inside the vector.
  const std::vector<std::string> tail(out.end() - static_cast<long>(expected.size()), out.end());
  EXPECT_EQ(tail, expected);
  EXPECT_EQ(b.st.deck.NERR, 0);
  EXPECT_EQ(b.st.search.NBAS, 8);
  const int32_t limh[] = {7, 12, 19, 25, 31, 37, 49, 55, 61, 66};
  for (int32_t j = 1; j <= 10; ++j) EXPECT_EQ(b.st.search.LIMH[j], limh[j - 1]) << j;
  // p stays at the last line once reached
  for (int32_t j = 11; j <= 20; ++j) EXPECT_EQ(b.st.search.LIMH[j], 66) << j;
  EXPECT_EQ(b.head(), (std::vector<std::string>{"Cubic test pattern a=4.0 A, P lattice" + std::string(23, ' ')}));
}

TEST(PembLineList, KindsOfLineValues) {
  // The same reflection, d = 2.0, punched in the form that the letters call for: 2-theta, theta
  // (half of it), 4-theta (twice), Q, or d. A dtth of -1 means that the angular deviation is not
  // compared.
  struct KindCase {
    std::string letters;
    std::string x, y;
    float tth, dtth, q;
  };
  // Wavelength 1.54056; d = 2.0 is 2-theta 45.3049 (sin = 0.38514), Q = 0.25.
  const std::vector<KindCase> cases = {
      {"A", "45.30490", "0.02000", 45.3049f, 0.02f, 0.25f},
      {"A1", "22.65245", "0.01000", 45.3049f, 0.02f, 0.25f},
      {"A4", "90.60980", "0.04000", 45.3049f, 0.02f, 0.25f},
      {"Q", "0.25000", "0.00050", 45.3049f, -1.0f, 0.25f},
      {"Q", "2500.00000", "5.00000", 45.3049f, -1.0f, 0.25f},  // given as 10**4/d**2
      {"", "2.00000", "0.00200", 45.3049f, -1.0f, 0.25f},
  };
  for (const auto& c : cases) {
    // The two further cards bring the count to three, since a deck with only two lines is refused.
    Bench b(deck(c.letters, "T", "3,,,,,,,,,,1.54056",
                 {line_card(c.x, c.y), line_card("1.00000", "0.00100"), line_card("1.50000", "0.00100")}));
    list_deck(b.st);
    read_dataset(b.st);
    const Lines& L = b.st.lines;
    // The place of the line after sorting depends on how the other two cards are read, so it is
    // found by its Q. If nothing matches, i stays 0 and the assertion stops the test before
    // element 0 is used.
    int32_t i = 0;
    for (int32_t k = 1; k <= b.st.params.NLINE; ++k)
      if (std::abs(L.QOBS[k] - c.q) < 1e-4f) i = k;
    ASSERT_GT(i, 0) << c.letters << " " << c.x;
    EXPECT_NEAR(L.TTH[i], c.tth, 2e-3f) << c.letters << " " << c.x;
    if (c.dtth > 0) {
      EXPECT_NEAR(L.DTTH[i], c.dtth, 1e-6f) << c.letters;
    }
    EXPECT_NEAR(L.DOBS[i], 2.0f, 1e-4f) << c.letters;
    EXPECT_GT(L.ER[i], 0.0f);
  }
}

TEST(PembLineList, SortedAndGivenIndicesFollow) {
  // Lines given from high to low d ... reversed, one with indices written left-justified.
  Bench b(deck("C", "T", "4,,,,,,,,,,1.54056",
               {line_card("2.00000", "0.00200", ' ', "2"), line_card("4.00000", "0.00200"),
                line_card("2.82843", "0.00200", ' ', "1  1"), line_card("2.30940", "0.00200")}));
  list_deck(b.st);
  // the index fields are right-justified as they are listed
  EXPECT_EQ(b.out()[3].substr(6 + 22, 9), "  2      ");
  // Entry 0 of the listing is the heading, 1 the header card and 2 the parameter card, so 5 is the
  // third line card. The offset skips the six leading blanks and 22 columns, which leaves the
  // index fields in columns 23 to 31.
  EXPECT_EQ(b.out()[5].substr(6 + 22, 9), "  1  1   ");
  read_dataset(b.st);
  const Lines& L = b.st.lines;
  // The order is by rising Q, that is by falling d, whatever the order of the cards.
  EXPECT_FLOAT_EQ(L.DOBS[1], 4.0f);
  EXPECT_FLOAT_EQ(L.DOBS[2], 2.82843f);
  EXPECT_FLOAT_EQ(L.DOBS[3], 2.3094f);
  EXPECT_FLOAT_EQ(L.DOBS[4], 2.0f);
  const Given& G = b.st.given;
  ASSERT_EQ(G.NGIV, 2);
  EXPECT_EQ(G.GH[1], 2);  // "  2" in columns 23-25 after the repair
  EXPECT_EQ(G.GK[1], 0);
  EXPECT_EQ(G.GL[1], 0);
  EXPECT_EQ(G.IGPOS[1], 4);
  EXPECT_EQ(G.GH[2], 1);
  EXPECT_EQ(G.GK[2], 1);
  EXPECT_EQ(G.GL[2], 0);
  EXPECT_EQ(G.IGPOS[2], 2);
  EXPECT_EQ(L.IGIV[4], 1);
  EXPECT_EQ(L.IGIV[2], 2);
}

TEST(PembLineList, FieldsWithoutPointTakeTheImpliedDecimals) {
  // F10.5 without a point: the last five digits are decimals; blanks count as zeros.
  Bench b(deck("C", "T", "3,,,,,,,,,,1.54056",
               {line_card("400000", "200"), line_card("2 82843", "200"), line_card("230940", "200")}));
  list_deck(b.st);
  read_dataset(b.st);
  EXPECT_EQ(b.st.deck.NERR, 0);
  // "2 82843" reads as 2082843, that is d = 20.82843: the largest d sorts first.
  EXPECT_FLOAT_EQ(b.st.lines.DOBS[1], 20.82843f);
  // "400000" is 4.00000 with five implied decimals, and comes second because 20.82843 is larger.
  EXPECT_FLOAT_EQ(b.st.lines.DOBS[2], 4.0f);
  EXPECT_FLOAT_EQ(b.st.lines.DOBS[3], 2.3094f);
  // deviation 0.002 on d = 4: ER = 2 Q (Y / d) = 2 * 0.0625 * 0.0005
  EXPECT_NEAR(b.st.lines.ER[2], 6.25e-5f, 1e-9f);
}

TEST(PembLineList, ExcessiveGivenIndicesWarnOnly) {
  Bench b(deck("C", "T", "3,,,,,,,,,,1.54056",
               {line_card("4.00000", "0.00200", ' ', " 10  0  0"), line_card("2.82843", "0.00200"),
                line_card("2.30940", "0.00200")}));
  list_deck(b.st);
  read_dataset(b.st);
  EXPECT_TRUE(b.listed("EXCESSIVE GIVEN H,K,L, PROBABLY MISPUNCHED"));
  EXPECT_TRUE(b.listed("VALUES FOR H,K,L MUST BE RIGHT JUSTIFIED IN COL 23-25,26-28,29- 31."));
  EXPECT_TRUE(b.listed("   4.00000   0.00200   10  0  0   0.00000"));
  // The warning is not counted as a data error, and the indices are kept as given.
  EXPECT_EQ(b.st.deck.NERR, 0);
  EXPECT_EQ(b.st.given.NGIV, 1);
}

TEST(PembLineList, NextrLetsLimitsSkipUnsureLines) {
  // Line 2 is marked as possibly extraneous: basic line 2 takes line 3.
  std::vector<std::string> lines = cubic_d_cards();
  // Index 21 is column 22 of the second line card. Since one line is now marked, read_dataset
  // leaves the other lines sure; with NEXTR given and no mark at all it would make every line
  // unsure.
  lines[1][21] = 'X';
  Bench b(deck("C", "T", "10,1,,,,,,,,,1.54056", lines));
  PBDRIVER(b.st);
  EXPECT_EQ(b.st.deck.NERR, 0);
  EXPECT_EQ(b.st.search.LIMH[1], 7);
  EXPECT_EQ(b.st.search.LIMH[2], 19);
  EXPECT_EQ(b.st.search.LIMH[3], 25);
  EXPECT_FALSE(b.st.lines.SURE[2]);
  // the marker column of the list shows the flag
  EXPECT_TRUE(b.listed("    22.206 0.062500   4.0000  0.625E-04 1 *   51.011 0.312502   1.7888  0.699E-03 1 *"
                       "   75.029 0.625001   1.2649  0.198E-02 1"));
  EXPECT_TRUE(b.listed("    31.606 0.125000   2.8284  0.177E-03 0 *   56.289 0.375001   1.6330  0.919E-03 1 *"
                       "   79.387 0.687495   1.2061  0.228E-02 1"));
}

TEST(PembLineList, OversizedFirstLineLimitIsHeldToTheTable) {
  // Value 4 is far too large for the index table on purpose. Single precision cannot hold 99999999
  // and makes it 100000000, which still fits 32 bits, so the limits have to be cut later, when
  // LIMH is filled.
  Bench b(deck("C", "T", "10,,,99999999,,,,,,,1.54056", cubic_d_cards()));
  PBDRIVER(b.st);
  EXPECT_EQ(b.st.deck.NERR, 0);
  EXPECT_EQ(b.st.params.MAXH1, 100000000);  // the card value in single precision
  for (int32_t j = 1; j <= kMaxBas; ++j) EXPECT_EQ(b.st.search.LIMH[j], kMaxIndexSum) << j;
  EXPECT_TRUE(b.listed(" LINE NO. 1   H**2+K**2+L**2...***"));
}

TEST(PembLineList, MoreLinesThanTheTable) {
  struct Case {
    std::string params;
    int32_t lines;
    bool error;
    std::string message;
  };
  // With no count stated, NLINE becomes the table size of 150, and a deck of exactly that many
  // lines is in order. A stated count must be met, so 200 stated with 150 found is an error, while
  // 20 stated simply stops the reading after 20.
  const std::vector<Case> cases = {
      {"", 150, false, ""},
      {"", 200, true, "TOO MANY LINES: THE LINE TABLE HOLDS ONLY 150 LINES."},
      {"200", 200, true, "TOO MANY LINES: THE LINE TABLE HOLDS ONLY 150 LINES."},
      {"200", 150, true, "WARNING:   200 LINES STATED BUT ONLY 150 FOUND."},
      {"20", 200, false, ""},  // the stated count is read, the rest ignored
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    for (int32_t i = 0; i < c.lines; ++i) {
      char d[16];
      // Steps of 0.04 down from 9.0 reach 1.04 at the 200th card. The values stay distinct and
      // above half the wavelength, so no line is dropped or refused for another reason than the
      // count.
      std::snprintf(d, sizeof d, "%.5f", 9.0 - 0.04 * i);
      lines.push_back(line_card(d, "0.00100"));
    }
    Bench b(deck("C", "T", c.params + ",,,,,,,,,,1.54056", lines));
    PBDRIVER(b.st);
    EXPECT_LE(b.st.params.NLINE, kMaxLine);
    EXPECT_EQ(b.st.deck.NERR > 0, c.error) << c.params << " " << c.lines;
    if (!c.message.empty()) {
      EXPECT_TRUE(b.listed(c.message)) << c.message;
    }
    EXPECT_EQ(b.listed("***************** DATA ERRORS, NO EXECUTION ********"), c.error);
  }
}

TEST(PembLineList, AnglesWithoutWavelengthStop) {
  // The parameter card holds the line count alone, so value 11 is zero and the angles cannot be
  // converted.
  Bench b(deck("A", "T", "3", {line_card("20.00000", "0.02000"), line_card("30.00000", "0.02000")}));
  list_deck(b.st);
  // The stop arrives as an exception. FAIL covers the case that read_dataset returns normally, and
  // the listing is checked afterwards because the message has to be written before the stop.
  try {
    read_dataset(b.st);
    FAIL() << "no stop";
  } catch (const halvorin::ProgramStop& stop) {
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.message, "Stop - Program terminated. Stop code 2222");
  }
  EXPECT_TRUE(b.listed("ANGLES GIVEN, BUT NO WAVELENGTH ."));
}

// ------------------------------------------------------------------ data errors

struct BadDeck {
  const char* what;
  std::vector<std::string> cards;
  std::vector<std::string> messages;  // listed, in this order, before the error line
  bool too_many_extraneous = false;
};

// Each deck is sound but for one fault. The duplicate and two-line decks leave the count blank, so
// they do not also fail for a stated number of lines that is not found.
TEST(PembDataErrors, EachBadDeckStopsBeforeTheSearch) {
  std::vector<std::string> dup = cubic_d_cards();
  dup[5] = line_card("2.00000", "0.00200");  // the d of line 4 again
  std::vector<std::string> first_no_dev = cubic_d_cards();
  first_no_dev[0] = line_card("4.00000", "");
  const std::vector<BadDeck> cases = {
      {"illegal character on the parameter card", deck("C", "T", "10,,-3,,,,,,,,1.54056", cubic_d_cards()),
       {"ILLEGAL CHARACTER   - , IGNORED. "}},
      {"duplicated line", deck("C", "T", ",,,,,,,,,,1.54056", dup),
       {"THE LINE D =  0.200000E+01, 1/D**2 =  0.250000E+00 IS ZERO ORDUPLICATE: DROPPED FOR FURTHER LISTING."}},
      {"first line without deviation", deck("C", "T", "10,,,,,,,,,,1.54056", first_no_dev),
       {"THE LINE D =  0.400000E+01, 1/D**2 =  0.625000E-01 HAS ZERO ORINCONSISTENT MAXIMUM DEVIATION STATED: "
        "DROPPED"}},
      {"only two lines", deck("C", "T", ",,,,,,,,,,1.54056", cubic_d_cards(2)), {"INSUFFICIENT NUMBER OF LINES"}},
      {"too many possibly extraneous lines", deck("C", "T", "10,101,,,,,,,,,1.54056", cubic_d_cards()),
       {"TOO MANY POSSIBLY EXTRANEOUS LINES"}, true},
      {"wavelength too short for a d value", deck("C", "T", "10,,,,,,,,,,9.0", cubic_d_cards()),
       {"LINE D=  0.282843E+01 1/D**2=  0.125000E+00 INCONSISTENT WITH WAVELENGTH=  0.900000E+01"}},
      {"lines stated but not found", deck("C", "T", "12,,,,,,,,,,1.54056", cubic_d_cards()),
       {"WARNING:    12 LINES STATED BUT ONLY  10 FOUND."}},
      {"V without density", deck("CV", "T", "10,,,,,,,120,,,1.54056", cubic_d_cards()),
       {"MOLECULAR MASS AND DENSITY MUST BE GIVEN WITH CODE V"}},
  };
  for (const auto& c : cases) {
    Bench b(c.cards);
    PBDRIVER(b.st);
    const auto& out = b.out();
    for (const auto& m : c.messages) EXPECT_TRUE(b.listed(m)) << c.what << ": " << m;
    // The last three lines of a refused run. The codes are the first eight columns of the header
    // card: the C, then columns 2 to 8 taken from the deck itself, so that the V case fits too.
    const std::vector<std::string> ending = {"***************** DATA ERRORS, NO EXECUTION ********", "",
                                             "Summary:  ** No solutions found **  (using steering codes \"C" +
                                                 std::string(c.cards[0].substr(1, 7)) + "\")"};
    ASSERT_GE(out.size(), 3u) << c.what;
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()), ending) << c.what;
    // Compared in both directions: the message must appear for the deck with 101 extraneous lines
    // and stay away for the others.
    EXPECT_EQ(b.listed("TOO MANY POSSIBLY EXTRANEOUS LINES"), c.too_many_extraneous) << c.what;
    EXPECT_FALSE(b.listed_starting("UPPER LIMITS")) << c.what;
  }
}

// Index 0 means "no value", so the 9.0 in values[0] must not come back; the default 7.0 does. For
// the bit service, 56 is 111000 and 61 is 111101, which have 111000 in common.
TEST(PembServices, PickValues) {
  const float values[] = {9.0f, 1.0f, 2.0f};
  const int32_t ints[] = {0, 5, 6};
  EXPECT_FLOAT_EQ(PICKVAL(0, values, 2, 7.0f), 7.0f);
  EXPECT_FLOAT_EQ(PICKVAL(2, values, 2, 7.0f), 2.0f);
  EXPECT_EQ(PICKINT(0, ints, 2, 3), 3);
  EXPECT_EQ(PICKINT(1, ints, 2, 3), 5);
  EXPECT_EQ(IAND32(56, 61), 56);
  EXPECT_EQ(IAND32(63, 8), 8);
  EXPECT_EQ(round_to_int(2.4f), 2);
  // 2.5 + 0.5 is exactly 3 and truncates to 3, so halves go up; 2.4 + 0.5 = 2.9 above gives 2. The
  // last check is beyond 32 bits and is held at the largest integer.
  EXPECT_EQ(round_to_int(2.5f), 3);
  EXPECT_EQ(round_to_int(3.0e12f), INT32_MAX);
}

}  // namespace
}  // namespace halvorin::pemb
