/*
 * Exercises the run's outputs on real files in a scratch folder made anew for each test and
 * removed after it. A case prepares files, links, folders or FIFOs there, opens outputs over them,
 * and then compares the return value, the text and the folder's listing with what was there
 * before. Whatever would end or restrict the test process (a fatal signal, a file size limit, a
 * dropped user id) happens in a forked child, which reports through its exit status, its ending
 * signal and the files it leaves. Table-driven tests empty the folder before each case, so a case
 * depends on its own preparation alone.
 */
#include "lib/runtime/outputs.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/stop.h"

namespace halvorin {
namespace {

namespace fs = std::filesystem;

class Outputs : public ::testing::Test {
 public:
  void SetUp() override {
    // Process id and test name together keep test processes that run at the same time out of each
    // other's folder.
    dir_ = fs::temp_directory_path() / ("halvorin_outputs_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier process with the same id would otherwise add its files to the
    // listings.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // Removing entries needs write and search permission on the folder itself, so the owner's are
    // put back first; the error code overload keeps a failure here from throwing.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }
  std::string path(const std::string& n) const { return (dir_ / n).string(); }
  // The folder's names, sorted.
  std::vector<std::string> entries() const {
    // Directory order is unspecified, so the names are sorted to make two listings comparable. A
    // dangling link is listed too, since the iterator does not follow it.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static void write(const std::string& p, const std::string& text) {
    std::ofstream o(p, std::ios::binary);
    o << text;
  }
  // A file that cannot be opened reads as empty text, so comparing with a non-empty text also
  // proves that the file is there.
  static std::string slurp(const std::string& p) {
    std::ifstream i(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
  }
  fs::path dir_;
};

// One set: input IN.DAT, outputs A.OUT (earlier, holding the previous run's text) and B.OUT
// (prepared by the case).  A refused B.OUT must leave A.OUT as it was.
TEST_F(Outputs, SetIsCheckedBeforeAnythingIsTruncated) {
  struct Case {
    const char* what;
    // Runs after IN.DAT and A.OUT are written, so a case can link to them or remove them. An
    // ASSERT inside leaves just the lambda, not the test.
    std::function<void(Outputs&)> prepare;
    int32_t refused;  // index of the refused output, -1 when the set opens
  };
  // The link targets without a folder are relative and resolve from the link's own folder, so
  // "IN.DAT" means the scratch folder's file whatever the working directory is.
  const std::vector<Case> cases = {
      {"absent", [](Outputs&) {}, -1},
      {"existing regular file", [](Outputs& t) { write(t.path("B.OUT"), "old B\n"); }, -1},
      {"folder", [](Outputs& t) { fs::create_directory(t.path("B.OUT")); }, 1},
      {"FIFO", [](Outputs& t) { ASSERT_EQ(::mkfifo(t.path("B.OUT").c_str(), 0666), 0); }, 1},
      {"link to a device", [](Outputs& t) { fs::create_symlink("/dev/full", t.path("B.OUT")); }, 1},
      {"link to the input", [](Outputs& t) { fs::create_symlink("IN.DAT", t.path("B.OUT")); }, 1},
      {"hard link to the input", [](Outputs& t) { fs::create_hard_link(t.path("IN.DAT"), t.path("B.OUT")); }, 1},
      {"link to the other output", [](Outputs& t) { fs::create_symlink("A.OUT", t.path("B.OUT")); }, 1},
      {"dangling link to another output's target",
       [](Outputs& t) {
         // With A.OUT gone neither name has an inode to compare; the two can be recognised as one
         // file only by the path they would create.
         fs::remove(t.path("A.OUT"));
         fs::create_symlink("A.OUT", t.path("B.OUT"));
       },
       1},
      {"dangling link into a missing folder", [](Outputs& t) { fs::create_symlink("NO/B.OUT", t.path("B.OUT")); }, 1},
      {"dangling link to a new file", [](Outputs& t) { fs::create_symlink("C.OUT", t.path("B.OUT")); }, -1},
      {"read-only file",
       [](Outputs& t) {
         write(t.path("B.OUT"), "old B\n");
         fs::permissions(t.path("B.OUT"), fs::perms::owner_read);
       },
       1},
      {"same name twice", [](Outputs& t) { write(t.path("B.OUT"), "x"); }, 2},
  };
  // B.OUT written in place, and B.OUT as a file that replaces the old one: both are refused
  // alike, and a replacement leaves no temporary file when its set is refused.
  for (const bool replace : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (replace ? " (replacement)" : ""));
      // Permissions do not stop the superuser from writing.
      if (::geteuid() == 0 && std::string(c.what) == "read-only file") continue;
      // Removing a link removes the link itself, so /dev/full and other link targets are not
      // touched through it.
      for (auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
      write(path("IN.DAT"), "deck\n");
      write(path("A.OUT"), "previous run\n");
      c.prepare(*this);
      // False just for the case that removes A.OUT; there the set must not leave behind an A.OUT
      // it created while opening.
      const bool a_existed = fs::exists(path("A.OUT"));
      const auto before = entries();
      OutputSet set;
      set.input(path("IN.DAT"));
      ReplacementFile replacement;
      // Order of adding gives the index that open returns: A.OUT is 0, B.OUT is 1. The references
      // survive a later add because the set holds its own files in a deque.
      OutputFile& a = set.add(path("A.OUT"));
      OutputFile& b = replace ? set.add(replacement, path("B.OUT")) : set.add(path("B.OUT"));
      // The third entry has index 2, and the case expects 2: of two equal names the later one is
      // refused. In the replacement pass this pairs a replacement with an output written in place.
      if (std::string(c.what) == "same name twice") set.add(path("B.OUT"));
      const int32_t refused = set.open();
      EXPECT_EQ(refused, c.refused);
      EXPECT_EQ(slurp(path("IN.DAT")), "deck\n");
      if (refused >= 0) {
        EXPECT_FALSE(a.is_open());
        EXPECT_FALSE(b.is_open());
        EXPECT_EQ(entries(), before) << "nothing created, nothing removed";
        if (a_existed) {
          EXPECT_EQ(slurp(path("A.OUT")), "previous run\n");
        } else {
          // The status is taken without following links, so a link left under this name would
          // count as well.
          EXPECT_FALSE(fs::exists(fs::symlink_status(path("A.OUT")))) << "a file the set created is removed";
        }
      } else {
        a.put("new A");
        b.put("new B");
        // For a replacement, closing completes just the temporary file; B.OUT gets the new text at
        // the commit that follows.
        set.close();
        if (replace) {
          EXPECT_TRUE(replacement.commit());
        }
        EXPECT_EQ(slurp(path("A.OUT")), "new A\n");
        EXPECT_EQ(slurp(path("B.OUT")), "new B\n");
        if (std::string(c.what) == "dangling link to a new file") {
          // The link stays; the file it leads to is the one written.
          EXPECT_TRUE(fs::is_symlink(path("B.OUT")));
          EXPECT_EQ(slurp(path("C.OUT")), "new B\n");
        }
        // The listing cannot be compared with the earlier one here, since B.OUT or C.OUT may be
        // new, so leftovers are looked for by name.
        for (const auto& name : entries()) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
      }
    }
  }
}

// A read-only file is refused as an output, written in place or replaced; checked as an
// ordinary user (a superuser test drops to one in a child), for whom permissions hold.
TEST_F(Outputs, ReadOnlyFileIsRefusedAlsoAsAReplacement) {
  constexpr uid_t kNobody = 65534;
  const bool root = ::geteuid() == 0;
  write(path("RO.SUM"), "old\n");
  fs::permissions(path("RO.SUM"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  if (root) {
    // The child must be able to create files in the folder; otherwise a refusal could come from
    // the folder's permissions instead of the file's.
    fs::permissions(dir_, fs::perms::all);
    ASSERT_EQ(::chown(path("RO.SUM").c_str(), kNobody, kNobody), 0);
  }
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once the user id is dropped the process may no longer change its
    // group. Status 10 cannot be mistaken for the failure count, which is at most 2.
    if (root && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(10);
    // A failed expectation in the child would not reach the parent's results, so failures are
    // counted and sent back as the exit status.
    int failures = 0;
    {
      // The inner blocks make the destructors run before _exit, which runs none; a temporary file
      // still there would show in the parent's listing.
      ReplacementFile r;
      if (r.open(path("RO.SUM"))) ++failures;
    }
    {
      OutputSet set;
      set.add(path("RO.SUM"));
      // Index 0 is the refused output; -1, meaning the set opened, counts as a failure.
      if (set.open() != 0) ++failures;
    }
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "outputs opened over a read-only file";
  EXPECT_EQ(slurp(path("RO.SUM")), "old\n");
  EXPECT_EQ(entries(), std::vector<std::string>{"RO.SUM"});
}

// A replacement of a file reached through a link replaces the file the link leads to.
TEST_F(Outputs, ReplacementThroughALinkKeepsTheLink) {
  fs::create_directory(path("SUB"));
  write(path("SUB/REAL.SUM"), "old\n");
  fs::create_symlink("SUB/REAL.SUM", path("LINK.SUM"));
  ReplacementFile r;
  ASSERT_TRUE(r.open(path("LINK.SUM")));
  r.put("new");
  // There is no close before this commit, so the commit itself has to bring the buffered record
  // into the file.
  ASSERT_TRUE(r.commit());
  EXPECT_TRUE(fs::is_symlink(path("LINK.SUM")));
  EXPECT_EQ(slurp(path("SUB/REAL.SUM")), "new\n");
  EXPECT_EQ(entries(), (std::vector<std::string>{"LINK.SUM", "SUB"}));
}

// A run killed by a signal while its replacement is being written leaves the old file and
// no temporary file; the run still ends by that signal.
TEST_F(Outputs, SignalsRemoveTheTemporaryFiles) {
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    for (auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    write(path("OLD.SUM"), "old\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A child inherits ignored signals, and arm_signal_cleanup leaves those ignored, so the
      // defaults must be set before it. Otherwise raise would return and the child would exit with
      // 3.
      for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) ::signal(s, SIG_DFL);
      arm_signal_cleanup();
      // Two files, one over an existing target and one for a new name, show that the cleanup
      // covers more than a single temporary file.
      ReplacementFile first, second;
      if (!first.open(path("OLD.SUM")) || !second.open(path("NEW.SUM"))) ::_exit(2);
      first.put("new");
      // Puts the record on disk, so the signal arrives while the temporary file has content and
      // OLD.SUM must still hold the old text.
      first.flush();
      ::raise(sig);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The child has to die by the signal itself; a handler that cleaned up and then called exit
    // would fail the check above.
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_EQ(slurp(path("OLD.SUM")), "old\n");
    EXPECT_EQ(entries(), std::vector<std::string>{"OLD.SUM"});
  }
}

// While a file is renamed into place the signals wait; they take effect after the hold.
TEST_F(Outputs, SignalHoldDefersTheSignal) {
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::signal(SIGTERM, SIG_DFL);
    {
      // The raised signal stays pending while the hold lives. Its destructor lets the signal
      // through, so the child ends there and does not reach the exit with 3.
      SignalHold hold;
      ::raise(SIGTERM);
      // The stream is closed when write returns, so the text is in the file before the signal can
      // end the process.
      write(path("DONE"), "held\n");
    }
    ::_exit(3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(slurp(path("DONE")), "held\n");
}

// An error stop arrives as a thrown ProgramStop, which lets the test read its status and message.
// O.LST is acceptable and C.CND is a folder, so the message must be the second entry's; an output
// without its own message gets the general one.
TEST_F(Outputs, RefusalUsesTheOutputsOwnMessage) {
  fs::create_directory(path("C.CND"));
  OutputSet set;
  set.add(path("O.LST"), "listing refused");
  set.add(path("C.CND"), "condensed file refused");
  try {
    set.open_or_stop();
    FAIL();
  } catch (const ProgramStop& s) {
    EXPECT_EQ(s.status, 1);
    EXPECT_EQ(s.message, "condensed file refused");
  }
  OutputFile single;
  try {
    single.open_or_stop(path("C.CND"));
    FAIL();
  } catch (const ProgramStop& s) {
    EXPECT_EQ(s.message, "Error while trying to open " + path("C.CND"));
  }
}

// The two files share no set: the second is refused because the run knows its open outputs. The
// link leads to the file already open, and the refusal must leave that first output usable.
TEST_F(Outputs, SingleOpenIsRefusedWhenTheRunAlreadyWritesThatFile) {
  OutputFile first, second;
  ASSERT_TRUE(first.open(path("HURP6.OUT")));
  fs::create_symlink("HURP6.OUT", path("HURP6.SUM"));
  EXPECT_FALSE(second.open(path("HURP6.SUM")));
  first.put("listing");
  first.close();
  EXPECT_EQ(slurp(path("HURP6.OUT")), "listing\n");
}

TEST_F(Outputs, SameFileFollowsDanglingLinks) {
  fs::create_symlink("o.lst", path("c.cnd"));
  EXPECT_TRUE(same_file(path("o.lst"), path("c.cnd")));
  fs::create_symlink("c.cnd", path("d.cnd"));  // a chain of links
  EXPECT_TRUE(same_file(path("d.cnd"), path("o.lst")));
  EXPECT_FALSE(same_file(path("o.lst"), path("p.lst")));
}

// Runs `body` in run_program in a child process whose files may not grow beyond `limit`
// bytes, so writes past it fail; returns the exit status and what the console showed.
std::pair<int, std::string> run_limited(const std::string& console_file, rlim_t limit,
                                        const std::function<void()>& body) {
  // The size limit applies to the whole process, so it is set in a child and the test's own files
  // stay unrestricted.
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    std::ostringstream out;
    std::istringstream in;
    int status = 0;
    {
      Console con(in, out);
      struct rlimit rl {limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &rl);
      status = run_program(con, body);
      struct rlimit wide {RLIM_INFINITY, RLIM_INFINITY};
      ::setrlimit(RLIMIT_FSIZE, &wide);
    }
    // The console text is collected in memory during the run and saved afterwards, which is how it
    // reaches the parent.
    std::ofstream(console_file) << out.str();
    ::_exit(status);
  }
  int ws = 0;
  ::waitpid(pid, &ws, 0);
  std::ifstream i(console_file);
  std::string text((std::istreambuf_iterator<char>(i)), std::istreambuf_iterator<char>());
  // -1 stands for a child that did not exit normally, so it cannot match an expected status.
  return {WIFEXITED(ws) ? WEXITSTATUS(ws) : -1, text};
}

TEST_F(Outputs, WriteErrorInTheLastBufferedRecordsIsAnErrorStop) {
  // 100 records of 21 bytes stay in the buffer until the close, then exceed the 1000-byte limit.
  const std::string name = path("HURP6.SUM");
  auto fill = [](OutputFile& f) {
    for (int i = 0; i < 100; ++i) f.put(std::string(20, 'x'));
  };
  // Captured by reference: the body sees the file the loop assigns before the run, not the null
  // set here.
  OutputFile* held = nullptr;
  struct Case {
    const char* what;
    std::function<void()> body;
  };
  const std::vector<Case> cases = {
      {"body returns, output closed by its destructor",
       [&] {
         OutputSet set;
         // The set dies when the body returns, so the failing write happens in a destructor and
         // run_program has to turn the kept error into status 1.
         set.add(name);
         set.open_or_stop();
         fill(set[0]);
       }},
      {"stop_run with the output open",
       [&] {
         OutputFile f;
         f.open_or_stop(name);
         fill(f);
         stop_run();
       }},
      {"output held beyond the body",
       [&] {
         // This file outlives the body, so no destructor closes it before run_program ends the
         // run; the error surfaces only if the run closes its open outputs itself.
         held->open_or_stop(name);
         fill(*held);
       }},
      {"explicit close",
       [&] {
         OutputFile f;
         f.open_or_stop(name);
         fill(f);
         // The error stop is raised here, so the stop_run below is not reached.
         f.close();
         stop_run();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutputFile outer;
    // The child opens its own copy after the fork; in the parent this file stays unopened.
    held = &outer;
    const auto [status, console] = run_limited(path("console.txt"), 1000, c.body);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(console, "Error while writing " + name + "\n");
  }
  // Within the limit the same run ends normally.
  const auto [status, console] = run_limited(path("console.txt"), 100000, cases[0].body);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(console, "Stop - Program terminated.\n");
  EXPECT_EQ(fs::file_size(name), 2100u);
}

TEST_F(Outputs, FlagFileAndLock) {
  struct Case {
    const char* what;
    std::function<void(Outputs&)> prepare;
    FlagFile::Status status;
  };
  const std::vector<Case> cases = {
      {"absent", [](Outputs&) {}, FlagFile::Status::locked},
      {"existing with text", [](Outputs& t) { write(t.path("HPLOG.LNK"), "keep me\n"); }, FlagFile::Status::locked},
      {"read-only",
       [](Outputs& t) {
         write(t.path("HPLOG.LNK"), "keep me\n");
         fs::permissions(t.path("HPLOG.LNK"), fs::perms::owner_read);
       },
       FlagFile::Status::locked},
      {"FIFO", [](Outputs& t) { ASSERT_EQ(::mkfifo(t.path("HPLOG.LNK").c_str(), 0666), 0); }, FlagFile::Status::locked},
      {"folder", [](Outputs& t) { fs::create_directory(t.path("HPLOG.LNK")); }, FlagFile::Status::cannot_open},
      {"dangling link", [](Outputs& t) { fs::create_symlink("GONE", t.path("HPLOG.LNK")); },
       FlagFile::Status::cannot_open},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& e : fs::directory_iterator(dir_)) {
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow);
      fs::remove_all(e.path());
    }
    c.prepare(*this);
    // Taken before acquire and without following links, so a dangling link is seen as a link and
    // an absent name as not existing.
    const auto before = fs::symlink_status(path("HPLOG.LNK"));
    // Reading is limited to regular files because opening a FIFO that has no writer would block
    // the test.
    const std::string text = fs::is_regular_file(before) ? slurp(path("HPLOG.LNK")) : "";
    FlagFile flag;
    EXPECT_EQ(flag.acquire(path("HPLOG.LNK")), c.status);
    // A flag that could not be opened holds no lock, so the checks below do not apply to it.
    if (c.status != FlagFile::Status::locked) continue;
    if (fs::is_regular_file(before)) {
      EXPECT_EQ(slurp(path("HPLOG.LNK")), text);
      EXPECT_EQ(fs::status(path("HPLOG.LNK")).permissions(), before.permissions());
    } else if (!fs::exists(before)) {
      EXPECT_EQ(fs::file_size(path("HPLOG.LNK")), 0u);
    }
    // A second run in the same folder is kept out while the first holds the lock.
    FlagFile second;
    // Both objects live in one process, so the lock must belong to the open file and not to the
    // process; a per-process record lock would be granted a second time.
    EXPECT_EQ(second.acquire(path("HPLOG.LNK")), FlagFile::Status::in_use);
    try {
      // A held lock gives the message naming the program; the text passed last is for a flag file
      // that cannot be opened.
      second.acquire_or_stop(path("HPLOG.LNK"), "HURP6", "unable to open flagfile");
      FAIL();
    } catch (const ProgramStop& s) {
      EXPECT_EQ(s.status, 1);
      EXPECT_EQ(s.message, "Another run of HURP6 is using this folder");
    }
    flag.release();
    // The object refused before can be used again, and succeeds once the first has released the
    // lock.
    EXPECT_EQ(second.acquire(path("HPLOG.LNK")), FlagFile::Status::locked);
  }
}

TEST_F(Outputs, TouchFlagFileNeverOpensAnExistingOne) {
  // Opening a FIFO normally waits for the other end, so a touch that opened it would hang here.
  ASSERT_EQ(::mkfifo(path("FIFO.LNK").c_str(), 0666), 0);
  EXPECT_TRUE(touch_flag_file(path("FIFO.LNK")));  // returns at once
  write(path("RO.LNK"), "keep");
  fs::permissions(path("RO.LNK"), fs::perms::owner_read);
  EXPECT_TRUE(touch_flag_file(path("RO.LNK")));
  EXPECT_EQ(slurp(path("RO.LNK")), "keep");
  fs::create_directory(path("DIR.LNK"));
  EXPECT_FALSE(touch_flag_file(path("DIR.LNK")));
  EXPECT_TRUE(touch_flag_file(path("NEW.LNK")));
  EXPECT_EQ(fs::file_size(path("NEW.LNK")), 0u);
}

TEST_F(Outputs, ReplacementKeepsPermissionsAndRefusesAFolder) {
  write(path("OLD.SUM"), "old\n");
  // A rename brings the new file's own permissions along, so the old file's 0640 must have been
  // carried over to the temporary one.
  fs::permissions(path("OLD.SUM"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    // The block ends the object's life before the checks: after a commit its destructor must leave
    // the new file in place.
    ReplacementFile r;
    ASSERT_TRUE(r.open(path("OLD.SUM")));
    r.put("new");
    ASSERT_TRUE(r.commit());
  }
  EXPECT_EQ(slurp(path("OLD.SUM")), "new\n");
  EXPECT_EQ(fs::status(path("OLD.SUM")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directory(path("DIR.SUM"));
  ReplacementFile d;
  EXPECT_FALSE(d.open(path("DIR.SUM")));
  // The two entries are OLD.SUM and DIR.SUM, so neither the commit nor the refusal left a
  // temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 2);
}

}  // namespace
}  // namespace halvorin
