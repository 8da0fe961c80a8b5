/*
 * Runs the built KORV2CIF program on small datasets in scratch folders and checks its exit status,
 * its console text and the files it leaves. The answers go in as one string, one line per question
 * in the order of the dialogue, so a change to the questions shifts the meaning of these strings.
 * The CIF is compared by its records, and in two tests gemmi reads values back from it. Derived
 * values such as Q and the wavelength text are also checked by direct calls. The interruption test
 * uses a terminal, since it types Ctrl+C.
 */
#include "convert/korv2cif.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "convert/convert_test_support.h"
#include "lib/runtime/stop.h"
#include "testsupport/harness.h"
#include "testsupport/terminal.h"

namespace halvorin::convert::korv2cif {
namespace {

namespace ts = halvorin::testsupport;
namespace fs = std::filesystem;


const std::string kExe = KORV2CIF_PATH;

// A dataset in the v9.30 form: three lines of prologue, then the header with the name, the count
// of 2 lines and the wavelength 1.5406, then the two lines with 2-theta in the fifth field. Their
// first field, Q, is 0, so the program derives Q from the angle. The name goes into both the save
// line and the header.
std::string quartz_kvd(const std::string& title = "Quartz, test", const std::string& dset = "QUARTZ") {
  return "\"KORV v9.30c dataset, saved as " + dset + " by XF2KORV v1.7c on 03Jul02 at 09:05:07\"\r\n\"" + title +
         "\"\r\n\"To use with KORV versions prior to v9.30, delete these first 3 lines\"\r\n\"" + dset +
         "\",2,0,0,0,0,1.5406,0,1,\"P\"\r\n0,0,0,0,20.859,100\r\n0,0,0,0,26.639,50\r\n";
}

TEST(Korv2Cif, TwoLineDatasetGivesTheCifAndGemmiReadsItBack) {
  ts::ScratchDir dir("convert");
  dir.write("QUARTZ.KVD", quartz_kvd());
  // The first Enter accepts the dataset's name for the CIF, the second keeps the stored title.
  // Stored name and file name agree, so no working-name question comes first.
  const auto r = ts::run_executable(kExe, {"QUARTZ"}, {"\n\n", dir.path()});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(dir.exists("QUARTZ.CIF")) << r.output;
  const std::string cif = dir.read("QUARTZ.CIF");
  // every record ends in CR LF
  size_t lf = 0, crlf = 0;
  // Counts line feeds and those preceded by a carriage return; equal counts mean there is no bare
  // line feed.
  for (size_t i = 0; i < cif.size(); ++i)
    if (cif[i] == '\n') ++lf, crlf += i > 0 && cif[i - 1] == '\r';
  EXPECT_EQ(lf, crlf);
  const auto l = ts::split_crlf_records(cif);
  ASSERT_EQ(l.size(), 11u) << cif;
  EXPECT_EQ(l[0], "data_QUARTZ");
  EXPECT_EQ(l[1], "_pd_block_ID");
  // 'QUARTZ (yyyy/mm/dd at hh:mm:ss) = Quartz, test'
  ASSERT_EQ(l[2].size(), std::string("'QUARTZ (2002/07/03 at 09:05:07) = Quartz, test'").size());
  // The stamp changes from run to run, so its fixed surroundings are compared: 10 characters of
  // date start at 9, 8 of time at 23.
  EXPECT_EQ(l[2].substr(0, 9), "'QUARTZ (");
  EXPECT_EQ(l[2].substr(19, 4), " at ");
  EXPECT_EQ(l[2].substr(31), ") = Quartz, test'");
  EXPECT_EQ(l[3], "_computing_data_reduction");
  EXPECT_EQ(l[4].substr(0, 27), "'KORV2CIF v1.7b, 14Jun00, (");
  EXPECT_EQ(l[5], "_diffrn_radiation_wavelength" + std::string(14, ' ') + "    1.5406");
  EXPECT_EQ(l[6], "loop_");
  EXPECT_EQ(l[7], "_pd_proc_d_spacing");
  // This is 1.5406 / (2 sin(10.4295 deg)), half of 20.859; the next value comes from 26.639 in the
  // same way.
  EXPECT_EQ(l[8], "    4.25520080");
  EXPECT_EQ(l[9], "    3.34359265");
  EXPECT_EQ(l[10], "");
  EXPECT_EQ(cif.substr(cif.size() - 4), "\r\n\r\n");  // the closing empty line

  const auto d = test::gemmi_values(dir.path() / "QUARTZ.CIF", "_pd_proc_d_spacing");
  ASSERT_TRUE(d.ok) << d.output;
  ASSERT_EQ(d.values.size(), 2u) << d.output;
  EXPECT_DOUBLE_EQ(std::stod(d.values[0]), 4.25520080);
  EXPECT_DOUBLE_EQ(std::stod(d.values[1]), 3.34359265);
  const auto w = test::gemmi_values(dir.path() / "QUARTZ.CIF", "_diffrn_radiation_wavelength");
  ASSERT_TRUE(w.ok) << w.output;
  ASSERT_EQ(w.values.size(), 1u);
  EXPECT_DOUBLE_EQ(std::stod(w.values[0]), 1.5406);
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"QUARTZ.CIF", "QUARTZ.KVD"}));
  EXPECT_NE(r.output.find("Run completed"), std::string::npos);
}

TEST(Korv2Cif, OlderFormTruncatedAndOversizedDatasets) {
  struct Case {
    std::string kvd, message;
    int status;
    bool cif;
  };
  const std::string older = "\"QUARTZ\",1,0,0,0,0,1.5406,0,1,\"P\"\r\n0,0,0,0,20.859,100\r\n";
  std::string big = "\"QUARTZ\",201,0,0,0,0,1.5406,0,1,\"P\"\r\n";
  for (int i = 0; i < 201; ++i) big += "0,0,0,0,20.859,100\r\n";
  // Cutting 12 bytes leaves 0,0,0,0 of the last line, so the record ends before its 2-theta; the
  // third dataset has one line more than the 200 accepted. Both stop while loading, and their
  // answers go unused.
  const Case cases[] = {
      {older, "(KORV dataset saved prior to v9.30 - no stored title)", 0, true},
      {quartz_kvd().substr(0, quartz_kvd().size() - 12), "** FAULT No. 62  at line", 1, false},
      {big, "** FAULT No. 9  at line", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ts::ScratchDir dir("convert");
    dir.write("QUARTZ.KVD", c.kvd);
    const auto r = ts::run_executable(kExe, {"QUARTZ"}, {"\n\n", dir.path()});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(dir.exists("QUARTZ.CIF"), c.cif);
    if (c.status == 1) {
      EXPECT_NE(r.output.find("** Trapped by KORV2CIF **"), std::string::npos);
      EXPECT_EQ(dir.files(), std::vector<std::string>{"QUARTZ.KVD"});
    }
  }
}

// Enter at the overwrite question means no: the old file stays and the dialogue returns to the
// name. Q2 is free, so no second overwrite question comes and the last Enter goes to the title.
TEST(Korv2Cif, OverwriteDefaultKeepsTheFileAndAsksAgain) {
  ts::ScratchDir dir("convert");
  dir.write("QUARTZ.KVD", quartz_kvd());
  dir.write("QUARTZ.CIF", "old content\n");
  // default overwrite answer, then a new name, then the title
  const auto r = ts::run_executable(kExe, {"QUARTZ"}, {"\n\nQ2\n\n", dir.path()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("  ** Not saved **"), std::string::npos);
  EXPECT_NE(r.output.find("Please retry using a different name:"), std::string::npos);
  EXPECT_EQ(dir.read("QUARTZ.CIF"), "old content\n");
  EXPECT_EQ(ts::split_crlf_records(dir.read("Q2.CIF"))[0], "data_Q2");
  // and "y" replaces it
  const auto y = ts::run_executable(kExe, {"QUARTZ"}, {"\ny\n\n", dir.path()});
  EXPECT_EQ(y.status, 0) << y.output;
  EXPECT_EQ(ts::split_crlf_records(dir.read("QUARTZ.CIF"))[0], "data_QUARTZ");
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"Q2.CIF", "QUARTZ.CIF", "QUARTZ.KVD"}));
}

// A CIF name that is the dataset itself under another name (a symbolic or a hard link)
// is refused and asked again: the dataset is never replaced by its own CIF file.
TEST(Korv2Cif, ACifNameThatIsTheDatasetIsRefusedAndAskedAgain) {
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    ts::ScratchDir dir("convert");
    dir.write("QUARTZ.KVD", quartz_kvd());
    if (hard)
      fs::create_hard_link(dir.path() / "QUARTZ.KVD", dir.path() / "QUARTZ.CIF");
    else
      fs::create_symlink("QUARTZ.KVD", dir.path() / "QUARTZ.CIF");
    // The refusal comes in place of the overwrite question, so Q2 answers the repeated name
    // question.
    const auto r = ts::run_executable(kExe, {"QUARTZ"}, {"\nQ2\n\n", dir.path()});
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Error while trying to open QUARTZ.CIF"), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("QUARTZ.KVD"), quartz_kvd());
    // A rename over this name would have turned the symbolic link into a regular file.
    EXPECT_EQ(fs::is_symlink(dir.path() / "QUARTZ.CIF"), !hard);
    EXPECT_EQ(ts::split_crlf_records(dir.read("Q2.CIF"))[0], "data_Q2");
  }
}

TEST(Korv2Cif, EndOfInputAtAPromptWritesNothing) {
  ts::ScratchDir dir("convert");
  dir.write("QUARTZ.KVD", quartz_kvd());
  dir.write("QUARTZ.CIF", "old content\n");
  // Each string runs out at a different question: the first at the name, the second at the
  // overwrite. In the third, y is taken as the CIF name; Y.CIF does not exist, so input ends at
  // the title, and the listing shows that no Y.CIF was made.
  for (const std::string answers : {"", "\n", "y\n"}) {
    const auto r = ts::run_executable(kExe, {"QUARTZ"}, {answers, dir.path()});
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Unexpected end-of-file while reading console input"), std::string::npos);
    EXPECT_EQ(dir.read("QUARTZ.CIF"), "old content\n");
    EXPECT_EQ(dir.files(), (std::vector<std::string>{"QUARTZ.CIF", "QUARTZ.KVD"}));
  }
}

TEST(Korv2Cif, InterruptionAtTheTitlePromptLeavesNoFile) {
  ts::ScratchDir dir("convert");
  dir.write("QUARTZ.KVD", quartz_kvd());
  // A terminal is needed because it turns the byte 0x03 into SIGINT; in piped input it would be
  // plain text.
  ts::TerminalRun t(dir.path(), kExe, {"QUARTZ"});
  ASSERT_TRUE(t.wait_for("default: same as dataset): ")) << t.console();
  t.type("\r");
  ASSERT_TRUE(t.wait_for("New Title: ")) << t.console();
  t.type("half a title\x03");
  const int status = t.finish();
  EXPECT_EQ(status, 1) << "status " << status << ", console:\n" << t.console();
  EXPECT_NE(t.console().find("** INTERRUPTED **"), std::string::npos);
  // The title is asked before write_output is reached, so not even a temporary file exists at this
  // point.
  EXPECT_EQ(dir.files(), std::vector<std::string>{"QUARTZ.KVD"});
}

// A Ctrl+C that arrives after the converter's file is in place must not report the
// finished run as interrupted: a successful save keeps the run's signals held to the end,
// a failed one gives them back for the fault report.
TEST(Korv2Cif, QuotesInTitleAndQOnlyDatasetStillParse) {
  struct Case {
    std::string kvd, title_answer;
    std::vector<std::string> d;
  };
  // Q = 1e4/d^2 for d = 4 and d = 2.5; a third line with neither 2-theta nor Q
  const std::string qonly = "\"QUARTZ\",3,0,0,0,0,1.5406,0,0,\"P\"\r\n625,0,0,0,0,0\r\n1600,1,0,0,0,0\r\n0,0,0,0,0,0\r\n";
  // The quotes stand in different places: inside a word, before a blank, which forces a text
  // field, and at the very end, next to the closing quote. The last dataset has no angles: its
  // first Q is 625, so the Q values stay as read and d comes from them.
  const Case cases[] = {
      {quartz_kvd("it's a \"test\""), "\n", {"4.25520080", "3.34359265"}},
      {quartz_kvd(), "it's a 'test' \n", {"4.25520080", "3.34359265"}},
      {quartz_kvd(), "ends in a quote'\n", {"4.25520080", "3.34359265"}},
      {qonly, "\n", {"4.00000000", "2.50000000"}},  // "?" is no value to gemmi
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title_answer);
    ts::ScratchDir dir("convert");
    dir.write("QUARTZ.KVD", c.kvd);
    const auto r = ts::run_executable(kExe, {"QUARTZ"}, {"\n" + c.title_answer, dir.path()});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("inf"), std::string::npos);
    EXPECT_EQ(dir.read("QUARTZ.CIF").find("inf"), std::string::npos);
    const auto g = test::gemmi_values(dir.path() / "QUARTZ.CIF", "_pd_proc_d_spacing");
    ASSERT_TRUE(g.ok) << g.output << dir.read("QUARTZ.CIF");
    ASSERT_EQ(g.values.size(), c.d.size()) << g.output;
    if (c.kvd == qonly) {
      // Eight records come before the rows of the loop, so record 10 is the third line, the one
      // with neither angle nor Q.
      EXPECT_EQ(ts::split_crlf_records(dir.read("QUARTZ.CIF"))[10], std::string(13, ' ') + "?");
    }
    for (size_t i = 0; i < c.d.size(); ++i) EXPECT_EQ(g.values[i], c.d[i]);
    const auto id = test::gemmi_values(dir.path() / "QUARTZ.CIF", "_pd_block_ID");
    ASSERT_TRUE(id.ok) << id.output;
    ASSERT_EQ(id.values.size(), 1u) << id.output;
    const std::string typed = c.title_answer == "\n" ? "" : c.title_answer.substr(0, c.title_answer.size() - 1);
    if (!typed.empty()) {
      // The date and time in front vary, so the end of the value is compared with what was typed,
      // quotes and trailing blank included.
      EXPECT_EQ(id.values[0].substr(id.values[0].size() - typed.size()), typed);
    }
  }
}

TEST(Korv2Cif, UsageNotesAndFolderWithoutDatasets) {
  ts::ScratchDir dir("convert");
  // The empty input shows that the notes need no answer: a question would end the run with status
  // 1.
  const auto u = ts::run_executable(kExe, {"/h"}, {"", dir.path()});
  EXPECT_EQ(u.status, 0);
  EXPECT_NE(u.output.find("usage:  KORV2CIF {KORV dataset name (no default)}"), std::string::npos);
  EXPECT_EQ(u.output.find("KORV datasets present"), std::string::npos);
  const auto n = ts::run_executable(kExe, {}, {"", dir.path()});
  EXPECT_EQ(n.status, 1);
  const auto l = ts::split_crlf_records(n.output);
  const std::vector<std::string> tail = {
      "", "** There are no KORV datasets (.KVD files) present in this directory", "", "Terminating run"};
  ASSERT_GE(l.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(l.end() - 4, l.end()), tail);
  EXPECT_TRUE(dir.files().empty());
}

TEST(Korv2Cif, PickerFindsNamesInAnyCaseAndRetries) {
  ts::ScratchDir dir("convert");
  dir.write("quartz.kvd", quartz_kvd("t", "quartz"));
  // a missing name, then the lower-case file typed in upper case without extension
  const auto r = ts::run_executable(kExe, {}, {"NOSUCH\nQUARTZ\n\n\n", dir.path()});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("** Neither NOSUCH nor NOSUCH.KVD present in the current directory"), std::string::npos);
  EXPECT_NE(r.output.find("Input to be read from KORV dataset file: quartz.kvd"), std::string::npos);
  EXPECT_TRUE(dir.exists("QUARTZ.CIF"));
  const auto q = ts::run_executable(kExe, {}, {"quit\n", dir.path()});
  EXPECT_EQ(q.status, 0);
  EXPECT_NE(q.output.find("Terminating run"), std::string::npos);
}

TEST(Korv2Cif, WorkingNameQuestionAndDerivedValues) {
  EXPECT_TRUE(ABSCODE("R2"));
  EXPECT_FALSE(ABSCODE("R3"));
  EXPECT_FALSE(ABSCODE("p"));
  // The zero correction counts: 0.4 - 0.5 is below zero. The next two lines take a w2 of 0 and the
  // upper limit of 180, which is itself excluded.
  EXPECT_FALSE(QFROM2TH(0.4, -0.5, 1.5406 * 1.5406 / 40000).valid);
  EXPECT_FALSE(QFROM2TH(20.0, 0.0, 0.0).valid);
  EXPECT_FALSE(QFROM2TH(180.0, 0.0, 1.0).valid);
  const QResult q = QFROM2TH(20.859, 0.0, 1.5406 * 1.5406 / 40000);
  EXPECT_NEAR(100.0 / std::sqrt(q.Q), 4.25520080, 1e-8);
  int too_long = 0;
  EXPECT_EQ(wavelength_text(1.5406, too_long), "    1.5406");
  EXPECT_EQ(wavelength_text(1.234567e-5, too_long), "  .0000123");
  EXPECT_EQ(too_long, 0);

  ts::ScratchDir dir("convert");
  dir.write("QUARTZ.KVD", quartz_kvd("t", "quartz"));
  // Stored quartz and file name QUARTZ differ in letter case, which brings up the question; the
  // first Enter answers it with no.
  const auto keep = ts::run_executable(kExe, {"QUARTZ.KVD"}, {"\n\n\n", dir.path()});
  EXPECT_EQ(keep.status, 0) << keep.output;
  EXPECT_NE(keep.output.find("Do you want to use 'quartz' as working name instead of 'QUARTZ'?"), std::string::npos);
  EXPECT_NE(keep.output.find("(No)"), std::string::npos);
  EXPECT_EQ(ts::split_crlf_records(dir.read("QUARTZ.CIF"))[0], "data_QUARTZ");
  // Here y takes the stored name, the name with a blank is refused, Q3 is accepted and Enter keeps
  // the title.
  const auto take = ts::run_executable(kExe, {"QUARTZ"}, {"y\nbad name\nQ3\n\n", dir.path()});
  EXPECT_EQ(take.status, 0) << take.output;
  EXPECT_NE(take.output.find("  ** Invalid name"), std::string::npos);
  EXPECT_EQ(ts::split_crlf_records(dir.read("Q3.CIF"))[0], "data_Q3");
}


// The CIF file goes into the working folder under a dataset name: a stored name or a
// file's name that no typed name could be is refused before anything is written.
TEST(Korv2Cif, StoredAndFileNamesNeverLeadOutOfTheFolder) {
  struct Case {
    std::string name, file, stored, answers, cif;  // cif: the file written, empty for none
    int status;
  };
  // Each stored name differs from its file's name, so every run opens with the working-name
  // question and the first answer goes there. QUARTZLONG and sub/QUARTZ are refused as defaults,
  // so those two runs need a typed name.
  const Case cases[] = {
      // take the stored name ../evil: refused; Enter keeps the file's own name
      {"stored name with a folder part", "QUARTZ.KVD", "../evil", "y\n\n\n", "QUARTZ.CIF", 0},
      {"stored name with a blank", "QUARTZ.KVD", "a b", "y\n\n\n", "QUARTZ.CIF", 0},
      {"stored name too long", "QUARTZ.KVD", "QUARTZ123", "y\n\n\n", "QUARTZ.CIF", 0},
      // the file's own name is no dataset name: Enter is refused, a typed name is taken
      {"file name too long", "QUARTZLONG.KVD", "QUARTZ", "\n\nQ2\n\n", "Q2.CIF", 0},
      {"file in another folder", "sub/QUARTZ.KVD", "QUARTZ", "\n\nQ3\n\n", "Q3.CIF", 0},
      // and end of input after the refusal writes nothing
      {"refused, then end of input", "QUARTZ.KVD", "../evil", "y\n\n", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The working folder sits one level down, so a file written to ../ would land in top, where
    // the snapshots can show it.
    ts::ScratchDir top("convert");
    const fs::path dir = top / "work";
    fs::create_directories(dir / "sub");
    ts::write_file(dir / c.file, quartz_kvd("t", c.stored));
    const auto before = ts::snapshot_folder(top.path());
    // The time limit catches a dialogue that repeats its refusal without end.
    const auto r = ts::run_executable(kExe, {c.file}, {c.answers, dir, 10.0});
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(r.output.find("  ** Invalid name - 1 to 8 characters, no blanks, slashes or quotes **"),
              std::string::npos)
        << r.output;
    // nothing new beside the working folder, and in it only the CIF file
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(top.path())).empty());
    std::vector<std::string> expected = {"sub"};
    if (fs::path(c.file).parent_path().empty()) expected.push_back(c.file);
    if (!c.cif.empty()) expected.push_back(c.cif);
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    if (!c.cif.empty()) {
      const auto l = ts::split_crlf_records(ts::read_file(dir / c.cif));
      ASSERT_FALSE(l.empty());
      EXPECT_EQ(l[0], "data_" + c.cif.substr(0, c.cif.size() - 4));
    }
  }
}

}  // namespace
}  // namespace halvorin::convert::korv2cif
