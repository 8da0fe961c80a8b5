#include "testsupport/inprocess.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>

#include "lib/runtime/clock.h"

namespace halvorin::testsupport {
namespace {

// A main routine that reads one answer, says it, writes a file where it stands and stops as
// asked: normally, through the error path, or by an exception no stop path catches.
void echo_main(Console& console, const std::string& how) {
  std::string answer;
  console.read_line(answer);
  console.line("got " + answer);
  write_file("HERE.TXT", answer);
  if (how == "error") error_stop("it went wrong");
  if (how == "throw") throw std::logic_error("escaped");
}

TEST(InProcess, RunsInItsFolderWithItsInputAndGivesStatusAndConsole) {
  const fs::path before = fs::current_path();
  const ScratchDir dir("inprocess");
  struct Case {
    const char* how;
    int status;
    const char* console;
  };
  for (const Case& c : {Case{"stop", 0, "got yes\nStop - Program terminated.\n"},
                        Case{"error", 1, "got yes\nit went wrong\n"},
                        Case{"throw", 1, "got yes\nInternal error: escaped\n"}}) {
    const InProcessResult r = run_in_process({"yes\n", dir.path(), std::nullopt}, [&](Console& console) {
      echo_main(console, c.how);
      stop_run();
    });
    EXPECT_EQ(r.status, c.status) << c.how;
    EXPECT_EQ(r.console, c.console) << c.how;
    EXPECT_EQ(dir.read("HERE.TXT"), "yes") << c.how;
    EXPECT_EQ(fs::current_path(), before) << c.how;
  }
}

// Something the stop path does not catch leaves the run, as a failed ASSERT leaves a test:
// the folder and the clock still come back.
TEST(InProcess, FolderAndClockComeBackWhenTheRunIsLeftByAnException) {
  const fs::path before = fs::current_path();
  const ClockReading fixed{2002, 3, 5, 9, 5, 7, 99};
  {
    const ScratchDir dir("inprocess");
    EXPECT_THROW(run_in_process({"", dir.path(), fixed},
                                [&](Console&) {
                                  EXPECT_EQ(read_clock().year, 2002);
                                  EXPECT_EQ(fs::current_path(), fs::canonical(dir.path()));
                                  throw 42;
                                }),
                 int);
    EXPECT_EQ(fs::current_path(), before);
  }
  EXPECT_NE(read_clock().year, 2002);
}

// A fixture's scratch folder is the current folder while it lives and is gone afterwards,
// with the previous folder current again.
TEST(InProcess, CurrentScratchDirIsLeftAndRemoved) {
  const fs::path before = fs::current_path();
  fs::path inside;
  {
    const CurrentScratchDir scratch("inprocess");
    inside = scratch.path();
    EXPECT_EQ(fs::current_path(), fs::canonical(inside));
    write_file("A.TXT", "a");
    EXPECT_EQ(scratch.dir().read("A.TXT"), "a");
  }
  EXPECT_EQ(fs::current_path(), before);
  EXPECT_FALSE(fs::exists(inside));
}

}  // namespace
}  // namespace halvorin::testsupport

namespace halvorin::testsupport {
namespace {

int cpus_of_this_thread() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  return sched_getaffinity(0, sizeof mask, &mask) == 0 ? CPU_COUNT(&mask) : -1;
}

// A whole run sees the CPUs it was given (as many as the test has, if fewer), in process and
// as a child process, and the test's own mask comes back after the run, also on an exception.
TEST(RunCpus, RunsSeeTheirCpusAndTheTestKeepsItsOwn) {
  const int own = cpus_of_this_thread();
  ASSERT_GE(own, 1);
  const ScratchDir dir("cpus");
  for (const int asked : {1, 2, 3, 0}) {
    const int expected = asked == 0 ? own : std::min(asked, own);
    int seen = -1;
    InProcessOptions in_process;
    in_process.folder = dir.path();
    in_process.cpus = asked;
    run_in_process(in_process, [&](Console&) {
      // a thread the run starts takes the run's mask
      std::thread worker([&] { seen = cpus_of_this_thread(); });
      worker.join();
    });
    EXPECT_EQ(seen, expected) << asked << " CPUs in process";
    EXPECT_EQ(cpus_of_this_thread(), own) << asked;

    RunOptions child;
    child.cpus = asked;
    const ProcessResult r = run_executable("/bin/sh", {"-c", "nproc"}, child);
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output, std::to_string(expected) + "\n") << asked << " CPUs in a child";
  }
  EXPECT_THROW(run_in_process({}, [](Console&) { throw 42; }), int);
  EXPECT_EQ(cpus_of_this_thread(), own);
}

}  // namespace
}  // namespace halvorin::testsupport
