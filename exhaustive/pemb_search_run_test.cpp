// The exhaustive search end to end: patterns computed from known cells are searched and the
// reported cell is compared with the truth by reduced cell; the decks, the restart file and
// the suspension and resumption of a run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "exhaustive/pbsearch.h"
#include "exhaustive/pemb_test_support.h"
#include "lib/runtime/clock.h"
#include "lib/summary/pedigree.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::pemb {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;
using testing::join;

// d values of a known cell (five decimals), lines closer than 0.002 A merged as a
// diffractometer would, each with a deviation of 3E-4 of its d.
std::vector<std::string> pattern_deck(const std::string& letters, const std::string& title, const ts::Cell& cell,
                                      ts::Centring centring, int lines, const std::string& minutes = "") {
  const std::vector<double> d = testing::merged_d_values(cell, centring, lines);
  std::string head = letters;
  head.resize(12, ' ');
  std::vector<std::string> deck = {head + title, std::to_string(d.size()) + ",,,," + minutes + ",,,,,,1.540598"};
  for (double v : d) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f", v, v * 3.0e-4);
    deck.emplace_back(card);
  }
  return deck;
}

// The direct cell of a summary line (columns 67-117) and its Bravais letter (column 29).
struct Reported {
  ts::Cell cell;
  ts::Centring centring = ts::Centring::P;
};
Reported reported(const std::string& line) {
  Reported r;
  r.cell = {std::stod(line.substr(66, 9)),  std::stod(line.substr(75, 9)),  std::stod(line.substr(84, 9)),
            std::stod(line.substr(93, 8)),  std::stod(line.substr(101, 8)), std::stod(line.substr(109, 8))};
  r.centring = ts::centring_from_letter(line[28]);
  return r;
}

// Summary lines without their date and time (columns 44-59).
std::vector<std::string> without_stamps(std::vector<std::string> lines) {
  for (auto& l : lines)
    if (l.size() >= 59) l.replace(43, 16, std::string(16, ' '));
  return lines;
}

// A fresh folder that is the current directory while the test runs, the clock fixed.
class PembSearch : public ::testing::Test {
 protected:
  int run(ProcessorClock clock = {}) {
    const halvorin::testsupport::NarrowCpus narrow;  // a whole run on a test's share of the CPUs
    std::istringstream in;
    std::ostringstream out;
    const int status = run_pemb(halvorin::Arguments(std::vector<std::string>{"PEMB", "TEST"}), in, out, std::move(clock));
    console_ = out.str();
    return status;
  }
  static bool contains(const std::vector<std::string>& recs, const std::string& r) {
    return std::find(recs.begin(), recs.end(), r) != recs.end();
  }
  static size_t count(const std::vector<std::string>& recs, const std::string& r) {
    return static_cast<size_t>(std::count(recs.begin(), recs.end(), r));
  }
  ts::CurrentScratchDir dir_{"pemb_search"};
  std::string console_;
  halvorin::ScopedTestClock clock_{halvorin::ClockReading{2002, 6, 5, 12, 34, 56, 78}};
};

TEST_F(PembSearch, PatternsOfKnownCellsGiveTheirCellFirst) {
  struct Case {
    const char* letters;
    ts::Cell cell;
    ts::Centring centring;
    int lines;
  };
  const std::vector<Case> cases = {
      {"C", {5.4, 5.4, 5.4, 90, 90, 90}, ts::Centring::I, 12},
      {"T", {4.5, 4.5, 6.2, 90, 90, 90}, ts::Centring::P, 16},
      {"H", {3.1, 3.1, 5.0, 90, 90, 120}, ts::Centring::P, 16},
      {"O", {4.2, 5.1, 6.3478, 90, 90, 90}, ts::Centring::P, 20},
      {"M", {5.1, 6.3, 7.2, 90, 90, 105}, ts::Centring::P, 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ts::describe(c.cell, c.centring));
    ts::write_file("PEMB.DAT", join(pattern_deck(c.letters, "Known cell", c.cell, c.centring, c.lines)));
    ASSERT_EQ(run(), 0) << console_;
    const auto sum = ts::read_records("PEMB.SUM");
    ASSERT_FALSE(sum.empty());
    const Reported r = reported(sum[0]);
    const auto cmp = ts::compare_lattices(r.cell, r.centring, c.cell, c.centring);
    EXPECT_TRUE(cmp.same) << cmp.report;
    EXPECT_EQ(std::stoi(sum[0].substr(0, 2)), c.lines);
  }
}

// The monoclinic search writes its progress mark thousands of times, but the console shows
// one only when a quarter of a second has passed since the last: with a clock that moves a
// hundredth of a second at each reading, at most one mark per 25 readings (and the first).
TEST_F(PembSearch, SearchThatMarksOftenWritesABoundedConsole) {
  int64_t readings = 0;
  const halvorin::ScopedTestClock moving([&readings] {
    const int64_t t = 12 * 360000 + readings++;
    return halvorin::ClockReading{2002, 6, 5, static_cast<int32_t>(t / 360000), static_cast<int32_t>(t / 6000 % 60),
                                  static_cast<int32_t>(t / 100 % 60), static_cast<int32_t>(t % 100)};
  });
  const ts::Cell truth = {5.1, 6.3, 7.2, 90, 90, 105};
  ts::write_file("PEMB.DAT", join(pattern_deck("M", "Monoclinic P", truth, ts::Centring::P, 20)));
  ASSERT_EQ(run(), 0) << console_;
  const auto marks = std::count(console_.begin(), console_.end(), '\r');
  EXPECT_GE(marks, 1);
  EXPECT_LE(marks, readings / 25 + 1) << readings << " readings of the clock";
  const auto sum = ts::read_records("PEMB.SUM");
  ASSERT_FALSE(sum.empty());
  const Reported r = reported(sum[0]);
  EXPECT_TRUE(ts::compare_lattices(r.cell, r.centring, truth, ts::Centring::P).same);
}

TEST_F(PembSearch, OrthorhombicCellWithGivenIndices) {
  const ts::Cell truth = {4.2, 5.1, 6.3478, 90, 90, 90};  // V = 135.97
  auto deck = pattern_deck("O", "Orthorhombic with two indexed lines", truth, ts::Centring::P, 16);
  // The two lowest lines are 001 and 010; their indices in columns 23-31.
  deck[2].resize(31, ' ');
  deck[2].replace(22, 9, "  0  0  1");
  deck[3].resize(31, ' ');
  deck[3].replace(22, 9, "  0  1  0");
  ts::write_file("PEMB.DAT", join(deck));
  ASSERT_EQ(run(), 0) << console_;
  const auto out = ts::read_records("PEMB.OUT");
  // One pass per order of (h, k, l), each a new arrangement of the two lines.
  EXPECT_EQ(count(out, " SOME LINE(S) HAVE KNOWN INDICES"), 6u);
  EXPECT_TRUE(contains(out, "---------   0   0   1"));
  const auto sum = ts::read_records("PEMB.SUM");
  ASSERT_FALSE(sum.empty());
  EXPECT_EQ(sum[0].substr(60, 6), "Ort__1");
  EXPECT_NEAR(std::stod(sum[0].substr(10, 11)), 135.97, 0.1);
  const Reported r = reported(sum[0]);
  EXPECT_TRUE(ts::same_lattice(r.cell, r.centring, truth, ts::Centring::P));
}

TEST_F(PembSearch, GivenIndicesOutsideTheTableStopTheRun) {
  auto deck = pattern_deck("C", "Given indices beyond the sums", {4, 4, 4, 90, 90, 90}, ts::Centring::P, 8);
  deck[2].resize(31, ' ');
  deck[2].replace(22, 9, " 30 30 30");  // h2+k2+l2 = 2700: no entry
  ts::write_file("PEMB.DAT", join(deck));
  EXPECT_EQ(run(), 1);
  EXPECT_NE(console_.find("REMOVE THE  1 KNOWN LINE, PLEASE."), std::string::npos) << console_;
  EXPECT_TRUE(contains(ts::read_records("PEMB.OUT"), "REMOVE THE  1 KNOWN LINE, PLEASE."));
}

// The letters C, P and L: the cell deck and the card deck of each solution, by their columns.
TEST_F(PembSearch, CellAndCardDecksOfASolution) {
  std::vector<std::string> deck = {"CPL         Cubic a=4", "10,,,,,,,,,,1.54056"};
  for (const auto& c : testing::cubic_d_cards()) deck.push_back(c);
  ts::write_file("PEMB.DAT", join(deck));
  ASSERT_EQ(run(), 0) << console_;
  const auto apl = ts::read_records("PEMB.APL");
  const std::string title = "Cubic a=4" + std::string(51, ' ');
  ASSERT_GE(apl.size(), 14u);
  EXPECT_EQ(apl[0], "TITLE       " + title);
  // a, b, c as F9.5; each angle as whole degrees (I3) and minutes (F5.2).
  EXPECT_EQ(apl[1], "PARAM   4.00000  4.00000  4.00000 90 0.00 90 0.00 90 0.00");
  // CUBIC, then one digit per lattice type C, B, A, F, I from column 21: P is none of them.
  EXPECT_EQ(apl[2], "SYSEXTCUBIC         11111");
  // d = 4 A at 1.54056 A: 2-theta = 2 asin(1.54056 / 8) with the deck's 114.5915 degrees per
  // half radian, 22.2056.  The weight is DTTH(1)/DTTH(i): the same deviation of d (0.002)
  // is relatively larger on a small d, and 2-theta errors grow with tan(theta):
  // (0.002/4 * tan 11.103) / (0.002/1.20605 * tan 39.693) = 0.0713.
  EXPECT_EQ(apl[3], "LINE      0    0    1  4.00000 1.54056 22.20560   1.0000");
  EXPECT_EQ(apl[12], "LINE      1    1    3  1.20605 1.54056 79.38688   0.0713");
  EXPECT_EQ(apl[13], "END   ");
  const auto cel = ts::read_records("PEMB.CEL");
  ASSERT_GE(cel.size(), 13u);
  EXPECT_EQ(cel[0], " C          " + title);
  EXPECT_EQ(cel[1], " 10,,,,,,,,,,,,,,,");
  // d, its deviation, the indices in columns 23-31, the wavelength in 35-44.
  EXPECT_EQ(cel[2], "   4.00000   0.00200    0  0  1      1.54056");
  EXPECT_EQ(cel[12], std::string(72, '*'));

  // The cell deck runs again and gives the same cell.
  const auto first = ts::read_records("PEMB.SUM");
  ts::write_file("PEMB.DAT", ts::read_file("PEMB.CEL"));
  ASSERT_EQ(run(), 0) << console_;
  const auto again = ts::read_records("PEMB.SUM");
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0].substr(66, 51), first[0].substr(66, 51));
  EXPECT_EQ(again[0][28], 'P');
}

// A monoclinic solution on the card deck: the lengths as a, c, b and the free angle gamma in
// the beta position, the third angle 90 degrees 0 minutes.
TEST_F(PembSearch, MonoclinicCardDeckPutsTheFreeAngleSecond) {
  const ts::Cell truth = {5.1, 6.3, 7.2, 90, 90, 105};
  ts::write_file("PEMB.DAT", join(pattern_deck("ML", "Monoclinic deck", truth, ts::Centring::P, 16)));
  ASSERT_EQ(run(), 0) << console_;
  const auto apl = ts::read_records("PEMB.APL");
  ASSERT_GE(apl.size(), 3u);
  const std::string& p = apl[1];
  ASSERT_EQ(p.size(), 57u);  // the record ends after the minutes of the third angle
  EXPECT_EQ(p.substr(0, 6), "PARAM ");
  EXPECT_NEAR(std::stod(p.substr(6, 9)), 5.1, 2e-4);
  EXPECT_NEAR(std::stod(p.substr(15, 9)), 7.2, 2e-4);
  EXPECT_NEAR(std::stod(p.substr(24, 9)), 6.3, 2e-4);
  EXPECT_EQ(p.substr(33, 8), " 90 0.00");
  EXPECT_NEAR(std::stoi(p.substr(41, 3)) + std::stod(p.substr(44, 5)) / 60.0, 105.0, 0.01);
  EXPECT_EQ(p.substr(49, 8), " 90 0.00");
  EXPECT_EQ(apl[2], "SYSEXTMONOC         11111");
}

TEST_F(PembSearch, SuspendedRunResumesToTheSameSolutions) {
  const ts::Cell truth = {4.5, 4.5, 6.2, 90, 90, 90};
  const auto normal = join(pattern_deck("CT", "Suspend and resume", truth, ts::Centring::P, 14));
  // The uninterrupted run, for comparison.
  ts::write_file("PEMB.DAT", normal);
  ASSERT_EQ(run(), 0);
  const auto uninterrupted = ts::read_records("PEMB.SUM");
  ASSERT_FALSE(uninterrupted.empty());
  fs::remove("PEMB.RST");

  // A limit that truncates to 0 seconds suspends the search at its first check.
  ts::write_file("PEMB.DAT", join(pattern_deck("CT", "Suspend and resume", truth, ts::Centring::P, 14, "0.001")));
  ASSERT_EQ(run(), 0);
  auto out = ts::read_records("PEMB.OUT");
  EXPECT_TRUE(contains(out, "ROUTINE SUSPENDED. "));
  const auto rst = ts::read_records("PEMB.RST");
  // flags and levels, 21 counter records, the Q limits, the lines of the levels, the
  // twelve exact limits (QLIM, QTAB(1), the ten smallest cells of one unindexed line), and
  // the deck's 14 observed lines after their count
  ASSERT_EQ(rst.size(), 42u);
  EXPECT_EQ(rst[0], "110000    1    1");
  EXPECT_EQ(rst[23], "LINES    1    0");  // the first arrangement; the level has not taken a line yet
  EXPECT_EQ(rst[27], "QOBS    14");
  EXPECT_TRUE(contains(out, rst[0]));
  EXPECT_TRUE(ts::read_records("PEMB.LGT").empty());  // no end-of-run lines after a suspension

  // The normal limit resumes: the restart banner, the same solutions, a finished restart file.
  ts::write_file("PEMB.DAT", normal);
  ASSERT_EQ(run(), 0);
  out = ts::read_records("PEMB.OUT");
  EXPECT_TRUE(contains(out, "*** JOB RESTARTED USING THE FOLLOWING DATA FROM UNIT NO.  9 ***"));
  EXPECT_EQ(without_stamps(ts::read_records("PEMB.SUM")), without_stamps(uninterrupted));
  EXPECT_EQ(ts::read_file("PEMB.RST"), std::string(80, ' ') + "\n");

  // The next run starts afresh.
  ASSERT_EQ(run(), 0);
  out = ts::read_records("PEMB.OUT");
  EXPECT_FALSE(contains(out, "*** JOB RESTARTED USING THE FOLLOWING DATA FROM UNIT NO.  9 ***"));
  EXPECT_EQ(without_stamps(ts::read_records("PEMB.SUM")), without_stamps(uninterrupted));
}

// A search suspended on one deck is resumed only with that deck: another deck in its place
// is refused before any file is touched, the restart file kept, and the suspended search
// then resumes with its own deck to the outputs of the run never suspended.  The console
// says when a search is suspended and when it is resumed.
TEST_F(PembSearch, SuspendedSearchResumesOnlyWithItsOwnDeck) {
  const ts::Cell orthorhombic = {7.45, 5.93, 10.21, 90, 90, 90};
  const auto own = join(pattern_deck("O", "Orthorhombic P", orthorhombic, ts::Centring::P, 10));
  ts::write_file("PEMB.DAT", own);
  ASSERT_EQ(run(), 0);
  const auto sum = without_stamps(ts::read_records("PEMB.SUM"));
  const auto body = without_stamps(ts::read_records("PEMB.LGB"));
  ASSERT_FALSE(sum.empty());
  EXPECT_EQ(console_.find("PEMB.RST"), std::string::npos);  // neither suspended nor resumed
  fs::remove("PEMB.RST");

  // A time limit of 0.001 minutes suspends the search at its first check.
  ts::write_file("PEMB.DAT", join(pattern_deck("O", "Orthorhombic P", orthorhombic, ts::Centring::P, 10, "0.001")));
  ASSERT_EQ(run(), 0);
  ASSERT_TRUE(contains(ts::read_records("PEMB.OUT"), "ROUTINE SUSPENDED. "));
  const std::string suspended =
      "\n*** SEARCH SUSPENDED INTO PEMB.RST: TO RESUME IT, RUN PEMB AGAIN ON THIS DECK WITH A LONGER TIME LIMIT ***\n"
      "Stop - Program terminated.\n";
  EXPECT_NE(console_.find(suspended), std::string::npos) << console_;
  const std::string restart = ts::read_file("PEMB.RST");
  // The same limit stops the resumed search again at the same check, as the message says.
  ASSERT_EQ(run(), 0);
  EXPECT_NE(console_.find(suspended), std::string::npos) << console_;
  EXPECT_EQ(ts::read_file("PEMB.RST"), restart);

  // Silicon, cubic F, in its place: refused, every file as it was.
  ts::write_file("PEMB.DAT", join(pattern_deck("C", "Silicon", {5.431, 5.431, 5.431, 90, 90, 90}, ts::Centring::F, 6)));
  const ts::FolderSnapshot before = ts::snapshot_folder(dir_.path());
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(console_,
            "*** PEMB.RST DOES NOT FIT THIS DECK: RESUME ITS SEARCH WITH ITS OWN DECK, OR REMOVE PEMB.RST TO START "
            "AFRESH ***\n");
  EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir_.path())).empty());
  EXPECT_EQ(ts::read_file("PEMB.RST"), restart);

  // Its own deck resumes it, to the solutions of the whole run.
  ts::write_file("PEMB.DAT", own);
  ASSERT_EQ(run(), 0);
  EXPECT_TRUE(contains(ts::read_records("PEMB.OUT"), "*** JOB RESTARTED USING THE FOLLOWING DATA FROM UNIT NO.  9 ***"));
  EXPECT_NE(console_.find("\n*** SUSPENDED SEARCH RESUMED FROM PEMB.RST ***\nStarting search in orthorhombic system\n"),
            std::string::npos)
      << console_;
  EXPECT_EQ(without_stamps(ts::read_records("PEMB.SUM")), sum);
  EXPECT_EQ(without_stamps(ts::read_records("PEMB.LGB")), body);
  EXPECT_EQ(ts::read_file("PEMB.RST"), std::string(80, ' ') + "\n");
}

// A search suspended at its first check holds nothing of the lines in its flags, levels,
// statistics and limits: another pattern with the same code letters, extraneous lines and
// volume limit would have saved the very same.  The observed lines the restart file keeps
// tell them apart: an orthorhombic P deck (14 lines, or 10) in place of the suspended
// tetragonal I deck is refused with every file as it was, and the tetragonal deck then
// resumes to the outputs of its run never suspended.
TEST_F(PembSearch, SuspendedSearchOfAnotherPatternIsRefused) {
  auto deck = [](const ts::Cell& cell, ts::Centring centring, int lines, const std::string& minutes) {
    auto d = pattern_deck("TO", "Same letters", cell, centring, lines);
    d[1] = std::to_string(d.size() - 2) + ",0,,," + minutes + ",800,,,,,1.540598";
    return join(d);
  };
  const ts::Cell tetragonal = {3.95, 3.95, 10.3, 90, 90, 90};
  const std::string own = deck(tetragonal, ts::Centring::I, 14, "");
  ts::write_file("PEMB.DAT", own);
  ASSERT_EQ(run(), 0);
  const auto sum = without_stamps(ts::read_records("PEMB.SUM"));
  ASSERT_FALSE(sum.empty());
  const Reported first = reported(sum[0]);
  EXPECT_TRUE(ts::compare_lattices(first.cell, first.centring, tetragonal, ts::Centring::I).same);
  const std::string refusal =
      "*** PEMB.RST DOES NOT FIT THIS DECK: RESUME ITS SEARCH WITH ITS OWN DECK, OR REMOVE PEMB.RST TO START AFRESH ***\n";
  for (int lines : {14, 10}) {
    SCOPED_TRACE(lines);
    fs::remove("PEMB.RST");
    ts::write_file("PEMB.DAT", deck(tetragonal, ts::Centring::I, 14, "0.001"));
    ASSERT_EQ(run(), 0);
    ASSERT_TRUE(contains(ts::read_records("PEMB.OUT"), "ROUTINE SUSPENDED. "));

    ts::write_file("PEMB.DAT", deck({4.2, 5.1, 6.3478, 90, 90, 90}, ts::Centring::P, lines, ""));
    const ts::FolderSnapshot before = ts::snapshot_folder(dir_.path());
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(console_, refusal);
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir_.path())).empty());

    ts::write_file("PEMB.DAT", own);
    ASSERT_EQ(run(), 0);
    EXPECT_NE(console_.find("*** SUSPENDED SEARCH RESUMED FROM PEMB.RST ***\n"), std::string::npos) << console_;
    EXPECT_EQ(without_stamps(ts::read_records("PEMB.SUM")), sum);
    EXPECT_EQ(ts::read_file("PEMB.RST"), std::string(80, ' ') + "\n");
  }
}

// A processor clock that runs out in the middle of the search, after solutions were
// written: the resumed run carries them over and numbers on from them.
TEST_F(PembSearch, SolutionsOfTheSuspendedPartAreCarriedOver) {
  const ts::Cell truth = {4.5, 4.5, 6.2, 90, 90, 90};
  // A limit of 0.02 minutes: 1.2 s, truncated to 1 s.
  ts::write_file("PEMB.DAT", join(pattern_deck("CT", "Carried over", truth, ts::Centring::P, 14, "0.02")));
  int32_t calls = 0;
  ASSERT_EQ(run([&calls] {
              ++calls;
              return 0;
            }),
            0);
  const auto uninterrupted = without_stamps(ts::read_records("PEMB.SUM"));
  ASSERT_GE(uninterrupted.size(), 2u);
  ASSERT_GT(calls, 10);
  // A clock of 0.1 s a reading that reaches the limit at reading k: mid-search and near its end.
  for (int32_t k : {calls / 2, calls - 3}) {
    SCOPED_TRACE(k);
    fs::remove("PEMB.RST");
    int32_t n = 10 - k;
    ASSERT_EQ(run([&n] { return 100 * n++; }), 0);
    ASSERT_TRUE(contains(ts::read_records("PEMB.OUT"), "ROUTINE SUSPENDED. "));
    const size_t before = ts::read_records("PEMB.SUM").size();
    EXPECT_GT(before, 0u);
    EXPECT_LE(before, uninterrupted.size());
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(contains(ts::read_records("PEMB.OUT"), "*** JOB RESTARTED USING THE FOLLOWING DATA FROM UNIT NO.  9 ***"));
    EXPECT_EQ(without_stamps(ts::read_records("PEMB.SUM")), uninterrupted) << before << " before the suspension";
    EXPECT_EQ(ts::read_records("PEMB.LGB").size(), uninterrupted.size());
  }
}

// The search suspended at each of its suspension points in turn (a processor clock that
// runs out at reading k) and resumed with the normal clock writes the same solutions,
// cell cards and log lines as the run that was never suspended: without and with an
// allowance for an extraneous line, and through the arrangements of given indices.
TEST_F(PembSearch, ResumedAtEverySuspensionPointWritesWhatTheWholeRunWrites) {
  struct Case {
    const char* name;
    std::vector<std::string> deck;
    const char* none;  // the listing line of the system without solution
    int32_t points;    // suspension points at least
  };
  const ts::Cell tetragonal = {4.5, 4.5, 6.2, 90, 90, 90};
  const char* kNoTetragonal = "****************** NO SOLUTION IN TETRAGONAL      SYSTEM  ******************";
  std::vector<Case> cases;
  auto deck = pattern_deck("TP", "Resume at every point", tetragonal, ts::Centring::P, 7);
  deck[1] = "7,0,1,2,,,,,,,1.540598";
  cases.push_back({"no extraneous line", deck, kNoTetragonal, 10});
  // with the allowance, a line of no lattice among the first ones for it to skip
  deck.insert(deck.begin() + 5, "   3.40000   0.00102");
  deck[1] = "8,1,1,2,,,,,,,1.540598";
  cases.push_back({"one extraneous line", deck, kNoTetragonal, 50});
  // six arrangements of the indices of the two lowest lines, 001 and 010
  deck = pattern_deck("OP", "Resume through the passes", {4.2, 5.1, 6.3478, 90, 90, 90}, ts::Centring::P, 8);
  deck[1] = "8,0,1,2,,,,,,,1.540598";
  deck[2].resize(31, ' ');
  deck[2].replace(22, 9, "  0  0  1");
  deck[3].resize(31, ' ');
  deck[3].replace(22, 9, "  0  1  0");
  cases.push_back({"given indices", deck,
                   "****************** NO SOLUTION IN ORTHORHOMBIC    SYSTEM  ******************", 6});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::write_file("PEMB.DAT", join(c.deck));
    fs::remove("PEMB.RST");
    int32_t readings = 0;
    ASSERT_EQ(run([&readings] {
                ++readings;
                return 0;
              }),
              0);
    const auto sum = without_stamps(ts::read_records("PEMB.SUM"));
    const auto cel = ts::read_records("PEMB.CEL");
    const auto body = without_stamps(ts::read_records("PEMB.LGB"));
    ASSERT_FALSE(sum.empty());
    ASSERT_FALSE(contains(ts::read_records("PEMB.OUT"), c.none));
    int32_t points = 0;
    // Reading k is the first that has run out; the suspension that follows is at the
    // reading the suspended run ended on, so the next point is looked for after it.
    for (int32_t k = 1; k <= readings;) {
      SCOPED_TRACE(k);
      fs::remove("PEMB.RST");
      int32_t n = 0;
      ASSERT_EQ(run([&n, k] { return ++n >= k ? 2000000000 : 0; }), 0);
      if (!contains(ts::read_records("PEMB.OUT"), "ROUTINE SUSPENDED. ")) break;
      k = n + 1;
      ++points;
      const std::string restart = ts::read_file("PEMB.RST");
      ASSERT_EQ(run(), 0);
      ASSERT_TRUE(contains(ts::read_records("PEMB.OUT"), "*** JOB RESTARTED USING THE FOLLOWING DATA FROM UNIT NO.  9 ***"));
      EXPECT_EQ(without_stamps(ts::read_records("PEMB.SUM")), sum) << restart;
      EXPECT_EQ(ts::read_records("PEMB.CEL"), cel) << restart;
      EXPECT_EQ(without_stamps(ts::read_records("PEMB.LGB")), body) << restart;
      EXPECT_FALSE(contains(ts::read_records("PEMB.OUT"), c.none)) << restart;
    }
    EXPECT_GE(points, c.points);
  }
}

// The index-sum window of a level reaches up to the line N + NEXTR; with as many
// extraneous lines allowed as there are lines it is the guard above the last line,
// QOBS(NLINE+1) = QOBS(NLINE) + ER(NLINE).  Q given with a deviation of 0.001 gives
// ER = 0.001 for every line; level 1 has c = ER(1), so IHKMAX = INT((0.1875 + 0.001)/0.001) + 1
// = 189 (the last line itself would give INT((0.1875 + 0.002)/0.001) + 1 = 190).
TEST_F(PembSearch, IndexWindowReachesTheGuardAboveTheLastLine) {
  ts::write_file("PEMB.DAT",
                 "CQZ         Window\n3,3,,,,,,,,,1.54056\n   0.06250   0.00100\n   0.12500   0.00100\n"
                 "   0.18750   0.00100\n");
  ASSERT_EQ(run(), 0) << console_;
  const auto out = ts::read_records("PEMB.OUT");
  const auto trace = std::find_if(out.begin(), out.end(), [](const std::string& r) { return r.rfind("N= 1 ", 0) == 0; });
  ASSERT_NE(trace, out.end());
  EXPECT_NE(trace->find(" IHKMIN=    1 IHKMAX=  189 "), std::string::npos) << *trace;
}

// Q values that are exact binary fractions of a 4 A cubic cell: every difference is exactly
// zero, so the merits have no finite value.  They fill their own fields with asterisks; the
// fields around them keep their values.
TEST_F(PembSearch, PerfectFitPrintsItsMeritsAsAsterisks) {
  std::vector<std::string> deck = {"CQ          Perfect fit", "10,,,,,,,,,,1.54056"};
  for (int s : {1, 2, 3, 4, 5, 6, 8, 9, 10, 11}) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f", s / 16.0, 0.0005);
    deck.emplace_back(card);
  }
  ts::write_file("PEMB.DAT", join(deck));
  ASSERT_EQ(run(), 0) << console_;
  const auto sum = ts::read_records("PEMB.SUM");
  ASSERT_FALSE(sum.empty());
  EXPECT_EQ(sum[0].substr(0, 21), "10********     64.000");
  EXPECT_EQ(sum[0].substr(60, 6), "Cub__1");
  const auto out = ts::read_records("PEMB.OUT");
  EXPECT_TRUE(contains(out, "M20 =****** (indexed lines only)"));
  EXPECT_TRUE(contains(out, "+" + std::string(123, ' ') + "*******"));
}

// With the trace letter Z the merit trap speaks: a minimum merit out of reach rejects every
// trial by its merit, and the system reports no solution.
TEST_F(PembSearch, MeritOutOfReachRejectsEveryTrial) {
  std::vector<std::string> deck = {"CZ          Merit out of reach", "10,,,,,,99999,,,,1.54056"};
  for (const auto& c : testing::cubic_d_cards()) deck.push_back(c);
  ts::write_file("PEMB.DAT", join(deck));
  ASSERT_EQ(run(), 0) << console_;
  EXPECT_EQ(ts::read_file("PEMB.SUM"), "");
  const auto out = ts::read_records("PEMB.OUT");
  EXPECT_TRUE(std::any_of(out.begin(), out.end(),
                          [](const std::string& r) { return r.rfind("LATTICE REJECTED, MERIT=", 0) == 0; }));
  EXPECT_TRUE(contains(out, "****************** NO SOLUTION IN CUBIC           SYSTEM  ******************"));
  // the first level's row of the statistics counts the rejections in its last column
  const auto row = std::find_if(out.begin(), out.end(), [](const std::string& r) { return r.rfind("N= 1    ", 0) == 0; });
  ASSERT_NE(row, out.end());
  EXPECT_GT(std::stoi(row->substr(row->size() - 8)), 0) << *row;
}

TEST_F(PembSearch, HandMadeRestartFiles) {
  const auto deck = join(pattern_deck("CT", "Hand-made restart", {4.5, 4.5, 6.2, 90, 90, 90}, ts::Centring::P, 14));
  // The deck's QLIM is 1/VMAX**2 = 1.0E-6 (the cube of the last line's error is far below it).
  const std::string exact = " 0.100000000E-05 0.100000000E-05 0.100000000E-05 0.100000000E-05";
  // The deck's observed lines, as its own suspension writes them after the exact limits:
  // their count, then each line's 1/d**2 and error to the last bit, its sure mark (all are
  // sure) and its given indices (none).
  ts::write_file("PEMB.DAT",
                 join(pattern_deck("CT", "Hand-made restart", {4.5, 4.5, 6.2, 90, 90, 90}, ts::Centring::P, 14, "0.001")));
  ASSERT_EQ(run(), 0);
  const auto suspended = ts::read_records("PEMB.RST");
  ASSERT_EQ(suspended.size(), 27u + 1u + 14u);
  ASSERT_EQ(suspended[27], "QOBS    14");
  std::string own;
  for (size_t i = 27; i < suspended.size(); ++i) {
    if (i > 27) {
      ASSERT_EQ(suspended[i].substr(32), " 1   0   0   0");
    }
    own += suspended[i] + "\n";
  }
  // the same lines with the first one marked as possibly extraneous, or without the last
  std::string marked = own;
  marked.replace(marked.find(" 1   0   0   0"), 2, " 0");
  std::string fewer = "QOBS    13\n" + own.substr(own.find('\n') + 1);
  fewer.erase(fewer.rfind('\n', fewer.size() - 2) + 1);
  auto restart = [&exact, &own](const std::string& first, const std::string& lines, const std::string& limits = "",
                                const std::string& last_count = "         0", const std::string& qlim = "",
                                const std::string* observed = nullptr) {
    std::string text = first + "\n";
    for (int i = 0; i < 21; ++i) text += std::string(70, ' ').replace(60, 10, i == 20 ? last_count : "         0") + "\n";
    text += (limits.empty() ? "  0.1000E-05  0.1000E-05" : limits) + "\n";
    if (lines.empty()) return text;  // only the records the search state needs without lines
    text += lines + "\n" + (qlim.empty() ? exact : qlim) + "\n" + exact + "\n" + exact + "\n";
    return text + (observed ? *observed : own);
  };
  const std::string none;  // the layout before the observed lines
  struct Case {
    std::string text;
    bool cubic_searched;
    bool resumed;
    bool note;
    bool refused = false;  // not a search of this deck
  };
  const std::vector<Case> cases = {
      {restart("010000    1    1", "LINES    1    0"), false, true, false},   // cubic done, tetragonal pending
      {restart("010000    1    1", "LINES    1    3"), false, true, false},   // its first entry on line 3
      {restart("010000    1    1", ""), true, false, true},                  // without the lines of the levels
      {restart("010000    1    1", "LEVEL    0"), true, false, true},        // something else after the limits
      {restart("000000    1    1", "LINES    1    0"), true, false, false},   // nothing pending: a finished search
      {std::string(80, ' ') + "\n", true, false, false},                       // the record a finished search leaves
      {"  \n", true, false, false},                                           // a blank first record
      {restart("110000   X1    1", "LINES    1    0"), true, false, true},    // a first record that does not read
      // searches this deck cannot have made
      {restart("010000    1    1", "LINES    1   99"), true, false, false, true},  // a line beyond the deck
      {restart("010000    1    1", "LINES   25    0"), true, false, false, true},  // an arrangement no pass has
      {restart("110000   30    1", "LINES    1    0"), true, false, false, true},  // more levels than the deck's
      {restart("110000    1 9999", "LINES    1    0"), true, false, false, true},  // a position beyond the table
      {restart("001000    1    1", "LINES    1    0"), true, false, false, true},  // a system the deck does not search
      {restart("100000    1    1", "LINES    1    0"), true, false, false, true},  // tetragonal done before cubic
      {restart("110000    1    1", "LINES    1    0", "  0.2000E-05  0.2000E-05", "         0",
               " 0.200000000E-05 0.200000000E-05 0.200000000E-05 0.200000000E-05"),
       true, false, false, true},  // another QLIM
      {restart("110000    1    1", "LINES    1    0", "  0.1000E-05  0.1000E-05  0.1000E-05"), true, false, false,
       true},  // the Q limits of another number of extraneous lines
      {restart("110000    1    1", "LINES    1    0", "", "        17"), true, false, false, true},  // counts of row 21
      // the layout without the observed lines cannot tell this deck from another: ignored
      {restart("010000    1    1", "LINES    1    0", "", "         0", "", &none), true, false, true},
      // the observed lines of another deck
      {restart("010000    1    1", "LINES    1    0", "", "         0", "", &marked), true, false, false, true},
      {restart("010000    1    1", "LINES    1    0", "", "         0", "", &fewer), true, false, false, true},
  };
  const std::string refusal =
      "*** PEMB.RST DOES NOT FIT THIS DECK: RESUME ITS SEARCH WITH ITS OWN DECK, OR REMOVE PEMB.RST TO START AFRESH ***\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, c.text.find('\n')));
    ts::write_file("PEMB.DAT", deck);
    ts::write_file("PEMB.RST", c.text);
    if (c.refused) {
      ts::write_file("PEMB.OUT", "the listing of the run before\n");
      EXPECT_EQ(run(), 1);
      EXPECT_EQ(console_, refusal);
      EXPECT_EQ(ts::read_file("PEMB.OUT"), "the listing of the run before\n");
      EXPECT_EQ(ts::read_file("PEMB.RST"), c.text);
      continue;
    }
    ASSERT_EQ(run(), 0) << console_;
    const auto out = ts::read_records("PEMB.OUT");
    EXPECT_EQ(contains(out, "    Cubic search completed             [      0.00 sec]"), c.cubic_searched);
    EXPECT_TRUE(contains(out, "    Tetragonal search completed        [      0.00 sec]"));
    EXPECT_EQ(contains(out, "*** JOB RESTARTED USING THE FOLLOWING DATA FROM UNIT NO.  9 ***"), c.resumed);
    EXPECT_EQ(console_.find("*** SUSPENDED SEARCH RESUMED FROM PEMB.RST ***\n") != std::string::npos, c.resumed);
    EXPECT_EQ(contains(out, "*** RESTART FILE PEMB.RST DOES NOT FIT THIS DECK: IGNORED, THE SEARCH STARTS AFRESH ***"),
              c.note);
    EXPECT_EQ(ts::read_file("PEMB.RST"), std::string(80, ' ') + "\n");
  }
}

// The lines of rutile (calculated positions), searched as monoclinic with the first two lines
// indexed (0 2 1) and (2 0 1).  Among the trials of this search one refines to constants with
// c1*c2 below c4**2: constants of no cell, whose 1/V**2 is negative.  Every solution written
// must be a cell, and solutions, pedigrees and decks must count alike.
TEST_F(PembSearch, RefinedCellWithoutVolumeIsNoSolution) {
  const char* lines[][2] = {{"3.24824", "0.01166"}, {"2.48741", "0.00668"}, {"2.29685", "0.00565"},
                            {"2.18733", "0.00509"}, {"2.05437", "0.00444"}, {"1.68747", "0.00288"},
                            {"1.62412", "0.00264"}, {"1.47935", "0.00212"}, {"1.45266", "0.00203"},
                            {"1.35991", "0.00173"}, {"1.34630", "0.00169"}};
  for (const std::string letters : {"MPL", "MZPL"}) {
    SCOPED_TRACE(letters);
    std::string head = letters;
    head.resize(12, ' ');
    std::vector<std::string> deck = {head + "rutile exact (calculated positions)", "11,0,,,,4000,,,,,1.540562"};
    for (size_t i = 0; i < std::size(lines); ++i)
      deck.push_back(testing::line_card(lines[i][0], lines[i][1], ' ', i == 0 ? "  0  2  1" : i == 1 ? "  2  0  1" : ""));
    ts::write_file("PEMB.DAT", join(deck));
    ASSERT_EQ(run(), 0) << console_;

    const auto sum = ts::read_records("PEMB.SUM");
    const auto lgb = ts::read_records("PEMB.LGB");
    ASSERT_FALSE(sum.empty());
    ASSERT_EQ(lgb.size(), sum.size());
    const auto n = static_cast<int32_t>(sum.size());
    for (int32_t k = 1; k <= n; ++k) {
      const std::string& line = sum[static_cast<size_t>(k - 1)];
      SCOPED_TRACE(line.substr(0, 117));
      // the volume (columns 11-21) and the edges (67-93) of a cell, numbered in turn
      const double v = std::stod(line.substr(10, 11));
      EXPECT_TRUE(std::isfinite(v) && v > 0.0);
      for (size_t col : {66u, 75u, 84u}) EXPECT_GT(std::stod(line.substr(col, 9)), 0.0);
      EXPECT_EQ(line.substr(60, 6), SPEDIG6("Mon", k));
      EXPECT_EQ(lgb[static_cast<size_t>(k - 1)].substr(60, 6), SPEDIG6("Mon", k));
    }

    const auto out = ts::read_records("PEMB.OUT");
    int32_t numbered = 0, merit_traps = 0, next_solution = 0;
    for (const auto& r : out) {
      if (r.rfind("Solution", 0) == 0) {
        ++numbered;
        char expected[40];
        std::snprintf(expected, sizeof expected, "Solution%5d  (%s)", numbered, SPEDIG6("Mon", numbered).c_str());
        EXPECT_EQ(r, expected);
      }
      if (r.rfind("VOLUME OF THE UNIT CELL", 0) == 0) {
        EXPECT_GT(std::stod(r.substr(26)), 0.0) << r;
      }
      if (r.rfind("** FM TRAP NO.2", 0) == 0) ++merit_traps;
      if (r.rfind("FOR NEXT SOLN", 0) == 0) ++next_solution;
    }
    EXPECT_EQ(numbered, n);
    // With the trace, every refined trial handed on is announced once: a solution, or one
    // the second merit trap stops.
    if (letters == "MZPL") {
      EXPECT_EQ(next_solution, n + merit_traps);
    }
    char found[80];
    std::snprintf(found, sizeof found, "%4d solutions found (using steering codes \"%-8s\")", n, letters.c_str());
    EXPECT_TRUE(contains(ts::read_records("PEMB.LGH"), found)) << found;

    // One cell deck and one card deck per solution, each a cell.
    EXPECT_EQ(count(ts::read_records("PEMB.CEL"), std::string(72, '*')), static_cast<size_t>(n));
    const auto apl = ts::read_records("PEMB.APL");
    EXPECT_EQ(count(apl, "END   "), static_cast<size_t>(n));
    int32_t params = 0;
    for (const auto& r : apl) {
      if (r.rfind("PARAM ", 0) != 0) continue;
      ++params;
      for (size_t col : {6u, 15u, 24u}) EXPECT_GT(std::stod(r.substr(col, 9)), 0.0) << r;
    }
    EXPECT_EQ(params, n);
  }
}

}  // namespace
}  // namespace halvorin::pemb
