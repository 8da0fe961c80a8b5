// Whole runs of JARV in a scratch folder, with the clock fixed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "indexspace/jarv_test_support.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin::jarv {
namespace {

namespace fs = std::filesystem;
using testing::kOrtho;
using testing::opa_file;
using testing::pattern_d;
using testing::summary_constants;
namespace ts = halvorin::testsupport;

class JarvRun : public testing::ScratchRun {
 protected:
  // Q(A)..Q(F) of every record of JARV.TMP up to the first record that is not a solution.
  std::vector<ts::PowderConstants> scratch_constants() {
    std::vector<ts::PowderConstants> out;
    static const Layout kRec("(6F10.5)");
    for (const auto& r : records("JARV.TMP")) {
      if (r.size() != 60) break;
      std::array<float, 6> q{};
      if (!kRec.read_record(r, {&q[0], &q[1], &q[2], &q[3], &q[4], &q[5]}).ok()) break;
      out.push_back({q[0], q[1], q[2], q[3], q[4], q[5]});
    }
    return out;
  }
};

TEST_F(JarvRun, NoArgumentCreatesNothingAndKeepsTheFlagFile) {
  write("JVLOG.LNK", {"keep me"});
  write("JARV.DAT", opa_file("T", {}, pattern_d(kOrtho)));
  EXPECT_EQ(run({}), 1);
  EXPECT_NE(console_.find("No valid dataset name supplied as arg %1"), std::string::npos);
  EXPECT_EQ(records("JVLOG.LNK"), std::vector<std::string>{"keep me"});
  EXPECT_FALSE(fs::exists("JARV.OUT"));
  EXPECT_FALSE(fs::exists("JARV.SUM"));
}

TEST_F(JarvRun, TheExecutableItselfRefusesAMissingDatasetName) {
  const std::string cmd = std::string("\"") + JARV_EXE + "\" > console.txt";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 1);
  EXPECT_TRUE(has_line(records("console.txt"), "No valid dataset name supplied as arg %1"));
  EXPECT_FALSE(fs::exists("JVLOG.LNK"));
}

struct BadInput {
  const char* name;
  std::vector<std::string> file;  // empty: no JARV.DAT
  const char* message;
};

std::vector<std::string> with_d(std::vector<std::string> head, int n, std::vector<std::string> tail) {
  std::string rec = "D(1)=";
  for (int i = 0; i < n; ++i) rec += " " + std::to_string(9.0 - 0.1 * i) + ",";
  head.push_back(rec);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

class JarvBadInput : public JarvRun, public ::testing::WithParamInterface<BadInput> {};

TEST_P(JarvBadInput, MessageNoSearchStatusOne) {
  const BadInput& c = GetParam();
  if (!c.file.empty()) write("JARV.DAT", c.file);
  EXPECT_EQ(run({"TEST"}), 1);
  EXPECT_NE(console_.find(c.message), std::string::npos) << console_;
  EXPECT_EQ(console_.find("Starting orthorhombic search"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JarvBadInput,
    ::testing::Values(
        BadInput{"missing", {}, "Error while trying to open JARV.DAT"},
        BadInput{"title_only", {"title"}, "Unexpected end-of-file while reading JARV.DAT"},
        BadInput{"no_slash", with_d({"t", "&OPA"}, 20, {}), "Unexpected end-of-file while reading JARV.DAT"},
        BadInput{"unknown_name", with_d({"t", "&OPA", "IMX=2,"}, 20, {"/"}), "Error while reading JARV.DAT"},
        BadInput{"real_for_integer", with_d({"t", "&OPA", "NQ=2.5,"}, 20, {"/"}), "Error while reading JARV.DAT"},
        BadInput{"fifty_one_values", with_d({"t", "&OPA"}, 51, {"/"}), "Error while reading JARV.DAT"},
        BadInput{"null_value", with_d({"t", "&OPA", "IM=, ITA=1"}, 20, {"/"}), "Error while reading JARV.DAT"},
        BadInput{"repeat_count", with_d({"t", "&OPA", "IM=2*3"}, 20, {"/"}), "Error while reading JARV.DAT"},
        BadInput{"fehl_zero", with_d({"t", "&OPA", "FEHL=0,"}, 20, {"/"}), "Error while reading JARV.DAT"},
        BadInput{"nq_zero", with_d({"t", "&OPA", "NQ=0,"}, 20, {"/"}), "Error while reading JARV.DAT"},
        BadInput{"band_below_zero", with_d({"t", "&OPA", "V1Z=1.0, VD1Z=5"}, 20, {"/"}),
                 "Error while reading JARV.DAT"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(JarvRun, AnOutputThatIsAFolderLeavesTheOtherOutputsAlone) {
  write("JARV.DAT", opa_file("T", {}, pattern_d(kOrtho)));
  write("JARV.OUT", {"old listing"});
  fs::create_directory("JARV.REF");
  EXPECT_EQ(run({"TEST"}), 1);
  EXPECT_NE(console_.find("Error while trying to open JARV.REF"), std::string::npos);
  EXPECT_EQ(records("JARV.OUT"), std::vector<std::string>{"old listing"});
}

TEST_F(JarvRun, ListOverSeveralRecordsWithBlanksAndMixedCase) {
  auto d = pattern_d(kOrtho);
  std::vector<std::string> f{"Mixed list", "  &opa  iort=2 Imon=0", "  lufm=0"};
  std::string rec = "d(1)=";
  for (size_t i = 0; i < d.size(); ++i) {
    rec += " " + std::to_string(d[i]);
    if (i % 5 == 4) {
      f.push_back(rec);
      rec.clear();
    }
  }
  f.push_back(rec + ",");
  f.push_back("/");
  write("JARV.DAT", f);
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  const auto out = records("JARV.OUT");
  EXPECT_TRUE(has_line(out, " IORT= 2   IUNAB= 1"));
  EXPECT_TRUE(has_line(out, "Orthorhombic search only"));
}

TEST_F(JarvRun, IzeOutsideTheCasesSkipsTheTriclinicSearch) {
  write("JARV.DAT", opa_file("skip", {"IORT=0, IMON=0, IZE=7,"}, pattern_d(kOrtho)));
  EXPECT_EQ(run({"TEST"}), 1) << console_;  // the only search asked for is skipped: none ran
  EXPECT_TRUE(has_line(records("JARV.OUT"), "Triclinic search skipped: IZE =  7"));
  EXPECT_NE(console_.find("\nTriclinic search skipped: IZE =  7 is not a case from 0 to 4\n"), std::string::npos)
      << console_;
}

TEST_F(JarvRun, NlmBeyondTheTablesOfACaseSkipsThatCaseWithAMessage) {
  // NLM = 4 reaches entries 9 and 10 in case 4 (tables of 8); cases 1 to 3 stay inside.
  write("JARV.DAT", opa_file("nlm", {"IORT=3, NLM=4, IZE=4,"}, pattern_d(kOrtho)));
  EXPECT_EQ(run({"TEST"}), 1) << console_;  // the only case asked for is skipped: no search ran
  const auto out = records("JARV.OUT");
  EXPECT_TRUE(has_line(out, "Triclinic search case 4 skipped: NLM = 4 is beyond the index-limit tables"));
  EXPECT_FALSE(has_line(out, "CASE 4  (110) AND (-110)"));
  EXPECT_NE(console_.find("\nTriclinic search case 4 skipped: NLM = 4"), std::string::npos) << console_;
  write("JARV.DAT", opa_file("nlm", {"IORT=3, NLM=4, IZE=1,"}, pattern_d(kOrtho)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  EXPECT_TRUE(has_line(records("JARV.OUT"), "CASE 1  (100) AND (010)"));
}

TEST_F(JarvRun, OrthorhombicPatternGivesTheTrueCellAmongItsCandidates) {
  write("JARV.DAT", opa_file("Orthorhombic 5.1 6.3 7.7", {"IORT=2, IMON=0,"}, pattern_d(kOrtho)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  const auto cands = scratch_constants();
  ASSERT_FALSE(cands.empty());
  bool found = false;
  for (const auto& q : cands) found = found || ts::same_lattice_q(q, ts::Centring::P, kOrtho, ts::Centring::P);
  EXPECT_TRUE(found);
  // The refinement stage ranks the true cell first in the summary file.
  const auto sum = records("JARV.SUM");
  ASSERT_FALSE(sum.empty());
  const std::string& line = sum[0];
  EXPECT_EQ(line.substr(0, 2), "20");
  EXPECT_GE(std::stod(line.substr(2, 8)), 9.0);
  EXPECT_NEAR(std::stod(line.substr(10, 11)), 247.4, 0.2);
  EXPECT_EQ(line.substr(30, 12), "JARVv7.01b  ");
  std::array<double, 6> q{};
  for (int i = 0; i < 6; ++i) q[i] = std::stod(line.substr(117 + 10 * static_cast<size_t>(i), 10));
  EXPECT_TRUE(ts::same_lattice_q({q[0], q[1], q[2], q[3], q[4], q[5]}, ts::Centring::P, kOrtho, ts::Centring::P));
  EXPECT_EQ(line.substr(178, 24), "Orthorhombic 5.1 6.3 7.7");
  // The run log: start, title, count, heading, the summary lines, finish.
  const auto log = records("JARV.LOG");
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[0], "");
  EXPECT_EQ(log[1], "JARV v7.01b run started on 10Jul02 at 12:34:56");
  EXPECT_EQ(log[2].substr(0, 24), "Orthorhombic 5.1 6.3 7.7");
  EXPECT_NE(log[3].find(" solutions found with I20>15 and Merit >  9.0"), std::string::npos);
  EXPECT_EQ(log[4].substr(0, 3), "I20");
  EXPECT_EQ(log[5], line.substr(0, 177));
  EXPECT_EQ(log.back().substr(0, 43), "JARV v7.01b run finished on 10Jul02 at 12:3");
  // The deck: title, parameter card, the input lines largest d first, the candidates.
  const auto deck = records("JARV.REF");
  ASSERT_GT(deck.size(), 30u);
  EXPECT_EQ(deck[1].substr(0, 1), "9");
  EXPECT_EQ(deck[1].substr(20, 10), "  0.000000");
  EXPECT_EQ(deck[1].size(), 80u);
  const auto d = pattern_d(kOrtho);
  for (size_t i = 0; i < d.size(); ++i) EXPECT_EQ(deck[2 + i], format_F(d[i], 10, 6) + std::string(70, ' '));
  EXPECT_EQ(deck[2 + d.size()], "0" + std::string(79, ' '));
  EXPECT_EQ(deck.back(), "END" + std::string(77, ' '));
}

TEST_F(JarvRun, RandomLinesRetainNoSolutionAndEmptyTheOldSummary) {
  write("JARV.SUM", {"an old summary line"});
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(1.2, 9.0);
  std::vector<double> d;
  for (int i = 0; i < 25; ++i) d.push_back(u(rng));
  std::sort(d.rbegin(), d.rend());
  write("JARV.DAT", opa_file("Random", {"IORT=2,"}, d));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  EXPECT_NE(console_.find("No solutions retained"), std::string::npos);
  EXPECT_TRUE(records("JARV.SUM").empty());
  EXPECT_TRUE(has_line(records("JARV.OUT"), "NO SOLUTIONS TO BE REFINED"));
  const auto deck = records("JARV.REF");
  ASSERT_GE(deck.size(), 2u);
  EXPECT_EQ(deck[1].substr(40, 4), "   0");
}

// The orthorhombic search reads lines 1 to 8: a list with fewer searches nothing.  The
// files are written to their end lines with an empty deck, and the run is an error stop
// whose message stands last on the console.
TEST_F(JarvRun, FewLinesEndInAnErrorStopWithAnEmptyDeck) {
  for (const int n : {7, 0}) {
    SCOPED_TRACE(n);
    write("JARV.DAT", opa_file("Few", {}, n == 0 ? std::vector<double>{} : pattern_d(kOrtho, n)));
    EXPECT_EQ(run({"TEST"}), 1) << console_;
    EXPECT_TRUE(has_line(records("JARV.SHT"), "the searches need at least  8"));
    EXPECT_FALSE(has_line(records("JARV.OUT"), "SEARCH FOR ORTHORHOMBIC CELLS"));
    EXPECT_TRUE(has_line(records("JARV.LOG"), "JARV v7.01b run finished on"));
    const auto deck = records("JARV.REF");
    ASSERT_EQ(deck.size(), 2u + static_cast<size_t>(n) + 3u);
    EXPECT_EQ(console_.find(kStopMessage), std::string::npos) << console_;
    const std::string last = "** Too few d-values: no search was made **\n";
    ASSERT_GE(console_.size(), last.size());
    EXPECT_EQ(console_.substr(console_.size() - last.size()), last) << console_;
  }
}

TEST_F(JarvRun, TenLinesRunTheOrthorhombicSearchAndSkipTheSearchesThatNeedTwelve) {
  // Only the monoclinic and triclinic base-line choices read line 12.
  write("JARV.DAT", opa_file("Ten", {}, pattern_d(kOrtho, 10)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  const auto out = records("JARV.OUT");
  EXPECT_TRUE(has_line(out, "*** SEARCH FOR ORTHORHOMBIC CELLS ***"));
  EXPECT_TRUE(has_line(out, "Monoclinic search skipped: it needs at least 12 d-values"));
  EXPECT_TRUE(has_line(out, "Triclinic search skipped: it needs at least 12 d-values"));
  EXPECT_FALSE(has_line(out, "SEARCH FOR MONOCLINIC CELLS"));
  EXPECT_FALSE(has_line(out, "SEARCH FOR TRICLINIC CELLS"));
  // The console copy keeps its first letter.
  EXPECT_NE(console_.find("\nMonoclinic search skipped: it needs at least 12 d-values\n"), std::string::npos);
  EXPECT_NE(console_.find("\nTriclinic search skipped: it needs at least 12 d-values\n"), std::string::npos);
  bool found = false;
  for (const auto& q : scratch_constants()) found = found || ts::same_lattice_q(q, ts::Centring::P, kOrtho, ts::Centring::P);
  EXPECT_TRUE(found);
  // The refinement stage needs 20 lines: it skips the problem and says so on the console, not
  // only in the scratch file.
  EXPECT_TRUE(has_line(records("JARV.TMP"), "THIS PROBLEM IS SKIPPED"));
  EXPECT_NE(console_.find("\nOnly  10 useful lines: the problem is skipped, nothing is refined\n"), std::string::npos)
      << console_;
}

TEST_F(JarvRun, TinyCellWritesReadableScratchAndDeckFields) {
  const ts::Cell tiny{0.51, 0.63, 0.77, 90.0, 90.0, 90.0};
  write("JARV.DAT", opa_file("Tiny", {"IORT=2,"}, pattern_d(tiny)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  // The solution records of the scratch file (the stage's own listing follows them) and the deck.
  const auto tmp = records("JARV.TMP");
  for (size_t i = 0; i < tmp.size() && tmp[i].size() == 60; ++i) EXPECT_EQ(tmp[i].find('*'), std::string::npos) << tmp[i];
  for (const auto& r : records("JARV.REF")) EXPECT_EQ(r.find('*'), std::string::npos) << r;
  bool found = false;
  for (const auto& q : scratch_constants()) found = found || ts::same_lattice_q(q, ts::Centring::P, tiny, ts::Centring::P);
  EXPECT_TRUE(found);
}

struct MonoCase {
  const char* name;
  ts::Cell cell;
};

class JarvMonoclinic : public JarvRun, public ::testing::WithParamInterface<MonoCase> {};

TEST_P(JarvMonoclinic, MonoclinicSearchOnlyFindsTheCell) {
  const ts::Cell& cell = GetParam().cell;
  write("JARV.DAT", opa_file("Monoclinic", {"IORT= 0, IMON= 2,"}, pattern_d(cell)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  const auto out = records("JARV.OUT");
  EXPECT_TRUE(has_line(out, "***  SEARCH FOR MONOCLINIC CELLS ***"));
  EXPECT_TRUE(has_line(out, "BASELINES  "));
  EXPECT_FALSE(has_line(out, "SEARCH FOR TRICLINIC CELLS"));
  EXPECT_TRUE(has_line(records("JARV.SHT"), "Monoclinic search only"));
  // Some summary line with all twenty lines is the generating lattice.
  bool found = false;
  for (const auto& line : records("JARV.SUM"))
    found = found || (line.substr(0, 2) == "20" &&
                      ts::same_lattice_q(summary_constants(line), ts::Centring::P, cell, ts::Centring::P));
  EXPECT_TRUE(found);
}

INSTANTIATE_TEST_SUITE_P(Cases, JarvMonoclinic,
                         ::testing::Values(MonoCase{"v335", {5.9, 7.1, 8.2, 90.0, 103.0, 90.0}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(JarvRun, LongAxisMonoclinicPatternRunsToItsEnd) {
  // With c = 30 A the first lines are orders of 00l (line 2 is 004), so the
  // base lines lie on one row: the search ends normally with what it finds.
  const ts::Cell cell{4.1, 5.3, 30.2, 90.0, 96.0, 90.0};
  write("JARV.DAT", opa_file("Monoclinic long c", {"IORT= 0, IMON= 2,"}, pattern_d(cell)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  EXPECT_TRUE(has_line(records("JARV.OUT"), "BASELINES  "));
  EXPECT_NE(console_.find("End of JARV v7.01b indexing run"), std::string::npos);
}

}  // namespace
}  // namespace halvorin::jarv

namespace halvorin::jarv {
namespace {

using testing::opa_file;
using testing::pattern_d;

const ts::Cell kTriclinic{5.1, 6.2, 7.3, 80.0, 95.0, 100.0};

TEST_F(JarvRun, TriclinicSearchOnlyFindsTheCellAndStopsAfterTheFirstCaseThatReachesTheLimit) {
  write("JARV.DAT", opa_file("Triclinic", {"IORT= 3,"}, pattern_d(kTriclinic)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  const auto out = records("JARV.OUT");
  EXPECT_TRUE(has_line(records("JARV.SHT"), "Triclinic search only (i.e. forced search in triclinic)"));
  EXPECT_TRUE(has_line(out, "*** SEARCH FOR TRICLINIC CELLS ***"));
  EXPECT_TRUE(has_line(out, "CASE 1  (100) AND (010) FOR THE FIRST TWO D-VALUES (IZE=1)"));
  EXPECT_FALSE(has_line(out, "SEARCH FOR MONOCLINIC CELLS"));
  bool found = false;
  for (const auto& line : records("JARV.SUM"))
    found = found || (std::stoi(line.substr(0, 2)) >= 19 &&
                      ts::same_lattice_q(summary_constants(line), ts::Centring::P, kTriclinic, ts::Centring::P));
  EXPECT_TRUE(found);
  // The true cell reaches the limit in case 1: no second case runs.
  EXPECT_EQ(console_.find("Starting triclinic search: case 2"), std::string::npos);
}

TEST_F(JarvRun, CaseFourFindsACentredCellFromItsTwoDiagonalLines) {
  // C-centred: 100 and 010 are absent, the two largest d are 110 and -110.
  const ts::Cell cell{8.2, 9.6, 4.1, 85.0, 95.0, 92.0};
  write("JARV.DAT", opa_file("Centred", {"IORT= 3, IZE= 4,"}, pattern_d(cell, 25, ts::Centring::C)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  EXPECT_TRUE(has_line(records("JARV.OUT"), "CASE 4  (110) AND (-110) FOR THE FIRST TWO D-VALUES (IZE=4)"));
  bool found = false;
  for (const auto& line : records("JARV.SUM")) {
    // The cell of a summary line goes with the centring letter beside its volume.
    const std::string letters = "PABCIFR";
    const auto at = letters.find(line.at(28));
    if (at == std::string::npos) continue;
    found = found || ts::same_lattice_q(summary_constants(line), static_cast<ts::Centring>(at), cell, ts::Centring::C);
  }
  EXPECT_TRUE(found);
}

TEST_F(JarvRun, OneTriclinicCaseAndANegativeTimeLimitGiveTheContinuationMessage) {
  write("JARV.DAT", opa_file("Triclinic", {"IORT= 3, IZE= 3, TILI= -1.0,"}, pattern_d(kTriclinic)));
  EXPECT_EQ(run({"TEST"}), 0) << console_;
  const auto out = records("JARV.OUT");
  EXPECT_TRUE(has_line(out, "CASE 3  (100) AND (020) FOR THE FIRST TWO D-VALUES (IZE=3)"));
  EXPECT_TRUE(has_line(out, "CALCULATION NOT FINISHED.CONTINUE WITH IMPUT PARAMETERS  HM4=0, KM4=1, LM4=1, AND "
                            "IZE=3, IF NO SOLUTION"));
  EXPECT_TRUE(has_line(out, "OR NO ACCEPTABLE SOLUTION IS PRINTED OUT."));
  EXPECT_EQ(console_.find("Starting triclinic search: case 1"), std::string::npos);
  EXPECT_EQ(console_.find("Starting triclinic search: case 4"), std::string::npos);
  EXPECT_NE(console_.find("End of JARV v7.01b indexing run"), std::string::npos);
  // The console says that the time limit ended the case, before the final stage.
  const size_t limit = console_.find("Starting triclinic search: case 3\nTimelimit applied in triclinic search\n");
  EXPECT_NE(limit, std::string::npos) << console_;
  EXPECT_LT(limit, console_.find("No solutions retained"));
}

}  // namespace
}  // namespace halvorin::jarv

namespace halvorin::jarv {
namespace {

using testing::opa_file;
using testing::pattern_d;

// Every road out of the searches leads to the final stage once: one deck, one
// pass of the refinement stage, one set of end lines, one normal stop.
struct Road {
  const char* name;
  std::vector<std::string> assignments;
  std::vector<double> (*lines)();
  const char* shown;  // in the listing or on the console: the road was taken
  int status = 0;     // 1: no search could run, the run ends in an error stop
  const char* refusal = "** No search asked for could run: no search was made **";  // its message
};

std::vector<double> seven_lines() { return pattern_d({5.1, 6.3, 7.7, 90.0, 90.0, 90.0}, 7); }
std::vector<double> ten_lines() { return pattern_d({5.1, 6.3, 7.7, 90.0, 90.0, 90.0}, 10); }
std::vector<double> orthorhombic() { return pattern_d({5.1, 6.3, 7.7, 90.0, 90.0, 90.0}); }
std::vector<double> monoclinic() { return pattern_d({5.9, 7.1, 8.2, 90.0, 103.0, 90.0}); }
std::vector<double> triclinic() { return pattern_d({5.1, 6.2, 7.3, 80.0, 95.0, 100.0}); }
// Lines 3 on lie beyond every small-index net of lines 1 and 2.
std::vector<double> without_a_net() {
  std::vector<double> d{10.0, 9.5};
  for (int i = 0; i < 12; ++i) d.push_back(1.60 - 0.05 * i);
  return d;
}

class JarvRoadToTheEnd : public JarvRun, public ::testing::WithParamInterface<Road> {};

size_t count_of(const std::vector<std::string>& recs, const std::string& part) {
  return static_cast<size_t>(
      std::count_if(recs.begin(), recs.end(), [&](const std::string& r) { return r.find(part) != std::string::npos; }));
}
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST_P(JarvRoadToTheEnd, OneDeckOneSetOfEndLinesOneStop) {
  const Road& c = GetParam();
  const std::vector<double> d = c.lines();
  write("JARV.DAT", opa_file("Road", c.assignments, d));
  ASSERT_EQ(run({"TEST"}), c.status) << console_;
  const auto out = records("JARV.OUT"), sht = records("JARV.SHT"), log = records("JARV.LOG");
  EXPECT_TRUE(has_line(out, c.shown) || console_.find(c.shown) != std::string::npos) << c.shown;

  // One deck: one title, one parameter card, every line, and one END card at its end.
  const auto deck = records("JARV.REF");
  ASSERT_GE(deck.size(), 2u + d.size() + 3u);
  EXPECT_EQ(count_of(deck, "Road"), 1u);
  EXPECT_EQ(std::count_if(deck.begin(), deck.end(), [](const std::string& r) { return r.rfind("9" + std::string(19, ' '), 0) == 0; }), 1);
  EXPECT_EQ(std::count(deck.begin(), deck.end(), "END" + std::string(77, ' ')), 1);
  EXPECT_EQ(deck.back(), "END" + std::string(77, ' '));

  // The refinement stage ran once, and the end lines were written once, last.
  EXPECT_EQ(count_of(out, "END OF PROGRAM"), 1u);
  EXPECT_EQ(count_of(out, "End of JARV v7.01b indexing run"), 1u);
  EXPECT_EQ(count_of(sht, "End of JARV v7.01b indexing run"), 1u);
  EXPECT_EQ(count_of(console_, "End of JARV v7.01b indexing run"), 1u);
  EXPECT_EQ(count_of(log, "JARV v7.01b run finished on"), 1u);
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out.back().find("Total elapsed time for run:"), std::string::npos);

  // One stop, after the end lines: the normal one, or the error stop of a run that could
  // not search.
  const std::string stop = c.status == 0 ? std::string(kStopMessage) : c.refusal;
  EXPECT_EQ(count_of(console_, stop), 1u);
  EXPECT_GT(console_.find(stop), console_.find("End of JARV v7.01b indexing run"));
  if (c.status != 0) {
    EXPECT_EQ(count_of(console_, std::string(kStopMessage)), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, JarvRoadToTheEnd,
    ::testing::Values(
        Road{"too_few_lines_for_any_search", {}, seven_lines, "the searches need at least  8", 1,
             "** Too few d-values: no search was made **"},
        Road{"orthorhombic_search_only", {"IORT=2,"}, orthorhombic, "Orthorhombic search only"},
        // with the orthorhombic search left out too, no search runs at all
        Road{"undefined_monoclinic_mode", {"IORT=0, IMON=3,"}, orthorhombic,
             "Omitting monoclinic/triclinic searches:  undefined IMON =  3", 1},
        Road{"undefined_monoclinic_mode_after_orthorhombic", {"IORT=1, IMON=3,"}, orthorhombic,
             "Omitting monoclinic/triclinic searches:  undefined IMON =  3"},
        Road{"undefined_modes", {"IORT=5, IMON=5,"}, orthorhombic, "Omitting orthorhombic search:  undefined IORT =  5",
             1},
        Road{"monoclinic_solution_above_the_limit", {"IORT= 0, IMON= 1,"}, monoclinic, "BASELINES  "},
        Road{"monoclinic_time_limit", {"IORT= 0, IMON= 2, TILI= -1.0,"}, monoclinic, "Timelimit applied in MONO"},
        Road{"no_net_among_the_first_lines", {"IORT= 3,"}, without_a_net, "*** NO SOLUTION POSSIBLE ***"},
        Road{"triclinic_time_limit", {"IORT= 3, IZE= 3, TILI= -1.0,"}, triclinic, "CALCULATION NOT FINISHED"},
        Road{"triclinic_solution_above_the_limit", {"IORT= 3,"}, triclinic, "Starting triclinic search: case 1"},
        Road{"no_triclinic_case", {"IORT=0, IMON=0, IZE=7,"}, orthorhombic, "Triclinic search skipped: IZE =  7", 1},
        Road{"no_triclinic_case_after_orthorhombic", {"IORT=1, IMON=0, IZE=7,"}, orthorhombic,
             "Triclinic search skipped: IZE =  7"},
        // ten lines: enough for the orthorhombic search, too few for a base-line choice
        Road{"too_few_lines_for_the_searches_asked_for", {"IORT=0, IMON=1,"}, ten_lines,
             "Monoclinic search skipped: it needs at least 12 d-values", 1},
        // NLM 4 takes triclinic case 4 beyond the index-limit tables
        Road{"triclinic_case_beyond_the_tables", {"IORT=3, IZE=4, NLM=4,"}, triclinic,
             "Triclinic search case 4 skipped: NLM = 4", 1}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace halvorin::jarv
