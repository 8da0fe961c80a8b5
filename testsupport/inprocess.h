// Running a program's main routine inside the test process, as its main() runs it: in a
// folder of its own, with the clock fixed, standard input from a string and the console
// captured.  Everything it sets up is undone by destructors, so a failed ASSERT that leaves
// the test early, or an exception, never leaves the next test in another test's folder or
// with the clock still fixed.
//
// The one part of testsupport that uses lib/runtime; header only, so only the tests that run
// a program in process (and link the runtime anyway) depend on it.
#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>

#include "lib/runtime/clock.h"
#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"
#include "testsupport/cpus.h"
#include "testsupport/harness.h"

namespace halvorin::testsupport {

// `folder` is the current folder while the object lives; the previous one comes back on
// every way out.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() {
    std::error_code ignored;  // a destructor must not throw; the folder it returns to exists
    fs::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path previous_;
};

// A new scratch folder that is the current folder while the object lives: a test fixture
// holds one as a member, and the folder is left and removed however the test ends.
class CurrentScratchDir {
 public:
  explicit CurrentScratchDir(const std::string& label = "run") : dir_(label), in_folder_(dir_.path()) {}

  const ScratchDir& dir() const { return dir_; }
  const fs::path& path() const { return dir_.path(); }

 private:
  ScratchDir dir_;       // declared first: removed after the previous folder is back
  InFolder in_folder_;
};

struct InProcessOptions {
  std::string input;                  // standard input, then end of input
  fs::path folder;                    // working folder; empty: the current one
  std::optional<ClockReading> clock;  // the clock fixed at this reading; none: the real clock
  int cpus = kRunCpus;                // CPUs the run may use (cpus.h); 0: as many as the test has
};

struct InProcessResult {
  int status = -1;      // the exit status main() would return
  std::string console;  // everything written to the console
};

// Runs `main_routine(console)` through the one stop path, as the program's main() does.
template <class MainRoutine>
InProcessResult run_in_process(const InProcessOptions& options, MainRoutine&& main_routine) {
  std::optional<InFolder> in_folder;
  if (!options.folder.empty()) in_folder.emplace(options.folder);
  std::optional<ScopedTestClock> clock;
  if (options.clock) clock.emplace(*options.clock);
  NarrowCpus narrow(options.cpus);
  std::istringstream in(options.input);
  std::ostringstream out;
  Console console(in, out);
  InProcessResult result;
  result.status = run_program(console, [&] { main_routine(console); });
  result.console = out.str();
  return result;
}

}  // namespace halvorin::testsupport
