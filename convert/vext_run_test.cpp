/*
 * Runs the VEXT executable as a separate process on small VEXT.DAT files and checks its exit
 * status, console text, listing (VEXT.OUT) and deck (CARDS.OUT). A test writes its input into a
 * scratch folder, runs the program there and compares what it left behind. Expected numbers mostly
 * come from line_at, which recomputes a line in double precision, so the program's own arithmetic
 * does not judge itself. Some tests hand the deck on to the programs that read it. The refusal
 * tests put earlier outputs in the folder first and require them unchanged afterwards.
 */
#include "convert/vext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>

#include "convert/korvfile.h"
#include "lib/runtime/stop.h"

#include "convert/convert_test_support.h"
#include "testsupport/harness.h"

namespace halvorin::convert::vext {
namespace {

namespace ts = halvorin::testsupport;
namespace fs = std::filesystem;


// VEXT_PATH, like the other _PATH macros used below, has to be defined as a string when this test
// is compiled.
const std::string kVext = VEXT_PATH;

std::string sp(size_t n) { return std::string(n, ' '); }
// The subtraction is unsigned: a text longer than 80 characters would wrap to a huge count and
// make the string constructor throw, so the titles used here stay shorter.
std::string pad80(const std::string& s) { return s + sp(80 - s.size()); }

// d, 1e4/d^2 and the d tolerance (0.03 degrees) of a 2-theta at the default wavelength.
struct Line {
  // dd is the growth of d when 2-theta is lowered by the error, so it is positive as long as the
  // angle lies above the error.
  double d, q, dd;
};
// Bragg's law, d = lambda / (2 sin theta), with theta half of two_theta. For 20 degrees at
// 1.54178, sin 10 degrees is 0.17365, which gives d = 4.4394 and q = 507.4; lowering the angle to
// 19.97 raises d by about 0.0066, the value of dd.
Line line_at(double two_theta, double lambda = 1.54178, double err = 0.03) {
  const double rad = 3.14159265358979323846 / 180.0;
  const double d = lambda / (2 * std::sin(two_theta / 2 * rad));
  return {d, 1e4 / (d * d), lambda / (2 * std::sin((two_theta - err) / 2 * rad)) - d};
}

// Columns count from 1 and both ends belong to the field, so field(rec, 5, 8) reads columns 5 to
// 12. std::stod skips leading blanks and throws when the columns hold no number, which fails the
// test.
double field(const std::string& rec, size_t from, size_t width) {
  return std::stod(halvorin::testsupport::columns(rec, from, from + width - 1));
}

// A parameter card "10" (2-theta values, option 0) with one selector column set.
std::string card(int column, char digit) {
  // Two characters are already there, so column - 3 blanks put the digit exactly in the wanted
  // column: card(5, '1') is "10", two blanks and "1". The column must be at least 3, because a
  // smaller one would turn into a huge unsigned count.
  std::string c = "10" + sp(static_cast<size_t>(column - 3));
  return c + digit;
}

// Follows one two-line list through two targets: first the deck and listing are compared, then the
// same angles go out as a dataset and through KORV2CIF to a CIF file.
TEST(Vext, ZelExampleDeckListingAndKorvDataset) {
  ts::ScratchDir dir("convert");
  dir.write("VEXT.DAT", "ZEL12 EXAMPLE\n10 01\nCONT\n    20.000\n    30.000\n\n");
  const auto r = ts::run_executable(kVext, {}, {"", dir.path()});
  ASSERT_EQ(r.status, 0) << r.output;
  // Without intensity codes the two angles share one record in ten-column fields; the "0" record
  // closes the list ahead of "END".
  const std::vector<std::string> expected = {
      pad80("ZEL12 EXAMPLE"),
      // column 3 stays blank: the line cards carry no intensity codes
      "9  " + sp(17) + "  1.541780" + "   1 4 8" + sp(9) + "1  " + "     0.000" + "    0.0000" + sp(10),
      sp(30) + "        2." + sp(28) + "  0",
      "  20.00000  30.00000",
      "0",
      "END",
  };
  EXPECT_EQ(ts::split_crlf_records(dir.read("CARDS.OUT")), expected);
  const auto listing = ts::split_crlf_records(dir.read("VEXT.OUT"));
  // The listing has a head of varying content, so the table is found by its column titles. The
  // first data row is two records below them, which makes head + 2 and head + 3 the rows read.
  size_t head = 0;
  while (head < listing.size() && listing[head].find(" No   2Theta") != 0) ++head;
  // This also stops the test when the titles are missing, since head then equals the size of the
  // listing.
  ASSERT_LT(head + 3, listing.size());
  for (int i = 0; i < 2; ++i) {
    const std::string& rec = listing[head + 2 + static_cast<size_t>(i)];
    const double tt = i == 0 ? 20.0 : 30.0;
    const Line l = line_at(tt);
    // (I3,1X,2F8.3,F11.6,F12.7,F11.3,F10.4,3X,A3,I5)
    EXPECT_EQ(std::stoi(rec.substr(0, 3)), i + 1);
    // The tolerances follow the printed decimals: a value written with three decimals can differ
    // by 0.0005 from rounding alone, so 1e-3 leaves room for that and for single-precision
    // arithmetic.
    EXPECT_NEAR(field(rec, 5, 8), tt, 1e-3);
    EXPECT_NEAR(field(rec, 13, 8), tt / 2, 1e-3);
    EXPECT_NEAR(field(rec, 21, 11), std::sin(tt / 2 * 3.14159265358979 / 180), 2e-6);
    EXPECT_NEAR(field(rec, 44, 11), l.q, 2e-3);
    EXPECT_NEAR(field(rec, 55, 10), l.d, 2e-4);
    // The last field starts at column 71, which is offset 70 in substr; it repeats the line's
    // number.
    EXPECT_EQ(std::stoi(rec.substr(70, 5)), i + 1);
  }
  EXPECT_NE(dir.read("VEXT.OUT").find("Input completed,  2 lines to be processed"), std::string::npos);

  // the same lines as a KORV dataset, which KORV2CIF loads
  dir.write("VEXT.DAT", "ZEL12 EXAMPLE\n" + card(10, '2') + "\nCONT\n    20.000\n    30.000\n\n");
  const auto k = ts::run_executable(kVext, {}, {"", dir.path()});
  ASSERT_EQ(k.status, 0) << k.output;
  EXPECT_NE(dir.read("VEXT.OUT").find("Target = HALVORIN"), std::string::npos);
  const auto kvd = ts::split_crlf_records(dir.read("CARDS.OUT"));
  // Four records come ahead of the two observed ones, so indexes 4 and 5 are the lines. The size
  // is asserted first because the next checks index into the vector.
  ASSERT_EQ(kvd.size(), 6u);
  // The dataset's name is the start of the title with its blank dropped: "ZEL12 EXAMPLE" becomes
  // "ZEL12EX".
  EXPECT_EQ(kvd[3], "\"ZEL12EX\",  2,0,0,0,0,1.54178000,0,1,\"P\"");
  EXPECT_EQ(kvd[4], "0,0,0,0,  20.00000,  0");
  // The deck is copied byte for byte under the name that KORV2CIF is then given without its
  // extension. The converter's prompts are answered with empty lines.
  dir.write("EXAMPLE.KVD", dir.read("CARDS.OUT"));
  const auto c = ts::run_executable(KORV2CIF_PATH, {"EXAMPLE"}, {"\n\n\n", dir.path()});
  ASSERT_EQ(c.status, 0) << c.output;
  const auto g = test::gemmi_values(dir.path() / "EXAMPLE.CIF", "_pd_proc_d_spacing");
  ASSERT_TRUE(g.ok) << g.output;
  ASSERT_EQ(g.values.size(), 2u);
  // The observed records carry 2-theta and not d, so agreement to 1e-6 shows that both the angle
  // and the eight-decimal wavelength came through the dataset intact.
  EXPECT_NEAR(std::stod(g.values[0]), line_at(20).d, 1e-6);
  EXPECT_NEAR(std::stod(g.values[1]), line_at(30).d, 1e-6);
}

// One line list, every target: records derived from the deck layouts; "#" marks a
// field checked as a number against the line's own d, Q or d tolerance.
TEST(Vext, EveryTargetFromOneLineList) {
  const std::string title = pad80("SAMPLE DECK");
  // The tag closes a GRESK record at column 80. The blanks in the expected records are counted for
  // that: "END", 70 blanks and these 7 characters make 80.
  const std::string tag = "GRESK 1";
  const Line l1 = line_at(20), l2 = line_at(30);
  // record is an index from 0 into the deck, while from is a column counted from 1 as field()
  // expects.
  struct Numeric {
    size_t record, from, width;
    double value, tolerance;
  };
  struct Case {
    std::string card;
    std::vector<std::string> deck;  // records; empty string in a slot checked only by `numbers`
    std::vector<Numeric> numbers;
  };
  // The 1 in column 3 appears because the first line of this list has an intensity code; the list
  // without codes in the test above leaves that column blank.
  const std::string zone_param = "9 1" + sp(17) + "  1.541780" + "   1 4 8";
  // One card per target layout, all fed the same two lines, the first with code 12 and the second
  // with none. In the layouts chosen by column 5 a coded list takes one record per line, and the
  // code moves to the left of its field: "    20.000 12" becomes "20.000012 ", that is 20.0000
  // followed by "12 ". The GRESK layout keeps the code as typed, " 12".
  const std::vector<Case> cases = {
      {card(5, '1'), {title, zone_param + sp(9) + "1  " + "     0.000" + "    0.0000" + sp(10),
                 sp(30) + "        2." + sp(28) + "  0", "20.000012 ", "30.0000   ", "0", "END"}, {}},
      {card(5, '2'), {title, zone_param + sp(9) + "1  " + "     0.000" + "    0.0000" + sp(10), "20.000012 ",
                 "30.0000   ", "0", "END"}, {}},
      {card(5, '9'), {title, zone_param + " 0" + sp(6) + "0" + "1  " + "     0.000" + "    0.0000" + sp(10),
                 "    0.0300" + sp(23) + "  0" + "  2." + sp(28) + "  0", "20.000012 ", "30.0000   ", "0", "END"}, {}},
      {card(6, '1'), {title, "   2 2 1 1 1 1 1 0", "     80.     80.     80.      0.   6000.     90.    130.",
                  " 1.5417800     0.000    0.0000    0.0000", "  1.   5.", " 20.0000 0.0300", " 30.0000 0.0300"}, {}},
      {card(6, '9'), {title, pad80("BASIS"), pad80("PARAM3"), "  30.00  30.00", "", ""},
       {{4, 1, 7, l1.d, 2e-4}, {4, 8, 7, l1.dd, 2e-4}, {5, 1, 7, l2.d, 2e-4}, {5, 8, 7, l2.dd, 2e-4}}},
      {card(7, '1'), {title, "", "", "", "CHOICE=3,", "VOL= -6000,", "MERIT=9,", "WAVE=1.541780,", "END*"},
       {{1, 1, 16, 20.0, 1e-5}, {2, 1, 16, 30.0, 1e-5}}},
      {card(7, '5'), {title, "", "", "", "CHOICE=3,", "LIMIT=10.,", "VOL= -6000,", "MERIT=9,", "WAVE=1.541780,", "END*"},
       {{1, 1, 16, 20.0, 1e-5}, {2, 1, 16, 30.0, 1e-5}}},
      {card(8, '1'), {title, "&OPA", "IORT=1, IMON=1,", "LUFM=0,", "H4MAX=4, K4MAX=4, L4MAX=4,",
                    "D(1)= 4.4394, 2.9785,", "/"}, {}},
      {card(9, '1'), {title, "** TOLV(49S) **   COPY 1", "+TITLE", title, "*END", "", "+INPAT", title, "*END", "*2,7",
                    "*D", "", "", "/", "*0"},
       {{11, 1, 10, l1.q, 2e-3}, {12, 1, 10, l2.q, 2e-3}}},
      {card(10, '1'), {title, "** GRESK(4) **   COPY 1", "GRESK    4" + sp(63) + tag, "TITLE  " + title.substr(0, 65) + " " + tag,
                    "DEFPAR   0" + sp(5) + "0.030" + "  1.541780" + sp(43) + tag,
                    "LINE" + sp(6) + "  20.00000" + " 12" + sp(38) + "  1" + sp(9) + tag,
                    "LINE" + sp(6) + "  30.00000" + "   " + sp(38) + "  2" + sp(9) + tag, "END" + sp(70) + tag,
                    "FINISH" + sp(67) + "GRESK 2"}, {}},
      {card(10, '3'), {"DFG CTHO    " + title.substr(0, 68), "  2, 0,3,6,,     6000.,5,,,,  1.541780", "", ""},
       {{2, 1, 10, l1.d, 2e-5}, {2, 11, 10, l1.dd, 2e-5}, {3, 1, 10, l2.d, 2e-5}, {3, 11, 10, l2.dd, 2e-5}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    ts::ScratchDir dir("convert");
    // This target copies two records from the input into its deck, so they have to stand between
    // the parameter card and CONT.
    const bool tirn = c.card == card(6, '9');
    dir.write("VEXT.DAT", "SAMPLE DECK\n" + c.card + "\n" + (tirn ? "BASIS\nPARAM3\n" : "") +
                              "CONT\n    20.000 12\n    30.000\n\n");
    const auto r = ts::run_executable(kVext, {}, {"", dir.path()});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto deck = ts::split_crlf_records(dir.read("CARDS.OUT"));
    // A record too many or too few ends the test here, before deck and c.deck are walked with the
    // same index.
    ASSERT_EQ(deck.size(), c.deck.size()) << dir.read("CARDS.OUT");
    for (size_t i = 0; i < deck.size(); ++i) {
      bool numeric = false;
      // A record listed in numbers is left out of the text comparison as a whole, because its last
      // digits may differ by rounding. Its remaining columns are therefore unchecked unless a
      // separate expectation names them.
      for (const auto& n : c.numbers) numeric = numeric || n.record == i;
      if (!numeric) {
        EXPECT_EQ(deck[i], c.deck[i]) << "record " << i + 1;
      }
    }
    for (const auto& n : c.numbers) EXPECT_NEAR(field(deck[n.record], n.from, n.width), n.value, n.tolerance);
    if (c.card[6] == '1' || c.card[6] == '5') {  // the DRUSO line notes stand in columns 21-23
      // The first 16 columns hold the angle and are checked as a number; offset 16 is column 17,
      // so the seven characters compared are four blanks and the three-column code. The second
      // line has no code and shows blanks throughout.
      EXPECT_EQ(deck[1].substr(16), "     12");
      EXPECT_EQ(deck[2].substr(16), "       ");
    }
  }
}

// The suite's own programs read VEXT's decks: same number of lines, same Q.
TEST(Vext, SuiteProgramsReadTheDecks) {
  // These angles must stay equal to those typed in lines below, and in the same order, since
  // results are compared by index.
  const double two_theta[6] = {28.442, 47.302, 56.121, 69.130, 76.376, 88.026};
  const std::string lines =
      "    28.442 100\n    47.302  60\n    56.121  35\n    69.130   8\n    76.376  13\n    88.026  17\n\n";
  // Runs VEXT in the caller's folder and returns the deck's text, which the caller stores under
  // the name its program reads. The status is checked with EXPECT because a googletest ASSERT
  // cannot be used in a function that returns a value.
  auto deck_for = [&](const ts::ScratchDir& dir, const std::string& card) {
    dir.write("VEXT.DAT", "SILICON TEST\n" + card + "\nCONT\n" + lines);
    const auto r = ts::run_executable(kVext, {}, {"", dir.path()});
    EXPECT_EQ(r.status, 0) << r.output;
    return dir.read("CARDS.OUT");
  };
  // Collects up to count numbers that follow the first occurrence of key, taking capture group 1
  // of each match. A missing key gives an empty vector, so the size check after the call reports
  // it.
  auto numbers_after = [](const std::string& text, const std::string& key, size_t count, const std::regex& value) {
    std::vector<double> v;
    size_t at = text.find(key);
    if (at == std::string::npos) return v;
    // The remainder needs a named string: the regex iterator keeps pointing into it for the whole
    // loop.
    std::string rest = text.substr(at + key.size());
    for (std::sregex_iterator it(rest.begin(), rest.end(), value), end; it != end && v.size() < count; ++it)
      v.push_back(std::stod((*it)[1]));
    return v;
  };
  {
    ts::ScratchDir dir("convert");
    dir.write("HURP6.DAT", deck_for(dir, card(5, '2')));
    const auto r = ts::run_executable(HURP6_PATH, {"SI"}, {"", dir.path()});
    const std::string out = dir.read("HURP6.OUT");
    EXPECT_NE(out.find("THE INPUT CONSISTED OF THE FOLLOWING   6 LINES"), std::string::npos) << out.substr(0, 3000);
    const auto q = numbers_after(out, "THE INPUT LEADS TO THE FOLLOWING Q-VALUES", 6, std::regex("(\\d+\\.\\d)"));
    ASSERT_EQ(q.size(), 6u);
    // The pattern stops after one decimal, so a printed value may lose up to 0.1 if more digits
    // follow; 0.11 allows for that.
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(q[static_cast<size_t>(i)], line_at(two_theta[i]).q, 0.11);
  }
  {
    ts::ScratchDir dir("convert");
    dir.write("d.dat", deck_for(dir, card(7, '1')));
    // This program takes its file names from standard input, one per line, and the listing is read
    // back from the second.
    const auto r = ts::run_executable(DRUSO90_PATH, {}, {"d.dat\nd.out\nd.cnd\n", dir.path()});
    const std::string out = dir.read("d.out");
    // The pattern wants a number with six decimals as the first thing on a row, which skips other
    // numbers further along. A seventh match is tolerated, as only the first six are compared.
    const auto t = numbers_after(out, "SILICON TEST", 7, std::regex("\\n +(\\d+\\.\\d{6}) "));
    ASSERT_GE(t.size(), 6u) << out.substr(0, 2000);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t[static_cast<size_t>(i)], two_theta[i], 1e-5);
    EXPECT_NE(out.find("WAVE=  1.541780"), std::string::npos);
  }
  {
    ts::ScratchDir dir("convert");
    // The card is written out because column 2 holds 1 here, where card() would put 0. Column 6
    // still carries the selector digit 1.
    dir.write("m.dat", deck_for(dir, "11 001"));
    const auto r = ts::run_executable(MERDAN91_PATH, {"m.dat", "m.lst"}, {"", dir.path()});
    const std::string out = dir.read("m.lst");
    const auto t = numbers_after(out, "ERROR", 12, std::regex("(\\d+\\.\\d{3})"));
    ASSERT_EQ(t.size(), 12u) << out.substr(0, 2000);
    // The numbers come in pairs, angle then error: line i has its angle at 2i and its error at 2i
    // + 1, so six lines need twelve values.
    for (int i = 0; i < 6; ++i) {
      EXPECT_NEAR(t[2 * static_cast<size_t>(i)], two_theta[i], 1e-3);
      EXPECT_NEAR(t[2 * static_cast<size_t>(i) + 1], 0.03, 1e-6);
    }
  }
  {
    ts::ScratchDir dir("convert");
    dir.write("PEMB.DAT", deck_for(dir, card(10, '3')));
    const auto r = ts::run_executable(PEMB_PATH, {"SI"}, {"", dir.path()});
    // The search lists every accepted trial (megabytes); only the head up to the line count
    // after the line list is read.
    std::string out;
    {
      std::ifstream listing(dir / "PEMB.OUT");
      // The record is appended before the test for the end, so the count line itself is in out for
      // the expectation below. rfind with position 0 asks whether the record begins with the text.
      for (std::string rec; std::getline(listing, rec);) {
        out += rec + '\n';
        if (rec.rfind("NUMBER OF EXPERIMENTAL LINES .", 0) == 0) break;
      }
    }
    EXPECT_NE(out.find("NUMBER OF EXPERIMENTAL LINES .......=          6"), std::string::npos) << out.substr(0, 3000);
    // three columns read down: rows hold lines 1,3,5 and 2,4,6
    std::string rest = out.substr(out.find("LIST OF EXPERIMENTAL LINES"));
    // A pair is the angle with three decimals, one blank and 1/d^2 with six decimals. Multiplied
    // by 1e4 the second is comparable to q, and its last digit is then worth 0.01, hence the
    // tolerance of 0.02.
    std::regex pair("(\\d+\\.\\d{3}) (\\d\\.\\d{6})");
    std::vector<std::pair<double, double>> found;
    for (std::sregex_iterator it(rest.begin(), rest.end(), pair), end; it != end && found.size() < 6; ++it)
      found.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    ASSERT_EQ(found.size(), 6u);
    const int order[6] = {0, 2, 4, 1, 3, 5};
    for (int k = 0; k < 6; ++k) {
      // The deck for this target holds d and its tolerance instead of the angle, so the angle
      // printed here has been computed back from a rounded d.
      EXPECT_NEAR(found[static_cast<size_t>(k)].first, two_theta[order[k]], 2e-3);
      EXPECT_NEAR(found[static_cast<size_t>(k)].second * 1e4, line_at(two_theta[order[k]]).q, 0.02);
    }
  }
}

// Types the same line in eight forms, with and without a zero correction, and expects one d from
// all of them except where the correction applies.
TEST(Vext, EveryValueKindGivesTheSameD) {
  // the line at 2-theta 30 as each kind of value; a zero correction of 0.1 in columns 66-75
  const Line l = line_at(30.0);
  const double s = std::sin(15.0 * 3.14159265358979323846 / 180);
  // The number is the digit for column 1 of the parameter card: 1 for 2-theta, 2 for theta, 3 for
  // sin theta, 4 for its square, 5 for the square times 1e5, 6 for 1/d^2, 7 for 1e4/d^2 and 8 for
  // d.
  const std::vector<std::pair<int, double>> kinds = {
      {1, 30.0}, {2, 15.0}, {3, s}, {4, s * s}, {5, s * s * 1e5}, {6, 1 / (l.d * l.d)}, {7, l.q}, {8, l.d}};
  for (const auto& [kind, value] : kinds) {
    for (const bool corrected : {false, true}) {
      SCOPED_TRACE(std::to_string(kind) + (corrected ? " corrected" : ""));
      ts::ScratchDir dir("convert");
      char v[32];
      // Ten is a minimum width. Kinds 5 and 7 have four digits before the point and print twelve
      // characters, 6698.7298108 for kind 5, so their last two digits run past the ten value
      // columns and five decimals remain.
      std::snprintf(v, sizeof v, "%10.7f", value);
      // The kind, "0" and seven blanks bring the selector 3 to column 10. Padding to 65 characters
      // then makes the ten-character correction start at column 66.
      std::string card = std::to_string(kind) + "0" + sp(7) + "3";
      card.resize(65, ' ');
      if (corrected) card += "       0.1";
      dir.write("VEXT.DAT", "KINDS\n" + card + "\nCONT\n" + std::string(v) + "\n\n");
      const auto r = ts::run_executable(kVext, {}, {"", dir.path()});
      ASSERT_EQ(r.status, 0) << r.output;
      const auto deck = ts::split_crlf_records(dir.read("CARDS.OUT"));
      ASSERT_EQ(deck.size(), 3u);
      // The correction is added to angles only. For kinds 1 and 2 the line moves from 30 to 30.1
      // degrees and d from 2.9785 to 2.9688, far more than the tolerance; for the other kinds d
      // has to stay as it was.
      const double want = corrected && kind <= 2 ? line_at(30.1).d : l.d;
      EXPECT_NEAR(field(deck[2], 1, 10), want, 3e-5);
      const std::string listing = dir.read("VEXT.OUT");
      // The two messages are independent: a corrected card of kind 8 gives both, the first because
      // a correction was typed and the second because of the kind.
      EXPECT_EQ(listing.find("Correction of  0.100000  degrees to be added to each 2Theta value") != std::string::npos,
                corrected);
      EXPECT_EQ(listing.find("Not data type 1 or 2 - no correction applied") != std::string::npos, kind > 2);
    }
  }
}

// Every refusal and failure is found before either output is opened: the run stops with its
// message on the console and leaves the earlier run's VEXT.OUT and CARDS.OUT byte for byte.
TEST(Vext, RejectedAndFailedRuns) {
  std::string twelve;
  for (int i = 0; i < 12; ++i) twelve += "    12.000\n";
  struct Case {
    std::string dat, console;
  };
  // Record numbers count from the title as 1, so the first line after CONT is record 4 and the
  // second record 5. A card without a selector and one with an undefined digit 4 both decode to
  // zeros. Without CONT the angle records are taken as part of the head and the input runs out.
  const std::vector<Case> cases = {
      {"T\n" + sp(20) + "\nCONT\n    20.000\n\n",
       "\nIGAPN IMERD IDRUS IJARV ITOLV IGRES ITIRN ISOVA IKORV IPEMB IHURP\n"
       "  0     0     0     0     0     0                            As read\n"
       "  0     0     0     0     0     0     0     0     0     0     0  After decoding\n\n"
       "** No target program specified - run aborted **\n"},
      {"T\n" + card(10, '4') + "\nCONT\n    20.000\n\n",
       "  0     0     0     0     0     4                            As read\n"
       "  0     0     0     0     0     0     0     0     0     0     0  After decoding\n\n"
       "** No target program specified - run aborted **\n"},
      {"T\n" + card(5, '1') + sp(5) + "      0.03     -1.54\nCONT\n    20.000\n\n",
       "** The wavelength must be positive - run aborted **"},
      {"T\n10 01\n    20.000\n    30.000\n\n", "Unexpected end-of-file while reading VEXT.DAT"},
      {"T\n10 0x\nCONT\n    20.000\n\n", "Error while reading VEXT.DAT (record 2)"},
      {"T\n10 01\nCONT\n    2O.000\n\n", "Error while reading VEXT.DAT (record 4)"},
      {"T\n80" + sp(5) + "1\nCONT\n" + twelve + "\n",
       "** JARV deck: value 12 does not fit a field of 6 columns - no deck written **"},
      {"CODES\n" + card(10, '2') + "\nCONT\n    20.000 10\n    30.000ab \n\n",
       "** HALVORIN deck: intensity code 'ab ' on record 5 is no number - no deck written **"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.console);
    ts::ScratchDir dir("convert");
    dir.write("VEXT.DAT", c.dat);
    dir.write("VEXT.OUT", "listing of an earlier run\n");
    dir.write("CARDS.OUT", "a deck of an earlier run\n");
    const auto before = ts::snapshot_folder(dir.path());
    const auto r = ts::run_executable(kVext, {}, {"", dir.path()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.console), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("VEXT.OUT"), "listing of an earlier run\n");
    EXPECT_EQ(dir.read("CARDS.OUT"), "a deck of an earlier run\n");
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
    // a first run leaves no output behind either
    fs::remove(dir / "VEXT.OUT");
    fs::remove(dir / "CARDS.OUT");
    EXPECT_EQ(ts::run_executable(kVext, {}, {"", dir.path()}).status, 1);
    // With no outputs present beforehand, a refused run must not create them, not even empty.
    EXPECT_EQ(dir.files(), std::vector<std::string>{"VEXT.DAT"});
  }
  // A folder without VEXT.DAT covers the failed open; here too nothing may be created.
  ts::ScratchDir empty("convert");
  const auto m = ts::run_executable(kVext, {}, {"", empty.path()});
  EXPECT_EQ(m.status, 1);
  EXPECT_NE(m.output.find("Error while trying to open VEXT.DAT"), std::string::npos);
  EXPECT_TRUE(empty.files().empty());
}

// The same folder serves all four runs, and the deck of the last successful one is the reference
// for the two refusals at the end.
TEST(Vext, LinesWithoutAngleAndValuesTooWide) {
  ts::ScratchDir dir("convert");
  // d = 0.5 at 1.54: no angle; 2-theta 0.02 lies below the 0.03 error
  dir.write("VEXT.DAT", "T\n80 01" + sp(5) + "      0.03      1.54\nCONT\n    3.0\n       0.5\n    2.0\n\n");
  auto r = ts::run_executable(kVext, {}, {"", dir.path()});
  ASSERT_EQ(r.status, 0) << r.output;
  // Half the wavelength is 0.77, so d = 0.5 would need a sine of 1.54. That line is record 5; the
  // lines at 3.0 and 2.0 around it are kept, which gives the count of 2 below.
  EXPECT_NE(dir.read("VEXT.OUT").find("** Line on record   5 gives no diffraction angle"), std::string::npos)
      << dir.read("VEXT.OUT");
  EXPECT_NE(dir.read("VEXT.OUT").find("Input completed,  2 lines to be processed"), std::string::npos);
  EXPECT_EQ(dir.read("CARDS.OUT").find("nan"), std::string::npos);
  // Taking the error of 0.03 from 0.02 gives a negative angle, for which the d tolerance has no
  // meaning. The line is reported and the run still ends with status 0.
  dir.write("VEXT.DAT", "T\n10 01\nCONT\n      0.02\n    20.000\n\n");
  r = ts::run_executable(kVext, {}, {"", dir.path()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(dir.read("VEXT.OUT").find("** Line on record   4 lies at or below the 2-theta error"), std::string::npos);
  // a JARV deck of a line above 10 angstrom in the short fields, and a wavelength too wide for DRUSO90
  std::string many;
  for (int i = 0; i < 12; ++i) many += "    12.000\n";
  const std::string earlier = dir.read("CARDS.OUT");
  dir.write("VEXT.DAT", "T\n80" + sp(5) + "1\nCONT\n" + many + "\n");
  r = ts::run_executable(kVext, {}, {"", dir.path()});
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("** JARV deck: value 12 does not fit a field of 6 columns - no deck written **"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(dir.read("CARDS.OUT"), earlier);
  // With six decimals 12.5 is written 12.500000, nine characters where the usual 1.541780 takes
  // eight.
  dir.write("VEXT.DAT", "T\n" + card(7, '1') + sp(3) + "      0.03      12.5\nCONT\n    20.000\n\n");
  r = ts::run_executable(kVext, {}, {"", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("** DRUSO90 deck: value"), std::string::npos) << r.output;
  EXPECT_EQ(dir.read("CARDS.OUT"), earlier);
}


// A list that leaves no line is refused as the other refusals are: the reports of the lines
// left out and the refusal on the console, status 1, and the earlier run's VEXT.OUT and
// CARDS.OUT byte for byte as they were, for every target.
TEST(Vext, AListWithoutAUsableLineIsRefused) {
  // A parameter card with the selector, the wavelength (columns 21-30) and the correction
  // (columns 66-75).
  auto param = [](int column, char digit, const std::string& wlen, const std::string& zero) {
    // Builds the card by position: blanks up to column 20, the ten-character wavelength, blanks up
    // to column 65, then the correction. wlen must be ten characters wide, even when it is blank,
    // to keep the columns aligned.
    std::string c = card(column, digit);
    c += sp(20 - c.size()) + wlen;
    return c + sp(65 - c.size()) + zero;
  };
  // Joined to a line report in the table below, this requires the report to come directly before
  // the refusal on the console.
  const std::string none = "** No observed line to translate - run aborted **\n";
  const std::string short_d = "** Line on record   4 gives no diffraction angle (d below half the wavelength) - not used **\n";
  const std::string past_180 =
      "** Line on record   4 gives no diffraction angle (corrected 2-theta outside 0 to 180 degrees) - not used **\n";
  struct Cause {
    std::string what, wlen, zero, lines, console;
  };
  // In the first case a value of 0 ends the list before any line was taken, so there is no report
  // ahead of the refusal. In the others the one line was read and then left out.
  const Cause causes[] = {
      {"a 0 record after CONT", sp(10), sp(10), "         0\n", none},
      {"wavelength 1e-30", "   1.0E-30", sp(10), "    20.000\n\n", short_d + none},
      {"wavelength 1e30", "    1.0E30", sp(10), "    20.000\n\n", short_d + none},
      {"correction 1e30", sp(10), "    1.0E30", "    20.000\n\n", past_180 + none},
  };
  for (const auto& [column, digit] : std::vector<std::pair<int, char>>{{8, '1'}, {10, '3'}, {10, '2'}, {5, '1'}}) {
    for (const auto& c : causes) {
      SCOPED_TRACE(c.what + ", selector column " + std::to_string(column));
      ts::ScratchDir dir("convert");
      dir.write("VEXT.DAT", "T\n" + param(column, digit, c.wlen, c.zero) + "\nCONT\n" + c.lines);
      dir.write("VEXT.OUT", "listing of an earlier run\n");
      dir.write("CARDS.OUT", "a deck of an earlier run\n");
      const auto before = ts::snapshot_folder(dir.path());
      const auto r = ts::run_executable(kVext, {}, {"", dir.path(), 10.0});
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_NE(r.output.find(c.console), std::string::npos) << r.output;
      EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
    }
  }
}

// The zero correction moves a 2-theta; one that it takes to 0 or below, or to 180 or past,
// has no diffraction angle (the sine would fold it onto another line's angle) and is
// reported and left out.  The deck's angles by hand: 30 - 15 and 100 - 15 degrees.
TEST(Vext, ACorrected2ThetaOutsideTheHalfCircleIsLeftOut) {
  ts::ScratchDir dir("convert");
  // Five characters from card() and 60 blanks fill columns 1 to 65, so -15.00 stands in the
  // correction columns 66 to 75.
  const std::string param = card(5, '1') + sp(60) + "    -15.00";
  // After the correction the lines are at -5, 15, 185 and 85 degrees. Half of 185 is 92.5, whose
  // sine equals that of 87.5, so the line would pass for one at 175 if it were kept.
  dir.write("VEXT.DAT", "T\n" + param + "\nCONT\n    10.000\n    30.000\n   200.000\n   100.000\n\n");
  const auto r = ts::run_executable(kVext, {}, {"", dir.path(), 10.0});
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string listing = dir.read("VEXT.OUT");
  // Records 4 and 6 hold the angles 10 and 200; the number is right-aligned in four columns, as in
  // the message.
  for (const char* record : {"   4", "   6"})
    EXPECT_NE(listing.find(std::string("** Line on record") + record +
                           " gives no diffraction angle (corrected 2-theta outside 0 to 180 degrees) - not used **"),
              std::string::npos)
        << listing;
  EXPECT_NE(listing.find("Input completed,  2 lines to be processed"), std::string::npos) << listing;
  const auto deck = ts::split_crlf_records(dir.read("CARDS.OUT"));
  ASSERT_EQ(deck.size(), 6u);
  ASSERT_EQ(deck[3].size(), 20u);  // two angles of the single-precision line table
  EXPECT_NEAR(field(deck[3], 1, 10), 15.0, 1e-4);
  EXPECT_NEAR(field(deck[3], 11, 10), 85.0, 1e-4);
}

// The KORV dataset takes a line's code as its intensity: written as it stands, it reads
// back as the number typed; a code that is no number refuses the dataset.
TEST(Vext, KorvDatasetKeepsEveryIntensityCode) {
  struct Case {
    std::string code;     // columns 11-13 of the line record
    std::string written;  // the observed record, derived from ('0,0,0,0,',F10.5,',',A3)
    double intensity;     // as a dataset reader takes it
  };
  const Case cases[] = {
      {"12 ", "0,0,0,0,  20.00000,12 ", 12.0},   // typed left-aligned
      {" 12", "0,0,0,0,  20.00000, 12", 12.0},
      {"-5 ", "0,0,0,0,  20.00000,-5 ", -5.0},
      {"1.5", "0,0,0,0,  20.00000,1.5", 1.5},
      {"", "0,0,0,0,  20.00000,  0", 0.0},       // no code: "  0"
  };
  // The code is typed directly after the ten-column value and so starts in column 11. The second
  // line, with code 7, is the same in all cases and shows that its neighbour does not affect it.
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.code + "'");
    ts::ScratchDir dir("convert");
    dir.write("VEXT.DAT", "CODES\n" + card(10, '2') + "\nCONT\n    20.000" + c.code + "\n    30.000  7\n\n");
    const auto r = ts::run_executable(kVext, {}, {"", dir.path(), 10.0});
    ASSERT_EQ(r.status, 0) << r.output;
    const std::string text = dir.read("CARDS.OUT");
    const auto recs = ts::split_crlf_records(text);
    ASSERT_EQ(recs.size(), 6u) << text;
    EXPECT_EQ(recs[4], c.written);
    EXPECT_EQ(recs[5], "0,0,0,0,  30.00000,  7");
    // The records are joined again with CR LF before they go to the dataset reader, which is
    // called in this process instead of through a program.
    std::string crlf;
    for (const auto& rec : recs) crlf += rec + "\r\n";
    const KvdContents k = KVDREAD(crlf);
    ASSERT_EQ(k.dataset.observed.size(), 2u);
    // Exact comparison works because 12, -5, 1.5 and 7 have exact binary forms.
    EXPECT_EQ(k.dataset.observed[0].OI, c.intensity);
    EXPECT_EQ(k.dataset.observed[1].OI, 7.0);
  }
  // Each code has three characters, so the message can quote it unchanged. Besides letters they
  // cover a sign in the middle, a point without a digit and a blank between digits.
  for (const std::string bad : {"ab ", "1-2", " . ", "1 2"}) {
    SCOPED_TRACE("'" + bad + "'");
    ts::ScratchDir dir("convert");
    dir.write("VEXT.DAT", "CODES\n" + card(10, '2') + "\nCONT\n    20.000 10\n    30.000" + bad + "\n\n");
    dir.write("VEXT.OUT", "listing of an earlier run\n");
    dir.write("CARDS.OUT", "a deck of an earlier run\n");
    const auto r = ts::run_executable(kVext, {}, {"", dir.path(), 10.0});
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string m = "** HALVORIN deck: intensity code '" + bad + "' on record 5 is no number - no deck written **";
    EXPECT_NE(r.output.find(m), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("VEXT.OUT"), "listing of an earlier run\n");
    EXPECT_EQ(dir.read("CARDS.OUT"), "a deck of an earlier run\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"CARDS.OUT", "VEXT.DAT", "VEXT.OUT"}));
  }
}

// The two outputs are checked as one set before either is written: a refused one leaves
// every file of the folder as it was, with the suite's open message.
TEST(Vext, RefusedOutputsAndInputsLeaveEveryFileAsItWas) {
  const std::string deck = "T\n10 01\nCONT\n    20.000\n\n";
  // prepare alters a folder that already holds an input and both outputs. The flag marks a case
  // that depends on file permissions, which do not bind root.
  struct Case {
    std::string name;
    std::function<void(const ts::ScratchDir&)> prepare;
    std::string message;
    bool needs_non_root = false;
  };
  // The link targets are relative and so resolve inside the scratch folder. When listing and deck
  // turn out to be one file, the message names CARDS.OUT, the second of the set.
  const std::vector<Case> cases = {
      {"read-only deck", [](const ts::ScratchDir& d) { fs::permissions(d / "CARDS.OUT", fs::perms::owner_read); },
       "Error while trying to open CARDS.OUT", true},
      {"deck linked to the input",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "CARDS.OUT");
         fs::create_symlink("VEXT.DAT", d / "CARDS.OUT");
       },
       "Error while trying to open CARDS.OUT"},
      {"listing linked to the deck",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "VEXT.OUT");
         fs::create_symlink("CARDS.OUT", d / "VEXT.OUT");
       },
       "Error while trying to open CARDS.OUT"},
      {"listing dangling link to the deck",
       [](const ts::ScratchDir& d) {
         // With both files gone the link points at nothing, so the clash cannot be seen by
         // comparing two existing files; writing the listing through the link would create the
         // deck's file.
         fs::remove(d / "VEXT.OUT");
         fs::remove(d / "CARDS.OUT");
         fs::create_symlink("CARDS.OUT", d / "VEXT.OUT");
       },
       "Error while trying to open CARDS.OUT"},
      {"deck is a folder",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "CARDS.OUT");
         fs::create_directory(d / "CARDS.OUT");
       },
       "Error while trying to open CARDS.OUT"},
      {"listing is a FIFO",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "VEXT.OUT");
         // A failed ASSERT leaves this lambda and not the test, which would go on with the run.
         ASSERT_EQ(::mkfifo((d / "VEXT.OUT").c_str(), 0644), 0);
       },
       "Error while trying to open VEXT.OUT"},
      {"input is a FIFO",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "VEXT.DAT");
         ASSERT_EQ(::mkfifo((d / "VEXT.DAT").c_str(), 0644), 0);
       },
       "Error while trying to open VEXT.DAT"},
      {"input is a folder",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "VEXT.DAT");
         fs::create_directory(d / "VEXT.DAT");
       },
       "Error while trying to open VEXT.DAT"},
      {"input links to a device",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "VEXT.DAT");
         // This device delivers zero bytes without end and without a line feed, so reading one
         // record from it would not finish.
         fs::create_symlink("/dev/zero", d / "VEXT.DAT");
       },
       "Error while trying to open VEXT.DAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_non_root && ::geteuid() == 0) continue;  // root writes read-only files
    ts::ScratchDir dir("convert");
    dir.write("VEXT.DAT", deck);
    dir.write("VEXT.OUT", "listing of an earlier run\n");
    dir.write("CARDS.OUT", "deck of an earlier run\n");
    // The order matters: prepare needs the three files in place, and the snapshot has to follow it
    // so that its own changes are not counted against the program.
    c.prepare(dir);
    const auto before = ts::snapshot_folder(dir.path());
    const auto r = ts::run_executable(kVext, {}, {"", dir.path(), 10.0});
    // Opening a FIFO with no partner can block, so a run that hangs is told apart here from one
    // that refuses.
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
    // Gives the owner back the access that prepare took away. Links and special files are passed
    // over, because fs::permissions follows a link and would act on its target.
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
    for (const auto& f : dir.files())
      if (!fs::is_symlink(dir / f) && fs::is_regular_file(dir / f))
        fs::permissions(dir / f, fs::perms::owner_all, fs::perm_options::add);
  }
}

// Input is read a record at a time: what follows the 100th line is never read, a long
// run of blank or pass-through records costs no memory, and the deck holds every
// pass-through record in order.
TEST(Vext, LongInputsAreReadRecordByRecord) {
  std::string lines;
  for (int i = 0; i < 150; ++i) {
    char b[16];
    // The angles run from 10.0 to 84.5 in steps of 0.5. Ten columns, the line feed and the closing
    // zero take 12 of the 16 bytes.
    std::snprintf(b, sizeof b, "%10.3f\n", 10.0 + 0.5 * i);
    lines += b;
  }
  // A byte is a whole record here, 8,388,608 of them; at 32 bytes for a string object, usual in
  // 64-bit libraries, keeping them all would take 256 MB.
  const std::string blanks(8u << 20, '\n');  // 8 MB of empty records after the list
  std::string pass;
  constexpr int kPass = 100000;
  for (int i = 0; i < kPass; ++i) pass += "PASS " + std::to_string(i) + "\n";
  struct Case {
    std::string name, dat;
    int32_t lines, pass;
  };
  // In the first case "not a line" would be a read error if it were reached, so status 0 and a
  // count of 100 show that reading stopped at kMaxLines. In the second the first blank record ends
  // the list.
  const Case cases[] = {
      {"150 lines and garbage after them", "T\n10 01\nCONT\n" + lines + "not a line\n" + blanks, 100, 0},
      {"blank records after the list", "T\n10 01\nCONT\n    20.000\n" + blanks, 1, 0},
      {"many pass-through records", "T\n10 01\n" + pass + "CONT\n    20.000\n\n", 1, kPass},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("convert");
    dir.write("VEXT.DAT", c.dat);
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer reserves far more address space than the limit below permits, so such
    // a build runs without it.
    const auto r = ts::run_executable(kVext, {}, {"", dir.path(), 30.0});
#else
    // 64 MB of address space is far below what holding the file's records would take.
    const auto r = ts::run_executable("/bin/sh", {"-c", "ulimit -v 65536 && exec \"$0\"", kVext}, {"", dir.path(), 30.0});
#endif
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    char done[64];
    // The count takes three columns: "completed,100 lines" for the full list and "completed,  1
    // lines" for a single one.
    std::snprintf(done, sizeof done, "Input completed,%3d lines to be processed", c.lines);
    EXPECT_NE(dir.read("VEXT.OUT").find(done), std::string::npos);
    const auto deck = ts::split_crlf_records(dir.read("CARDS.OUT"));
    if (c.pass == 0) {
      ASSERT_GE(deck.size(), 2u);
      EXPECT_EQ(deck[0], pad80("T"));
      EXPECT_EQ(deck[1].substr(0, 2), "9 ");  // the generated parameter records
    } else {
      // Pass-through records stand where the generated parameter records would be. With 100000 of
      // them the deck has 100004 records: the title at index 0, "PASS 0" at 1, "PASS 99999" at
      // 100000 and the line at 100001.
      ASSERT_EQ(deck.size(), static_cast<size_t>(1 + c.pass + 3));  // title, pass-through, line, "0", "END"
      EXPECT_EQ(deck[1], pad80("PASS 0"));
      EXPECT_EQ(deck[static_cast<size_t>(c.pass)], pad80("PASS " + std::to_string(c.pass - 1)));
      EXPECT_EQ(deck[static_cast<size_t>(c.pass) + 1], "  20.00000");
    }
  }
}

}  // namespace
}  // namespace halvorin::convert::vext
