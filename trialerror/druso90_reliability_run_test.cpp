// Faults a new user runs into, each run on the real executable: bad keyword items, files
// that cannot take the outputs, write errors, tolerances that never end, a piped standard
// input shared with the next program.  Every case checks the exit status, the message and
// that the files the run found are left as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/harness.h"

namespace halvorin::druso {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

// A cubic pattern of a = 6 A in 2-theta; the keyword card comes last.
std::string deck(const std::string& keywords) {
  return "CUBIC A=6\n"
         "       14.750000\n       20.920000\n       25.700000\n       29.760000\n"
         "       33.370000\n       36.660000\n       42.580000\n       45.310000\n"
         "       47.910000\n       50.400000\n        0.000000\n" +
         keywords + "\n";
}

constexpr const char* kAnswers = "in.dat\no.lst\nc.cnd\n";
const std::string kOld = "the previous run's listing\n";
const std::string kGood = "CHOICE=3,OMIT=1,MONO=0,TRIC=-1,END*";

struct Case {
  std::string name;
  std::string keywords;                          // the deck's keyword card
  std::function<void(const ts::ScratchDir&)> prepare;  // files, links, folders before the run
  std::string answers;
  rlim_t file_size_limit;
  int status;
  std::string message;                           // on the console
  std::vector<std::string> unchanged;            // files that must keep their bytes
};

void old_listing(const ts::ScratchDir& dir) { dir.write("o.lst", kOld); }

TEST(Reliability, TableOfFaults) {
  const std::vector<Case> cases = {
      {"empty keyword before a value", "=2,END*", nullptr, kAnswers, 0, 1,
       " **ERROR** PROGRAM CONTROL CARD INVALID.", {}},
      {"empty keyword with a real value", "CHOICE=3,=7.5,END*", nullptr, kAnswers, 0, 1,
       " **ERROR** PROGRAM CONTROL CARD INVALID.", {}},
      {"empty keyword, no value", "=,END*", nullptr, kAnswers, 0, 1, " **ERROR** PROGRAM CONTROL CARD INVALID.", {}},
      {"D1 of 1", "CHOICE=3,D1=1.0,END*", nullptr, kAnswers, 0, 1, " **ERROR** D1 AND D2 MUST BE LESS THAN 1.", {}},
      {"D2 above 1", "CHOICE=3,D2=7.5,END*", nullptr, kAnswers, 0, 1, " **ERROR** D1 AND D2 MUST BE LESS THAN 1.", {}},
      {"D1 just below 1 runs", "CHOICE=3,D1=0.9999,D2=0.001,OMIT=1,MONO=0,TRIC=-1,END*", nullptr, kAnswers, 0, 0,
       "Stop - Program terminated.", {}},
      {"write error in the last buffered records", kGood, nullptr, kAnswers, 300, 1, "Error while writing ", {}},
      {"condensed file in a folder that does not exist", kGood, old_listing, "in.dat\no.lst\nnone/c.cnd\n", 0, 1,
       " OPEN ERROR ON CONDENSED OUTPUT FILE ", {"o.lst"}},
      {"listing is a FIFO", kGood, [](const ts::ScratchDir& d) { mkfifo((d / "o.lst").c_str(), 0600); }, kAnswers, 0,
       1, " OPEN ERROR ON PRINTER OUTPUT FILE ", {}},
      {"condensed file is a FIFO", kGood,
       [](const ts::ScratchDir& d) {
         old_listing(d);
         mkfifo((d / "c.cnd").c_str(), 0600);
       },
       kAnswers, 0, 1, " OPEN ERROR ON CONDENSED OUTPUT FILE ", {"o.lst"}},
      {"condensed file a dangling link to the listing", kGood,
       [](const ts::ScratchDir& d) { fs::create_symlink("o.lst", d / "c.cnd"); }, kAnswers, 0, 1,
       " OPEN ERROR ON CONDENSED OUTPUT FILE ", {}},
      {"condensed file a link to the old listing", kGood,
       [](const ts::ScratchDir& d) {
         old_listing(d);
         fs::create_symlink("o.lst", d / "c.cnd");
       },
       kAnswers, 0, 1, " OPEN ERROR ON CONDENSED OUTPUT FILE ", {"o.lst"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("druso");
    dir.write("in.dat", deck(c.keywords));
    if (c.prepare) c.prepare(dir);
    std::map<std::string, std::string> before;
    for (const auto& f : c.unchanged) before[f] = dir.read(f);
    ts::RunOptions o;
    o.input = c.answers;
    o.folder = dir.path();
    o.timeout_seconds = 30;
    o.file_size_limit = c.file_size_limit;
    const ts::ProcessResult r = ts::run_executable(DRUSO90_PATH, {}, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_EQ(dir.read("in.dat"), deck(c.keywords));
    for (const auto& f : c.unchanged) EXPECT_EQ(dir.read(f), before[f]) << f;
  }
}

// An invalid keyword card: the program's three-line message, and on the console the line
// after it names the file, the record and the item at fault.  The deck's keyword card is
// record 13 (title, ten lines, the closing zero).
TEST(Reliability, InvalidKeywordCardNamesTheItem) {
  struct Fault {
    const char* keywords;
    const char* named;
  };
  const Fault cases[] = {
      {"CHOICE=3,MONOO=2,END*", "in.dat, RECORD 13: KEYWORD MONOO IS NOT KNOWN"},
      {"CHOICE=3,\nMONO=5,MONO=6,END*", "in.dat, RECORD 14: KEYWORD MONO IS GIVEN TWICE"},
      {"WAVE=1.5E0,END*", "in.dat, RECORD 13: THE VALUE OF KEYWORD WAVE IS NOT A NUMBER"},
      {"USE,END*", "in.dat, RECORD 13: ITEM USE HAS NO VALUE (NO = SIGN)"},
      {"USE=000000000000000000000012,END*", "in.dat, RECORD 13: ITEM USE=00000000000000000000001 IS TOO LONG"},
      {"=2,END*", "in.dat, RECORD 13: ITEM =2 NAMES NO KEYWORD"},
  };
  for (const Fault& c : cases) {
    SCOPED_TRACE(c.keywords);
    ts::ScratchDir dir("druso");
    dir.write("in.dat", deck(c.keywords));
    ts::RunOptions o;
    o.input = kAnswers;
    o.folder = dir.path();
    o.timeout_seconds = 30;
    const ts::ProcessResult r = ts::run_executable(DRUSO90_PATH, {}, o);
    EXPECT_EQ(r.status, 1);
    const std::string expected = std::string(" **ERROR** PROGRAM CONTROL CARD INVALID.\n ") + c.named + "\n";
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;
    // The listings keep the message as it was.
    const std::string listing = dir.read("o.lst");
    EXPECT_NE(listing.find(" OR UNIDENTIFIED KEYWORD.\n"), std::string::npos);
    EXPECT_EQ(listing.find("RECORD"), std::string::npos);
  }
}

TEST(Reliability, PipedInputIsNotReadAhead) {
  ts::ScratchDir dir("druso");
  dir.write("in.dat", deck(kGood));
  ts::RunOptions o;
  o.input = std::string("in.dat\no.lst\nc.cnd\nEXTRA\n");
  o.folder = dir.path();
  o.timeout_seconds = 30;
  const ts::ProcessResult r = ts::run_executable("/bin/sh", {"-c", "\"$0\"; cat", DRUSO90_PATH}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Stop - Program terminated.\nEXTRA\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace halvorin::druso
