/*
 * Runs the built converters as child processes and compares exit status, console text and files
 * with results worked out by hand. A test writes a peak list into a scratch folder of its own,
 * starts the program with the list's name and feeds the answers to its prompts as one string,
 * where an empty line takes the default. The dataset written is then split into records: save
 * line, title, note and parameters, followed by one record per peak, which is why the tests add 4
 * to the number of peaks. Two parsing helpers of the UDI reader are called directly.
 */
#include "convert/peaklists.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "convert/convert_test_support.h"
#include "testsupport/harness.h"

namespace halvorin::convert {
namespace {

namespace ts = halvorin::testsupport;
namespace fs = std::filesystem;


// The programs' paths are macros that the build must define for this test; the tests start these
// very executables.
const std::string kXF = XF2KORV_PATH;
const std::string kWF = WF2KORV_PATH;
const std::string kUDI = UDI2KORV_PATH;
const std::string kK2C = KORV2CIF_PATH;

// Third record of a dataset, its quotes included. It serves both as an expected record and as part
// of the datasets that the tests write for KORV2CIF.
const std::string kNote = "\"To use with KORV versions prior to v9.30, delete these first 3 lines\"";

// The file's records with the save line's date and time replaced by fixed text.
std::vector<std::string> records_without_stamp(const std::string& text) {
  // Only the first record carries a stamp: " on 03Jul02 at 09:05:07" before the closing quote
  // becomes " on DATE at TIME". The pattern is tied to the end of the record, so a save line of
  // another shape stays as it is and fails the comparison.
  auto l = ts::split_crlf_records(text);
  if (!l.empty()) l[0] = std::regex_replace(l[0], std::regex(" on \\d\\d[A-Z][a-z][a-z]\\d\\d at \\d\\d:\\d\\d:\\d\\d\"$"), " on DATE at TIME\"");
  return l;
}

// CR LF line ends and a blank line between the peaks. The sample name stands on the first peak
// line alone, so the second peak starts with blanks and must still be read by the same columns.
const std::string kXfit =
    "File Th2 Area FWHM\r\n"
    "QUARTZ.DAT 20.8590 1234.5 0.080\r\n"
    "\r\n"
    "           26.6390 5678.25 0.090";  // short last line without line feed
// Plain line feeds and tabs, with the sample on each line. The area 0.5 is there because the
// dataset writes it without its leading zero, as .5.
const std::string kWinfit =
    "Sample\tPosition\tArea\tFWHM\n"
    "Q1.RAW\t20.859\t100\t0.1\n"
    "\n"
    "Q1.RAW\t26.639\t0.5\t0.1";  // last line without line feed
// The keywords stand in the order the reader asks for, and the lone slash closes the peaks. The
// wavelength 1.540560 must come out as 1.54056.
const std::string kUdi =
    "SampleIdent=Quartz std,/\n"
    "Title1=Run 5,/\n"
    "Title2=Cu tube,/\n"
    "LabdaAlpha1=1.540560,/\n"
    "Peaks,/\n"
    "  20.859   4.2552  100\n"
    "\n"
    "  26.639   3.3436   50\n"
    "/\n";

// One good list per reader, with the whole dataset compared, and then KORV2CIF run on the result:
// this ties the writers' format to what the next program can read.
TEST(PeakConverters, TextFixturesGiveTheDatasetsAndKorv2CifReadsThem) {
  // `answers` is the text typed at the prompts, `expected` the dataset's records with the stamp
  // replaced, and `count_line` a console line that shows the run came to its end.
  struct Case {
    std::string exe, input, text, answers, kvd;
    std::vector<std::string> expected;
    std::string count_line;
  };
  // XF2KORV and WF2KORV ask for name, title and wavelength. The first row types a title and takes
  // the wavelength 1.5406 by default, the second leaves the title empty and types 1.54056.
  // UDI2KORV gets two empty answers: its name comes from the file, its title from SampleIdent,
  // Title1 and Title2, its wavelength from LabdaAlpha1.
  const Case cases[] = {
      {kXF, "QUARTZ.TXT", kXfit, "\nQuartz XFIT, test\n\n", "QUARTZ.KVD",
       {"\"KORV v9.30c dataset, saved as QUARTZ by XF2KORV v1.7c on DATE at TIME\"", "\"Quartz XFIT, test\"", kNote,
        "\"QUARTZ\",2,0,0,0,0,1.5406,0,1,\"P\"", "0,0,0,0,20.859,1234.5", "0,0,0,0,26.639,5678.25"},
       " 2  lines read successfully containing position and intensity fields"},
      {kWF, "PEAKS.DAT", kWinfit, "\n\n1.54056\n", "Q1.KVD",
       {"\"KORV v9.30c dataset, saved as Q1 by WF2KORV v1.7b on DATE at TIME\"", "\"\"", kNote,
        "\"Q1\",2,0,0,0,0,1.54056,0,1,\"P\"", "0,0,0,0,20.859,100", "0,0,0,0,26.639,.5"},
       " 2  lines read successfully containing position and intensity fields"},
      {kUDI, "QUARTZ.UDI", kUdi, "\n\n", "QUARTZ.KVD",
       {"\"KORV v9.34b dataset, saved as QUARTZ by UDI2KORV v1.30 on DATE at TIME\"",
        "\"QUARTZ = Quartz std (Run 5: Cu tube)\"", kNote, "\"QUARTZ\",2,0,0,0,0,1.54056,0,1,\"P\"",
        "0,0,0,0,20.859,100", "0,0,0,0,26.639,50"},
       "Dataset QUARTZ.UDI converted"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe);
    ts::ScratchDir dir("convert");
    dir.write(c.input, c.text);
    // Files that carry a converter's name with the extension TMP belong to the user here. They
    // must come through with their content unchanged, whatever the converters use for work files.
    dir.write("XF2KORV.TMP", "the user's own file\n");
    dir.write("WF2KORV.TMP", "another user's file\n");
    const auto r = ts::run_executable(c.exe, {c.input}, {c.answers, dir.path()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find(c.count_line), std::string::npos) << r.output;
    EXPECT_EQ(records_without_stamp(dir.read(c.kvd)), c.expected);
    EXPECT_EQ(dir.read("XF2KORV.TMP"), "the user's own file\n");
    EXPECT_EQ(dir.read("WF2KORV.TMP"), "another user's file\n");
    EXPECT_EQ(dir.read(c.input), c.text);
    // The exact content of the folder is compared, so a work file left behind fails the test as
    // well as a missing dataset. The list is sorted because the order of the names differs from
    // row to row.
    std::vector<std::string> files = {c.input, c.kvd, "WF2KORV.TMP", "XF2KORV.TMP"};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(dir.files(), files);
    // This run comes after the folder comparison because it adds a CIF file to the folder.
    const auto k = ts::run_executable(kK2C, {c.kvd}, {"\n\n", dir.path()});
    ASSERT_EQ(k.status, 0) << k.output;
    // Takes off the four characters of ".KVD": QUARTZ.KVD gives QUARTZ.CIF.
    const std::string cif = c.kvd.substr(0, c.kvd.size() - 4) + ".CIF";
    // The CIF is read back with gemmi and not by text search, so it must also parse; one d-spacing
    // is expected for each of the two peaks.
    const auto g = test::gemmi_values(dir.path() / cif, "_pd_proc_d_spacing");
    ASSERT_TRUE(g.ok) << g.output;
    EXPECT_EQ(g.values.size(), 2u);
  }
}

// Input that cannot be used as a whole ends the run with status 1 and a message, in contrast to
// single bad lines among the peaks, which are reported and left out with status 0.
TEST(PeakConverters, BadHeadersEndTheRunWithoutOutput) {
  struct Case {
    std::string exe, input, text, message;
  };
  // The two UDI rows fail for different reasons with the same fault number: in the first Title2
  // stands before Title1, in the second the order is right but the closing slash after the peaks
  // is absent. In the fourth XFIT row the first peak line starts with blanks, so there is no name
  // to take.
  const Case cases[] = {
      {kXF, "X.TXT", "Name Th2 Area\nQ.DAT 20.0 10.0\n", "** Header in file X.TXT does not start with 'File' **"},
      {kXF, "X.TXT", "File Th2 Area\n", "** File X.TXT is empty **"},
      {kXF, "X.TXT", "File Area\nQ.DAT 20.0\n", "** Position field not found in XFIT file header **"},
      {kXF, "X.TXT", "File Th2\n  20.0\n", "** Peak 1 of peaksfile X.TXT does not start with datafile name **"},
      {kWF, "W.DAT", "Sample\tArea\nQ\t10\n", "** Position field not found in Winfit file header **"},
      {kUDI, "U.UDI", "SampleIdent=a,/\nTitle2=b,/\nTitle1=c,/\nLabdaAlpha1=1.54,/\nPeaks\n/\n",
       "** FAULT No. 62  at line"},
      {kUDI, "U.UDI", "SampleIdent=a,/\nTitle1=c,/\nTitle2=b,/\nLabdaAlpha1=1.54,/\nPeaks\n  20.000  10\n",
       "** FAULT No. 62  at line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ts::ScratchDir dir("convert");
    dir.write(c.input, c.text);
    const auto r = ts::run_executable(c.exe, {c.input}, {"\n\n\n", dir.path()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The folder must hold the input alone: neither a dataset nor a work file may stay behind
    // after a failed run.
    EXPECT_EQ(dir.files(), std::vector<std::string>{c.input});
  }
}

// The sample column counts as a field, and it is empty on lines after the first peak line. So the
// lone 21.0 is reported as 2 fields and REMARK 23.0 40.0 as 4, against the header's 3. Such a line
// has to be left out whole, since moving its values over by one column would make a false peak.
TEST(PeakConverters, RecordsOfAnotherShapeAreReportedNotShifted) {
  ts::ScratchDir dir("convert");
  dir.write("X.TXT",
            "File Th2 Area\nQ.DAT 20.0 10.0\n           21.0\n  22.0 30.0\nREMARK 23.0 40.0\n           24.0 50.0\n");
  const auto r = ts::run_executable(kXF, {"X.TXT"}, {"Q\n\n\n", dir.path()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("  ** Line 3 of peaksfile X.TXT holds 2 fields instead of 3 - not used **"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("  ** Line 5 of peaksfile X.TXT holds 4 fields"), std::string::npos);
  const auto l = ts::split_crlf_records(dir.read("Q.KVD"));
  // Four head records and three peaks. The number in the parameter record must be that of the
  // peaks kept, 3, and not that of the five lines read.
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[3], "\"Q\",3,0,0,0,0,1.5406,0,1,\"P\"");
  EXPECT_EQ(l[4], "0,0,0,0,20,10");
  EXPECT_EQ(l[5], "0,0,0,0,22,30");
  EXPECT_EQ(l[6], "0,0,0,0,24,50");
}

// Follows the questions through refused answers, each of which must lead to the same question
// again and not to the end of the run.
TEST(PeakConverters, NamingOverwriteAndWavelengthQuestions) {
  ts::ScratchDir dir("convert");
  dir.write("XFIT.TXT", kXfit);
  dir.write("QUARTZ.KVD", "kept\n");
  // The answers in order: an empty line for the input picker; korv, too general a name; bad/name,
  // not valid; QUARTZ, which exists, and an empty line that declines to overwrite it; new,
  // accepted; a title with quotes, refused; title, accepted; abc and 0, both refused as
  // wavelengths; and 1.54056. Adding or dropping a question shifts all that follow.
  const auto r = ts::run_executable(
      kXF, {}, {"\nkorv\nbad/name\nQUARTZ\n\nnew\ntitle \"x\"\ntitle\nabc\n0\n1.54056\n", dir.path()});
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Please use a distinctive name (preferably descriptive)"), std::string::npos);
  EXPECT_NE(r.output.find("  ** Invalid dataset name"), std::string::npos);
  EXPECT_NE(r.output.find("Dataset of this name already exists - overwrite (Y/N, default N)? No"), std::string::npos);
  EXPECT_NE(r.output.find("  ** A title cannot hold a double quote"), std::string::npos);
  // Counts the refusals, stepping on by one character after each find; exactly two are due, for
  // abc and for 0.
  size_t invalid = 0;
  for (size_t p = r.output.find("  ** Invalid - please try again **"); p != std::string::npos;
       p = r.output.find("  ** Invalid - please try again **", p + 1))
    ++invalid;
  EXPECT_EQ(invalid, 2u);
  EXPECT_EQ(dir.read("QUARTZ.KVD"), "kept\n");
  // The file name is in capitals while the parameter record keeps the name as typed, so both
  // spellings are checked.
  const auto l = ts::split_crlf_records(dir.read("NEW.KVD"));
  // The records are indexed up to 3 below, so a shorter dataset must stop the test here.
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[1], "\"title\"");
  EXPECT_EQ(l[3], "\"new\",2,0,0,0,0,1.54056,0,1,\"P\"");
  // "y" replaces the existing dataset
  const auto y = ts::run_executable(kXF, {"XFIT"}, {"\ny\n\n\n", dir.path()});
  ASSERT_EQ(y.status, 0) << y.output;
  // After a typed y the program prints the rest of the word, so the console text holds "es" and
  // not "Yes".
  EXPECT_NE(y.output.find("es  -  Ok"), std::string::npos);
  EXPECT_EQ(ts::split_crlf_records(dir.read("QUARTZ.KVD"))[3], "\"QUARTZ\",2,0,0,0,0,1.5406,0,1,\"P\"");
}

// The value after a keyword runs to the first ",/" or, without one, to the end of the line. A
// leading number may have blanks before it and other text after it, and may carry a D exponent:
// 1.5D+01 is 15. Text without a number and a number too large for a double both give 0.
TEST(PeakConverters, UdiValuesAndLimits) {
  EXPECT_EQ(udi_value("Title2=,/", "Title2"), "");
  EXPECT_EQ(udi_value("Title1=ab,/cd,/", "Title1"), "ab");
  EXPECT_EQ(udi_value("Title1=abc", "Title1"), "abc");
  EXPECT_EQ(leading_value("  24.3450xyz"), 24.345);
  EXPECT_EQ(leading_value("abc"), 0.0);
  EXPECT_EQ(leading_value("1.5D+01"), 15.0);
  EXPECT_EQ(leading_value("1e999"), 0.0);
  ts::ScratchDir dir("convert");
  std::string udi = "SampleIdent=a,/\nTitle1=b,/\nTitle2=c,/\nLabdaAlpha1=1.54,/\nPeaks\n";
  // 501 peak lines are more than the program takes. The run must end with its fault message and
  // status 1, and not with a dataset cut short.
  for (int i = 0; i < 501; ++i) udi += "  20.000  10\n";
  dir.write("BIG.UDI", udi + "/\n");
  const auto r = ts::run_executable(kUDI, {"BIG"}, {"\n\n", dir.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("** FAULT No. 9  at line"), std::string::npos);
  EXPECT_NE(r.output.find("** Trapped by UDI2KORV **"), std::string::npos);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"BIG.UDI"});
  // A name that does not exist brings the user back to the prompt; leaving there with quit counts
  // as a normal end, status 0.
  const auto none = ts::run_executable(kUDI, {"NOSUCH"}, {"quit\n", dir.path()});
  EXPECT_NE(none.output.find("** No dataset NOSUCH.UDI exists in current directory  -  Command ignored **"),
            std::string::npos);
  EXPECT_EQ(none.status, 0);
}


// The last line of an XFIT list is a peak only when its position field holds a number:
// a closing remark, short or long, is not used and is reported with its line number; a
// short last peak line is used.
TEST(PeakConverters, XfitLastLineIsAPeakOnlyWithAPosition) {
  const std::string head = "File Th2 Area FWHM\nQUARTZ.DAT 20.8590 1234.5 0.080\n";
  struct Case {
    std::string last;
    std::vector<std::string> observed;  // ('0,0,0,0,', 2-theta, ',', intensity) by hand
  };
  // "end of list" has three words and, with the empty sample column, four fields like the header,
  // so the field count alone cannot reject it; the position has to be tested too. The last row
  // writes 26.639 with an exponent, which is a number and therefore a peak.
  const Case cases[] = {
      {"  end of list\n", {"0,0,0,0,20.859,1234.5"}},                      // right number of words
      {"  end of list", {"0,0,0,0,20.859,1234.5"}},                        // no line feed
      {"  end of list of peaks, fitted with the usual profile function\n", {"0,0,0,0,20.859,1234.5"}},
      {"  total: 2 peaks\n\n\n", {"0,0,0,0,20.859,1234.5"}},
      {"           26.6390 5678.25 0.090\n", {"0,0,0,0,20.859,1234.5", "0,0,0,0,26.639,5678.25"}},
      {"           2.66390E+01 5678.25 0.090", {"0,0,0,0,20.859,1234.5", "0,0,0,0,26.639,5678.25"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.last);
    ts::ScratchDir dir("convert");
    dir.write("Q.TXT", head + c.last);
    const auto r = ts::run_executable(kXF, {"Q.TXT"}, {"\n\n\n", dir.path(), 10.0});
    ASSERT_EQ(r.status, 0) << r.output;
    const auto l = ts::split_crlf_records(dir.read("QUARTZ.KVD"));
    // Stops here on a wrong number of records, since the index 3 and the range from record 4 on
    // need them.
    ASSERT_EQ(l.size(), 4 + c.observed.size());
    EXPECT_EQ(l[3], "\"QUARTZ\"," + std::to_string(c.observed.size()) + ",0,0,0,0,1.5406,0,1,\"P\"");
    EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()), c.observed);
    // One record means that the last line was a remark. The next check works both ways: a remark
    // must be reported, and a peak must not be.
    const bool remark = c.observed.size() == 1;
    EXPECT_EQ(r.output.find("  ** Line 3 of peaksfile Q.TXT ") != std::string::npos, remark) << r.output;
    // The empty lines after "total: 2 peaks" must be passed over in silence.
    EXPECT_EQ(r.output.find("  ** Line 4 "), std::string::npos) << r.output;
  }
}

// A line of an XFIT list is a peak only when each value it holds reads as a number, wherever
// it stands; remarks before, between and after the peaks are left out and reported, the
// list's closing line included, and so is a line of another shape.  The observed records are derived
// by hand: ('0,0,0,0,', 2-theta, ',', area) of the peak lines alone.
TEST(PeakConverters, XfitRemarksAreNoPeaksWhereverTheyStand) {
  // Four columns: sample, position, area and FWHM. The field numbers in the reports below count
  // them from 1, so field 2 is the position and field 3 the area.
  const std::string head = "File Th2 Area FWHM\n";
  const std::string p1 = "QUARTZ.DAT 20.8590 1234.5 0.080\n", p2 = "           26.6390 5678.25 0.090\n";
  const std::string r1 = "0,0,0,0,20.859,1234.5", r2 = "0,0,0,0,26.639,5678.25";
  // `reports` must be complete: the test compares the number of reports as well as their texts.
  struct Case {
    std::string what, body;
    std::vector<std::string> observed;
    std::vector<std::string> reports;  // console reports of lines left out
  };
  // Before the first peak line a word in column 1 stands in the sample column. "Fitted 2 peaks by"
  // thus has four fields and a readable position 2, and fails only at field 3. Indented, "fitted
  // with XFIT, 2 peaks" has five words after an empty sample column, hence 6 fields. The field
  // count is tested first, and then the first field that is no number is named.
  const Case cases[] = {
      {"two remarks after the peaks", p1 + p2 + "  end of list\n  2 peaks rejected\n", {r1, r2},
       {"  ** Line 4 of peaksfile Q.TXT is no peak: field 2 is no number - not used **",
        "  ** Line 5 of peaksfile Q.TXT is no peak: field 3 is no number - not used **"}},
      {"an exponent and two words last", p1 + p2 + "  1e1 x y\n", {r1, r2},
       {"  ** Line 4 of peaksfile Q.TXT is no peak: field 3 is no number - not used **"}},
      {"an exponent and two words between", p1 + "  1e1 x y\n" + p2, {r1, r2},
       {"  ** Line 3 of peaksfile Q.TXT is no peak: field 3 is no number - not used **"}},
      {"a peak at 1e1 is 10 degrees", p1 + "  1e1 100 0.1\n" + p2, {r1, "0,0,0,0,10,100", r2}, {}},
      {"a remark between", p1 + "  2 overlapping peaks\n" + p2, {r1, r2},
       {"  ** Line 3 of peaksfile Q.TXT is no peak: field 3 is no number - not used **"}},
      {"an indented remark before", "  fitted with XFIT, 2 peaks\n" + p1 + p2, {r1, r2},
       {"  ** Line 2 of peaksfile Q.TXT holds 6 fields instead of 4 - not used **"}},
      {"a remark in column 1 before", "Fitted 2 peaks by\n" + p1 + p2, {r1, r2},
       {"  ** Line 2 of peaksfile Q.TXT is no peak: field 3 is no number - not used **"}},
      {"a title alone before", "Quartz\n" + p1 + p2, {r1, r2},
       {"  ** Line 2 of peaksfile Q.TXT holds 1 fields instead of 4 - not used **"}},
      {"a line with fewer fields between", p1 + "           23.0000 99.5\n" + p2, {r1, r2},
       {"  ** Line 3 of peaksfile Q.TXT holds 3 fields instead of 4 - not used **"}},
      {"a line with fewer fields last", p1 + p2 + "           23.0000\n", {r1, r2},
       {"  ** Line 4 of peaksfile Q.TXT holds 2 fields instead of 4 - not used **"}},
      {"a number too large for a double", p1 + "           1e999 5.0 0.1\n" + p2, {r1, r2},
       {"  ** Line 3 of peaksfile Q.TXT is no peak: field 2 is no number - not used **"}},
      // The first peak line names the sample also when its own peak is none: the dataset is
      // QUARTZ.KVD and the peaks after it are kept.
      {"a first peak line whose 2-theta is nan", "QUARTZ.DAT nan 1234.5 0.080\n" + p2, {r2},
       {"  ** Line 2 of peaksfile Q.TXT is no peak: field 2 is no number - not used **"}},
      {"a first peak line whose area is abc", "QUARTZ.DAT 20.8590 abc 0.080\n" + p2, {r2},
       {"  ** Line 2 of peaksfile Q.TXT is no peak: field 3 is no number - not used **"}},
      {"a remark in column 1, then a first peak line whose 2-theta is abc",
       "Fitted 2 peaks by\nQUARTZ.DAT abc 1234.5 0.080\n" + p2 + "           23.0000 99.5 0.1\n",
       {r2, "0,0,0,0,23,99.5"},
       {"  ** Line 2 of peaksfile Q.TXT is no peak: field 3 is no number - not used **",
        "  ** Line 3 of peaksfile Q.TXT is no peak: field 2 is no number - not used **"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ts::ScratchDir dir("convert");
    dir.write("Q.TXT", head + c.body);
    const auto r = ts::run_executable(kXF, {"Q.TXT"}, {"\n\n\n", dir.path(), 10.0});
    EXPECT_EQ(r.status, 0) << r.output;
    // Goes on to the next row, so that one failed run does not hide the results of the others.
    if (r.status != 0) continue;
    const auto l = ts::split_crlf_records(dir.read("QUARTZ.KVD"));
    EXPECT_EQ(l.size(), 4 + c.observed.size()) << r.output;
    // With fewer than four records neither record 3 nor the range from record 4 on exists.
    if (l.size() < 4) continue;
    EXPECT_EQ(l[3], "\"QUARTZ\"," + std::to_string(c.observed.size()) + ",0,0,0,0,1.5406,0,1,\"P\"");
    EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()), c.observed);
    // Counting the reports finds a surplus one, which the search for the expected texts would
    // miss.
    size_t reports = 0;
    for (size_t p = r.output.find("  ** Line"); p != std::string::npos; p = r.output.find("  ** Line", p + 1)) ++reports;
    EXPECT_EQ(reports, c.reports.size()) << r.output;
    // The line end is part of the search, so nothing may follow the expected text on its line.
    for (const auto& m : c.reports) EXPECT_NE(r.output.find(m + "\n"), std::string::npos) << r.output;
  }
}

// UDI2KORV reads the named dataset's UDI file, never a file of the bare name.
TEST(PeakConverters, UdiNameIsProbedWithItsExtension) {
  // A complete, valid UDI file. It is stored under the bare name, so a program that opened it
  // would convert it without complaint, and only its content would give the mistake away.
  const std::string other = "SampleIdent=Other,/\nTitle1=x,/\nTitle2=y,/\nLabdaAlpha1=1.0,/\nPeaks,/\n  44.000  999\n/\n";
  struct Case {
    std::vector<std::string> args;
    std::string answers;
    bool udi_present;
    int status;
    std::string message;
  };
  // The name is given with its extension, without it, and at the prompt. In the last row
  // QUARTZ.UDI does not exist: the program must say so, although a file QUARTZ is there.
  const Case cases[] = {
      {{"QUARTZ.UDI"}, "\n\n", true, 0, "Dataset QUARTZ.UDI converted"},
      {{"QUARTZ"}, "\n\n", true, 0, "Dataset QUARTZ.UDI converted"},
      {{}, "QUARTZ.UDI\n\n\n", true, 0, "Dataset QUARTZ.UDI converted"},
      {{"QUARTZ.UDI"}, "quit\n", false, 0, "** No dataset QUARTZ.UDI exists in current directory  -  Command ignored **"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? c.answers : c.args[0]);
    ts::ScratchDir dir("convert");
    dir.write("QUARTZ", other);
    if (c.udi_present) dir.write("QUARTZ.UDI", kUdi);
    else dir.write("OTHER.UDI", other);  // so that the picker has a file to list
    const auto before = ts::snapshot_folder(dir.path());
    const auto r = ts::run_executable(kUDI, c.args, {c.answers, dir.path(), 10.0});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The search is case-sensitive: OTHER.UDI in the picker's list does not match, while the
    // sample name "Other" from the wrong file would.
    EXPECT_EQ(r.output.find("Other"), std::string::npos) << r.output;
    if (c.udi_present) {
      const auto l = ts::split_crlf_records(dir.read("QUARTZ.KVD"));
      ASSERT_EQ(l.size(), 6u);
      EXPECT_EQ(l[1], "\"QUARTZ = Quartz std (Run 5: Cu tube)\"");
      EXPECT_EQ(l[4], "0,0,0,0,20.859,100");
      EXPECT_EQ(l[5], "0,0,0,0,26.639,50");
    } else {
      // After quit the folder must be as it was before the run, with no file added or altered.
      EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
    }
  }
}

// Every converter that picks its input through the frame reads the file the user named; the
// other spelling of the name (with the input extension added, or in KORV2CIF taken off) is
// read only when no file of the name as given exists.  UDI2KORV's names are dataset names:
// its file is always the one with the extension, never a file of the bare name.
TEST(PeakConverters, NamedFileIsReadBeforeItsOtherSpelling) {
  // What differs between the programs. `shows_named` and `shows_other` are console texts made from
  // the content of the two inputs, so they tell which file was read and not just which name was
  // printed.
  struct Program {
    std::string exe, ext, answers;      // answers after the picker, defaults taken
    std::string named, other;           // two inputs told apart by what the run shows of them
    std::string shows_named, shows_other;
    std::string absent;                 // the picker's message when neither file exists
  };
  // The two inputs of a program share their structure and are equally valid; they differ in the
  // sample name or title that the console repeats.
  const std::string udi_tail = ",/\nTitle1=a,/\nTitle2=b,/\nLabdaAlpha1=1.54,/\nPeaks,/\n  20.000  10\n/\n";
  const std::string k2c_head = "\"KORV v9.30c dataset, saved as SAMPLE by XF2KORV v1.7c on 03Jul02 at 09:05:07\"\r\n\"";
  const std::string k2c_tail = "\"\r\n" + kNote + "\r\n\"SAMPLE\",1,0,0,0,0,1.5406,0,1,\"P\"\r\n0,0,0,0,20.859,100\r\n";
  // The order of the rows is tied to the four letters of Case::read, which is indexed by the row
  // number.
  const Program programs[] = {
      {kK2C, ".KVD", "\n\n", k2c_head + "named file" + k2c_tail, k2c_head + "other file" + k2c_tail,
       "Title:  named file", "Title:  other file", "** Neither SAMPLE nor SAMPLE.KVD present in the current directory"},
      {kXF, ".TXT", "\n\n\n", "File Th2 Area\nNAMED.DAT 20.0 10.0\n", "File Th2 Area\nOTHER.DAT 21.0 11.0\n",
       "Use NAMED as default", "Use OTHER as default", " nor SAMPLE.TXT present in the current directory"},
      {kWF, ".DAT", "\n\n\n", "Sample\tPosition\tArea\nNAMED.RAW\t20.0\t10\n",
       "Sample\tPosition\tArea\nOTHER.RAW\t21.0\t11\n", "Use NAMED as default", "Use OTHER as default",
       " nor SAMPLE.DAT present in the current directory"},
      {kUDI, ".UDI", "\n\n", "SampleIdent=Named" + udi_tail, "SampleIdent=Other" + udi_tail, "SAMPLE = Named (",
       "SAMPLE = Other (", "** No dataset SAMPLE.UDI exists in current directory  -  Command ignored **"},
  };
  // 'N' the named content, 'O' the other one; in `read`, '-' the picker's message.  The
  // expectations follow from the rule: the name as given first, then its other spelling.
  struct Case {
    std::string what;
    bool typed;                       // the name typed at the prompt instead of the command line
    std::string name;                 // "SAMPLE" or "SAMPLE" + extension ("+")
    char with_ext, bare;              // content of SAMPLE<ext> and of SAMPLE ('\0' absent)
    std::string read;                 // per program: KORV2CIF, XF2KORV, WF2KORV, UDI2KORV
  };
  // In the third row SAMPLE<ext> is named but only SAMPLE exists: KORV2CIF takes the extension off
  // and reads it (O), while the other three report the name as absent. In the fourth row SAMPLE is
  // named and both exist: three programs read it (N), and UDI2KORV reads SAMPLE.UDI, which holds
  // the other content (O).
  const Case cases[] = {
      {"named with extension, bare name beside it", false, "+", 'N', 'O', "NNNN"},
      {"named with extension, typed at the prompt", true, "+", 'N', 'O', "NNNN"},
      {"named with extension absent, bare name present", false, "+", '\0', 'O', "O---"},
      {"bare name named, extended name beside it", false, "", 'O', 'N', "NNNO"},
      {"bare name named and absent", false, "", 'O', '\0', "OOOO"},
      {"neither present", false, "+", '\0', '\0', "----"},
  };
  for (size_t p = 0; p < 4; ++p) {
    const Program& g = programs[p];
    for (const auto& c : cases) {
      SCOPED_TRACE(g.exe + ": " + c.what);
      ts::ScratchDir dir("convert");
      const std::string with_ext = "SAMPLE" + g.ext;
      const std::string name = c.name == "+" ? with_ext : "SAMPLE";
      // A '\0' tests as false, so that file is not written.
      if (c.with_ext) dir.write(with_ext, c.with_ext == 'N' ? g.named : g.other);
      if (c.bare) dir.write("SAMPLE", c.bare == 'N' ? g.named : g.other);
      // Gives the picker an entry also in the rows where no SAMPLE file exists.
      dir.write("DECOY" + g.ext, "a file for the picker to list\n");
      const char want = c.read[p];
      std::vector<std::string> args;
      // Where no file is to be found the program stays at the picker's prompt, and quit is what
      // ends the run; the ordinary answers would be taken as file names there.
      std::string answers = want == '-' ? "quit\n" : g.answers;
      // A typed name has to come before the other answers, because the picker is the first to read
      // them.
      if (c.typed) answers = name + "\n" + answers;
      else args = {name};
      const auto before = ts::snapshot_folder(dir.path());
      const auto r = ts::run_executable(g.exe, args, {answers, dir.path(), 10.0});
      EXPECT_EQ(r.status, 0) << r.output;
      if (want == '-') {
        EXPECT_NE(r.output.find(g.absent), std::string::npos) << r.output;
        // The content of the other spelling must not appear on the console either, not even beside
        // the right message.
        EXPECT_EQ(r.output.find(g.shows_other), std::string::npos) << r.output;
        EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
        continue;
      }
      const bool named = want == 'N';
      EXPECT_NE(r.output.find(named ? g.shows_named : g.shows_other), std::string::npos) << r.output;
      EXPECT_EQ(r.output.find(named ? g.shows_other : g.shows_named), std::string::npos) << r.output;
      if (g.exe != kUDI) {
        // Finds the file that holds the expected content: with SAMPLE.KVD absent and SAMPLE
        // holding 'O', a wanted 'O' gives SAMPLE. The two files never hold the same letter, so the
        // answer is unique.
        const std::string file = (c.with_ext == want) ? with_ext : "SAMPLE";
        EXPECT_NE(r.output.find("file: " + file + "\n"), std::string::npos) << r.output;
      }
    }
  }
}

// The reports of a line left out, by line number and field, as every peak reader gives them.
std::string no_number(int line, const std::string& file, int field) {
  return "  ** Line " + std::to_string(line) + " of peaksfile " + file + " is no peak: field " + std::to_string(field) +
         " is no number - not used **";
}
std::string no_angle(int line, const std::string& file, int field) {
  return "  ** Line " + std::to_string(line) + " of peaksfile " + file + " is no peak: field " + std::to_string(field) +
         " is no 2Theta above 0 and below 180 degrees - not used **";
}

// Every peak reader takes a line for a peak only when its position is a finite 2-theta above
// 0 and below 180 degrees and its other fields read as numbers; any other line among the
// peaks is reported with its line number and left out, wherever it stands, the last line
// included.  The observed records are derived by hand: ('0,0,0,0,', 2-theta, ',', intensity)
// of the peak lines alone.
TEST(PeakConverters, EveryReaderUsesOnlyLinesThatArePeaks) {
  struct Case {
    std::string what, exe, input, text, answers, kvd;
    std::vector<std::string> observed, reports;
  };
  // The rows are added by one small function per reader, which supplies the header, the answers
  // and the dataset name.
  std::vector<Case> cases;
  // XFIT: blank-separated, the sample name on the first peak line only.
  const std::string xh = "File Th2 Area FWHM\n", x1 = "QUARTZ.DAT 20.8590 1234.5 0.080\n",
                    x2 = "           26.6390 5678.25 0.090\n";
  const std::string xr1 = "0,0,0,0,20.859,1234.5", xr2 = "0,0,0,0,26.639,5678.25";
  auto xfit = [&](std::string what, std::string body, std::vector<std::string> observed,
                  std::vector<std::string> reports) {
    cases.push_back({"XFIT " + what, kXF, "Q.TXT", xh + body, "\n\n\n", "QUARTZ.KVD", observed, reports});
  };
  for (const std::string pos : {"-5", "0", "-0", "1e-999", "200.5", "1e300", "180", "-1e300"}) {
    xfit("position " + pos + " between", x1 + "           " + pos + " 99.0 0.1\n" + x2, {xr1, xr2},
         {no_angle(3, "Q.TXT", 2)});
    xfit("position " + pos + " last", x1 + x2 + "           " + pos + " 99.0 0.1", {xr1, xr2},
         {no_angle(4, "Q.TXT", 2)});
  }
  xfit("position nan", x1 + "           nan 99.0 0.1\n" + x2, {xr1, xr2}, {no_number(3, "Q.TXT", 2)});
  // The first peak line is the only one that holds the sample name. When it is rejected as a peak
  // its name must still be used, or the dataset would not be called QUARTZ.KVD.
  xfit("a first line with FWHM n/a names the sample", "QUARTZ.DAT 20.8590 1234.5 n/a\n" + x2, {xr2},
       {no_number(2, "Q.TXT", 4)});
  xfit("a first line at no angle names the sample", "QUARTZ.DAT -5 1234.5 0.080\n" + x2, {xr2},
       {no_angle(2, "Q.TXT", 2)});
  // The FWHM is not written to the dataset, but a line where it is no number is left out all the
  // same.
  xfit("FWHM - between", x1 + "           23.0000 99.5 -\n" + x2, {xr1, xr2}, {no_number(3, "Q.TXT", 4)});
  xfit("FWHM - last", x1 + x2 + "           23.0000 99.5 -\n", {xr1, xr2}, {no_number(4, "Q.TXT", 4)});
  xfit("area n/a last", x1 + x2 + "           23.0000 n/a 0.1\n", {xr1, xr2}, {no_number(4, "Q.TXT", 3)});
  // Values just inside both limits are kept and bring no report; 0.001 is written without its
  // leading zero.
  xfit("a position just inside", x1 + "           0.001 5 0.1\n           179.999 6 0.1\n",
       {xr1, "0,0,0,0,.001,5", "0,0,0,0,179.999,6"}, {});
  // WinFit: tab-separated, the sample in its column on every line.
  const std::string wh = "Sample\tPosition\tArea\tFWHM\n", w1 = "Q1.RAW\t20.859\t100\t0.1\n",
                    w2 = "Q1.RAW\t26.639\t0.5\t0.1\n";
  const std::string wr1 = "0,0,0,0,20.859,100", wr2 = "0,0,0,0,26.639,.5";
  auto winfit = [&](std::string what, std::string body, std::vector<std::string> observed,
                    std::vector<std::string> reports) {
    cases.push_back({"WinFit " + what, kWF, "W.DAT", wh + body, "\n\n\n", "Q1.KVD", observed, reports});
  };
  // An empty position is still field 2, because tabs separate the columns and the following values
  // do not move up. The number 1e999 overflows a double and is therefore reported as no number,
  // not as a bad angle.
  for (const std::string pos : {"nan", "1e999", ""}) {
    winfit("position '" + pos + "' between", w1 + "Q1.RAW\t" + pos + "\t7\t0.1\n" + w2, {wr1, wr2},
           {no_number(3, "W.DAT", 2)});
    winfit("position '" + pos + "' last", w1 + w2 + "Q1.RAW\t" + pos + "\t7\t0.1\n", {wr1, wr2},
           {no_number(4, "W.DAT", 2)});
  }
  for (const std::string pos : {"-5", "0", "180", "200.5"}) {
    winfit("position " + pos + " between", w1 + "Q1.RAW\t" + pos + "\t7\t0.1\n" + w2, {wr1, wr2},
           {no_angle(3, "W.DAT", 2)});
    winfit("position " + pos + " last", w1 + w2 + "Q1.RAW\t" + pos + "\t7\t0.1\n", {wr1, wr2},
           {no_angle(4, "W.DAT", 2)});
  }
  winfit("FWHM n/a", w1 + "Q1.RAW\t23.0\t7\tn/a\n" + w2, {wr1, wr2}, {no_number(3, "W.DAT", 4)});
  // Two tabs in a row make an empty area, field 3, and the FWHM after it stays field 4.
  winfit("area empty", w1 + w2 + "Q1.RAW\t23.0\t\t0.1\n", {wr1, wr2}, {no_number(4, "W.DAT", 3)});
  // UDI: 2-theta in columns 1-8, the intensity in the last 5 characters.
  const std::string uh = "SampleIdent=Quartz std,/\nTitle1=Run 5,/\nTitle2=Cu tube,/\nLabdaAlpha1=1.540560,/\nPeaks,/\n";
  const std::string u1 = "  20.859   4.2552  100\n", u2 = "  26.639   3.3436   50\n";
  const std::string ur1 = "0,0,0,0,20.859,100", ur2 = "0,0,0,0,26.639,50";
  auto udi = [&](std::string what, std::string line, std::vector<std::string> report_at) {
    // the line between the two peaks (line 7) and as the last peak line (line 8)
    cases.push_back({"UDI " + what + " between", kUDI, "Q.UDI", uh + u1 + line + "\n" + u2 + "/\n", "\n\n", "Q.KVD",
                     {ur1, ur2}, {report_at[0]}});
    cases.push_back({"UDI " + what + " last", kUDI, "Q.UDI", uh + u1 + u2 + line + "\n/\n", "\n\n", "Q.KVD",
                     {ur1, ur2}, {report_at[1]}});
  };
  udi("nan", "     nan  1.0000  100", {no_number(7, "Q.UDI", 1), no_number(8, "Q.UDI", 1)});
  udi("1e999", "   1e999  1.0000  100", {no_number(7, "Q.UDI", 1), no_number(8, "Q.UDI", 1)});
  udi("a remark", "  remark here", {no_number(7, "Q.UDI", 1), no_number(8, "Q.UDI", 1)});
  udi("-5", "  -5.000  1.0000  100", {no_angle(7, "Q.UDI", 1), no_angle(8, "Q.UDI", 1)});
  udi("200.5", "  200.50  1.0000  100", {no_angle(7, "Q.UDI", 1), no_angle(8, "Q.UDI", 1)});
  // The intensity is reported as field 2, although the line shows a d-value between it and the
  // position.
  udi("an intensity of no number", "  23.000  1.0000  n/a", {no_number(7, "Q.UDI", 2), no_number(8, "Q.UDI", 2)});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ts::ScratchDir dir("convert");
    dir.write(c.input, c.text);
    const auto r = ts::run_executable(c.exe, {c.input}, {c.answers, dir.path(), 10.0});
    EXPECT_EQ(r.status, 0) << r.output;
    if (r.status != 0) continue;
    const auto l = ts::split_crlf_records(dir.read(c.kvd));
    EXPECT_EQ(l.size(), 4 + c.observed.size()) << r.output;
    // The comparisons below need the head records and the exact number of peaks; a row that fails
    // here is left and the next one run.
    if (l.size() != 4 + c.observed.size()) continue;
    const std::string name = c.kvd.substr(0, c.kvd.size() - 4);
    // Compares the start of the parameter record only, because the wavelength after it differs
    // between the readers. The length is the name, two quotes, a comma and the digits of the
    // count: "QUARTZ",2 has 6 + 3 + 1 = 10 characters.
    EXPECT_EQ(l[3].substr(0, name.size() + 3 + std::to_string(c.observed.size()).size()),
              "\"" + name + "\"," + std::to_string(c.observed.size()));
    EXPECT_EQ(std::vector<std::string>(l.begin() + 4, l.end()), c.observed);
    size_t reports = 0;
    for (size_t p = r.output.find("  ** Line"); p != std::string::npos; p = r.output.find("  ** Line", p + 1)) ++reports;
    EXPECT_EQ(reports, c.reports.size()) << r.output;
    for (const auto& m : c.reports) EXPECT_NE(r.output.find(m + "\n"), std::string::npos) << r.output;
  }
}

// A list left with no peak ends with its reader's own message and writes no dataset.
TEST(PeakConverters, AListWithoutAPeakWritesNoDataset) {
  struct Case {
    std::string exe, input, text, message;
  };
  // The lists fail in different ways: positions outside the range or not numbers, a FWHM of n/a on
  // the one peak line, and a UDI file whose peaks section is empty. The messages are searched with
  // their line ends, as the UDI reader has no blank line before "Terminating run".
  const Case cases[] = {
      {kXF, "Q.TXT", "File Th2 Area FWHM\nQUARTZ.DAT -5 10 0.1\n           200.5 11 0.1\n           nan 12 0.1\n",
       "No peaks read successfully from XFIT Peakslist file Q.TXT\n\nTerminating run\n"},
      {kXF, "Q.TXT", "File Th2 Area FWHM\nQUARTZ.DAT 20.0 10 n/a\n", "No peaks read successfully from XFIT Peakslist file Q.TXT\n"},
      {kWF, "W.DAT", "Sample\tPosition\tArea\nQ1.RAW\tnan\t1\nQ1.RAW\t\t2\nQ1.RAW\t-5\t3\n",
       "No peaks read successfully from WinFit Peakslist file W.DAT\n\nTerminating run\n"},
      {kUDI, "Q.UDI",
       "SampleIdent=a,/\nTitle1=b,/\nTitle2=c,/\nLabdaAlpha1=1.54,/\nPeaks,/\n     nan  1.0000  100\n  remark here\n"
       "  -5.000  1.0000  100\n/\n",
       "No peaks read successfully from Philips UDI file Q.UDI\nTerminating run\n"},
      {kUDI, "Q.UDI", "SampleIdent=a,/\nTitle1=b,/\nTitle2=c,/\nLabdaAlpha1=1.54,/\nPeaks,/\n/\n",
       "No peaks read successfully from Philips UDI file Q.UDI\nTerminating run\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ts::ScratchDir dir("convert");
    dir.write(c.input, c.text);
    const auto r = ts::run_executable(c.exe, {c.input}, {"Q\n\n\n", dir.path(), 10.0});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // The run must end before it offers to save, although answers for the later questions are
    // waiting.
    EXPECT_EQ(r.output.find("Ready to save"), std::string::npos) << r.output;
    EXPECT_EQ(dir.files(), std::vector<std::string>{c.input});
  }
}

// The peak table on the console keeps its picture: a value too wide fills its field with
// asterisks, one that rounds to zero has no minus sign (the dataset keeps the value read).
TEST(PeakConverters, PeakRowsKeepTheirPicture) {
  ts::ScratchDir dir("convert");
  // Two areas that the table cannot show as they are: -0.0001 rounds to zero at three decimals,
  // and 1e300 is far wider than its field.
  dir.write("Q.TXT", "File Th2 Area\nQUARTZ.DAT 20.859 -0.0001\n           26.639 1e300\n");
  const auto r = ts::run_executable(kXF, {"Q.TXT"}, {"\n\n\n", dir.path(), 10.0});
  ASSERT_EQ(r.status, 0) << r.output;
  // "##    ###.######  #########.###"
  EXPECT_NE(r.output.find("\n 1     20.859000          0.000\n"), std::string::npos) << r.output;
  // The area field "#########.###" has 9 + 1 + 3 = 13 places, hence 13 asterisks.
  EXPECT_NE(r.output.find("\n 2     26.639000  *************\n"), std::string::npos) << r.output;
  const auto l = ts::split_crlf_records(dir.read("QUARTZ.KVD"));
  ASSERT_EQ(l.size(), 6u);
  // The dataset is not bound to the table's picture: it keeps the minus sign and the small value,
  // and writes the large one with a D exponent.
  EXPECT_EQ(l[4], "0,0,0,0,20.859,-.0001");
  EXPECT_EQ(l[5], "0,0,0,0,26.639,1D+300");
}

// A name that exists and is no file cannot be read: an open error, never a cue to read the
// other spelling of the name.
TEST(PeakConverters, ANamedPathThatIsNoFileIsAnOpenError) {
  // A valid dataset with one peak, so that reading it by mistake would succeed and show up as a
  // wrong status.
  const std::string kvd = "\"KORV v9.30c dataset, saved as SAMPLE by XF2KORV v1.7c on 03Jul02 at 09:05:07\"\r\n\"t\"\r\n" +
                          kNote + "\r\n\"SAMPLE\",1,0,0,0,0,1.5406,0,1,\"P\"\r\n0,0,0,0,20.859,100\r\n";
  struct Case {
    std::string exe, name, folder, file, text;
  };
  // `folder` is a directory with the very name given to the program, and `file` a readable list
  // under the other spelling. KORV2CIF has two rows because it tries the other spelling in both
  // directions, adding the extension and taking it off.
  const Case cases[] = {
      {kK2C, "SAMPLE.KVD", "SAMPLE.KVD", "SAMPLE", kvd},
      {kK2C, "SAMPLE", "SAMPLE", "SAMPLE.KVD", kvd},
      {kXF, "SAMPLE", "SAMPLE", "SAMPLE.TXT", "File Th2 Area\nQ.DAT 20.0 10.0\n"},
      {kWF, "SAMPLE", "SAMPLE", "SAMPLE.DAT", "Sample\tPosition\tArea\nQ\t20.0\t10\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exe + " " + c.name);
    ts::ScratchDir dir("convert");
    fs::create_directory(dir / c.folder);
    dir.write(c.file, c.text);
    const auto before = ts::snapshot_folder(dir.path());
    const auto r = ts::run_executable(c.exe, {c.name}, {"\n\n\n\n", dir.path(), 10.0});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Error while trying to open " + c.name + "\n"), std::string::npos) << r.output;
    // The program must not have settled on an input: this text would mean that it went on to the
    // other file.
    EXPECT_EQ(r.output.find("Input to be read from"), std::string::npos) << r.output;
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
  }
}

// The console names the line the sample name comes from, counted among the lines after the
// header that are not blank: a line left out before it moves it on.
TEST(PeakConverters, TheSampleNameIsTakenFromTheLineThatHoldsIt) {
  // An empty `inconsistent` means that no such message is looked for in that row.
  struct Case {
    std::string what, exe, file, text, name_line, inconsistent;
  };
  const Case cases[] = {
      {"XFIT, first line a peak", kXF, "Q.TXT", "File Th2 Area\n\nQUARTZ.DAT 20.859 10\n 26.639 5\n",
       "Use QUARTZ as default dataset name, taken from line 1, field 1 ", ""},
      {"XFIT, a remark in column 1 first", kXF, "Q.TXT", "File Th2 Area\nFitted by hand\nQUARTZ.DAT 20.859 10\n 26.639 5\n",
       "Use QUARTZ as default dataset name, taken from line 2, field 1 ", ""},
      {"XFIT, first peak at no angle names the sample", kXF, "Q.TXT", "File Th2 Area\nQUARTZ.DAT -5 10\n 26.639 5\n",
       "Use QUARTZ as default dataset name, taken from line 1, field 1 ", ""},
      {"XFIT, first peak line with a 2-theta of nan names the sample", kXF, "Q.TXT",
       "File Th2 Area\nQUARTZ.DAT nan 10\n 26.639 5\n", "Use QUARTZ as default dataset name, taken from line 1, field 1 ",
       ""},
      {"XFIT, first peak line with an area of abc names the sample", kXF, "Q.TXT",
       "File Th2 Area\nQUARTZ.DAT 20.859 abc\n 26.639 5\n",
       "Use QUARTZ as default dataset name, taken from line 1, field 1 ", ""},
      {"XFIT, the column-1 line nearest the first peak names the sample", kXF, "Q.TXT",
       "File Th2 Area\nFitted by hand\nQUARTZ.DAT nan 10\n 26.639 5\n",
       "Use QUARTZ as default dataset name, taken from line 2, field 1 ", ""},
      {"WinFit, first line a peak", kWF, "W.DAT", "Sample\tPosition\tArea\n\nQ1.RAW\t20.859\t10\nQ2.RAW\t26.639\t5\n",
       "Use Q1 as default dataset name, taken from line 1, field 1 ", "Inconsistent sample name for line 2 : Q2.RAW"},
      {"WinFit, first line no peak", kWF, "W.DAT", "Sample\tPosition\tArea\nQ0.RAW\tnan\t1\nQ1.RAW\t20.859\t10\nQ2.RAW\t26.639\t5\n",
       "Use Q1 as default dataset name, taken from line 2, field 1 ", "Inconsistent sample name for line 3 : Q2.RAW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ts::ScratchDir dir("convert");
    dir.write(c.file, c.text);
    const auto r = ts::run_executable(c.exe, {c.file}, {"\n\n\n", dir.path(), 10.0});
    EXPECT_EQ(r.status, 0) << r.output;
    const auto lines = r.lines();
    // Whole lines are compared here, so the blank at the end of `name_line` is needed for a match.
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.name_line), lines.end()) << r.output;
    if (!c.inconsistent.empty()) {
      EXPECT_NE(r.output.find(c.inconsistent), std::string::npos) << r.output;
    }
  }
}

}  // namespace
}  // namespace halvorin::convert
