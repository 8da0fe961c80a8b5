/*
 * Checks the file, argument and console helpers against real files in a directory made for each
 * fixture test, and against string streams for the console. The input tests write exact bytes and
 * compare the records that come back through next(), at_end(), backspace(), rewind() and
 * records(). The output tests read the written file back whole. The remaining tests cover the name
 * rules, the file-name prompt, carriage control, count records and the status and text with which
 * a program ends.
 */
#include "lib/runtime/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/runtime/console.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin {
namespace {

namespace fs = std::filesystem;

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time in separate
    // directories. Leftovers under the same name are removed before the directory is made.
    dir_ = fs::temp_directory_path() / ("halvorin_files_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const std::string& n) const { return (dir_ / n).string(); }
  static void write(const std::string& p, const std::string& text) {
    // Binary mode, so that CR, LF and Ctrl-Z reach the file as given.
    std::ofstream o(p, std::ios::binary);
    o << text;
  }
  static std::string slurp(const std::string& p) {
    std::ifstream i(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

TEST_F(TempDir, InputRecordsDropCrAndCtrlZ) {
  write(path("IN.DAT"), "first\r\nsecond  \n\x1a");
  InputFile f;
  ASSERT_TRUE(f.open(path("IN.DAT")));
  std::string r;
  ASSERT_TRUE(f.next(r));
  EXPECT_EQ(r, "first");
  ASSERT_TRUE(f.next(r));
  EXPECT_EQ(r, "second  ");
  EXPECT_FALSE(f.next(r));
  EXPECT_EQ(f.record_number(), 2);
  // The failed read before this changed neither the count nor the remembered start, so one
  // backspace returns to the second record and not to the end.
  f.backspace();
  ASSERT_TRUE(f.next(r));
  EXPECT_EQ(r, "second  ");
}

// Only a Ctrl-Z that is the file's last byte marks its end; anywhere else it is data.
TEST_F(TempDir, OnlyATrailingCtrlZIsDropped) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> records;
  };
  // The literal for the mark in record 2 is split after \x1a because c is a hexadecimal digit and
  // would otherwise be read as part of the escape.
  const Case cases[] = {
      {"mark after the last LF", "a\nb\n\x1a", {"a", "b"}},
      {"mark ending the last record", "a\nb\x1a", {"a", "b"}},
      {"mark in record 2", "a\nb\x1a" "c\nd\n", {"a", "b\x1a" "c", "d"}},
      {"mark alone in a record", "a\n\x1a\nb\n", {"a", "\x1a", "b"}},
      {"two marks at the end: one dropped", "a\n\x1a\x1a", {"a", "\x1a"}},
      {"file of one mark", "\x1a", {}},
      {"CR LF and a mark", "a\r\nb\r\n\x1a", {"a", "b"}},
      {"empty file", "", {}},
      {"one empty record", "\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(path("IN.DAT"), c.bytes);
    InputFile f;
    ASSERT_TRUE(f.open(path("IN.DAT")));
    std::vector<std::string> got;
    std::string r;
    // Asking at_end() before each read sends all the records through the look-ahead path.
    while (!f.at_end()) {
      ASSERT_TRUE(f.next(r));
      got.push_back(r);
    }
    EXPECT_FALSE(f.next(r));
    EXPECT_EQ(got, c.records);
    // records() must give the full list although next() already stands at the end.
    EXPECT_EQ(f.records(), c.records);
  }
}

// Records come one at a time from the file: rewind and backspace, also repeated, find the
// records again, across the reading blocks of a long file.
TEST_F(TempDir, LongInputReadRecordByRecord) {
  std::string text;
  const int32_t n = 30000;
  // The text has 378894 bytes, so it fills five blocks of 65536 and part of a sixth, and some
  // records lie across a block's edge.
  for (int32_t i = 1; i <= n; ++i) text += "record " + std::to_string(i) + "\n";
  write(path("BIG.DAT"), text);
  InputFile f;
  ASSERT_TRUE(f.open(path("BIG.DAT")));
  std::string r;
  for (int32_t i = 1; i <= 20000; ++i) ASSERT_TRUE(f.next(r));
  EXPECT_EQ(r, "record 20000");
  // Three in a row use both ways back: a seek to the remembered start, then a new read from the
  // top, then a seek again. That leaves 19997 records read, and 19998 is next.
  f.backspace();
  f.backspace();
  f.backspace();
  EXPECT_EQ(f.record_number(), 19997);
  ASSERT_TRUE(f.next(r));
  EXPECT_EQ(r, "record 19998");
  // at_end() reads record 19999 ahead. The backspace after it must drop that record and go back to
  // 19998, the last one handed out.
  EXPECT_FALSE(f.at_end());
  f.backspace();
  ASSERT_TRUE(f.next(r));
  EXPECT_EQ(r, "record 19998");
  f.rewind();
  ASSERT_TRUE(f.next(r));
  EXPECT_EQ(r, "record 1");
  // Starts at 1 because record 1 was read just above. The final failed read leaves r alone, which
  // is why it still holds record 30000.
  int32_t count = 1;
  while (f.next(r)) ++count;
  EXPECT_EQ(count, n);
  EXPECT_EQ(r, "record 30000");
  EXPECT_TRUE(f.at_end());
  EXPECT_EQ(f.records().size(), static_cast<size_t>(n));
}

TEST_F(TempDir, InputThatIsNoRegularFileIsRefused) {
  // A directory can be opened for reading and the link leads to a device, so both must be turned
  // away by the file type and not by a failed open.
  fs::create_directory(path("DIR.DAT"));
  ASSERT_EQ(::mkfifo(path("FIFO.DAT").c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", path("ZERO.DAT"));
  for (const char* name : {"DIR.DAT", "FIFO.DAT", "ZERO.DAT", "NONE.DAT"}) {
    InputFile f;
    EXPECT_FALSE(f.open(path(name))) << name;  // at once: a FIFO never blocks the run
  }
}

TEST_F(TempDir, MissingInputIsAnOpenErrorAndCreatesNothing) {
  InputFile f;
  EXPECT_FALSE(f.open(path("NONE.DAT")));
  // Trying to read a name must not create the file.
  EXPECT_FALSE(fs::exists(path("NONE.DAT")));
  try {
    f.open_or_stop(path("NONE.DAT"));
    FAIL();
  } catch (const ProgramStop& s) {
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.message, "Error while trying to open " + path("NONE.DAT"));
  }
}

TEST_F(TempDir, OutputKeepsTrailingBlanksAndEndsWithLf) {
  {
    OutputFile o;
    ASSERT_TRUE(o.open(path("OUT.LST")));
    o.put("1TITLE  ");
    o.put("");
    o.close();
  }
  EXPECT_EQ(slurp(path("OUT.LST")), "1TITLE  \n\n");
}

TEST_F(TempDir, FlagFileIsCreatedEmptyAndNeverTruncated) {
  ASSERT_TRUE(touch_flag_file(path("HPLOG.LNK")));
  EXPECT_EQ(slurp(path("HPLOG.LNK")), "");
  // Content is put in so that the second touch would show if it emptied the file.
  write(path("HPLOG.LNK"), "keep me\n");
  ASSERT_TRUE(touch_flag_file(path("HPLOG.LNK")));
  EXPECT_EQ(slurp(path("HPLOG.LNK")), "keep me\n");
}

TEST_F(TempDir, ReplacementFileOnlyReplacesOnCommit) {
  write(path("OLD.SUM"), "old\n");
  {
    ReplacementFile r;
    ASSERT_TRUE(r.open(path("OLD.SUM")));
    r.put("new");
  }  // abandoned: the old file stays, no temporary is left
  // The inner block has ended here, so the uncommitted replacement is already destroyed when the
  // directory is checked.
  EXPECT_EQ(slurp(path("OLD.SUM")), "old\n");
  // One entry, OLD.SUM itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1);
  {
    ReplacementFile r;
    ASSERT_TRUE(r.open(path("OLD.SUM")));
    r.put("new");
    ASSERT_TRUE(r.commit());
  }
  EXPECT_EQ(slurp(path("OLD.SUM")), "new\n");
}

TEST_F(TempDir, SameFileSeesThroughDifferentSpellings) {
  write(path("A.DAT"), "x");
  EXPECT_TRUE(same_file(path("A.DAT"), (dir_ / "." / "A.DAT").string()));
  // B.DAT does not exist, so this also compares an existing file with a name that would create
  // one.
  EXPECT_FALSE(same_file(path("A.DAT"), path("B.DAT")));
}

TEST(DatasetName, Rules) {
  struct Case {
    const char* name;
    bool ok;
  };
  // Eight characters are the longest name allowed and nine are refused. The tab stands for the
  // control characters.
  for (Case c : {Case{"SI", true}, Case{"ABCDEFGH", true}, Case{"ABCDEFGHI", false}, Case{"", false},
                 Case{".hidden", false}, Case{"a/b", false}, Case{"a b", false}, Case{"a\\b", false},
                 Case{"a\tb", false}}) {
    EXPECT_EQ(valid_dataset_name(c.name), c.ok) << c.name;
  }
}

TEST(FileName, ArgumentThenPrompt) {
  // The first line is blank and must lead to a second question; the next one has blanks around the
  // name that must be trimmed. Then the input ends.
  std::istringstream in("\n  SECOND.DAT \n");
  std::ostringstream out;
  Console con(in, out);
  Arguments args(std::vector<std::string>{"FIRST.DAT"});
  EXPECT_EQ(file_name(args, con), "FIRST.DAT");
  EXPECT_EQ(file_name(args, con), "SECOND.DAT");  // blank answer asked again
  EXPECT_NE(out.str().find("File name missing or blank - please enter file name"), std::string::npos);
  // Arguments and input are both used up now, so the prompt loop ends by an error stop instead of
  // asking for ever.
  try {
    file_name(args, con);
    FAIL();
  } catch (const ProgramStop& s) {
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.message, "Unexpected end-of-file while reading console input");
  }
}

TEST(ConsoleRendering, EndOfInputAtAPromptStartsItsOwnLine) {
  std::istringstream in("");
  std::ostringstream out;
  Console con(in, out);
  const int status = run_program(con, [&] { con.prompt("Name please: "); });
  EXPECT_EQ(status, 1);
  // The line break after the prompt keeps the message from being joined to the question.
  EXPECT_EQ(out.str(), "Name please: \nUnexpected end-of-file while reading console input\n");
}

TEST(ConsoleRendering, CarriageControl) {
  std::istringstream in;
  std::ostringstream out;
  Console con(in, out);
  con.put(" one");
  con.put("0two");
  con.put("1three");
  con.put("+THREE");
  con.finish();
  // Column 1 is not shown but sets the spacing: a blank goes to the next line, 0 leaves an empty
  // line before the text, 1 does the same here, and + goes back to the start of the line with a
  // CR. finish() ends the last line.
  EXPECT_EQ(out.str(), "one\n\ntwo\n\nthree\rTHREE\n");
}

// A count at the start of a console record: column 1 is the carriage control, never a digit.
// Counts below 10 000 keep their (I5,...) record; larger counts show every digit on a line of
// their own, for the count lines of PRUSKEL, VOSKARN, MDLOG, DRLOG and ZLLOG alike.
TEST(ConsoleRendering, CountsShowEveryDigit) {
  struct Case {
    int32_t count;
    const char* record;  // as written
    const char* shown;   // as the console shows it
  };
  // Up to 9999 a field of five columns leaves column 1 blank. 10000 would fill it and lose its
  // first digit to the carriage control, so from there on a blank is put in front and the record
  // grows by one column.
  const Case cases[] = {
      {0, "    0 solutions processed", "   0 solutions processed"},
      {9, "    9 solutions processed", "   9 solutions processed"},
      {9567, " 9567 solutions processed", "9567 solutions processed"},
      {9999, " 9999 solutions processed", "9999 solutions processed"},
      {10000, " 10000 solutions processed", "10000 solutions processed"},
      {20000, " 20000 solutions processed", "20000 solutions processed"},
      {79567, " 79567 solutions processed", "79567 solutions processed"},
      {123456, " 123456 solutions processed", "123456 solutions processed"},
  };
  const Layout scan("(' solutions processed (scan',I2,')')");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(solutions_processed(c.count), c.record);
    // scan.line({2}) writes 2 through I2 as " 2", which gives the text "(scan 2)".
    const std::string with_scan = count_record(c.count, 5, scan.line({2}));
    EXPECT_EQ(with_scan, std::string(c.record) + " (scan 2)");
    std::istringstream in;
    std::ostringstream out;
    Console con(in, out);
    con.put("");
    con.put(solutions_processed(c.count));
    con.put(with_scan);
    con.finish();
    EXPECT_EQ(out.str(), "\n" + std::string(c.shown) + "\n" + c.shown + " (scan 2)\n");
  }
  // Inside a record a count keeps its field while it fits and shows every digit when not.
  EXPECT_EQ(count_field(7, 5), "    7");
  EXPECT_EQ(count_field(99999, 5), "99999");
  EXPECT_EQ(count_field(100000, 5), "100000");
  // The sign counts as a column: six characters do not fit in five, and the field grows instead of
  // losing a digit.
  EXPECT_EQ(count_field(-10000, 5), "-10000");
  // An I4 count the same way: 999 keeps its record, 1000 gets a column of its own.
  EXPECT_EQ(count_record(999, 4, " observed lines counted"), " 999 observed lines counted");
  EXPECT_EQ(count_record(1000, 4, " observed lines counted"), " 1000 observed lines counted");
}

TEST(RunProgram, StatusAndMessages) {
  std::istringstream in;
  std::ostringstream out;
  Console con(in, out);
  EXPECT_EQ(run_program(con, [] {}), 0);
  // A normal end prints the stop line and returns 0; an error stop prints its own message instead
  // and returns 1.
  EXPECT_EQ(out.str(), "Stop - Program terminated.\n");
  std::ostringstream out2;
  Console con2(in, out2);
  EXPECT_EQ(run_program(con2, [] { error_stop(write_error("X.OUT")); }), 1);
  EXPECT_EQ(out2.str(), "Error while writing X.OUT\n");
}

}  // namespace
}  // namespace halvorin
