// One row of a fault table: a run in a folder that already holds files, and the check that it
// ended within its time, with the exit status and a console message the row expects, and
// (where the row says so) left every entry of its folder as it was.  Header only, for the
// test executables, which link GoogleTest anyway.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "testsupport/harness.h"

namespace halvorin::testsupport {

// A run's result and the names of the entries it added, removed or changed in its folder.
struct FolderRun {
  ProcessResult result;
  std::vector<std::string> changed;
};

inline FolderRun run_in_folder(const std::string& executable, const std::vector<std::string>& args,
                               const RunOptions& options) {
  const FolderSnapshot before = snapshot_folder(options.folder);
  FolderRun run;
  run.result = run_executable(executable, args, options);
  run.changed = changed_entries(before, snapshot_folder(options.folder));
  return run;
}

inline void expect_stop(const FolderRun& run, std::string_view row, int status, std::string_view message,
                        bool folder_kept) {
  EXPECT_FALSE(run.result.timed_out) << row;
  EXPECT_EQ(run.result.status, status) << row << "\n" << run.result.output;
  EXPECT_NE(run.result.output.find(message), std::string::npos) << row << "\n" << run.result.output;
  if (folder_kept) {
    EXPECT_EQ(run.changed, std::vector<std::string>{}) << row;
  }
}

}  // namespace halvorin::testsupport
