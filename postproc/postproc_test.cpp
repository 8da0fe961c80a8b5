// The post-processors on the real output of their producers, on small listings laid out
// column by column where a producer cannot be made to write the case, and on bad arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace ts = halvorin::testsupport;
namespace fs = std::filesystem;

namespace {

// Runs the MDLOG, DRLOG and ZLLOG executables as separate processes and checks their exit status,
// console text and the files they leave. A typical test puts a listing into its own ScratchDir,
// starts the program there through run, then reads the summary and log back as records and
// compares them by column with cols and num. Where MERDAN91 or DRUSO90 is run first, its status
// must be 0 before its listing goes on to the post-processor. The executables and the fixture
// folder come in as macros, and the tests share no files, so they can run in any order.
const std::string kTestdata = POSTPROC_TESTDATA;

// Columns first..last (from 1) of a record.
std::string cols(const std::string& record, size_t first, size_t last) {
  // The size check keeps substr from throwing when the record ends before the first column.
  // Missing columns then read as blanks, as in a fixed-column record: cols("AB", 1, 4) gives "AB"
  // and two blanks.
  std::string out = record.size() >= first ? record.substr(first - 1, last - first + 1) : std::string();
  out.resize(last - first + 1, ' ');
  return out;
}
// std::stod throws on a field that is blank or all asterisks, which fails the test. Fields that
// may hold such text are therefore compared through cols.
double num(const std::string& record, size_t first, size_t last) { return std::stod(cols(record, first, last)); }

// The cell of a summary line (a b c 67-93, angles 94-117; the same in layouts A, D and E).
ts::Cell cell_of(const std::string& line) {
  // Three edges of nine columns fill 67-93 and three angles of eight fill 94-117, in the order a,
  // b, c, alpha, beta, gamma.
  return {num(line, 67, 75), num(line, 76, 84), num(line, 85, 93),
          num(line, 94, 101), num(line, 102, 109), num(line, 110, 117)};
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

ts::ProcessResult run(const std::string& exe, const std::vector<std::string>& args, const ts::ScratchDir& dir,
                      const std::string& input = "") {
  ts::RunOptions o;
  o.folder = dir.path();
  o.input = input;
  return ts::run_executable(exe, args, o);
}

// Searches the output text only, so the messages expected by the tests must arrive there and not
// in a separate error stream.
bool printed(const ts::ProcessResult& r, const std::string& text) {
  return r.output.find(text) != std::string::npos;
}

// ---- MERDAN91 -> MDLOG ----------------------------------------------------------------------

enum class Kind { theta2 = 2, d = 3, q = 4 };

struct MerdanCase {
  std::string name;
  ts::Cell truth;
  Kind kind;
  bool line_errors;
  int lines;
};

// A MERDAN91 input: title, counts and search flags, limits, wavelength, tolerance and merit,
// the lines (each with its own error when asked).
std::string merdan_deck(const MerdanCase& c) {
  const auto lines = ts::generate_lines(c.truth, ts::Centring::P, {.n_lines = c.lines});
  std::string deck = c.name + "\n";
  // The numeric value of Kind goes into the deck as it stands, so its enumerators must not be
  // renumbered. The first case gives "25 2 1 0 0 0 0 0" if 25 lines are generated.
  deck += std::to_string(lines.size()) + " " + std::to_string(static_cast<int>(c.kind)) + " 1 0 0 0 0 0\n";
  deck += "0 0 0 0 0 0 0\n0 0 0 0\n";
  // This flag and the error column added to each line below depend on the same line_errors and
  // must change together, or the deck contradicts itself.
  deck += c.line_errors ? "1 0\n" : "0 0\n";
  for (const auto& l : lines) {
    const double v = c.kind == Kind::theta2 ? l.two_theta : c.kind == Kind::d ? l.d : l.q;
    deck += fixed(v, 5);
    deck += c.line_errors ? " 0.03\n" : "\n";
  }
  return deck;
}

TEST(Mdlog, MerdanListingsOfKnownCellsGiveTheirCells) {
  const std::vector<MerdanCase> cases = {
      {"cubic 2-theta", {6.0, 6.0, 6.0}, Kind::theta2, false, 25},
      {"cubic d with line errors", {5.0, 5.0, 5.0}, Kind::d, true, 12},
      {"cubic Q", {4.5, 4.5, 4.5}, Kind::q, false, 15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps the RUN files of one case from being taken for the output
    // of the next.
    ts::ScratchDir dir("mdlog");
    dir.write("RUN.MDD", merdan_deck(c));
    const auto producer = run(MERDAN91_EXE, {"RUN.MDD", "RUN.MDO"}, dir);
    // A failed ASSERT leaves the whole test and not just this case, so the remaining cases do not
    // run after it.
    ASSERT_EQ(producer.status, 0) << producer.output;
    const auto r = run(MDLOG_EXE, {"RUN"}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto lines = dir.records("RUN.MDM");
    // Must be an ASSERT, because lines[0] is read straight after it.
    ASSERT_EQ(lines.size(), 1u) << r.output;
    const std::string& line = lines[0];
    // The count field stops at 20: the case with 25 lines shows 20, those with 12 and 15 show
    // their own number.
    EXPECT_EQ(num(line, 1, 2), std::min(c.lines, 20));
    EXPECT_TRUE(ts::same_lattice(cell_of(line), ts::Centring::P, c.truth, ts::Centring::P)) << line;
    EXPECT_EQ(cols(line, 29, 29), "P");
    EXPECT_EQ(cols(line, 31, 42), "MERDAN91/log");
    EXPECT_EQ(cols(line, 61, 66), "Cub__1");
    // The title starts in column 179 and is compared over its own length only. For "cubic Q" that
    // is columns 179-185.
    EXPECT_EQ(cols(line, 179, 178 + c.name.size()), c.name);
    // The merit is the one the listing printed for the refined cell.
    std::string merit;
    for (const auto& rec : dir.records("RUN.MDO"))
      if (cols(rec, 21, 24) == " M( ") {
        // Both fields are seven columns wide and are compared as text, so blanks and the last
        // digit must agree too. If no such record is found, merit stays empty and the comparison
        // below fails.
        merit = cols(rec, 30, 36);
        break;
      }
    EXPECT_EQ(cols(line, 3, 9), merit);
    const auto log = dir.records("RUN.MDG");
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log[0], "");
    EXPECT_EQ(cols(log[1], 1, 46), "MERDAN91 post-processor MDLOG v2.1 started on ");
    std::string words = c.name;
    // The log prints titles in whole groups of four characters, so the expected text is padded up
    // to the next multiple of four: 13 characters become 16, 7 become 8, and 24 stay 24.
    words.resize(4 * ((c.name.size() + 3) / 4), ' ');
    EXPECT_EQ(log[2], words);
    EXPECT_EQ(log[3], "  1 solutions reported:");
    EXPECT_EQ(log[4].size(), 177u);
    // The log line repeats the first 176 columns of the summary line. The title, from column 179
    // on, is outside this comparison.
    EXPECT_EQ(log[5], line.substr(0, 176));
    // The total time is the listing's, which may be 0 on a fast machine.
    EXPECT_TRUE(log[8] == "(MERDAN91 did not report a total elapsed time)" ||
                log[8].rfind("Total elapsed time reported by MERDAN91:", 0) == 0)
        << log[8];
    EXPECT_EQ(cols(log[9], 1, 22), "MDLOG run finished on ");
  }
}

TEST(Mdlog, ListingEdgeCases) {
  ts::ScratchDir dir("mdlog");
  // The fixture is copied under the dataset name, so MDLOG writes its outputs beside the copy and
  // leaves the test data folder alone.
  dir.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
  const auto r = run(MDLOG_EXE, {"EDGE"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  // d values carry their point in column 17: three lines counted.
  EXPECT_TRUE(printed(r, "  3 observed lines counted"));
  // The tetragonal cell has no merit record: only it is dropped.
  EXPECT_TRUE(printed(r, "No M( record after a Tet cell: solution dropped"));
  const auto m = dir.records("EDGE.MDM");
  ASSERT_EQ(m.size(), 5u);
  struct Expect {
    std::string merit, pedigree;
    ts::Cell cell;
  };
  // Ranked by merit; asterisks are the largest merit, 1234.5 is read whole, the unrefined
  // repeat of the hexagonal cell is not a solution of its own.
  const std::vector<Expect> expect = {
      {"*******", "Cub__1", {4, 4, 4, 90, 90, 90}},
      {" 1234.5", "Hex__1", {6, 6, 9, 90, 90, 120}},
      {"   45.6", "Ort__1", {5.1, 6.3, 7.7, 90, 90, 90}},
      {"   30.0", "Mon__1", {6, 5, 7, 90, 100, 90}},
      {"    9.5", "Tri__1", {5, 6, 7, 80, 85, 95}},
  };
  // The index is the rank: record i must match entry i, which tests the order as well as the
  // values.
  for (size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(expect[i].pedigree);
    EXPECT_EQ(cols(m[i], 1, 2), " 3");
    EXPECT_EQ(cols(m[i], 3, 9), expect[i].merit);
    EXPECT_EQ(cols(m[i], 61, 66), expect[i].pedigree);
    const ts::Cell c = cell_of(m[i]);
    // b and alpha are not compared directly. Their expected values enter through the volume check
    // below.
    EXPECT_NEAR(c.a, expect[i].cell.a, 1e-4);
    EXPECT_NEAR(c.c, expect[i].cell.c, 1e-4);
    EXPECT_NEAR(c.beta, expect[i].cell.beta, 1e-3);
    EXPECT_NEAR(c.gamma, expect[i].cell.gamma, 1e-3);
    EXPECT_NEAR(num(m[i], 10, 21), ts::volume(expect[i].cell), 0.01);
    // The ratio is taken to the top-ranked cell, the cube of edge 4 with volume 64. The
    // orthorhombic cell has 5.1 x 6.3 x 7.7 = 247.401, so its ratio is about 3.866.
    EXPECT_NEAR(num(m[i], 22, 27), ts::volume(expect[i].cell) / 64.0, 0.006);
  }
  const auto log = dir.records("EDGE.MDG");
  // std::find compares whole records, so the spacing of the time field is tested too. It does not
  // test where in the log the record stands.
  EXPECT_NE(std::find(log.begin(), log.end(), "Elapsed time in MERDAN91 down to orthorhombic:    1.500 sec"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "(MERDAN91 did not report the elapsed time down to monoclinic)"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Total elapsed time reported by MERDAN91:         12.250 sec"),
            log.end());
}

TEST(Mdlog, NoSolutionsGiveAnEmptySummaryAndTheDatasetAsTitle) {
  ts::ScratchDir dir("mdlog");
  // The title frame holds nothing but blanks, which is what makes MDLOG fall back on the dataset
  // name.
  dir.write("NOSOLS.MDO", "1\n       " + std::string(68, '-') + "\n       |" + std::string(66, ' ') + "|\n");
  const auto r = run(MDLOG_EXE, {"NOSOLS"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(printed(r, "No success counting observed lines:"));
  // Existence is checked apart from content, because a run without solutions must still create the
  // summary file, only with no records in it.
  EXPECT_TRUE(dir.exists("NOSOLS.MDM"));
  EXPECT_EQ(dir.read("NOSOLS.MDM"), "");
  const auto log = dir.records("NOSOLS.MDG");
  ASSERT_EQ(log.size(), 8u);
  // The six letters of the dataset name are padded to eight, by the same groups of four as a real
  // title.
  EXPECT_EQ(log[2], "NOSOLS  ");
  EXPECT_EQ(log[3], "No valid solutions were reported");
  EXPECT_TRUE(printed(r, "   0 solutions processed"));
}

// ---- DRUSO90 -> DRLOG -----------------------------------------------------------------------

std::string druso_block(const std::string& title, const ts::Cell& cell, int n, const std::string& keywords) {
  std::string s = title + "\n";
  for (const auto& l : ts::generate_lines(cell, ts::Centring::P, {.n_lines = n})) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%16.6f\n", l.two_theta);
    s += buf;
  }
  // The deck gives no line count. The list of angles is closed by the zero record, which must come
  // after the last line and before the keywords.
  return s + "        0.000000\n" + keywords + "\n";
}

// DRUSO90 asks for its input, output and condensed output file names.
ts::ProcessResult run_druso(const ts::ScratchDir& dir, const std::string& deck, const std::string& output) {
  dir.write("in.dat", deck);
  // DRUSO90 gets no arguments. The three names are answers on its standard input, one per line and
  // in the order it asks for them.
  return run(DRUSO90_EXE, {}, dir, "in.dat\n" + output + "\ncond.lst\n");
}

TEST(Drlog, DrusoSolutionsRankedByLinesThenMerit) {
  ts::ScratchDir dir("drlog");
  const ts::Cell ortho{5.1, 6.3, 7.7, 90, 90, 90}, tetra{5.2, 5.2, 7.9, 90, 90, 90};
  // CONTINUE=1 stands only in the first block, where another problem follows. The last block goes
  // without it.
  const std::string deck = druso_block("TWO PROBLEMS", ortho, 22, "CHOICE=3,CONTINUE=1,END*") +
                           druso_block("SECOND", tetra, 22, "CHOICE=3,END*");
  const auto producer = run_druso(dir, deck, "RUN.DRO");
  ASSERT_EQ(producer.status, 0) << producer.output;
  const auto r = run(DRLOG_EXE, {"RUN"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(printed(r, "(Further refined)"));
  const auto m = dir.records("RUN.DRM");
  ASSERT_EQ(m.size(), 2u) << r.output;
  // Both index every test line: the larger M(20) ranks first.
  EXPECT_GE(num(m[0], 3, 7), num(m[1], 3, 7));
  for (const auto& line : m) {
    EXPECT_EQ(cols(line, 1, 2), "20");
    EXPECT_EQ(cols(line, 31, 42), "DRUSO90/log ");
    // Which cell has the larger merit is not assumed. The pedigree of each line selects the true
    // cell it is compared with.
    const bool is_tet = cols(line, 61, 66) == "Tet__1";
    EXPECT_TRUE(is_tet || cols(line, 61, 66) == "Ort__1") << line;
    EXPECT_TRUE(ts::same_lattice(cell_of(line), ts::Centring::P, is_tet ? tetra : ortho, ts::Centring::P)) << line;
    // Both lines carry the title of the first problem, even the one whose solution belongs to
    // "SECOND".
    EXPECT_EQ(cols(line, 179, 190), "TWO PROBLEMS");
  }
  // Volumes are given relative to the top-ranked solution, so its own ratio is 1.
  EXPECT_NEAR(num(m[0], 22, 27), 1.0, 1e-9);
  const auto log = dir.records("RUN.DRG");
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(cols(log[1], 1, 45), "DRUSO90 post-processor DRLOG v1.2 started on ");
  // The heading gives all 22 lines of the input, while the count field of the summary lines above
  // shows 20.
  EXPECT_EQ(cols(log[3], 1, 45), "  2 solutions reported (up to 22 obs lines, m");
  // Counted from the end of the log, so the check does not depend on how many records the
  // solutions take.
  EXPECT_EQ(log[log.size() - 2], "(DRUSO90 does not report elapsed times)");

  // The same output read in N-DRUSO mode.
  dir.write("RUN.NDO", dir.read("RUN.DRO"));
  // The second argument selects the mode, and with it the NDO, NDM and NDG extensions. The
  // lower-case "nd" is refused, as the argument test below shows.
  const auto nd = run(DRLOG_EXE, {"RUN", "NDX"}, dir);
  ASSERT_EQ(nd.status, 0) << nd.output;
  EXPECT_TRUE(printed(nd, "DRLOG v2.1, 17May02 (in N-DRUSO mode)"));
  EXPECT_TRUE(dir.exists("NDLOG.LNK"));
  const auto ndm = dir.records("RUN.NDM");
  ASSERT_EQ(ndm.size(), 2u);
  EXPECT_EQ(cols(ndm[0], 31, 42), "N_DRUSO/log ");
  EXPECT_EQ(cols(dir.records("RUN.NDG")[1], 1, 8), "N_DRUSO ");
}

TEST(Drlog, OutputEdgeCases) {
  // Laid out from DRUSO90's records: the trial-print echo among the lines, a solution whose
  // cell was not refined, and an accepted cell without a first-stage summary.
  const std::vector<std::string> records = {
      " VERSION JANUARY 1990 ",
      "EDGE CASES",
      "       11.480000       ",
      "       14.050000       ",
      " PRINT ALL TRIALS WITH IQ GE   14",
      " STOP LIMITS",
      " MAX CELL EDGE= 25.0 MAX CELL VOLUME=    2000.0",
      " ** CUBIC TEST ********************* MAX. VOLUME= 2000.",
      " NOT REFINED UNIT CELL ",
      "  A=  4.000  B=  4.000  C=  4.000",
      " AL= 90.000 BE= 90.000 GA= 90.000  CELL VOLUME=  64.00 A**3",
      " M-TEST=   12 UNINDEXED IN THE TEST=    0",
      " THIS MAY BE THE SOLUTION !!! ",
      " ** TETRAGONAL TEST **************** MAX. VOLUME= 2000.",
      " THIS MAY BE THE SOLUTION !!! ",
      "   A =  5.200000  0.000077 A   ALFA = 90.000000  0.000000 DEG",
      "   B =  5.200000  0.000077 A   BETA = 90.000000  0.000000 DEG",
      "   C =  7.900000  0.000100 A  GAMMA = 90.000000  0.000000 DEG",
      " M-TEST=   40 UNINDEXED IN THE TEST=    1",
  };
  std::string text;
  for (const auto& r : records) text += r + "\n";
  ts::ScratchDir dir("drlog");
  dir.write("EDGE.DRO", text);
  const auto r = run(DRLOG_EXE, {"EDGE"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  // The merit of a cell that was not refined is reported as 0, although an M-TEST of 12 follows it
  // in the listing.
  EXPECT_TRUE(printed(r, "Solution  1:  Cub__1, M20 =    0 (Not refined)"));
  EXPECT_TRUE(printed(r, "Solution  2:  Tet__1, M20 =   40"));
  const auto m = dir.records("EDGE.DRM");
  ASSERT_EQ(m.size(), 2u);
  // Two lines observed: the not-refined cell indexes both (I20 2), the other misses one.
  EXPECT_EQ(cols(m[0], 1, 7), " 2    0");
  EXPECT_EQ(cols(m[0], 61, 66), "Cub__1");
  EXPECT_NEAR(num(m[0], 8, 21), 64.0, 1e-9);  // the volume printed with the cell
  // Two observed lines less one unindexed leave 1. This cell ranks second in spite of its merit of
  // 40 against 0, because indexed lines count before merit.
  EXPECT_EQ(cols(m[1], 1, 7), " 1   40");
  EXPECT_EQ(cols(m[1], 61, 66), "Tet__1");
  EXPECT_EQ(cols(dir.records("EDGE.DRG")[3], 1, 29), "  2 solutions reported (up to");
  // The number of observed lines stands in columns 31-32. It is 2 here, so the PRINT ALL TRIALS
  // record among the lines was not counted.
  EXPECT_EQ(cols(dir.records("EDGE.DRG")[3], 31, 34), " 2 o");
}

// ---- ZLLOG ----------------------------------------------------------------------------------

TEST(Zllog, BothTablesWithTheShortListingCells) {
  ts::ScratchDir dir("zllog");
  dir.write("RR.ZLO", ts::read_file(kTestdata + "/rerun.ZLO"));
  dir.write("RR.ZLS", ts::read_file(kTestdata + "/rerun.ZLS"));
  const auto r = run(ZLLOG_EXE, {"RR"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(printed(r, "   2 solutions processed (scan 1)"));
  EXPECT_TRUE(printed(r, "   1 solutions processed (scan 2)"));
  const auto m = dir.records("RR.ZLM");
  // Two solutions of scan 1 are followed by one of scan 2. The summary keeps the order of the
  // tables, so m[2] is the rerun.
  ASSERT_EQ(m.size(), 3u);
  const ts::Cell first{5.1234, 7.4561, 9.8712, 90, 90, 90};
  const double v1 = 377.03;  // printed volume of the first solution of the first pass
  // write_table averages the printed volume with the one computed from the cell. Here 377.03 and
  // about 377.09 give about 377.06.
  const double vfirst = (v1 + ts::volume(first)) / 2;
  EXPECT_EQ(cols(m[0], 1, 9), "20   55.5");
  EXPECT_NEAR(num(m[0], 10, 20), vfirst, 0.006);
  // The divisor is the printed volume and not the average, because write_table stores V1 before it
  // averages.
  EXPECT_NEAR(num(m[0], 21, 27), vfirst / v1, 0.006);
  EXPECT_EQ(cols(m[0], 29, 29), "P");
  EXPECT_EQ(cols(m[0], 31, 42), "ZEL12/log   ");
  EXPECT_EQ(cols(m[0], 60, 66), "    123");
  EXPECT_EQ(cols(m[0], 67, 75), "   5.1234");  // the short listing's four decimals
  // Q(A) from the cell, not the table's value.
  EXPECT_NEAR(num(m[0], 118, 126), 1e4 / (5.1234 * 5.1234), 0.002);
  EXPECT_EQ(cols(m[1], 29, 29), "C");
  EXPECT_EQ(cols(m[2], 60, 66), "    789");
  EXPECT_EQ(cols(m[2], 67, 75), "   5.1235");
  const ts::Cell rerun{5.1235, 7.4562, 9.8713, 90, 90, 90};
  // V1 is set only in scan 1, so the rerun is still compared with the first solution of the first
  // pass.
  EXPECT_NEAR(num(m[2], 21, 27), (377.03 + ts::volume(rerun)) / 2 / v1, 0.006);
  const auto log = dir.records("RR.ZLG");
  // The twelve records are two at the start, title, count, heading and two solutions for scan 1,
  // then the re-run notice, count, heading and one solution for scan 2, and the closing record.
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(cols(log[1], 1, 42), "ZEL12 post-processor ZLLOG v1.2 started on");
  EXPECT_EQ(log[3], "  2 \"most probable\" solutions reported (scan 1):");
  EXPECT_EQ(log[7], " Indexing re-run with zones resorted");
  EXPECT_EQ(log[8], "  1 \"most probable\" solutions reported (scan 2):");
  EXPECT_EQ(cols(log[11], 1, 22), "ZLLOG run finished on ");
  // The first 41 characters are the fixed text with the date and time (22 + 7 + 4 + 8). They vary
  // with the clock, so only what follows them is compared.
  EXPECT_EQ(log[11].substr(41), " (ZEL12 elapsed time not available)");

  // Without the short listing the listing's three-decimal cells stay.
  ts::ScratchDir bare("zllog");
  bare.write("RR.ZLO", ts::read_file(kTestdata + "/rerun.ZLO"));
  // A short listing that cannot be opened is no error: read_short_cells returns at once and the
  // cells already read remain.
  ASSERT_EQ(run(ZLLOG_EXE, {"RR"}, bare).status, 0);
  EXPECT_EQ(cols(bare.records("RR.ZLM")[0], 67, 75), "   5.1230");
}

TEST(Zllog, AnnouncedCountBeyondTheTable) {
  // Eleven solutions announced: the first ten are kept.
  std::string text = "1THIS PROGRAM\n\n\n" + std::string(20, ' ') + "ELEVEN\n";
  // Columns count here: ZLLOG reads the number from columns 34-36, looks for "MOST PROBABLE" at
  // column 38 and for "Q(A)" at column 5.
  text += std::string(33, ' ') + " 11 MOST PROBABLE SOLUTIONS\n    Q(A)\n";
  for (int i = 1; i <= 11; ++i) {
    char buf[128];
    // Follows the layout read_table uses for a solution. The loop index serves as pedigree number,
    // so each row can be recognised in the summary.
    std::snprintf(buf, sizeof buf, " %9.2f%9.2f%9.2f%9.2f%9.2f%9.2f%8d %9.1f%8d         P\n", 100.0, 100.0, 100.0,
                  0.0, 0.0, 0.0, 20, 10.0 + i, i);
    text += buf;
  }
  // read_table stops after ten solution rows. Its search for this "A" in column 6 then passes over
  // the eleventh, so the cells still pair with their own solutions.
  text += "     A\n";
  for (int i = 1; i <= 11; ++i) {
    char buf[128];
    // Each row gets its own cubic edge, from 10.1 to 11.1, and a printed volume that agrees with
    // it.
    const double a = 10.0 + 0.1 * i;
    std::snprintf(buf, sizeof buf, " %9.3f%9.3f%9.3f%9.3f%9.3f%9.3f%12.2f\n", a, a, a, 90.0, 90.0, 90.0, a * a * a);
    text += buf;
  }
  ts::ScratchDir dir("zllog");
  dir.write("ELEVEN.ZLO", text);
  const auto r = run(ZLLOG_EXE, {"ELEVEN"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(printed(r, "** ZLLOG can't process any more solutions: max   10"));
  const auto m = dir.records("ELEVEN.ZLM");
  ASSERT_EQ(m.size(), 10u);
  // Table order decides, not merit: the eleventh row has the largest merit, 21.0, and is still the
  // one left out, so the last line kept is number 10.
  EXPECT_EQ(cols(m[9], 60, 66), "     10");
}

// ---- arguments and files --------------------------------------------------------------------

struct ArgumentCase {
  std::string exe;
  std::vector<std::string> args;
  std::string message;
};

TEST(PostProcessors, BadArgumentsAndMissingListings) {
  // NINECHARS is one character longer than the eight a dataset name may have. The expected
  // messages also fix the blanks of the file names, which differ between programs: "MISSING.MDO "
  // but "ABC     .ZLO".
  const std::vector<ArgumentCase> cases = {
      {MDLOG_EXE, {}, "No valid dataset name supplied as arg %1"},
      {MDLOG_EXE, {"NINECHARS"}, "No valid dataset name supplied as arg %1"},
      {MDLOG_EXE, {"MISSING"}, "Error while trying to open \"MISSING.MDO \""},
      {DRLOG_EXE, {}, "** DRLOG: Dataset name not supplied as arg %1 **"},
      {DRLOG_EXE, {"NINECHARS"}, "** DRLOG: Invalid dataset name in arg %1 **"},
      {DRLOG_EXE, {"T1", "nd"}, "** DRLOG: Unrecognised mode (arg %2) = \"nd\" **"},
      {DRLOG_EXE, {"MISSING"}, "Error while trying to open \"MISSING.DRO \""},
      {ZLLOG_EXE, {}, "No valid dataset name supplied as arg %1"},
      {ZLLOG_EXE, {"NINECHARS"}, "No valid dataset name supplied as arg %1"},
      {ZLLOG_EXE, {"ABC"}, "Error while trying to open \"ABC     .ZLO\" (scan 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The folder starts empty and no listing is put in it, so anything found in it after the run
    // was left by the program.
    ts::ScratchDir dir("args");
    const auto r = run(c.exe, c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printed(r, c.message)) << r.output;
    // Nothing is left behind: no output, no flag file.
    EXPECT_TRUE(ts::snapshot_folder(dir.path()).empty());
  }
}

TEST(PostProcessors, EarlierOutputsSurviveAFailedRun) {
  ts::ScratchDir dir("outputs");
  dir.write("KEEP.MDG", "old log\n");
  dir.write("KEEP.MDM", "old summary\n");
  dir.write("KEEP.MDO", "1\n");  // no title rule: the run ends on an unexpected end of file
  // Taken after the old files are written and before the run, so the comparison shows only what
  // the run itself changed.
  const auto before = ts::snapshot_folder(dir.path());
  const auto r = run(MDLOG_EXE, {"KEEP"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(printed(r, "Unexpected end-of-file while reading \"KEEP.MDO    \""));
  const auto changed = ts::changed_entries(before, ts::snapshot_folder(dir.path()));
  // The flag file is the one change allowed. The old log and summary must still be as they were,
  // which holds only if outputs replace earlier files after a run that succeeds.
  EXPECT_EQ(changed, std::vector<std::string>{"MDLOG.LNK"});
}

}  // namespace

namespace {

TEST(PostProcessors, FlagFileKeptAndOutputOntoTheListingRefused) {
  ts::ScratchDir dir("files");
  dir.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
  dir.write("MDLOG.LNK", "kept as it is\n");
  // This replaces all the permissions, leaving owner read alone, so the run has to accept a flag
  // file that is already there and read-only.
  fs::permissions(dir / "MDLOG.LNK", fs::perms::owner_read);
  ASSERT_EQ(run(MDLOG_EXE, {"EDGE"}, dir).status, 0);
  EXPECT_EQ(dir.read("MDLOG.LNK"), "kept as it is\n");

  // A log that is the listing itself, through a link: refused, the listing intact.
  ts::ScratchDir linked("files");
  linked.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
  // The relative target is resolved from the folder of the link, so the log name leads to the copy
  // in this scratch folder and not to the fixture.
  fs::create_symlink("EDGE.MDO", linked / "EDGE.MDG");
  const auto r = run(MDLOG_EXE, {"EDGE"}, linked);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(printed(r, "Error while trying to open \"EDGE.MDG    \"")) << r.output;
  EXPECT_EQ(linked.read("EDGE.MDO"), ts::read_file(kTestdata + "/edge.MDO"));
  // The refusal of the log must also leave no summary behind.
  EXPECT_FALSE(linked.exists("EDGE.MDM"));
}

}  // namespace
