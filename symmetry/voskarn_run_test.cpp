// Whole runs of the VOSKARN executable in a scratch folder: run modes, prompts, the
// running summary by column, refused cells and read errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "lib/runtime/unit.h"
#include "lib/summary/lister.h"
#include "testsupport/harness.h"

namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;
using ts::columns;

// One summary line in the text form, columns set by hand: I20 1-2, merit 3-10, volume
// 11-21, V/V1 22-27, letter 29, IndexProg 31-42, date 44-50, time 52-59, pedigree 60-66,
// a b c 67-93, angles 94-117, Q(A)..Q(F) 118-177, description from 179.
std::string summary_line(double a, double b, double c, double al, double be, double ga, char letter,
                         double volume, const std::string& title = "Test run") {
  // The fixed columns take 178 characters, which leaves 221 for the title and its end mark's
  // neighbour space; snprintf cuts a longer title instead of writing past the buffer.
  char buf[400];
  // Each width in the format is a minimum, so a value too wide for its field pushes every later
  // column to the right. Test values must therefore fit: 200.0000 takes eight of the nine columns
  // of an edge.
  std::snprintf(buf, sizeof buf,
                "%2d%8s%11.3f%6.2f %c %-12s %-7s %-8s%7s%9.4f%9.4f%9.4f%8.3f%8.3f%8.3f%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f"
                " %s",
                20, "   123.4", volume, 1.0, letter, "HURP6 v6", "17Dec26", "01:02:03", " Cub__1", a, b, c, al, be, ga,
                100.0, 100.0, 100.0, 0.0, 0.0, 0.0, title.c_str());
  return buf;
}

// Each test gets its own fixture, and so its own scratch folder. Several runs within one test
// share that folder, so files left by one run are there for the next, while console_ holds only
// the latest run.
class VoskarnRun : public ::testing::Test {
 protected:
  // Runs the program in the scratch folder with the arguments and standard input given.
  int run(const std::vector<std::string>& args, const std::string& input = "") {
    const ts::ProcessResult r = ts::run_executable(VOSKARN_EXE, args, {input, dir_.path()});
    // Standard error is added after the whole of standard output, so the joined text does not show
    // how the two were interleaved. Line ends are kept, and a search text may span several lines.
    console_ = r.output + r.errors;
    return r.status;
  }
  bool console_has(const std::string& s) const { return console_.find(s) != std::string::npos; }

  ts::ScratchDir dir_{"voskarn"};
  std::string console_;
};

// Four records: the last three literals have no commas between them and join into one. The line of
// the first analysed solution is therefore element 4 of the running summary, and a file with n
// such lines has n + 4 records.
const std::vector<std::string> kHeading = {
    "Running summary of lattice-symmetry analyses of all solutions logged so far for this dataset name,",
    "sorted in descending order of original I20 then Merit (as defined by each program)",
    std::string(51, ' ') + "Metric/Niggli Reduced cell " + std::string(36, '-') + "     " +
        "Input cell from indexing summary " + std::string(32, '-'),
    "I20  Merit IndexProg     Date     Time    Pedig    Volume   V/V1     a        b        c     alpha    beta   gamma"
    "     Volume   V/RV BL    a        b        c     alpha    beta   gamma   Description (up to 80-chars, from "
    "Run-Title line)"};

// An F-centred cube must reduce to its primitive rhombohedral cell and then be recognised as cubic
// again. The test reads both ends of that path: the reduced and input cells by column in the
// running summary, and the conventional cell in the listing.
TEST_F(VoskarnRun, SiliconInAutoMode) {
  dir_.write_records("SI.SUM", {summary_line(5.43, 5.43, 5.43, 90, 90, 90, 'F', 160.103, "Silicon")});
  ASSERT_EQ(run({"SI", "auto"}), 0) << console_;
  const auto vkm = dir_.records("SI.VKM");
  ASSERT_EQ(vkm.size(), 5u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(vkm[i], kHeading[i]);
  EXPECT_EQ(kHeading[2].size(), 184u);
  const std::string& line = vkm[4];
  EXPECT_EQ(columns(line, 1, 2), "20");
  EXPECT_EQ(columns(line, 3, 10), "   123.4");
  EXPECT_EQ(columns(line, 12, 23), "HURP6 v6    ");
  EXPECT_EQ(columns(line, 25, 31), "17Dec26");
  EXPECT_EQ(columns(line, 33, 40), "01:02:03");
  EXPECT_EQ(columns(line, 41, 47), " Cub__1");
  // The F cell holds four lattice points, so the primitive volume is 160.103 / 4 = 40.026, and the
  // input volume over the reduced one gives the 4.00 in columns 127-132.
  EXPECT_EQ(columns(line, 48, 58), "     40.026");
  // The reduced volume of the first solution is the reference for this ratio, so its own line
  // shows 1.00.
  EXPECT_EQ(columns(line, 59, 64), "  1.00");
  // The shortest vectors of an F lattice are half the face diagonals: 5.43 / √2 = 3.8396, at 60
  // degrees to each other.
  EXPECT_EQ(columns(line, 65, 91), "   3.8396   3.8396   3.8396");
  EXPECT_EQ(columns(line, 92, 115), "  60.000  60.000  60.000");
  EXPECT_EQ(columns(line, 116, 126), "    160.103");
  EXPECT_EQ(columns(line, 127, 132), "  4.00");
  EXPECT_EQ(columns(line, 133, 134), " F");
  EXPECT_EQ(columns(line, 135, 161), "   5.4300   5.4300   5.4300");
  EXPECT_EQ(columns(line, 162, 187), "  90.000  90.000  90.000  ");
  EXPECT_EQ(columns(line, 188, 194), "Silicon");
  // The description starts in column 188 and is padded to its full 80 characters, so the record
  // ends at 187 + 80 = 267 even for a short title.
  EXPECT_EQ(line.size(), 267u);

  const std::string vko = dir_.read("SI.VKO");
  // The runs of blanks are part of the check: the solution number is right-justified and the
  // dataset name is padded on the right.
  EXPECT_NE(vko.find("Lattice-symmetry analysis for solution    1 in Halvorin summary file for dataset SI      "),
            std::string::npos);
  EXPECT_NE(vko.find("METRICALLY"), std::string::npos);
  EXPECT_NE(vko.find("Cubic"), std::string::npos);
  EXPECT_NE(vko.find("  CONV. CELL   C    F   5.430   5.430   5.430   90.00   90.00   90.00    160.10"),
            std::string::npos);
  EXPECT_NE(vko.find("  9    5.430"), std::string::npos);  // nine axes listed
  // A cubic lattice has nine two-fold directions: three along the cell edges and six along the
  // face diagonals.
  EXPECT_TRUE(console_has("FOUND --- 9 --- POSSIBLE 2-FOLD AXES"));
  EXPECT_TRUE(console_has("Run mode = auto (arg %2)"));
  EXPECT_TRUE(console_has("Dataset name = SI (Arg %1)"));
  EXPECT_TRUE(console_has("   1 solutions processed"));
  EXPECT_TRUE(console_has("Stop - Program terminated."));
}

// Two ratios are told apart here. Columns 59-64 divide the reduced volume by that of the first
// solution, 500 / 125 = 4.00 for the second line; columns 127-132 divide the input volume by the
// line's own reduced volume, 1000 / 500 = 2.00. The third solution repeats the first and must
// return to 1.00, which shows that the reference stays with the first solution and does not move
// on to the previous one.
TEST_F(VoskarnRun, LaterLinesAreRelativeToTheFirstSolution) {
  dir_.write_records("DS.SUM", {summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0), summary_line(10, 10, 10, 90, 90, 90, 'C', 1000.0),
                           summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0)});
  ASSERT_EQ(run({"DS", "auto"}), 0) << console_;
  const auto vkm = dir_.records("DS.VKM");
  ASSERT_EQ(vkm.size(), 7u);
  EXPECT_EQ(columns(vkm[4], 59, 64), "  1.00");
  EXPECT_EQ(columns(vkm[4], 127, 132), "  1.00");
  EXPECT_EQ(columns(vkm[5], 48, 58), "    500.000");  // C-centred: half the cell
  EXPECT_EQ(columns(vkm[5], 59, 64), "  4.00");
  EXPECT_EQ(columns(vkm[5], 127, 132), "  2.00");
  EXPECT_EQ(columns(vkm[6], 59, 64), "  1.00");
  // One title page, one block per solution, each starting with a form feed.
  const std::string vko = dir_.read("DS.VKO");
  size_t feeds = 0;
  // Only a record that is a form feed and nothing else is counted; the comparison adds 1 or 0.
  for (const auto& r : dir_.records("DS.VKO")) feeds += r == "\f";
  EXPECT_EQ(feeds, 3u);
  EXPECT_NE(vko.find("LATTICE SYMMETRY DETERMINATION (VERSION 20/10/89.)"), std::string::npos);
}

TEST_F(VoskarnRun, PromptMode) {
  struct Case {
    const char* what;
    std::string input;  // then the end of input
    int status;
    std::vector<std::string> shown;
  };
  // QUIT is accepted in capitals, small letters or a mixture and ends with status 0. Input that
  // simply closes is no answer, and gives status 1. The case with the failed open must stay last,
  // because the prompt count after the loop reads its console text.
  const Case cases[] = {
      {"QUIT", "QUIT\n", 0, {"   0 solutions processed", "Stop - Program terminated."}},
      {"quit after a blank answer", "\nquit\n", 0, {"   0 solutions processed"}},
      {"input closed", "", 1, {"Unexpected end-of-file while reading console input"}},
      {"name that fails to open, then QUIT",
       "NOPE\nQuit\n",
       0,
       {"** Failed to open file \"NOPE.SUM\" in this directory", "   0 solutions processed"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run({}, c.input), c.status) << c.what << "\n" << console_;
    EXPECT_TRUE(console_has("Please enter the name of the Halvorin summary file to be used")) << c.what;
    for (const auto& s : c.shown) EXPECT_TRUE(console_has(s)) << c.what << ": " << s << "\n" << console_;
    // A name whose summary file does not open must not leave a running summary behind.
    EXPECT_FALSE(dir_.exists("NOPE.VKM")) << c.what;
  }
  // The prompt comes again after the failed open.
  size_t prompts = 0;
  // console_ still holds the last case, whose two answers, NOPE and Quit, need one prompt each.
  // The search resumes one character after each hit, so it moves on and ends.
  for (size_t p = console_.find("or QUIT to exit"); p != std::string::npos; p = console_.find("or QUIT to exit", p + 1))
    ++prompts;
  EXPECT_EQ(prompts, 2u);
}

// The input holds the name and nothing more. Status 0 shows that the program ends after analysing
// a prompted dataset; asking for another name would meet the end of input and give status 1.
TEST_F(VoskarnRun, PromptedNameIsAnalysed) {
  dir_.write_records("PR.SUM", {summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0)});
  EXPECT_EQ(run({}, "PR\n"), 0) << console_;
  EXPECT_EQ(dir_.records("PR.VKM").size(), 5u);
}

// The same missing file tells the modes apart. Under AUTO the run ends at once with status 1,
// without a prompt; under Auto the failed open leads to the prompt, where QUIT ends it with status
// 0.
TEST_F(VoskarnRun, ModeIsAutoOnlyInCapitalsOrSmallLetters) {
  EXPECT_EQ(run({"MISSING", "AUTO"}), 1);
  EXPECT_TRUE(console_has("** Without a valid summary file (auto mode), VOSKRN cannot proceed"));
  EXPECT_EQ(run({"MISSING", "Auto"}, "QUIT\n"), 0);
  EXPECT_TRUE(console_has("Run mode = Auto (arg %2)"));
  EXPECT_TRUE(console_has("** Failed to open file \"MISSING.SUM\" in this directory"));
  EXPECT_TRUE(console_has("or QUIT to exit"));
}

TEST_F(VoskarnRun, LongDatasetNameIsRefusedNotCut) {
  // This file has the first eight characters of the nine-character name given below. A program
  // that cut the name would find it and analyse the wrong dataset with status 0.
  dir_.write_records("ABCDEFGH.SUM", {summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0)});
  EXPECT_EQ(run({"ABCDEFGHI", "auto"}), 1);
  EXPECT_TRUE(console_has("VOSKRN cannot proceed"));
  EXPECT_FALSE(dir_.exists("ABCDEFGH.VKM"));
}

TEST_F(VoskarnRun, EmptySummaryLeavesTheHeadingOnly) {
  // An earlier running summary is put in place first, so the test also shows that an empty summary
  // file replaces old content with the bare heading.
  dir_.write_records("EM.VKM", {"old line"});
  dir_.write("EM.SUM", "");
  EXPECT_EQ(run({"EM", "auto"}), 0) << console_;
  EXPECT_EQ(dir_.records("EM.VKM"), kHeading);
  EXPECT_TRUE(console_has("   0 solutions processed"));
  EXPECT_FALSE(dir_.exists("EM.VKM.tmp~"));
}

// The bad record stands between two good ones. The first has been analysed by then and is counted,
// the third is not reached, and the run ends with status 1.
TEST_F(VoskarnRun, HeadingRecordInTheSummaryIsAReadError) {
  dir_.write_records("RE.SUM", {summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0),
                           "I20  Merit    Volume   V/V1 BL IndexProg    Date     Time    Pedig     a        b",
                           summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0)});
  EXPECT_EQ(run({"RE", "auto"}), 1);
  // The file name is padded to twelve characters inside the quotes, so the six blanks after RE.SUM
  // belong to the message.
  EXPECT_TRUE(console_has("Error while reading \"RE.SUM      \"")) << console_;
  EXPECT_TRUE(console_has("   1 solutions processed"));
  // The failed run writes neither output.
  EXPECT_EQ(dir_.files(), std::vector<std::string>{"RE.SUM"});
}

// A run that fails part way replaces neither output: the running summary and the listing of
// an earlier complete run stay byte for byte, and no temporary file is left.
TEST_F(VoskarnRun, ReplacesBothFilesOrNeither) {
  struct Case {
    const char* what;
    bool record_3_overtyped;  // text in the volume (columns 11-21) of the third record
    bool size_limit;          // a limit between the sizes of the two complete files
    std::vector<std::string> shown;
  };
  const std::vector<std::string> good = {summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0),
                                         summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0),
                                         summary_line(4, 4, 4, 90, 90, 90, 'I', 64.0),
                                         summary_line(6, 6, 6, 90, 90, 90, 'F', 216.0)};
  const Case cases[] = {
      {"record 3 is no summary line", true, false,
       {"Error while reading \"GOOD.SUM    \"\n** Record    3 is not a summary line: Volume (columns 11-21)",
        "\n   2 solutions processed\n"}},
      {"the listing outgrows a size limit", false, true, {"Error while writing GOOD.VKO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::ScratchDir d("voskarn");
    d.write_records("GOOD.SUM", good);
    // A complete run first makes the pair of files that the failing run must leave alone.
    ASSERT_EQ(ts::run_executable(VOSKARN_EXE, {"GOOD", "auto"}, {"", d.path()}).status, 0);
    const size_t vkm_size = d.read("GOOD.VKM").size(), vko_size = d.read("GOOD.VKO").size();
    ASSERT_EQ(d.records("GOOD.VKM").size(), 8u);
    // The margin keeps the limit used below, the mean of the two sizes, at least 32 bytes away
    // from either: the running summary fits under it and the listing does not. A run that replaced
    // the summary before the listing was complete would show up here.
    ASSERT_LT(vkm_size + 64, vko_size);
    std::vector<std::string> records = good;
    // Offset 10 is column 11, and the new text has the same eleven characters as the field it
    // replaces, so the later columns stay in place and only the volume fails to read.
    if (c.record_3_overtyped) records[2].replace(10, 11, "    abc.xyz");
    d.write_records("GOOD.SUM", records);
    // Taken after the summary file is rewritten, so that the test's own change does not count as
    // one made by the run.
    const auto before = ts::snapshot_folder(d.path());
    ts::RunOptions options{"", d.path()};
    if (c.size_limit) {
      options.file_size_limit = (vkm_size + vko_size) / 2;
      options.file_size_signal = true;
    }
    const ts::ProcessResult r = ts::run_executable(VOSKARN_EXE, {"GOOD", "auto"}, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.output;
    for (const auto& text : c.shown) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(d.path())), std::vector<std::string>{});
  }
}

// The line after the read error names the record and the field that does not read.
TEST_F(VoskarnRun, ReadErrorNamesTheRecordAndTheField) {
  // Each expected text runs from the record message into the count line, so the check covers their
  // order and that nothing is printed between them. The count is that of the records before the
  // bad one: 0 for record 1, 2 for record 3.
  struct Case {
    const char* what;
    std::vector<std::string> records;
    const char* shown;
  };
  std::string text_in_volume = summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0);
  // Eleven characters for the eleven columns of the volume; the message shows the field without
  // its leading blanks.
  text_in_volume.replace(10, 11, "   big cell");
  const Case cases[] = {
      {"heading record first",
       {"I20  Merit    Volume   V/V1 BL IndexProg    Date     Time    Pedig     a        b"},
       "** Record    1 is not a summary line: I20 (columns 1-2) reads \"I2\"\n   0 solutions processed"},
      {"text in the volume of the third record",
       {summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0), summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0), text_in_volume},
       "** Record    3 is not a summary line: Volume (columns 11-21) reads \"big cell\"\n   2 solutions processed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write_records("RD.SUM", c.records);
    EXPECT_EQ(run({"RD", "auto"}), 1);
    EXPECT_TRUE(console_has(std::string("Error while reading \"RD.SUM      \"\n") + c.shown)) << console_;
  }
}

TEST_F(VoskarnRun, CellsThatFormNoLatticeAreRefusedAndTheRunGoesOn) {
  // The second cell is flat: with angles 60, 60 and 120, gamma equals alpha + beta and the volume
  // is zero. The fourth cannot close at all, since 10 + 10 is less than 170, and its squared
  // volume is negative. The third only breaks the 150 limit on an edge and still forms a lattice.
  dir_.write_records("BAD.SUM", {summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0), summary_line(5, 5, 5, 60, 60, 120, 'P', 0.0),
                            summary_line(200, 5, 5, 90, 90, 90, 'P', 5000.0),
                            summary_line(5, 5, 5, 10, 10, 170, 'P', 1.0), summary_line(4, 4, 4, 90, 90, 90, 'I', 64.0)});
  // The run reaches the last solution and writes its outputs, yet refused solutions make the
  // status 1.
  EXPECT_EQ(run({"BAD", "auto"}), 1);
  EXPECT_TRUE(console_has("INPUT CELLPARAMETERS OUTSIDE THE LIMITS:"));
  EXPECT_TRUE(console_has(" ... 0 -- 150 ANGSTR. AND 0 -- 180 DEGREES ..."));
  EXPECT_TRUE(console_has("CELL VOLUME IMAGINARY!"));
  // each refusal names its own reason; the cell outside the limits is analysed
  const std::pair<int, std::string> refused[] = {{2, "its cell forms no lattice"}, {4, "its cell forms no lattice"}};
  // The blanks before the number fit a single digit only; a solution number of 10 or more would
  // need fewer.
  for (const auto& [n, reason] : refused)
    EXPECT_TRUE(console_has("** Solution    " + std::to_string(n) + " not analysed: " + reason + "\n"))
        << n << "\n" << console_;
  EXPECT_FALSE(console_has("** Solution    3 not analysed"));
  EXPECT_TRUE(console_has("** 2 of 5 solutions not analysed"));
  EXPECT_TRUE(console_has("   5 solutions processed"));
  const auto vkm = dir_.records("BAD.VKM");
  // Refused solutions get no line, so elements 4, 5 and 6 belong to solutions 1, 3 and 5, though
  // the count above includes all five.
  ASSERT_EQ(vkm.size(), 7u);
  EXPECT_EQ(columns(vkm[4], 65, 91), "   5.0000   6.0000   7.0000");
  EXPECT_EQ(columns(vkm[5], 65, 91), "   5.0000   5.0000 200.0000");
  EXPECT_EQ(columns(vkm[6], 65, 73), "   3.4641");
  EXPECT_EQ(columns(vkm[6], 59, 64), "  0.15");  // 32/210
}

// A cell with an edge over 150 A is reported as outside the limits, its constants are not
// taken (the volume stays at 1000) and it is analysed as it stands; the run ends normally.
TEST_F(VoskarnRun, CellWithAnEdgeOver150IsAnalysedAsItStands) {
  dir_.write_records("LONG.SUM", {summary_line(6, 7, 180, 90, 90, 90, 'C', 7560.0, "Long axis")});
  ASSERT_EQ(run({"LONG", "auto"}), 0) << console_;
  const auto con = ts::split_records(console_);
  const auto at = std::find(con.begin(), con.end(), "INPUT CELLPARAMETERS OUTSIDE THE LIMITS:");
  ASSERT_NE(at, con.end()) << console_;
  // The three records after the match are read by index below, so they must exist.
  ASSERT_LT(at + 3, con.end());
  EXPECT_EQ(at[1], " ... 0 -- 150 ANGSTR. AND 0 -- 180 DEGREES ...");
  EXPECT_EQ(at[2], "");
  EXPECT_EQ(at[3], "ERROR..... NOT YET GIVEN THE CELL CONSTANTS");
  EXPECT_TRUE(console_has("  INPUT CELL    C    6.000   7.000 180.000   90.00   90.00   90.00  1000.00\n")) << console_;
  EXPECT_FALSE(console_has("not analysed"));
  EXPECT_EQ(con.back(), "Stop - Program terminated.");
  // The analysis is there: C-centred 6 x 7 reduces to the primitive cell of half its volume.
  const auto vkm = dir_.records("LONG.VKM");
  ASSERT_EQ(vkm.size(), 5u);
  // 6 × 7 × 180 / 2 = 3780: the reduced volume follows from the edges as read, not from the
  // 1000.00 printed for the input cell. The short edges are half the diagonal of the centred face,
  // √(3² + 3.5²) = 4.6098.
  EXPECT_EQ(columns(vkm[4], 48, 58), "   3780.000");
  EXPECT_EQ(columns(vkm[4], 127, 132), "  2.00");
  EXPECT_EQ(columns(vkm[4], 65, 91), "   4.6098   4.6098 180.0000");
  const std::string vko = dir_.read("LONG.VKO");
  EXPECT_NE(vko.find("REDUC CELL"), std::string::npos);
  EXPECT_NE(vko.find("CONV. CELL   O    C   6.000   7.000 180.000"), std::string::npos);
}

// The count line shows every digit: column 1 is the carriage control, not the count's first
// digit (20 000 showed as "0000"); a count below 10 000 keeps its (I5,...) record.
TEST_F(VoskarnRun, CountLineShowsEveryDigit) {
  struct Case {
    int count;
    const char* shown;
  };
  const Case cases[] = {{9, "   9 solutions processed"}, {10000, "10000 solutions processed"}};
  const std::string line = summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::string text;
    for (int i = 0; i < c.count; ++i) text += line;
    dir_.write("MANY.SUM", text);
    ASSERT_EQ(run({"MANY", "auto"}), 0);
    const auto lines = ts::split_records(console_);
    // The last four records are checked from the end, since the output before them grows with the
    // number of solutions.
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[lines.size() - 4], "");
    EXPECT_EQ(lines[lines.size() - 3], c.shown);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Stop - Program terminated.");
    EXPECT_EQ(dir_.records("MANY.VKM").size(), 4u + static_cast<size_t>(c.count));
  }
}

TEST_F(VoskarnRun, OutputThatIsNotARegularFileIsRefusedBeforeAnyWrite) {
  dir_.write_records("DIR.SUM", {summary_line(5, 5, 5, 90, 90, 90, 'P', 125.0)});
  // A folder in the place of the listing cannot be opened as a file. The old running summary must
  // survive, which shows that the listing is checked before the summary is touched.
  fs::create_directory(dir_ / "DIR.VKO");
  dir_.write_records("DIR.VKM", {"old"});
  EXPECT_EQ(run({"DIR", "auto"}), 1);
  EXPECT_TRUE(console_has("Error while trying to open \"DIR.VKO     \""));
  EXPECT_EQ(dir_.records("DIR.VKM"), std::vector<std::string>{"old"});
}

// The listing and the running summary are one checked set: a link between them, a link to
// the summary file, a running summary that is no regular file or cannot be written, all are
// refused before anything is written, and every earlier file stays as it was.
TEST_F(VoskarnRun, OutputsThatAreOneFileOrCannotBeWrittenAreRefusedAsASet) {
  struct Case {
    const char* what;
    // Changes a folder that already holds the summary file and both old outputs. A path is removed
    // before a link or folder takes its name, because creating one over an existing file fails.
    // Link targets are relative and resolve from the folder of the link.
    std::function<void(const ts::ScratchDir&)> prepare;
    const char* refused;  // the output named in the message
  };
  // When the two outputs are one file, the message names the listing, whichever of them is the
  // link. The running summary is named when it leads to the input or cannot be written itself. In
  // the second case the link leads to a file that does not exist yet, so comparing existing files
  // alone would miss the clash.
  const Case cases[] = {
      {"listing a link to the running summary",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "FZ.VKO");
         fs::create_symlink("FZ.VKM", d / "FZ.VKO");
       },
       "FZ.VKO"},
      {"listing a link to a running summary not yet there",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "FZ.VKM");
         fs::remove(d / "FZ.VKO");
         fs::create_symlink("FZ.VKM", d / "FZ.VKO");
       },
       "FZ.VKO"},
      {"running summary a link to the listing",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "FZ.VKM");
         fs::create_symlink("FZ.VKO", d / "FZ.VKM");
       },
       "FZ.VKO"},
      {"running summary a link to the summary file",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "FZ.VKM");
         fs::create_symlink("FZ.SUM", d / "FZ.VKM");
       },
       "FZ.VKM"},
      {"running summary a folder",
       [](const ts::ScratchDir& d) {
         fs::remove(d / "FZ.VKM");
         fs::create_directory(d / "FZ.VKM");
       },
       "FZ.VKM"},
      {"read-only running summary",
       [](const ts::ScratchDir& d) { fs::permissions(d / "FZ.VKM", fs::perms::owner_read); }, "FZ.VKM"},
  };
  for (const Case& c : cases) {
    if (::geteuid() == 0 && std::string(c.what) == "read-only running summary") continue;  // root writes anyway
    SCOPED_TRACE(c.what);
    // Each case needs a fresh folder, because prepare removes or replaces files in it.
    ts::ScratchDir dir("voskarn");
    dir.write_records("FZ.SUM", {summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0)});
    dir.write_records("FZ.VKM", {"old running summary"});
    dir.write_records("FZ.VKO", {"old listing"});
    c.prepare(dir);
    // Taken after prepare, so that only changes made by the program count.
    const auto before = ts::snapshot_folder(dir.path());
    const ts::ProcessResult r = ts::run_executable(VOSKARN_EXE, {"FZ", "auto"}, {"", dir.path(), 10.0, 0});
    EXPECT_EQ(r.status, 1) << r.output;
    // The closing quote is left out of the search because the name in the message is padded with
    // blanks.
    EXPECT_NE(r.output.find("Error while trying to open \"" + std::string(c.refused)), std::string::npos) << r.output;
    EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(dir.path())), std::vector<std::string>{}) << r.output;
  }
}

TEST_F(VoskarnRun, RunningSummaryThroughALinkReplacesTheFileItLeadsTo) {
  dir_.write_records("LK.SUM", {summary_line(5, 6, 7, 90, 90, 90, 'P', 210.0)});
  fs::create_directory(dir_ / "keep");
  dir_.write_records("keep/ALL.VKM", {"old running summary"});
  // The target is relative to the folder that holds the link, not to the folder the tests run in.
  fs::create_symlink("keep/ALL.VKM", dir_ / "LK.VKM");
  ASSERT_EQ(run({"LK", "auto"}), 0) << console_;
  // Renaming a new file onto LK.VKM itself would turn the link into a regular file and leave the
  // old text in keep/ALL.VKM. The link must remain and the file it leads to must change.
  EXPECT_TRUE(fs::is_symlink(dir_ / "LK.VKM"));
  const auto vkm = ts::read_records(dir_ / "keep/ALL.VKM");
  ASSERT_EQ(vkm.size(), 5u);
  EXPECT_EQ(vkm[0], kHeading[0]);
  EXPECT_EQ(columns(vkm[4], 65, 91), "   5.0000   6.0000   7.0000");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "keep"), fs::directory_iterator{}), 1);  // no temporary left
}

TEST_F(VoskarnRun, ReadsTheLinesOfTheSummaryWriters) {
  // The same F-centred cell written by the home layout, the zone-indexing family's and the
  // text form, as the indexing programs and the tools write their summary files.
  halvorin::MemoryUnit u;
  const std::array<float, 6> d{5.43f, 5.43f, 5.43f, 90.0f, 90.0f, 90.0f};
  // A constant that fills its whole field in the home layout (the others' fields are narrower).
  const std::array<float, 6> q{339.15f, 339.15f, 339.15f, 0.0f, 0.0f, -12345.678f};
  // Four decimals leave room for one digit less: -1234.5678 fills ten characters, as -12345.678
  // does with three decimals.
  const std::array<float, 6> q4{339.15f, 339.15f, 339.15f, 0.0f, 0.0f, -1234.5678f};
  std::string title = "Silicon";
  // The three calls add their lines to the same unit in this order, so the running summary shows
  // the home layout in element 4, the zone-indexing form in 5 and the text form in 6.
  halvorin::LISTER(u, false, true, 20, 35.5f, 160.103f, 1.0f, 'F', "PEMBv3.3a", "Cub__1", q, d, title);
  halvorin::LISTER_B(u, false, true, 20, 35.5f, 160.103f, 1.0f, 'F', "HURPv6.22a", 1234567, q4, d, title);
  halvorin::LISTER_T(u, false, true, 20, "    35.5", 160.103f, 1.0f, 'F', "PRUSKEL", " 5Mar02", "09:05:07", " Cub__1",
                     q4, d, title);
  dir_.write_records("MIX.SUM", u.records);
  ASSERT_EQ(run({"MIX", "auto"}), 0) << console_;
  const auto vkm = dir_.records("MIX.VKM");
  ASSERT_EQ(vkm.size(), 7u);
  // One cell in three layouts must give one result; a column misread in any of them would change
  // the reduced cell, the ratio, the letter or the title.
  for (size_t i = 4; i < 7; ++i) {
    EXPECT_EQ(columns(vkm[i], 65, 91), "   3.8396   3.8396   3.8396") << i;
    EXPECT_EQ(columns(vkm[i], 127, 134), "  4.00 F") << i;
    EXPECT_EQ(columns(vkm[i], 188, 194), "Silicon") << i;
  }
  // The second writer is given a number where the others take a text, and its seven digits fill
  // the pedigree columns exactly.
  EXPECT_EQ(columns(vkm[5], 41, 47), "1234567");
  EXPECT_NE(dir_.read("MIX.VKO").find("-12345.678"), std::string::npos);  // the powder cell as read
}

}  // namespace
