// Whole runs of PEMB in a scratch folder, with the clock fixed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "exhaustive/pemb_test_support.h"
#include "lib/runtime/clock.h"
#include "lib/summary/lister.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"

namespace halvorin::pemb {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;
using testing::cubic_d_cards;
using testing::line_card;

// A fresh folder that is the current directory while the test runs.
class PembRun : public ::testing::Test {
 protected:
  // Runs the program inside the test process with an empty input stream. The captured console text
  // replaces that of the call before, so after a loop step console_ holds the latest run alone,
  // while the files of earlier runs stay in the folder.
  int run(std::vector<std::string> args) {
    const halvorin::testsupport::NarrowCpus narrow;  // a whole run on a test's share of the CPUs
    std::istringstream in;
    std::ostringstream out;
    int status = run_pemb(halvorin::Arguments(std::move(args)), in, out);
    console_ = out.str();
    return status;
  }

  // Ends each record with a newline, so an empty list gives a file of no bytes. Names are relative
  // and land in the scratch folder only because it is the current directory.
  static void write(const std::string& name, const std::vector<std::string>& records) {
    std::string text;
    for (const auto& r : records) text += r + '\n';
    ts::write_file(name, text);
  }
  static std::string text(const std::string& name) { return ts::read_file(name); }
  static std::vector<std::string> records(const std::string& name) { return ts::read_records(name); }
  // Names come in the order of the snapshot. The lists the tests expect are in byte order, '$'
  // before the letters, so PEMB.$$$ stands ahead of PEMB.APL; a new output has to be added at its
  // place in that order.
  std::vector<std::string> folder() const {
    std::vector<std::string> names;
    for (const auto& [name, entry] : ts::snapshot_folder(scratch_.path())) names.push_back(name);
    return names;
  }
  // A record matches only as a whole, leading and trailing blanks included, which is why some
  // expected texts end in blanks.
  static bool contains(const std::vector<std::string>& recs, const std::string& r) {
    return std::find(recs.begin(), recs.end(), r) != recs.end();
  }

  // Declared first, so it is set up before the clock and goes last, after the clock has been given
  // back.
  ts::CurrentScratchDir scratch_{"pemb"};
  std::string console_;
  // Each reading is the same moment, so elapsed times come out as 0.00 sec and the stamps as "
  // 5Jun02" and "12:34:56". The last number is hundredths of a second.
  halvorin::ScopedTestClock clock_{halvorin::ClockReading{2002, 6, 5, 12, 34, 56, 78}};
};

// The bundled example deck as cards: the steering letter C in column 1 and the title from column
// 13, then the parameter card with 10 lines stated and, after ten commas, the wavelength in field
// 11, then the line cards.
std::vector<std::string> example_cards() {
  std::vector<std::string> d = {"C           Cubic test pattern a=4.0 A, P lattice", "10,,,,,,,,,,1.54056"};
  for (const auto& c : cubic_d_cards()) d.push_back(c);
  return d;
}

// The last record carries the date and time of the fixture's clock, so the listing matches it only
// in runs under that clock.
const std::vector<std::string> kBanner = {
    "Quelmo X-RAY POWDER DIAGRAM INDEXING ROUTINE, (Base release 1Feb74)",
    "",
    "Exhaustive assignment of indices to the basic lines, crystal system by crystal system,",
    "from cubic down to triclinic, with figure-of-merit traps and a restart file,",
    "adapted to the KORV2RUN system: fixed file names, run log and summary lines.",
    "",
    "v3.3a , exhaustive index search of the Halvorin suite, 11Jun02    [Run on  5Jun02 at 12:34:56]",
};

// The refused names are a missing one, an empty one, one of nine characters, one with a leading
// dot, and ones holding a slash, a blank or a tab. The cases share one folder, so a file left by
// one of them would fail the later ones as well.
TEST_F(PembRun, WithoutAValidDatasetNameNothingIsTouched) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {""}, {"NINECHARS"}, {".hidden"}, {"a/b"}, {"a b"}, {std::string("a\tb")}};
  for (const auto& args : cases) {
    EXPECT_EQ(run(args), 1);
    EXPECT_EQ(console_, "No valid dataset name supplied as arg %1\n");
    EXPECT_TRUE(folder().empty());
  }
}

TEST_F(PembRun, ExecutableWithoutArgumentExitsWithStatusOne) {
  // The shell creates console.txt for the redirection, so it is the one file the folder may hold
  // afterwards. Only standard output is redirected: the message has to arrive there.
  const int rc = std::system((std::string(PEMB_EXE) + " > console.txt").c_str());
  // std::system returns a wait status, from which an exit status can be taken only if the process
  // ended by itself.
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_EQ(text("console.txt"), "No valid dataset name supplied as arg %1\n");
  EXPECT_EQ(folder(), std::vector<std::string>{"console.txt"});
}

// The empty folder shows that the deck is looked for before the flag file is created.
TEST_F(PembRun, MissingDeckStopsBeforeAnyFile) {
  EXPECT_EQ(run({"TEST"}), 1);
  EXPECT_EQ(console_, "Error while trying to open PEMB.DAT\n");
  EXPECT_TRUE(folder().empty());
}

TEST_F(PembRun, FlagFileThatCannotBeOpenedStops) {
  write("PEMB.DAT", example_cards());
  // A folder under the flag file's name makes its opening fail. The deck is present, so the run
  // gets past the deck check and stops here, before it creates an output.
  fs::create_directory("PBLOG.LNK");
  EXPECT_EQ(run({"TEST"}), 1);
  EXPECT_EQ(console_, "** PEMBv3.3a    unable to open flagfile\n");
  EXPECT_EQ(folder(), (std::vector<std::string>{"PBLOG.LNK", "PEMB.DAT"}));
}

TEST_F(PembRun, OutputThatIsTheDeckIsRefused) {
  write("PEMB.DAT", example_cards());
  // Opening the summary for writing through this link would empty the deck. The flag file in the
  // list below was made by the run itself, which shows that the refusal comes after the lock file
  // and before the listing is created.
  fs::create_symlink("PEMB.DAT", "PEMB.SUM");
  EXPECT_EQ(run({"TEST"}), 1);
  EXPECT_EQ(console_, "Error while trying to open PEMB.SUM\n");
  EXPECT_EQ(folder(), (std::vector<std::string>{"PBLOG.LNK", "PEMB.DAT", "PEMB.SUM"}));
  EXPECT_EQ(records("PEMB.DAT").size(), example_cards().size());
}

TEST_F(PembRun, ScratchReadFailuresNameTheScratchFile) {
  struct Case {
    std::vector<std::string> deck;
    std::string message;
  };
  // The record number counts the cards of the scratch copy: header 1, parameters 2, line cards 3
  // and 4, so the unreadable deviation "ABC" is in record 4. The second deck ends after its
  // header, where the parameter card is due.
  const std::vector<Case> cases = {
      {{"C           T", "3,,,,,,,,,,1.54056", line_card("4.00000", "0.00200"), line_card("2.00000", "ABC")},
       "Error while reading PEMB.$$$ (record 4)"},
      {{"C           T"}, "Unexpected end-of-file while reading PEMB.$$$"},
  };
  for (const auto& c : cases) {
    write("PEMB.DAT", c.deck);
    EXPECT_EQ(run({"TEST"}), 1);
    // The console also holds what the run showed before it stopped, so only its end is compared:
    // the length of the message and one more for the newline.
    EXPECT_EQ(console_.substr(console_.size() - c.message.size() - 1), c.message + "\n") << console_;
    // The end-of-run record is not written when the reading of the cards stops the run.
    EXPECT_EQ(text("PEMB.LGT"), "");
  }
}

TEST_F(PembRun, ExampleDeckFindsItsCubicCell) {
  fs::copy_file(fs::path(PEMB_TESTDATA) / "PEMB.DAT", "PEMB.DAT");
  std::vector<std::string> bundled;
  // The bundled file has no trailing blanks, so the cards are cut after their last nonblank
  // character before the comparison; this keeps example_cards() and the file from drifting apart.
  for (auto card : example_cards()) bundled.push_back(card.substr(0, card.find_last_not_of(' ') + 1));
  ASSERT_EQ(records("PEMB.DAT"), bundled);
  // Files left from before show what a run does with each: the flag file must keep its text, while
  // the old cell file and the old restart file must be replaced. The restart text does not fit the
  // deck and must not stop the run.
  write("PBLOG.LNK", {"flag text kept"});
  write("PEMB.CEL", {"old cell file"});
  write("PEMB.RST", {"old restart"});

  EXPECT_EQ(run({"TEST"}), 0);

  EXPECT_EQ(folder(), (std::vector<std::string>{"PBLOG.LNK", "PEMB.$$$", "PEMB.APL", "PEMB.CEL", "PEMB.DAT", "PEMB.LGB",
                                                "PEMB.LGH", "PEMB.LGT", "PEMB.OUT", "PEMB.RST", "PEMB.SUM"}));
  EXPECT_EQ(text("PBLOG.LNK"), "flag text kept\n");
  // A finished search leaves one record of 80 blanks; no P or L letter, no decks.
  EXPECT_EQ(text("PEMB.RST"), std::string(80, ' ') + "\n");
  EXPECT_EQ(text("PEMB.CEL"), "");
  EXPECT_EQ(text("PEMB.APL"), "");

  // The first solution is the cell of the pattern, a = 4 A, P, every line indexed; the
  // summary line by its columns.
  const auto sum = records("PEMB.SUM");
  // The summary must hold a line of at least 178 characters before the fixed columns below are cut
  // out of it.
  ASSERT_FALSE(sum.empty());
  const std::string& first = sum[0];
  ASSERT_GE(first.size(), 178u);
  EXPECT_EQ(first.substr(0, 2), "10");
  EXPECT_EQ(first[28], 'P');
  EXPECT_EQ(first.substr(30, 12), "PEMBv3.3a   ");
  EXPECT_EQ(first.substr(43, 7), " 5Jun02");
  EXPECT_EQ(first.substr(51, 8), "12:34:56");
  EXPECT_EQ(first.substr(60, 6), "Cub__1");
  // The number fields follow each other without a gap: three cell edges of 9 columns from offset
  // 66, three angles of 8 from 66 + 27 = 93, and Q(A) in 10 columns from 93 + 24 = 117.
  EXPECT_EQ(first.substr(66, 27), "   4.0000   4.0000   4.0000");
  EXPECT_EQ(first.substr(93, 24), "  90.000  90.000  90.000");
  EXPECT_EQ(first.substr(177), " Cubic test pattern a=4.0 A, P lattice  ");
  // Q(A) = 10000 / 16 in F10.4, within the rounding of the refined cell
  EXPECT_NEAR(std::stod(first.substr(117, 10)), 625.0, 0.01);
  // The volume of the cell, 4 * 4 * 4 = 64 A**3, again within the rounding of the refinement.
  EXPECT_NEAR(std::stod(first.substr(10, 11)), 64.0, 0.01);
  // The body carries the same lines without description.
  const auto body = records("PEMB.LGB");
  ASSERT_EQ(body.size(), sum.size());
  EXPECT_EQ(body[0], first.substr(0, 177));

  // The run log pads the title to 60 columns: 37 characters and 23 blanks.
  const std::string title = "Cubic test pattern a=4.0 A, P lattice" + std::string(23, ' ');
  char count[80];
  // The number of solutions is taken from the summary and not fixed here; what is tested is that
  // the run log and the end of the listing state the same number. The steering codes fill eight
  // columns.
  std::snprintf(count, sizeof count, "%4zu solutions found (using steering codes \"C       \")", sum.size());
  EXPECT_EQ(records("PEMB.LGH"), (std::vector<std::string>{"", "PEMB v3.3a  run started on  5Jun02 at 12:34:56", title,
                                                           count, halvorin::summary_heading(false)}));
  EXPECT_EQ(records("PEMB.LGT"), std::vector<std::string>{
                                     "PEMB v3.3a  run finished on  5Jun02 at 12:34:56 (Elapsed time:       0.00 sec)"});

  std::vector<std::string> scratch;
  // The scratch file holds each card padded to 80 columns. The listing shows the same padded cards
  // with six blanks before and two after, so this list serves both checks.
  for (auto card : example_cards()) {
    card.resize(80, ' ');
    scratch.push_back(card);
  }
  EXPECT_EQ(records("PEMB.$$$"), scratch);

  const auto out = records("PEMB.OUT");
  std::vector<std::string> start = kBanner;
  start.push_back("STANDARD UNIT SETTINGS");
  start.push_back("");
  start.push_back("LIST OF DATA CARDS  ");
  for (const auto& card : scratch) start.push_back("      " + card + "  ");
  start.push_back("* END OF DATA CARDS. *");
  // Without this check a short listing would send the iterator below past its end.
  ASSERT_GE(out.size(), start.size());
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + static_cast<long>(start.size())), start);
  EXPECT_TRUE(contains(out, "Solution    1  (Cub__1)"));
  EXPECT_TRUE(contains(out, "LATTICE TYPE   P"));
  EXPECT_TRUE(contains(out, "I20 = 10 (indexed lines among first 20 observed)"));
  EXPECT_TRUE(contains(out, "A=  0.400000E+01    B= 0.400000E+01    C= 0.400000E+01   ALPHA= 0.900000E+02   "
                            "BETA = 0.900000E+02   GAMMA= 0.900000E+02"));
  EXPECT_TRUE(contains(out, "    Cubic search completed             [      0.00 sec]"));
  const std::vector<std::string> end = {
      "Summary:" + std::string(count),
      "",
      "End of PEMB v3.3a  indexing run [ 5Jun02 at 12:34:56]",
      "   Total elapsed time for run:       0.00 sec",
  };
  EXPECT_EQ(std::vector<std::string>(out.end() - 4, out.end()), end);

  // With a start position of 0, rfind can match only at the very beginning, so this asks whether
  // the console opens with the banner.
  EXPECT_EQ(console_.rfind(kBanner[0], 0), 0u);
  EXPECT_NE(console_.find("Starting search in cubic system"), std::string::npos);
  // Three leading blanks here against four in the listing, since the console takes the first
  // character as carriage control.
  EXPECT_NE(console_.find("\n   Cubic search completed             [      0.00 sec]\n"), std::string::npos);
  EXPECT_NE(console_.find("End of PEMB v3.3a  indexing run [ 5Jun02 at 12:34:56]\n"
                          "   Total elapsed time for run:       0.00 sec\n\nStop - Program terminated.\n"),
            std::string::npos);
}

TEST_F(PembRun, ElapsedTimeAcrossMidnight) {
  write("PEMB.DAT", example_cards());
  // Declared before the clock that refers to it, so that it outlives the clock.
  int calls = 0;
  // The start of the run is the first reading of the clock.
  halvorin::ScopedTestClock midnight([&] {
    // The first reading is half a second before midnight, and later ones are 1.25 seconds after
    // it: 0.50 + 1.25 = 1.75 sec. From the times of day alone the difference would be negative, so
    // the date has to enter the sum.
    return calls++ == 0 ? halvorin::ClockReading{2002, 6, 5, 23, 59, 59, 50}
                        : halvorin::ClockReading{2002, 6, 6, 0, 0, 1, 25};
  });
  EXPECT_EQ(run({"TEST"}), 0);
  EXPECT_EQ(records("PEMB.LGT"), std::vector<std::string>{
                                     "PEMB v3.3a  run finished on  6Jun02 at 00:00:01 (Elapsed time:       1.75 sec)"});
}

// A deck that holds no dataset searches nothing: its listing ends with the no-solutions
// summary and the end-of-run lines, and the run is refused with its message, as a dataset
// with data errors is.
TEST_F(PembRun, DeckWithoutADatasetIsRefused) {
  struct Case {
    const char* name;
    std::string text;
  };
  // In the third deck a complete header follows the end-of-deck card and must not be read. No
  // header is taken from any of the three, so the steering codes in the summary are eight blanks.
  const std::vector<Case> cases = {
      {"no byte at all", ""},
      {"only the end-of-deck card", "/*\n"},
      {"the end-of-deck card before a dataset", "/*\nC           T\n10,,,,,,,,,,1.54056\n"},
  };
  const std::string message = "***************** NO DATASET IN PEMB.DAT, NO EXECUTION ********";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::write_file("PEMB.DAT", c.text);
    EXPECT_EQ(run({"EMPTY"}), 1);
    const auto out = records("PEMB.OUT");
    const std::vector<std::string> tail = {
        "* END OF DATA CARDS. *",
        message,
        "",
        "Summary:  ** No solutions found **  (using steering codes \"        \")",
        "",
        "End of PEMB v3.3a  indexing run [ 5Jun02 at 12:34:56]",
        "   Total elapsed time for run:       0.00 sec",
    };
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<long>(tail.size()), out.end()), tail);
    EXPECT_TRUE(contains(out, "LIST OF DATA CARDS  "));
    EXPECT_EQ(records("PEMB.LGH").back(), "** No solutions found **  (using steering codes \"        \")");
    EXPECT_EQ(records("PEMB.LGT").size(), 1u);
    // The console ends with the message, not with the normal end.
    EXPECT_EQ(console_.find("Stop - Program terminated."), std::string::npos) << console_;
    // Keeps the start position below from wrapping around when the console is shorter than the
    // message.
    ASSERT_GE(console_.size(), message.size() + 1);
    EXPECT_EQ(console_.substr(console_.size() - message.size() - 1), message + "\n") << console_;
  }
}

TEST_F(PembRun, BadDecksEndWithTheDataErrorMessage) {
  struct Case {
    std::vector<std::string> deck;
    std::string message;  // the data error in the listing
    bool too_many = false;
  };
  // Entry 7 counts from the header at 0 and the parameter card at 1, so it is the sixth line card.
  // Its new d of 2.00000 repeats the 200 line of the 4 A cell, and 1/2**2 = 0.25 is the value in
  // the expected message.
  std::vector<std::string> dup = example_cards();
  dup[7] = line_card("2.00000", "0.00200");
  // The first four lines of a cubic cell of 4 A, d = 4 / sqrt(N) for N = 1 to 4; the fifth added
  // further down is 4 / sqrt(5) = 1.78885.
  const std::vector<std::string> four = {line_card("4.00000", "0.00200"), line_card("2.82843", "0.00200"),
                                         line_card("2.30940", "0.00200"), line_card("2.00000", "0.00200")};
  // The lines come by value, so putting the two cards in front leaves the shared lists as they
  // were for the next case.
  auto deck = [](const std::string& params, std::vector<std::string> lines) {
    lines.insert(lines.begin(), {"C           T", params});
    return lines;
  };
  std::vector<std::string> zero_first = four;
  zero_first[0] = line_card("4.00000", "0.00000");
  std::vector<std::string> negative = four;
  negative.push_back(line_card("-1.78885", "0.00200"));
  std::vector<std::string> five = four;
  five.push_back(line_card("1.78885", "0.00200"));
  // Each of these decks must end with status 1, also where the listing only warns or calls a
  // character ignored. The zero deviation belongs to d = 4, listed with 1/4**2 = 0.0625.
  const std::vector<Case> cases = {
      {{"C           T", "10,,,-1,,,,,,,1.54056"}, "ILLEGAL CHARACTER   - , IGNORED. "},
      {dup, "THE LINE D =  0.200000E+01, 1/D**2 =  0.250000E+00 IS ZERO ORDUPLICATE: DROPPED FOR FURTHER LISTING."},
      {{"C           T", ",,,,,,,,,,1.54056", line_card("4.00000", "0.00200"), line_card("2.00000", "0.00200")},
       "INSUFFICIENT NUMBER OF LINES"},
      {deck("11,,,,,,,,,,1.54056", four), "WARNING:    11 LINES STATED BUT ONLY   4 FOUND."},
      // a zero deviation on the first line (a later line takes its predecessor's)
      {deck("4,,,,,,,,,,1.54056", zero_first),
       "THE LINE D =  0.400000E+01, 1/D**2 =  0.625000E-01 HAS ZERO ORINCONSISTENT MAXIMUM DEVIATION STATED: DROPPED"},
      // a negative d ends the lines, as the end-of-dataset mark does
      {deck("5,,,,,,,,,,1.54056", negative), "WARNING:     5 LINES STATED BUT ONLY   4 FOUND."},
      {deck("5,101,,,,,,,,,1.54056", five), "TOO MANY POSSIBLY EXTRANEOUS LINES", true},
      {deck("5,,,A,,,,,,,1.54056", five), "ILLEGAL CHARACTER   A , IGNORED. "},
  };
  const std::string errors = "***************** DATA ERRORS, NO EXECUTION ********";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    write("PEMB.DAT", c.deck);
    EXPECT_EQ(run({"BAD"}), 1);
    // The listing and the run log as the data-error exit writes them: the error, the
    // no-solutions summary, the end-of-run lines.
    const auto out = records("PEMB.OUT");
    EXPECT_TRUE(contains(out, c.message));
    // This heading belongs to the index limits; its absence shows that the run ended before
    // preparing a search.
    EXPECT_FALSE(contains(out, "UPPER LIMITS FOR THE INDICES OF BASIC LINES  "));
    const std::vector<std::string> tail = {errors,
                                           "",
                                           "Summary:  ** No solutions found **  (using steering codes \"C       \")",
                                           "",
                                           "End of PEMB v3.3a  indexing run [ 5Jun02 at 12:34:56]",
                                           "   Total elapsed time for run:       0.00 sec"};
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(std::vector<std::string>(out.end() - static_cast<long>(tail.size()), out.end()), tail);
    EXPECT_EQ(records("PEMB.LGH").back(), "** No solutions found **  (using steering codes \"C       \")");
    EXPECT_EQ(records("PEMB.LGT").size(), 1u);
    // The console ends with the program's message, not with the normal end.
    const std::string message = (c.too_many ? "TOO MANY POSSIBLY EXTRANEOUS LINES\n" : "") + errors + "\n";
    EXPECT_EQ(console_.find("Stop - Program terminated."), std::string::npos) << console_;
    ASSERT_GE(console_.size(), message.size());
    EXPECT_EQ(console_.substr(console_.size() - message.size()), message) << console_;
    EXPECT_NE(console_.find("   Total elapsed time for run:       0.00 sec\n"), std::string::npos) << console_;
  }
}

TEST_F(PembRun, AnglesWithoutWavelengthStopWithTheirCode) {
  // The parameter card states three lines and nothing else, so the wavelength needed to turn the
  // angles into d values is missing.
  write("PEMB.DAT", {"CA          T", "3", line_card("20.00000", "0.02000"), line_card("30.00000", "0.02000")});
  EXPECT_EQ(run({"ANGLES"}), 1);
  // The code 2222 appears in the console text only; the status of the run is 1.
  EXPECT_NE(console_.find("ANGLES GIVEN, BUT NO WAVELENGTH .\nStop - Program terminated. Stop code 2222\n"),
            std::string::npos)
      << console_;
  EXPECT_TRUE(contains(records("PEMB.OUT"), "ANGLES GIVEN, BUT NO WAVELENGTH ."));
  EXPECT_EQ(text("PEMB.LGT"), "");  // no end-of-run lines after a stop in the driver
}

// A deck of n lines of falling d, 0.04 A apart from 9 A.
std::vector<std::string> falling_lines_deck(const std::string& header, const std::string& params, int n) {
  std::vector<std::string> deck = {header, params};
  for (int i = 0; i < n; ++i) {
    char d[16];
    // The last d is 9 - 0.04 * 199 = 1.04 for 200 lines and 3.04 for 150. It would reach zero at i
    // = 225, and a negative d ends the lines, so n has to stay below that.
    std::snprintf(d, sizeof d, "%.5f", 9.0 - 0.04 * i);
    deck.push_back(line_card(d, "0.00100"));
  }
  return deck;
}

TEST_F(PembRun, WavelengthBeyondSinglePrecisionListsNoInfiniteLine) {
  // 2-theta lines with a wavelength of 1.1E39: every d overflows and the lines go as zero lines
  write("PEMB.DAT", {"A           Huge wavelength", ",,,,,,,,,," + std::string(40, '1'),
                     line_card("20.00000", "0.01000"), line_card("30.00000", "0.01000"),
                     line_card("40.00000", "0.01000")});
  EXPECT_EQ(run({"HUGE"}), 1);
  const auto out = records("PEMB.OUT");
  EXPECT_TRUE(contains(out, "THE LINE D =  0.000000E+00, 1/D**2 =  0.000000E+00 IS ZERO OR"
                            "DUPLICATE: DROPPED FOR FURTHER LISTING."));
  EXPECT_TRUE(contains(out, "***************** DATA ERRORS, NO EXECUTION ********"));
  for (const auto& rec : out) {
    if (rec.rfind("THE LINE D =", 0) == 0) {
      // A number too wide for its field is printed as asterisks, which is how an overflowed d
      // would show. The "1/D**2" of the record has only two in a row and does not match.
      EXPECT_EQ(rec.find("***"), std::string::npos) << rec;
    }
  }
}

TEST_F(PembRun, TwoHundredLinesAndAnOversizedLimitRunClean) {
  // The same 200 cards with no count, the true count and a count equal to the table size: stating
  // 150 does not make the run accept the cards beyond it. Field 4 holds the oversized limit.
  for (const std::string params : {",,,99999,,,,,,,1.54056", "200,,,99999,,,,,,,1.54056", "150,,,99999,,,,,,,1.54056"}) {
    write("PEMB.DAT", falling_lines_deck("C           Two hundred lines", params, 200));
    EXPECT_EQ(run({"BIG"}), 1);
    const auto out = records("PEMB.OUT");
    EXPECT_TRUE(contains(out, "TOO MANY LINES: THE LINE TABLE HOLDS ONLY 150 LINES.")) << params;
    EXPECT_TRUE(contains(out, "***************** DATA ERRORS, NO EXECUTION ********")) << params;
  }
  // 150 lines with the same oversized limit pass the checks and reach the limits
  write("PEMB.DAT", falling_lines_deck("C           150 lines", ",,,99999,,,,,,,1.54056", 150));
  // Exactly 150 lines fill the table and are accepted, so the run ends with status 0.
  EXPECT_EQ(run({"BIG"}), 0);
  const auto out = records("PEMB.OUT");
  // The limit does not fit its three columns and is listed as asterisks without stopping the run.
  EXPECT_TRUE(contains(out, " LINE NO. 1   H**2+K**2+L**2...***"));
  EXPECT_TRUE(contains(out, "NUMBER OF EXPERIMENTAL LINES .......=        150"));
}

}  // namespace
}  // namespace halvorin::pemb
