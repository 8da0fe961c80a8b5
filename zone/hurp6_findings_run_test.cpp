// The reliability faults of earlier versions as one table, each run on the real HURP6 in a
// scratch folder: the exit status, the console message, and that every output of an
// earlier run is left exactly as it was when the run stops before it writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testsupport/expect_stop.h"
#include "testsupport/harness.h"

namespace halvorin::hurp6 {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;


std::string demo_deck() { return ts::read_file(fs::path(HURP6_TESTDATA) / "demo" / "HURP6.DAT"); }

// Rows are aggregate-initialised in field order, so those that leave out the last two fields keep
// the defaults given here.
struct Finding {
  const char* name;
  std::function<void(const ts::ScratchDir&)> prepare;  // after a first good run
  int status;
  const char* message;        // on the console
  // True where the second run must stop before writing; false in rows such as those with status 0,
  // where it writes outputs of its own.
  bool outputs_kept;          // the first run's outputs stay byte for byte
  rlim_t file_size_limit = 0;
  // Null leaves the demo deck of the first run in place.
  const char* deck = nullptr;  // another deck for the second run
};

TEST(Hurp6Findings, EachEndsWithItsStatusAndMessage) {
  // Declared ahead of the table because one row's lambda captures it by reference; -1 means no
  // lock is held.
  int held_lock = -1;
  const std::vector<Finding> findings = {
      {"write error in the last buffered records", [](const ts::ScratchDir&) {}, 1, "Error while writing HURP6.OUT",
       false, 4096},
      {"summary file is a folder", [](const ts::ScratchDir& d) { fs::remove(d / "HURP6.SUM"); fs::create_directory(d / "HURP6.SUM"); },
       1, "Error while trying to open HURP6.SUM", true},
      {"summary file links to the device that is always full",
       [](const ts::ScratchDir& d) { fs::remove(d / "HURP6.SUM"); fs::create_symlink("/dev/full", d / "HURP6.SUM"); }, 1,
       "Error while trying to open HURP6.SUM", true},
      {"listing is a FIFO", [](const ts::ScratchDir& d) { fs::remove(d / "HURP6.OUT"); ::mkfifo((d / "HURP6.OUT").c_str(), 0644); },
       1, "Error while trying to open HURP6.OUT", true},
      {"flag file is a FIFO", [](const ts::ScratchDir& d) { fs::remove(d / "HPLOG.LNK"); ::mkfifo((d / "HPLOG.LNK").c_str(), 0644); },
       0, "Stop - Program terminated.", false},
      {"summary file links to the listing",
       [](const ts::ScratchDir& d) { fs::remove(d / "HURP6.SUM"); fs::create_symlink("HURP6.OUT", d / "HURP6.SUM"); }, 1,
       "Error while trying to open HURP6.SUM", true},
      {"dangling link to another output",
       [](const ts::ScratchDir& d) {
         // With HURP6.VER gone too, the new link points at a name that does not exist yet, unlike
         // the row above, whose target is there.
         fs::remove(d / "HURP6.SUM");
         fs::remove(d / "HURP6.VER");
         fs::create_symlink("HURP6.VER", d / "HURP6.SUM");
       },
       1, "Error while trying to open HURP6.SUM", false},
      {"read-only flag file", [](const ts::ScratchDir& d) { fs::permissions(d / "HPLOG.LNK", fs::perms::owner_read); }, 0,
       "Stop - Program terminated.", false},
      {"another run holds the folder",
       [&held_lock](const ts::ScratchDir& d) {
         // The lock lasts only while this descriptor is open, so it is kept for the loop to close.
         // flock takes an exclusive lock on a read-only descriptor as well.
         held_lock = ::open((d / "HPLOG.LNK").c_str(), O_RDONLY);
         ::flock(held_lock, LOCK_EX | LOCK_NB);
       },
       1, "Another run of HURP6 is using this folder", true},
      {"unreadable field names the line of the file", [](const ts::ScratchDir&) {}, 1,
       "Error while reading HURP6.DAT (record 3)", false, 0, "BAD FIELD\n9\n    11.219    15.8x2\n"},
  };
  for (const auto& f : findings) {
    // Each row gets its own folder, so links, FIFOs and permissions set by one cannot affect the
    // next.
    ts::ScratchDir dir("hurp6_finding");
    dir.write("HURP6.DAT", demo_deck());
    ts::RunOptions first;
    first.folder = dir.path();
    // A failure here ends the whole test, since without a good first run there are no earlier
    // outputs to compare.
    ASSERT_EQ(ts::run_executable(HURP6_EXE, {"DEMO"}, first).status, 0) << f.name;
    f.prepare(dir);
    // In the row that sets a deck, the field 15.8x2 stands on the third line, after the title and
    // parameter cards, hence "record 3" in its message.
    if (f.deck != nullptr) dir.write("HURP6.DAT", f.deck);
    ts::RunOptions second;
    second.folder = dir.path();
    // Opening a FIFO can block until another process opens its other end; the limit is there to
    // turn such a hang into a failed row.
    second.timeout_seconds = 20.0;
    second.file_size_limit = f.file_size_limit;
    const ts::FolderRun run = ts::run_in_folder(HURP6_EXE, {"DEMO"}, second);
    // Released only after the second run has met the lock. Going back to -1 keeps later rows from
    // closing the same number again.
    if (held_lock >= 0) {
      ::close(held_lock);
      held_lock = -1;
    }
    ts::expect_stop(run, f.name, f.status, f.message, f.outputs_kept);
    // Restores the owner rights taken away by the read-only row. This throws if HPLOG.LNK is
    // missing, so every row has to leave something under that name.
    fs::permissions(dir / "HPLOG.LNK", fs::perms::owner_all, fs::perm_options::add);
  }
}

}  // namespace
}  // namespace halvorin::hurp6
