// The files a run writes: outputs opened as one checked set, written through a buffer and
// closed through a checked close, files that replace a user's file only when the run
// succeeds, and the run's flag file with its lock.
//
// An output is refused ("Error while trying to open <name>") when it exists and is not a
// regular file (a folder, a FIFO, a device), or when it is the same file as one of the run's
// inputs or another of its outputs, also through a link (a dangling link is followed to the
// file it would create).  Opening never blocks, and nothing is truncated until every output
// of the set has been checked and opened.
//
// Every open output is known to the run: a normal stop (stop_run, or a body that returns
// inside run_program) first closes them all checked, so a write error anywhere, also in the
// last buffered records, ends the run with "Error while writing <name>" and status 1.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/unit.h"

namespace halvorin {

// Which file a name denotes.  An existing file is its device and inode; a name that would
// create a file (absent, or a dangling link) is the absolute path the file would get, with
// every link followed.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
};
FileIdentity file_identity(const std::string& name);
bool same_identity(const FileIdentity& a, const FileIdentity& b);

// An output file written anew; every record ends with LF and keeps its trailing blanks.
// Records are buffered; a failed write is the error stop "Error while writing <name>".
class OutputFile : public Unit {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // An output left open is closed here; a write error found now is kept for the run, which
  // then ends with the write error instead of a normal stop.
  ~OutputFile() override;
  // Opens one output, checked as a set of its own that also holds every output the run
  // has open: false when refused or when it cannot be opened.
  bool open(const std::string& name);
  void open_or_stop(const std::string& name);
  // Checked close: writes what is buffered and closes; a write error is an error stop.
  void close();
  // Writes what is buffered; a write error is an error stop.
  void flush();
  bool is_open() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }

 protected:
  void emit(std::string_view record) override;
  // Takes an open descriptor (the file already checked) and joins the run's open outputs.
  void attach(int fd, const std::string& name);
  // Closes without stopping: false on a write error.
  bool close_quietly();
  std::string name_;

 private:
  friend class OutputSet;
  friend void close_run_outputs();
  bool write_buffer();
  int fd_ = -1;
  std::string buffer_;
  bool failed_ = false;
};

// The outputs of a run, opened together.  Name the inputs, add the outputs, then open:
//
//   OutputSet files;
//   files.input("PROG.DAT");
//   OutputFile& out = files.add("PROG.OUT");
//   files.add(sum, "PROG.SUM");             // or a file object the program holds
//   files.open_or_stop();                   // every name checked before any is truncated
//
// A refused name stops with "Error while trying to open <name>", or with the message given
// for that output.
class OutputSet {
 public:
  // A file of the run that no output may be.
  OutputSet& input(const std::string& name);
  // An output held by the set.
  OutputFile& add(const std::string& name, std::string refusal = "");
  // An output held by the program.
  OutputFile& add(OutputFile& file, const std::string& name, std::string refusal = "");
  // Checks every name, opens every file without truncating, then truncates them all.
  // When any fails nothing has changed (a file created by this open is removed again) and
  // the index of the first refused output is returned; -1 when all opened.
  int32_t open();
  void open_or_stop();
  // Checked close of every output of the set.
  void close();
  size_t size() const { return entries_.size(); }
  OutputFile& operator[](size_t i) { return *entries_[i].file; }

 private:
  struct Entry {
    OutputFile* file;
    std::string name;
    std::string refusal;
  };
  std::deque<OutputFile> owned_;
  std::vector<Entry> entries_;
  std::vector<std::string> inputs_;
};

// Closes every output the run has open, checked, in the order they were opened; the first
// write error is an error stop (the others are still closed).
void close_run_outputs();
// The write error kept when an output was closed by its destructor (empty when none);
// taking it clears it.
std::string take_pending_write_error();

// A file that replaces an existing one only when the run succeeds: the records go to a new
// temporary file in the same folder, commit() renames it over the target, and a run that
// ends without commit() leaves the old file as it was and no temporary file behind.
//
// It is refused like any output (see above), and also when the target exists and cannot be
// written: a read-only file is not replaced behind the user's back.  A target reached through
// a link is replaced where the link leads, so the link stays.  Added to an OutputSet it is
// checked and created with the set's other outputs.
//
// While the temporary file exists its name is known to the run's signal handling: SIGINT,
// SIGTERM, SIGHUP and SIGPIPE remove it before the run ends (see arm_signal_cleanup).
class ReplacementFile : public OutputFile {
 public:
  ReplacementFile() = default;
  ~ReplacementFile() override;
  // False when the target is refused, or the temporary file cannot be created.
  bool open(const std::string& name);
  void open_or_stop(const std::string& name);
  // Renames the temporary file over the target; false (and the temporary removed) on failure.
  // The run's signals are held back while the file is renamed into place.
  bool commit();

 private:
  friend class OutputSet;
  // Closes and removes the temporary file of a run that did not commit.
  void discard();
  std::string target_;
  std::string temp_;
  int32_t slot_ = -1;
  bool committed_ = false;
};

// Makes the run's temporary files safe against being killed: SIGINT, SIGTERM, SIGHUP and
// SIGPIPE remove every temporary file of the run and then end it as the signal would have.
// A signal that the program's starter ignores stays ignored, and a handler already installed
// (a converter's own Ctrl+C trap) stays; such a handler calls remove_temporary_files itself.
// SIGXFSZ is ignored, so a file grown past the size limit is a write error that stops the
// run with its message instead of killing it.  run_program calls this once.
void arm_signal_cleanup();

// Removes every temporary file of the run.  Async-signal-safe: for signal handlers.
void remove_temporary_files() noexcept;

// Holds back SIGINT, SIGTERM, SIGHUP and SIGPIPE for its lifetime; a signal sent meanwhile
// takes effect when the hold ends.  Holds nest.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t previous_{};
  bool held_ = false;
};

// The flag file of a program with fixed output names, held for the whole run: created empty
// when absent; an existing one is opened read-only and non-blocking and never written
// (read-only, a FIFO or a device are all fine; a folder or a dangling link is not).  An
// exclusive advisory lock on it keeps a second run out of the folder.
class FlagFile {
 public:
  enum class Status { locked, cannot_open, in_use };
  FlagFile() = default;
  FlagFile(const FlagFile&) = delete;
  FlagFile& operator=(const FlagFile&) = delete;
  ~FlagFile();
  Status acquire(const std::string& name);
  // Stops with `open_message` when the flag file cannot be opened, and with
  // "Another run of <program> is using this folder" when another run holds it.
  void acquire_or_stop(const std::string& name, std::string_view program, const std::string& open_message);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

std::string in_use_message(std::string_view program);

// Creates an empty flag file when it is absent; an existing one is left exactly as it is
// (never opened).  False when it cannot be created, or the name is a folder or a dangling link.
bool touch_flag_file(const std::string& name);

}  // namespace halvorin
