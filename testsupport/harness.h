// Running a program as its users do, for the tests: a scratch folder, the real executable
// with arguments and standard input (and a time limit, so a hang fails the test instead of
// stopping the suite), and the files it leaves.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/cpus.h"

namespace halvorin::testsupport {

namespace fs = std::filesystem;

// A new, empty folder of its own under the system's temporary folder, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label = "run");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // Writes a file in the folder (bytes as given).
  void write(const std::string& name, const std::string& text) const;
  // Writes a file of records, each ended by LF.
  void write_records(const std::string& name, const std::vector<std::string>& records) const;
  // A file's bytes; empty when it cannot be read.
  std::string read(const std::string& name) const;
  std::vector<std::string> records(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names of the folder's entries, sorted.
  std::vector<std::string> files() const;

 private:
  fs::path path_;
};

struct RunOptions {
  std::string input;                 // standard input, then end of input
  fs::path folder;                   // working folder; empty: the current one
  double timeout_seconds = 60.0;     // then the program is killed and the result says so
  rlim_t file_size_limit = 0;        // bytes a file may grow to (0: no limit); writes past it fail
  bool file_size_signal = false;     // true: a write past the limit raises SIGXFSZ, as under a
                                     // shell's ulimit -f, unless the program ignores it itself
  int cpus = kRunCpus;               // CPUs the program may run on; 0: as many as the test has
};

struct ProcessResult {
  int status = -1;        // exit status; -1 when killed by a signal or the time limit
  int signal = 0;         // the signal that ended it, if any
  bool timed_out = false;
  std::string output;     // standard output
  std::string errors;     // standard error
  // The standard output as lines (LF removed).
  std::vector<std::string> lines() const;
};

// Runs `executable` with `args` (after the program name).  Standard input is the pipe
// holding `options.input`; it is at its end once that is read.
ProcessResult run_executable(const std::string& executable, const std::vector<std::string>& args,
                             const RunOptions& options = {});

// A file's bytes; empty when it cannot be read.
std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& text);
// A text cut into records at LF; a last record without LF counts, trailing blanks stay.
std::vector<std::string> split_records(const std::string& text);
// The same, with a CR before each LF dropped, as the programs read records (a file written
// with CR LF line ends reads like one written with LF).
std::vector<std::string> split_crlf_records(const std::string& text);
// Columns first..last (from 1) of a record.  A record that ends before `last` throws
// std::out_of_range quoting the record, so a check of trailing blanks fails on a record that
// lacks them instead of reading them as padding (a test reports the exception as a failure).
std::string columns(const std::string& record, size_t first, size_t last);
// True when the record holds `text` from column `first` (from 1) on; a record that ends
// before the text would does not hold it.  For scanning a listing for a heading, where most
// records are other ones.
bool holds_at(const std::string& record, size_t first, std::string_view text);
// A file's records (split_records of its bytes).
std::vector<std::string> read_records(const fs::path& file);
// True when both files exist and hold the same bytes.
bool same_bytes(const fs::path& a, const fs::path& b);

// Every entry of a folder by name: a regular file by its bytes, a link as "-> target", a
// folder as "<folder>", anything else as "<special>".  Taken before and after a run, two
// snapshots show that the run left earlier files exactly as they were.
using FolderSnapshot = std::map<std::string, std::string>;
FolderSnapshot snapshot_folder(const fs::path& folder);
// Names whose entry differs between the snapshots (added, removed or changed), sorted.
std::vector<std::string> changed_entries(const FolderSnapshot& before, const FolderSnapshot& after);

}  // namespace halvorin::testsupport
