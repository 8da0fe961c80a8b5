// Whole runs of the summary tools and small tools in a scratch folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/harness.h"
#include "testsupport/terminal.h"
#include "tools/mirgasto.h"

namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;
using ts::columns;

// A summary line in layout A, columns set by hand: I20 1-2, merit 3-9, volume 10-21, V/V1
// 22-27, letter 29, IndexProg 31-42, date 44-50, time 52-59, pedigree 61-66, a b c 67-93,
// angles 94-117, Q(A) 118-126, Q(B)..Q(F) 127-176, description from 179.
std::string line_a(double a, double volume, double q, const std::string& title = "Cubic ten") {
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "%2d%7.1f%12.3f%6.2f %c %-12s %-7s %-8s %-6s%9.4f%9.4f%9.4f%8.3f%8.3f%8.3f%9.3f%10.3f%10.3f%10.3f%10.3f%10.3f"
                "  %s",
                20, 50.0, volume, 1.0, 'P', "HURP6 v6", "17Dec26", "01:02:03", "Cub__1", a, a, a, 90.0, 90.0, 90.0, q, q, q,
                0.0, 0.0, 0.0, title.c_str());
  return buf;
}

class ToolRun : public ::testing::Test {
 protected:
  // Runs the tool in the scratch folder with the arguments and standard input given.
  int run(const std::string& program, const std::vector<std::string>& args, const std::string& input = "") {
    const ts::ProcessResult r =
        ts::run_executable(std::string(TOOLS_BIN) + "/" + program, args, {input, dir_.path(), 20});
    console_ = r.output + r.errors;
    return r.status;
  }
  bool shown(const std::string& s) const { return console_.find(s) != std::string::npos; }

  ts::ScratchDir dir_{"tools"};
  std::string console_;
};

// ------------------------------------------------------------------------------- PRUSKEL

TEST_F(ToolRun, PruskelFactorsThroughCellOrPowderConstants) {
  struct Case {
    const char* factor;
    const char* a;       // columns 67-75
    const char* volume;  // columns 11-21
    const char* qa;      // columns 118-127
  };
  const Case cases[] = {
      {"2", "   5.0000", "    125.000", "  400.0000"},
      {"0.5", "  20.0000", "   8000.000", "   25.0000"},
      {"1", "  10.0000", "   1000.000", "  100.0000"},
  };
  for (const Case& c : cases) {
    const std::string old = line_a(10, 1000, 100);
    dir_.write_records("OLD.SUM", {old});
    fs::remove(dir_ / "NEW.SUM");
    fs::remove(dir_ / "NEW.SMH");
    ASSERT_EQ(run("PRUSKEL", {"OLD", "NEW", c.factor}, "\n"), 0) << c.factor << "\n" << console_;
    const auto sum = dir_.records("NEW.SUM");
    ASSERT_EQ(sum.size(), 1u) << c.factor;
    const std::string& l = sum[0];
    EXPECT_EQ(columns(l, 67, 75), c.a) << c.factor;
    EXPECT_EQ(columns(l, 11, 21), c.volume) << c.factor;
    EXPECT_EQ(columns(l, 118, 127), c.qa) << c.factor;
    EXPECT_EQ(columns(l, 94, 117), "  90.000  90.000  90.000") << c.factor;
    EXPECT_EQ(columns(l, 1, 10), "20   50.0 ") << c.factor;  // the merit text of columns 3-10 as read
    EXPECT_EQ(columns(l, 29, 29), "P");
    EXPECT_EQ(columns(l, 60, 66), " Cub__1");
    EXPECT_EQ(columns(l, 178, 190), " Cubic ten   ");
    const auto smh = dir_.records("NEW.SMH");
    ASSERT_EQ(smh.size(), 2u);
    EXPECT_EQ(smh[0].size(), 227u);
    EXPECT_EQ(smh[0].substr(175), "   Description (up to 80-chars, from Run-Title line)");
    EXPECT_EQ(smh[1], l);
    EXPECT_EQ(dir_.records("OLD.SUM"), std::vector<std::string>{old});
    EXPECT_TRUE(shown("1 solutions processed"));
  }
}

TEST_F(ToolRun, PruskelNewDescriptionForEveryLine) {
  dir_.write_records("OLD.SUM", {line_a(10, 1000, 100), line_a(12, 1728, 69.444)});
  ASSERT_EQ(run("PRUSKEL", {"OLD", "NEW", "2"}, "y\nFresh title\n"), 0) << console_;
  for (const auto& l : dir_.records("NEW.SUM")) EXPECT_EQ(l.substr(178), "Fresh title ");
  EXPECT_TRUE(shown("The 80-char description field for the first solution is:"));
}

TEST_F(ToolRun, PruskelQuestionsAskedAgain) {
  dir_.write_records("OLD.SUM", {line_a(10, 1000, 100)});
  // Same name as the input, then an existing output not to be overwritten, then a fresh name.
  dir_.write_records("TAKEN.SUM", {"keep"});
  ASSERT_EQ(run("PRUSKEL", {"OLD", "OLD"}, "TAKEN\n\nNEW\n2\n\n"), 0) << console_;
  EXPECT_TRUE(shown("** Must be different from the input file **"));
  EXPECT_TRUE(shown("There is already a file \"TAKEN.SUM\" in this directory"));
  EXPECT_EQ(dir_.records("TAKEN.SUM"), std::vector<std::string>{"keep"});
  EXPECT_EQ(dir_.records("NEW.SUM").size(), 1u);

  // A factor that is not a number: the message and the question again; zero likewise.
  ASSERT_EQ(run("PRUSKEL", {"OLD", "NEW2", "abc"}, "0\nxyz\n2\n\n"), 0) << console_;
  EXPECT_TRUE(shown("Bad number string <abc                 > in STR2VAL **"));
  EXPECT_TRUE(shown("** Invalid number string supplied as RESCALE factor in arg %3 **"));
  EXPECT_TRUE(shown("** Rescale factor must be > zero **"));
  EXPECT_TRUE(shown("Bad number string <xyz"));
  EXPECT_EQ(columns(dir_.records("NEW2.SUM").at(0), 67, 75), "   5.0000");
}

TEST_F(ToolRun, PruskelEndsAtQuitAndAtTheEndOfInput) {
  dir_.write_records("OLD.SUM", {line_a(10, 1000, 100)});
  EXPECT_EQ(run("PRUSKEL", {}, "QUIT\n"), 0);
  EXPECT_TRUE(shown("   0 solutions processed"));
  EXPECT_EQ(run("PRUSKEL", {"OLD"}, "quit\n"), 0);
  EXPECT_TRUE(shown("   0 solutions processed"));
  // End of input at the description question: nothing written.
  EXPECT_EQ(run("PRUSKEL", {"OLD", "NEW", "2"}), 1);
  EXPECT_TRUE(shown("Unexpected end-of-file while reading console input"));
  EXPECT_FALSE(dir_.exists("NEW.SUM"));
  EXPECT_FALSE(dir_.exists("NEW.SMH"));
  EXPECT_EQ(run("PRUSKEL", {}), 1);
  EXPECT_TRUE(shown("Unexpected end-of-file while reading console input"));
}

// The count line shows every digit: column 1 is the carriage control, not the count's first
// digit, and counts below 10 000 keep their (I5,' solutions processed') record.
TEST_F(ToolRun, PruskelCountShowsEveryDigit) {
  struct Case {
    int count;
    const char* shown;
  };
  const Case cases[] = {{9, "   9 solutions processed"},
                        {9567, "9567 solutions processed"},
                        {10000, "10000 solutions processed"},
                        {79567, "79567 solutions processed"}};
  const std::string line = line_a(10, 1000, 100) + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    std::string text;
    text.reserve(line.size() * static_cast<size_t>(c.count));
    for (int i = 0; i < c.count; ++i) text += line;
    dir_.write("OLD.SUM", text);
    fs::remove(dir_ / "NEW.SUM");
    fs::remove(dir_ / "NEW.SMH");
    ASSERT_EQ(run("PRUSKEL", {"OLD", "NEW", "2"}, "\n"), 0) << console_.substr(0, 2000);
    const auto lines = ts::split_records(console_);
    ASSERT_GE(lines.size(), 3u);
    // the count line, an empty record, the stop
    EXPECT_EQ(lines[lines.size() - 3], c.shown);
    EXPECT_EQ(lines[lines.size() - 2], "");
    EXPECT_EQ(lines.back(), "Stop - Program terminated.");
  }
}

TEST_F(ToolRun, PruskelWarnsOfACellWithoutVolume) {
  dir_.write_records("OLD.SUM", {line_a(10, 1000, 100), line_a(10, 0, 100)});
  ASSERT_EQ(run("PRUSKEL", {"OLD", "NEW", "2"}, "\n"), 0) << console_;
  EXPECT_TRUE(shown("** Warning: invalid cell in solution    2 **"));
  const auto sum = dir_.records("NEW.SUM");
  ASSERT_EQ(sum.size(), 2u);
  EXPECT_EQ(columns(sum[1], 67, 75), "   5.0000");
  EXPECT_EQ(columns(sum[1], 118, 127), "  400.0000");
  EXPECT_EQ(columns(sum[1], 11, 21), "      0.000");
}

TEST_F(ToolRun, PruskelEmptyInputGivesTheHeadingOnly) {
  dir_.write("OLD.SUM", "");
  ASSERT_EQ(run("PRUSKEL", {"OLD", "NEW", "2"}), 0) << console_;
  EXPECT_EQ(dir_.records("NEW.SMH").size(), 1u);
  EXPECT_EQ(dir_.read("NEW.SUM"), "");
}

// -------------------------------------------------------------------------------- QUOMEL

TEST_F(ToolRun, QuomelRecomputesTheVolumeRatio) {
  dir_.write_records("IN.SUM", {line_a(10, 1000, 100), line_a(12.6, 2000, 63), line_a(30, 1000000, 11.1)});
  ASSERT_EQ(run("QUOMEL", {"IN.SUM", "OUT.SUM"}), 0) << console_;
  const auto out = dir_.records("OUT.SUM");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(columns(out[0], 22, 27), "  1.00");
  EXPECT_EQ(columns(out[1], 22, 27), "  2.00");
  EXPECT_EQ(columns(out[2], 22, 27), "******");
  const auto in = dir_.records("IN.SUM");
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i].substr(0, 21), in[i].substr(0, 21));
    EXPECT_EQ(out[i].substr(27), in[i].substr(27));
  }
  EXPECT_TRUE(shown("QUOMEL v1.2, 16Jul99:    3 records processed"));
}

TEST_F(ToolRun, QuomelRefusesToWriteOverItsInput) {
  const std::string original = line_a(10, 1000, 100) + "\n";
  dir_.write("A.SUM", original);
  EXPECT_EQ(run("QUOMEL", {"A.SUM", "A.SUM"}), 1);
  EXPECT_TRUE(shown("Error while trying to open A.SUM"));
  EXPECT_EQ(dir_.read("A.SUM"), original);
  fs::create_symlink("A.SUM", dir_ / "LINK.SUM");
  EXPECT_EQ(run("QUOMEL", {"A.SUM", "LINK.SUM"}), 1);
  EXPECT_EQ(dir_.read("A.SUM"), original);
}

TEST_F(ToolRun, QuomelNamesTheRecordThatEndsTheCopy) {
  dir_.write_records("IN.SUM", {line_a(10, 1000, 100), "", line_a(10, 1000, 100)});
  ASSERT_EQ(run("QUOMEL", {"IN.SUM", "OUT.SUM"}), 0);
  EXPECT_EQ(dir_.records("OUT.SUM").size(), 1u);
  EXPECT_TRUE(shown("1 records processed"));
  EXPECT_TRUE(shown("** Record     2 of IN.SUM has no volume")) << console_;
}

// The count of the closing line shows every digit, as the other summary tools' counts do;
// a count that fits keeps its I5 field.
TEST_F(ToolRun, QuomelCountShowsEveryDigit) {
  struct Case {
    int32_t records;
    const char* shown;  // the console line as shown (column 1 is the carriage control)
  };
  const Case cases[] = {
      {99999, "QUOMEL v1.2, 16Jul99:99999 records processed\n"},
      {100000, "QUOMEL v1.2, 16Jul99:100000 records processed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.records);
    std::string text;
    for (int32_t i = 0; i < c.records; ++i) text += "20    50.0   1000.000  9.99\n";
    dir_.write("BIG.SUM", text);
    ASSERT_EQ(run("QUOMEL", {"BIG.SUM", "BIG2.SUM"}), 0) << console_.substr(0, 400);
    EXPECT_TRUE(shown(c.shown)) << console_;
  }
}

TEST_F(ToolRun, QuomelShortRecordsAndAskedNames) {
  dir_.write_records("IN.SUM", {"20    50.0   1000.000  9.99"});
  ASSERT_EQ(run("QUOMEL", {}, "IN.SUM\n\nOUT.SUM\n"), 0) << console_;
  EXPECT_EQ(dir_.records("OUT.SUM"), std::vector<std::string>{"20    50.0   1000.000  1.00"});
  EXPECT_TRUE(shown("File name missing or blank - please enter file name"));
  dir_.write("EMPTY.SUM", "");
  ASSERT_EQ(run("QUOMEL", {"EMPTY.SUM", "E2.SUM"}), 0);
  EXPECT_EQ(dir_.read("E2.SUM"), "");
  EXPECT_TRUE(shown("    0 records processed"));
  EXPECT_EQ(run("QUOMEL", {"MISSING.SUM", "X.SUM"}), 1);
  EXPECT_TRUE(shown("Error while trying to open MISSING.SUM"));
  EXPECT_FALSE(dir_.exists("X.SUM"));
}

// ------------------------------------------------------------------------------- SUMHEAD

TEST_F(ToolRun, SumheadWritesTheHeadingBlock) {
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(run("SUMHEAD", {}), 0);
    const auto h = dir_.records("HEADINGS.SUM");
    ASSERT_EQ(h.size(), 4u);
    EXPECT_EQ(h[0], "Running summary of all solutions logged so far for this dataset name,");
    EXPECT_EQ(h[1], "sorted in descending order of I20 then Merit (as defined by each program)");
    EXPECT_EQ(h[2], "");
    EXPECT_EQ(h[3].size(), 227u);
    EXPECT_EQ(h[3].substr(0, 20), "I20  Merit    Volume");
    EXPECT_EQ(console_, "");
  }
  EXPECT_EQ(dir_.files(), std::vector<std::string>{"HEADINGS.SUM"});
}

// ------------------------------------------------------------------------------ Skimvoid

TEST_F(ToolRun, SkimvoidDeletesOnlyWhatIsProvedEmpty) {
  struct Case {
    const char* what;
    std::function<void()> make;  // makes "F"
    bool erased;
  };
  const Case cases[] = {
      {"0 bytes", [&] { dir_.write("F", ""); }, true},
      {"one Ctrl-Z", [&] { dir_.write("F", "\x1a"); }, true},
      {"one blank", [&] { dir_.write("F", " "); }, false},
      {"only a newline", [&] { dir_.write("F", "\n"); }, false},
      {"Ctrl-Z followed by data", [&] { dir_.write("F", "\x1a" "data"); }, false},
      {"empty folder", [&] { fs::create_directory(dir_ / "F"); }, false},
      {"FIFO", [&] { ::mkfifo((dir_ / "F").c_str(), 0600); }, false},
      {"link to an empty file", [&] { dir_.write("T", ""); fs::create_symlink("T", dir_ / "F"); }, false},
  };
  for (const Case& c : cases) {
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::remove_all(e.path());
    c.make();
    EXPECT_EQ(run("Skimvoid", {"F", "extra"}), 0) << c.what;
    EXPECT_EQ(dir_.exists("F"), !c.erased) << c.what;
    if (c.erased)
      EXPECT_EQ(console_, "Empty file \"F\" erased by Skimvoid\n") << c.what;
    else
      EXPECT_EQ(console_, "") << c.what;
  }
  EXPECT_TRUE(dir_.exists("T"));
  EXPECT_EQ(run("Skimvoid", {"MISSING"}), 0);
  EXPECT_EQ(console_, "");
  EXPECT_EQ(run("Skimvoid", {}), 0);
  EXPECT_EQ(console_, "");
}

TEST_F(ToolRun, SkimvoidReportsAFailedDeletion) {
  if (::geteuid() == 0) GTEST_SKIP() << "a root run may delete in a read-only folder";
  fs::create_directory(dir_ / "RO");
  dir_.write("RO/F", "");
  fs::permissions(dir_ / "RO", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(run("Skimvoid", {"RO/F"}), 1);
  EXPECT_TRUE(shown("Error while trying to erase \"RO/F\""));
  fs::permissions(dir_ / "RO", fs::perms::owner_all);
}

// ------------------------------------------------------------------------------ MIRGASTO

TEST_F(ToolRun, MirgastoDefaults) {
  ASSERT_EQ(run("MIRGASTO", {}, "\n\n\n\n"), 0) << console_;
  const auto list = dir_.records("MIRGA2TH.LST");
  ASSERT_EQ(list.size(), 19u);
  EXPECT_EQ(list[0], " 17.785769");
  EXPECT_TRUE(shown("Hence SecDisp parameter t  =  -S/R  =   5.405405E-04"));
  const auto out = dir_.records("MIRGASTO.OUT");
  EXPECT_EQ(out[0], "MIRGASTO - Program to generate simulated cubic pattern with");
  EXPECT_EQ(out[5], "Cubic cell constant a in Angstroms (default: 5A): 5");
  // The table: N runs 1-6, 8-14, 16-21, and each displaced 2-theta is the true one shifted by
  // 2·t·cos(theta) radians.
  std::vector<int> n;
  bool table = false;
  for (const auto& r : out) {
    if (r.rfind(" I    N", 0) == 0) {
      table = true;
      continue;
    }
    if (!table) continue;
    n.push_back(std::stoi(r.substr(5, 2)));
    const double tt = std::stod(r.substr(32, 8)), ttd = std::stod(r.substr(53, 8));
    const double theta = tt / 2 / 57.29578;
    EXPECT_NEAR(ttd - tt, 2 * 57.29578 * (0.1 / 185) * std::cos(theta), 2e-4) << r;
  }
  EXPECT_EQ(n, (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21}));
  EXPECT_EQ(console_.find("Stop - Program terminated."), std::string::npos);
}

TEST_F(ToolRun, MirgastoLargeCellAndAnswersAskedAgain) {
  ASSERT_EQ(run("MIRGASTO", {}, "abc\n30\n0\n\n0\n\n"), 0) << console_;
  EXPECT_EQ(dir_.records("MIRGA2TH.LST").size(), 500u);
  size_t asked = 0;
  for (size_t p = console_.find("Cubic cell constant"); p != std::string::npos; p = console_.find("Cubic cell constant", p + 1))
    ++asked;
  EXPECT_EQ(asked, 2u);
  EXPECT_NE(console_.find("Diffractometer radius R mm (default: 185 mm): (185)"), std::string::npos);
  // Zero displacement: the displaced 2-theta is the true one.
  const auto out = dir_.records("MIRGASTO.OUT");
  EXPECT_NE(std::find(out.begin(), out.end(), "Specimen displacement error in mm (default: -0.1mm): 0"), out.end());
  // A displacement beyond single precision, a radius of 0: asked again, nothing infinite written.
  ASSERT_EQ(run("MIRGASTO", {}, "\n0\n\n1e39\n\n\n"), 0) << console_;
  EXPECT_EQ(dir_.records("MIRGA2TH.LST").size(), 19u);
  for (const auto& r : dir_.records("MIRGASTO.OUT")) {
    EXPECT_EQ(r.find("inf"), std::string::npos) << r;
    EXPECT_EQ(r.find("nan"), std::string::npos) << r;
  }
  // End of input at a question takes the default.
  ASSERT_EQ(run("MIRGASTO", {}), 0);
  EXPECT_EQ(dir_.records("MIRGA2TH.LST").size(), 19u);
  for (const auto& r : dir_.records("MIRGASTO.OUT")) {
    EXPECT_EQ(r.find("inf"), std::string::npos);
    EXPECT_EQ(r.find("nan"), std::string::npos);
  }
}

// A value that would make the table's numbers overflow is refused where it is typed, with a
// message; end of input after a refusal is an error stop that writes nothing.
TEST_F(ToolRun, MirgastoRefusesValuesThatGiveNoTable) {
  struct Case {
    const char* what;
    const char* input;
    int status;
    size_t lines;  // of MIRGA2TH.LST when the run ends well
  };
  const Case cases[] = {
      {"radius so small the shift overflows", "5\n1e-40\n", 1, 0},
      {"cell edge so small the powder constant overflows", "1e-40\n", 1, 0},
      {"cell edge beyond single precision", "1e39\n", 1, 0},
      {"displacement beyond single precision", "\n\n1e39\n", 1, 0},
      {"displacement whose shift overflows", "\n1e-30\n-1e10\n", 1, 0},
      {"2-theta limit beyond single precision", "\n\n\n1e39\n", 1, 0},
      {"refused radius, then the default", "5\n1e-40\n\n\n\n", 0, 19},
      {"refused displacement, then a usable one", "\n\n1e39\n-0.1\n\n", 0, 19},
      // a = 5 A: the first line, (1 0 0), lies at 2-theta 17.72 degrees, the second at 25.10.
      {"2-theta limit of 0", "\n\n\n0\n", 1, 0},
      {"2-theta limit below 0", "\n\n\n-5\n", 1, 0},
      {"2-theta limit below 0 that still passes the first line", "\n\n\n-90\n", 1, 0},
      {"2-theta limit nan, read as 0", "\n\n\nnan\n", 1, 0},
      {"2-theta limit inf, read as 0", "\n\n\ninf\n", 1, 0},
      {"2-theta limit below the first line", "\n\n\n17\n", 1, 0},
      {"refused 2-theta limit, then one above the first line", "\n\n\n0\n18\n", 0, 1},
      // Half the wavelength is 0.7703 A: a shorter edge has no line below 180 degrees; at
      // 0.78 A the first line lies at 161.9 degrees, beyond the default limit.
      {"cell edge below half the wavelength", "0.77\n", 1, 0},
      {"cell edge whose first line is beyond the default limit", "0.78\n\n\n\n", 1, 0},
      {"cell edge whose first line is beyond the default limit, then a limit past it", "0.78\n\n\n\n170\n", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.write("MIRGASTO.OUT", "previous table\n");
    dir_.write("MIRGA2TH.LST", "previous list\n");
    const auto before = ts::snapshot_folder(dir_.path());
    const ts::ProcessResult r =
        ts::run_executable(std::string(TOOLS_BIN) + "/MIRGASTO", {}, {c.input, dir_.path(), 20});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output.substr(0, 3000);
    EXPECT_NE(r.output.find("** That value gives no usable table - please enter another **"), std::string::npos);
    EXPECT_LT(r.output.size(), 20000u) << "the dialogue does not loop";
    if (c.status == 1) {
      EXPECT_NE(r.output.find("Unexpected end-of-file while reading console input"), std::string::npos);
      EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(dir_.path())), std::vector<std::string>{});
    } else {
      EXPECT_EQ(dir_.records("MIRGA2TH.LST").size(), c.lines);
      EXPECT_EQ(dir_.files(), (std::vector<std::string>{"MIRGA2TH.LST", "MIRGASTO.OUT"}));
    }
  }
}

// --------------------------------------------------------- outputs, signals and size limits

// Every tool that replaces a file refuses an output as the programs that open their outputs
// as one set do, and follows a link to the file it leads to.
TEST_F(ToolRun, ReplacedOutputsAreCheckedLikeEveryOutput) {
  struct Case {
    const char* what;
    const char* program;
    std::vector<std::string> args;
    const char* input;
    const char* output;  // the output the case prepares
    std::function<void(ts::ScratchDir&)> prepare;
    int status;
    const char* message;
  };
  const std::string sum = line_a(10, 1000, 100);
  auto folder = [](const char* name) { return [name](ts::ScratchDir& d) { fs::create_directory(d / name); }; };
  auto fifo = [](const char* name) {
    return [name](ts::ScratchDir& d) { ASSERT_EQ(::mkfifo((d / name).c_str(), 0666), 0); };
  };
  auto link_to = [](const char* target, const char* name) {
    return [target, name](ts::ScratchDir& d) { fs::create_symlink(target, d / name); };
  };
  auto read_only = [](const char* name) {
    return [name](ts::ScratchDir& d) {
      d.write(name, "read-only\n");
      fs::permissions(d / name, fs::perms::owner_read);
    };
  };
  const std::vector<Case> cases = {
      {"PRUSKEL .SMH a folder", "PRUSKEL", {"OLD", "NEW", "2"}, "y\n\n", "NEW.SMH", folder("NEW.SMH"), 1,
       "Error while trying to open \"NEW.SMH     \""},
      {"PRUSKEL .SUM a FIFO", "PRUSKEL", {"OLD", "NEW", "2"}, "y\n\n", "NEW.SUM", fifo("NEW.SUM"), 1,
       "Error while trying to open \"NEW.SUM     \""},
      {"PRUSKEL .SMH read-only", "PRUSKEL", {"OLD", "NEW", "2"}, "y\n\n", "NEW.SMH", read_only("NEW.SMH"), 1,
       "Error while trying to open \"NEW.SMH     \""},
      {"QUOMEL output a folder", "QUOMEL", {"OLD.SUM", "OUT.SUM"}, "", "OUT.SUM", folder("OUT.SUM"), 1,
       "Error while trying to open OUT.SUM"},
      {"QUOMEL output read-only", "QUOMEL", {"OLD.SUM", "OUT.SUM"}, "", "OUT.SUM", read_only("OUT.SUM"), 1,
       "Error while trying to open OUT.SUM"},
      {"QUOMEL output a link to the input", "QUOMEL", {"OLD.SUM", "OUT.SUM"}, "", "OUT.SUM",
       link_to("OLD.SUM", "OUT.SUM"), 1, "Error while trying to open OUT.SUM"},
      {"QUOMEL output a link into a missing folder", "QUOMEL", {"OLD.SUM", "OUT.SUM"}, "", "OUT.SUM",
       link_to("NO/OUT.SUM", "OUT.SUM"), 1, "Error while trying to open OUT.SUM"},
      {"QUOMEL output a dangling link", "QUOMEL", {"OLD.SUM", "OUT.SUM"}, "", "OUT.SUM", link_to("REAL.SUM", "OUT.SUM"),
       0, "1 records processed"},
      {"SUMHEAD read-only", "SUMHEAD", {}, "", "HEADINGS.SUM", read_only("HEADINGS.SUM"), 1,
       "Error while trying to open HEADINGS.SUM"},
      {"SUMHEAD through a link", "SUMHEAD", {}, "", "HEADINGS.SUM", link_to("REAL.SUM", "HEADINGS.SUM"), 0, ""},
      {"MIRGASTO list a folder", "MIRGASTO", {}, "\n\n\n\n", "MIRGA2TH.LST", folder("MIRGA2TH.LST"), 1,
       "Error while trying to open MIRGA2TH.LST"},
      {"MIRGASTO table read-only", "MIRGASTO", {}, "\n\n\n\n", "MIRGASTO.OUT", read_only("MIRGASTO.OUT"), 1,
       "Error while trying to open MIRGASTO.OUT"},
      {"MIRGASTO list a link to the table", "MIRGASTO", {}, "\n\n\n\n", "MIRGA2TH.LST",
       link_to("MIRGASTO.OUT", "MIRGA2TH.LST"), 1, "Error while trying to open MIRGA2TH.LST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Permissions do not stop the superuser from writing.
    if (::geteuid() == 0 && std::string(c.what).find("read-only") != std::string::npos) continue;
    ts::ScratchDir d("tools");
    d.write_records("OLD.SUM", {sum});
    d.write("MIRGASTO.OUT", "previous table\n");
    c.prepare(d);
    const auto before = ts::snapshot_folder(d.path());
    const ts::ProcessResult r =
        ts::run_executable(std::string(TOOLS_BIN) + "/" + c.program, c.args, {c.input, d.path(), 20});
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    const auto changed = ts::changed_entries(before, ts::snapshot_folder(d.path()));
    if (c.status == 1) {
      EXPECT_EQ(changed, std::vector<std::string>{}) << "every earlier file as it was";
    } else {
      // The link stays and the file it leads to is the one written.
      EXPECT_TRUE(fs::is_symlink(d / c.output));
      EXPECT_FALSE(d.read("REAL.SUM").empty());
      for (const auto& name : changed) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }
}

// A run ended by a signal while it waits at a question with its new files half written, or
// before it has made any, leaves every earlier file as it was and no temporary file; it ends
// the way the signal ends a program.
TEST_F(ToolRun, SignalsLeaveNoTemporaryFile) {
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> dialogue;  // question awaited, answer typed
    std::string waiting;                                        // the question the run is killed at
    int interrupt_status;  // after Ctrl+C (SIGINT): the converters end with their own message
  };
  // Each old file is offered for overwriting in turn.
  const std::pair<std::string, std::string> sum{"\"NEW.SUM\" in this directory", "y\r"};
  const std::pair<std::string, std::string> smh{"\"NEW.SMH\" in this directory", "y\r"};
  const std::string bin = std::string(TOOLS_BIN) + "/";
  const std::vector<Case> cases = {
      {"PRUSKEL writing, at the description question", bin + "PRUSKEL", {"OLD", "NEW", "2"}, {sum, smh},
       "Enter Y/N, default N: ", 128 + SIGINT},
      {"PRUSKEL writing, at the new description", bin + "PRUSKEL", {"OLD", "NEW", "2"},
       {sum, smh, {"Enter Y/N, default N: ", "y\r"}}, "new description field on the next line:", 128 + SIGINT},
      {"QUOMEL at the output name", bin + "QUOMEL", {"OLD.SUM"}, {}, "please enter file name", 128 + SIGINT},
      {"MIRGASTO at the 2-theta limit", bin + "MIRGASTO", {},
       {{"(default: 5A): ", "\r"}, {"(default: 185 mm): ", "\r"}, {"(default: -0.1mm): ", "\r"}},
       "2Theta limit in degrees", 128 + SIGINT},
      {"XF2KORV at the save question", XF2KORV_EXE, {"QZ.TXT"}, {}, "Under what name", 1},
  };
  for (const Case& c : cases) {
    for (const int sig : {SIGTERM, SIGHUP, SIGPIPE, SIGINT}) {
      SCOPED_TRACE(std::string(c.what) + " signal " + std::to_string(sig));
      ts::ScratchDir d("tools");
      d.write_records("OLD.SUM", {line_a(10, 1000, 100), line_a(12, 1728, 69.444)});
      d.write("NEW.SUM", "previous summary\n");
      d.write("NEW.SMH", "previous heading\n");
      d.write("MIRGASTO.OUT", "previous table\n");
      d.write("QZ.TXT", "File Th2 Area FWHM\r\nQZ.DAT 20.8590 1234.5 0.080\r\n       26.6390 5678.25 0.090\r\n");
      d.write("QZ.KVD", "previous dataset\n");
      const auto before = ts::snapshot_folder(d.path());
      ts::TerminalRun t(d.path(), c.exe, c.args);
      for (const auto& [question, answer] : c.dialogue) {
        ASSERT_TRUE(t.wait_for(question)) << t.console();
        t.type(answer);
      }
      ASSERT_TRUE(t.wait_for(c.waiting)) << t.console();
      t.send_signal(sig);
      EXPECT_EQ(t.finish(), sig == SIGINT ? c.interrupt_status : 128 + sig) << t.console();
      if (sig == SIGINT && c.interrupt_status == 1) {
        EXPECT_NE(t.console().find("** INTERRUPTED **"), std::string::npos) << t.console();
      }
      EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(d.path())), std::vector<std::string>{});
    }
  }
}

// Under a file-size limit that leaves SIGXFSZ at its default (a shell's ulimit -f), a file
// that outgrows the limit is a write error: the run stops with its message and status 1,
// the earlier file stays and no temporary file is left.
TEST_F(ToolRun, FileSizeLimitIsAWriteError) {
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::string input;
    const char* output;
    const char* message;
    bool replaces = true;  // false: a program that writes its outputs anew in place
  };
  std::vector<std::string> many;
  for (int i = 0; i < 60; ++i) many.push_back(line_a(10 + 0.01 * i, 1000, 100));
  std::string peaks = "File Th2 Area FWHM\r\n";
  for (int i = 0; i < 3000; ++i)
    peaks += (i == 0 ? "BIG.DAT " : "        ") + std::to_string(10.0 + 0.01 * i) + " 1234.5 0.080\r\n";
  const std::string bin = std::string(TOOLS_BIN) + "/";
  const std::vector<Case> cases = {
      {"PRUSKEL", bin + "PRUSKEL", {"OLD", "NEW", "2"}, "y\ny\n\n", "NEW.SUM", "Error while writing NEW.SUM"},
      {"QUOMEL", bin + "QUOMEL", {"OLD.SUM", "NEW.SUM"}, "", "NEW.SUM", "Error while writing NEW.SUM"},
      {"MIRGASTO", bin + "MIRGASTO", {}, "30\n\n\n\n", "MIRGASTO.OUT", "Error while writing MIRGASTO.OUT"},
      {"XF2KORV", XF2KORV_EXE, {"BIG.TXT"}, "\ny\nBig XFIT\n\n\n", "BIG.KVD", "** Trapped by XF2KORV **"},
      {"HURP6", HURP6_EXE, {"DEMO"}, "", "HURP6.OUT", "Error while writing HURP6.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::ScratchDir d("tools");
    d.write_records("OLD.SUM", many);
    d.write("BIG.TXT", peaks);
    d.write(c.output, "previous output\n");
    d.write("NEW.SMH", "previous heading\n");
    d.write("HURP6.DAT", ts::read_file(HURP6_DEMO_DECK));
    const auto before = ts::snapshot_folder(d.path());
    ts::RunOptions options{c.input, d.path(), 20};
    options.file_size_limit = 8192;
    options.file_size_signal = true;
    const ts::ProcessResult r = ts::run_executable(c.exe, c.args, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    const auto changed = ts::changed_entries(before, ts::snapshot_folder(d.path()));
    if (c.replaces) {
      EXPECT_EQ(changed, std::vector<std::string>{});
    } else {
      for (const auto& name : changed) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
  }
}

// A run that fails part way replaces neither of PRUSKEL's files: both old files stay as they
// were and no temporary file is left.  The heading file holds every line of the summary file
// and more, so a size limit between the two fails only the second; a record that is no
// summary line stops the run with both files part written.
TEST_F(ToolRun, PruskelReplacesBothFilesOrNeither) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool size_limit;                  // a limit between the sizes of the two complete files
    std::vector<std::string> shown;   // console texts of the failed run
  };
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(line_a(10 + 0.01 * i, 1000, 100));
  // Fourteen lines, the volume of the third (columns 10-21) overtyped with text.
  std::vector<std::string> overtyped(twenty.begin(), twenty.begin() + 14);
  overtyped[2].replace(9, 12, "     abc.xyz");
  const std::vector<Case> cases = {
      {"heading file outgrows the size limit", twenty, true, {"Error while writing NEW.SMH"}},
      {"text in the volume of record 3", overtyped, false,
       {"Error while reading \"OLD.SUM     \"", "\n   2 solutions processed\n"}},
  };
  const std::string exe = std::string(TOOLS_BIN) + "/PRUSKEL";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ts::RunOptions options{"y\ny\nn\n", "", 20};  // overwrite both, keep the description
    if (c.size_limit) {
      ts::ScratchDir full("tools");
      full.write_records("OLD.SUM", c.lines);
      ASSERT_EQ(ts::run_executable(exe, {"OLD", "NEW", "2"}, {"n\n", full.path(), 20}).status, 0);
      const size_t sum_size = full.read("NEW.SUM").size(), smh_size = full.read("NEW.SMH").size();
      ASSERT_LT(sum_size + 64, smh_size);
      options.file_size_limit = (sum_size + smh_size) / 2;
      options.file_size_signal = true;
    }
    ts::ScratchDir d("tools");
    d.write_records("OLD.SUM", c.lines);
    d.write("NEW.SUM", "previous output\n");
    d.write("NEW.SMH", "previous heading\n");
    const auto before = ts::snapshot_folder(d.path());
    options.folder = d.path();
    const ts::ProcessResult r = ts::run_executable(exe, {"OLD", "NEW", "2"}, options);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1) << r.output;
    for (const auto& text : c.shown) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(d.path())), std::vector<std::string>{});
  }
}

// Only a Ctrl-Z that ends the file marks its end: one inside the file is read as data.
TEST_F(ToolRun, CtrlZInsideASummaryIsNoEndOfFile) {
  dir_.write("OLD.SUM", line_a(10, 1000, 100) + "\n" + line_a(11, 1331, 82.645, "Cubic \x1a eleven") + "\n" +
                            line_a(12, 1728, 69.444) + "\n\x1a");
  ASSERT_EQ(run("PRUSKEL", {"OLD", "NEW", "2"}, "\n"), 0) << console_;
  const auto out = dir_.records("NEW.SUM");
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(columns(out[1], 67, 75), "   5.5000");
  EXPECT_EQ(columns(out[2], 67, 75), "   6.0000");
  EXPECT_TRUE(shown("   3 solutions processed"));
  ASSERT_EQ(run("QUOMEL", {"OLD.SUM", "Q.SUM"}), 0) << console_;
  EXPECT_EQ(dir_.records("Q.SUM").size(), 3u);
}

TEST(Mirgasto, PicturesAndNumbers) {
  using halvorin::mirgasto::picture;
  EXPECT_EQ(picture(17.7858, 3, 4), " 17.7858");
  EXPECT_EQ(picture(0.0612, 2, 4), " 0.0612");
  EXPECT_EQ(picture(-0.0612, 2, 4), "-0.0612");
  EXPECT_EQ(picture(123, 2, 0), "%123");
  EXPECT_EQ(picture(123456.5, 5, 3), "%123456.500");
  EXPECT_EQ(halvorin::mirgasto::plain_number(0.1 / 185), " 5.405405E-04");
  EXPECT_EQ(halvorin::mirgasto::plain_number(0.5), " .5");
  EXPECT_EQ(halvorin::mirgasto::plain_number(-12.25), "-12.25");
  EXPECT_EQ(halvorin::mirgasto::text_value("5A"), 5.0);
  EXPECT_EQ(halvorin::mirgasto::text_value("abc"), 0.0);
  EXPECT_EQ(halvorin::mirgasto::text_value(" -0.1mm"), -0.1);
  std::vector<int> skipped;
  for (int n = 0, m = 0; m < 100; ++m) {
    const int next = halvorin::mirgasto::next_three_square_sum(n);
    for (int k = n + 1; k < next; ++k) skipped.push_back(k);
    n = next;
  }
  EXPECT_EQ(std::vector<int>(skipped.begin(), skipped.begin() + 6), (std::vector<int>{7, 15, 23, 28, 31, 39}));
  EXPECT_EQ(std::count(skipped.begin(), skipped.end(), 91), 0);
}

}  // namespace
