// The reliability faults of earlier versions as one table, each run on the real PEMB in a
// scratch folder after a first good run: the exit status, the console message, and that
// every output of the first run is left exactly as it was when the run stops before it
// writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "exhaustive/pemb_test_support.h"
#include "testsupport/cpus.h"
#include "testsupport/expect_stop.h"
#include "testsupport/harness.h"
#include "testsupport/terminal.h"

namespace halvorin::pemb {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

std::string bundled_deck() { return ts::read_file(fs::path(PEMB_TESTDATA) / "PEMB.DAT"); }

struct Finding {
  const char* name;
  std::function<void(const ts::ScratchDir&)> prepare;  // after the first good run
  int status;
  const char* message;  // on the console
  bool outputs_kept;    // the first run's files stay byte for byte
  rlim_t file_size_limit = 0;
};

void replace_by_fifo(const ts::ScratchDir& d, const char* name) {
  fs::remove(d / name);
  ASSERT_EQ(::mkfifo((d / name).c_str(), 0644), 0);
}

TEST(PembFindings, EachEndsWithItsStatusAndMessage) {
  int held_lock = -1;
  const std::vector<Finding> findings = {
      {"summary file is a folder, opened after the listing",
       [](const ts::ScratchDir& d) { fs::remove(d / "PEMB.SUM"); fs::create_directory(d / "PEMB.SUM"); }, 1,
       "Error while trying to open PEMB.SUM", true},
      {"summary file links to the listing",
       [](const ts::ScratchDir& d) { fs::remove(d / "PEMB.SUM"); fs::create_symlink("PEMB.OUT", d / "PEMB.SUM"); }, 1,
       "Error while trying to open PEMB.SUM", true},
      {"listing is a FIFO", [](const ts::ScratchDir& d) { replace_by_fifo(d, "PEMB.OUT"); }, 1,
       "Error while trying to open PEMB.OUT", true},
      {"run log body is a FIFO", [](const ts::ScratchDir& d) { replace_by_fifo(d, "PEMB.LGB"); }, 1,
       "Error while trying to open PEMB.LGB", true},
      {"restart file is a FIFO", [](const ts::ScratchDir& d) { replace_by_fifo(d, "PEMB.RST"); }, 1,
       "Error while trying to open PEMB.RST", true},
      {"flag file is a FIFO", [](const ts::ScratchDir& d) { replace_by_fifo(d, "PBLOG.LNK"); }, 0,
       "Stop - Program terminated.", false},
      {"read-only flag file", [](const ts::ScratchDir& d) { fs::permissions(d / "PBLOG.LNK", fs::perms::owner_read); },
       0, "Stop - Program terminated.", false},
      {"another run holds the folder",
       [&held_lock](const ts::ScratchDir& d) {
         held_lock = ::open((d / "PBLOG.LNK").c_str(), O_RDONLY);
         ASSERT_GE(held_lock, 0);
         ASSERT_EQ(::flock(held_lock, LOCK_EX | LOCK_NB), 0);
       },
       1, "Another run of PEMB is using this folder", true},
      // The scratch copy stays below the limit; the listing passes it in its last records.
      {"write error in the listing", [](const ts::ScratchDir&) {}, 1, "Error while writing PEMB.OUT", false, 2048},
  };
  for (const auto& f : findings) {
    ts::ScratchDir dir("pemb_finding");
    dir.write("PEMB.DAT", bundled_deck());
    ts::RunOptions first;
    first.folder = dir.path();
    ASSERT_EQ(ts::run_executable(PEMB_EXE, {"FIRST"}, first).status, 0) << f.name;
    f.prepare(dir);
    ts::RunOptions second;
    second.folder = dir.path();
    second.timeout_seconds = 20.0;
    second.file_size_limit = f.file_size_limit;
    const ts::FolderRun run = ts::run_in_folder(PEMB_EXE, {"SECOND"}, second);
    if (held_lock >= 0) {
      ::close(held_lock);
      held_lock = -1;
    }
    ts::expect_stop(run, f.name, f.status, f.message, f.outputs_kept);
    if (fs::is_regular_file(dir / "PBLOG.LNK"))
      fs::permissions(dir / "PBLOG.LNK", fs::perms::owner_all, fs::perm_options::add);
  }
}

// Restart files damaged after a suspended run (or a link to nowhere after a finished one):
// the file is read and checked before any output is touched, so a damaged one stops the
// run with every file of the folder as it was, and one without the lines of the levels or
// without the observed lines of its deck is ignored with the listing note.
TEST(PembFindings, DamagedRestartFilesStopBeforeAnyOutputIsTouched) {
  // keeps the first `count` records of the restart file, then adds `extra`
  auto cut = [](size_t count, const std::string& extra = "") {
    return [count, extra](const ts::ScratchDir& d) {
      auto records = d.records("PEMB.RST");
      ASSERT_GT(records.size(), count);
      records.resize(count);
      if (!extra.empty()) records.push_back(extra);
      d.write_records("PEMB.RST", records);
    };
  };
  auto replace = [](size_t record, const std::string& text) {
    return [record, text](const ts::ScratchDir& d) {
      auto records = d.records("PEMB.RST");
      ASSERT_GT(records.size(), record);
      records[record - 1] = text;
      d.write_records("PEMB.RST", records);
    };
  };
  struct Case {
    const char* name;
    bool suspend_first;
    std::function<void(const ts::ScratchDir&)> damage;
    int status;
    const char* message;
    bool outputs_kept;
    const char* listed = "";  // a record the listing then holds
    bool folder_read_only = false;  // (not for root, who can write there anyway)
  };
  const std::vector<Case> cases = {
      {"cut after its first record", true, cut(1), 1, "Unexpected end-of-file while reading PEMB.RST", true},
      {"a counter record that does not read", true,
       replace(5, "         0       abc         0         0         0         0         0"), 1,
       "Error while reading PEMB.RST (record 5)", true},
      {"a Q-limit record that does not read", true, replace(23, "  0.1000E-0X"), 1,
       "Error while reading PEMB.RST (record 23)", true},
      {"the lines of the levels do not read", true, replace(24, "LINES  abc"), 1,
       "Error while reading PEMB.RST (record 24)", true},
      {"cut before its exact limits", true, cut(24), 1, "Unexpected end-of-file while reading PEMB.RST", true},
      // the exact limits end at record 27; the count of observed lines and the lines follow
      {"an observed line that does not read", true, replace(30, " 0.1250000X0E+00 0.100000005E-02 1   0   0   0"), 1,
       "Error while reading PEMB.RST (record 30)", true},
      {"cut within its observed lines", true, cut(31), 1, "Unexpected end-of-file while reading PEMB.RST", true},
      {"a link to nowhere", false,
       [](const ts::ScratchDir& d) {
         fs::remove(d / "PEMB.RST");
         fs::create_symlink("nowhere/x", d / "PEMB.RST");
       },
       1, "Error while trying to open PEMB.RST", true},
      {"a folder where the restart file cannot be replaced", false, [](const ts::ScratchDir&) {}, 1,
       "Error while trying to open PEMB.RST", true, "", true},
      {"written without the lines of the levels", true, cut(23), 0, "Stop - Program terminated.", false,
       "*** RESTART FILE PEMB.RST DOES NOT FIT THIS DECK: IGNORED, THE SEARCH STARTS AFRESH ***"},
      {"a first record that does not read", true, replace(1, "100000   X1    1"), 0, "Stop - Program terminated.", false,
       "*** RESTART FILE PEMB.RST DOES NOT FIT THIS DECK: IGNORED, THE SEARCH STARTS AFRESH ***"},
      {"written without the observed lines", true, cut(27), 0, "Stop - Program terminated.", false,
       "*** RESTART FILE PEMB.RST DOES NOT FIT THIS DECK: IGNORED, THE SEARCH STARTS AFRESH ***"},
  };
  const std::string deck = bundled_deck();
  std::string suspending = deck;
  // the time limit of the parameter card (field 5) truncates to 0 seconds: the first check suspends
  const size_t card = suspending.find("10,,,,,,");
  ASSERT_NE(card, std::string::npos);
  suspending.replace(card, 8, "10,,,,0.001,,");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.folder_read_only && ::geteuid() == 0) continue;
    ts::ScratchDir dir("pemb_restart");
    dir.write("PEMB.DAT", c.suspend_first ? suspending : deck);
    ts::RunOptions opts;
    opts.folder = dir.path();
    opts.timeout_seconds = 20.0;
    ASSERT_EQ(ts::run_executable(PEMB_EXE, {"FIRST"}, opts).status, 0);
    if (c.suspend_first) {
      ASSERT_GT(dir.records("PEMB.RST").size(), 24u);
    }
    dir.write("PEMB.DAT", deck);
    c.damage(dir);
    if (c.folder_read_only) fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    const ts::FolderRun run = ts::run_in_folder(PEMB_EXE, {"SECOND"}, opts);
    if (c.folder_read_only) fs::permissions(dir.path(), fs::perms::owner_all);
    ts::expect_stop(run, c.name, c.status, c.message, c.outputs_kept);
    if (*c.listed) {
      const auto out = dir.records("PEMB.OUT");
      EXPECT_NE(std::find(out.begin(), out.end(), c.listed), out.end());
    }
    for (const auto& f : dir.files()) EXPECT_EQ(f.find(".tmp"), std::string::npos) << f;
  }
}

// The deck is read record by record: ten million blank records after the end-of-deck card
// (some 300 MB if every record were held in memory) leave the run as small as the cards it
// uses.  The largest child's resident size is what the kernel kept for this test
// process's children.
TEST(PembFindings, DeckIsReadRecordByRecord) {
  ts::ScratchDir dir("pemb_long_deck");
  std::string deck = bundled_deck();
  deck += "/*\n";
  deck.append(10'000'000, '\n');
  dir.write("PEMB.DAT", deck);
  ts::RunOptions opts;
  opts.folder = dir.path();
  opts.timeout_seconds = 30.0;
  const ts::ProcessResult r = ts::run_executable(PEMB_EXE, {"LONG"}, opts);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_FALSE(dir.records("PEMB.SUM").empty());
  struct rusage usage {};
  ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
  EXPECT_LT(usage.ru_maxrss, 120L * 1024) << "kB";
}

// Two runs started together in one folder: one of them runs, the other is refused by the
// lock before it touches an output.
TEST(PembFindings, SecondRunInTheSameFolderIsRefusedWhileTheFirstHoldsIt) {
  ts::ScratchDir dir("pemb_two_runs");
  dir.write("PEMB.DAT", bundled_deck());
  const int lock = ::open((dir / "PBLOG.LNK").c_str(), O_RDONLY | O_CREAT, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  ts::RunOptions opts;
  opts.folder = dir.path();
  opts.timeout_seconds = 20.0;
  const ts::ProcessResult refused = ts::run_executable(PEMB_EXE, {"TWO"}, opts);
  ::close(lock);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("Another run of PEMB is using this folder"), std::string::npos) << refused.output;
  EXPECT_FALSE(dir.exists("PEMB.OUT"));
  EXPECT_EQ(ts::run_executable(PEMB_EXE, {"TWO"}, opts).status, 0);
}

// On a terminal the marks of a long search only return to the start of the line, a few
// times a second, and the line they return to shows while the search runs: a triclinic
// search of twenty lines, which runs for many minutes, shows the line that opens it at once.
TEST(PembFindings, OnATerminalTheLastLineShowsWhileTheSearchRuns) {
  const ts::NarrowCpus narrow;  // the search and its workers on the test's share of the CPUs
  std::string deck = "3           Triclinic P\n20,,,,,,,,,,1.540598\n";
  for (double d : testing::merged_d_values({5.1, 6.2, 7.3, 81, 95, 103}, ts::Centring::P, 20)) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f\n", d, d * 3.0e-4);
    deck += card;
  }
  ts::ScratchDir dir("pemb_terminal");
  dir.write("PEMB.DAT", deck);
  ts::TerminalRun t(dir.path(), PEMB_EXE, {"TRI"});
  const bool shown = t.wait_for("Internal index table prepared");
  t.send_signal(SIGTERM);
  t.finish();
  EXPECT_TRUE(shown) << t.console();
}

}  // namespace
}  // namespace halvorin::pemb
