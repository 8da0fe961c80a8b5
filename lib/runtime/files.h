// Files of the working directory: read-only inputs read as records, outputs written anew,
// flag files, files that replace a user's file only when the run succeeds, and the
// dataset-name and file-name arguments.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/format.h"
#include "lib/runtime/outputs.h"
#include "lib/runtime/unit.h"

namespace halvorin {

class Console;

// An input file, opened read-only and read record by record, so that a file of any size
// costs the memory of one record.  A record ends at LF; a CR before the LF and one Ctrl-Z
// that is the last byte of the file are dropped (a Ctrl-Z anywhere else is data).  Rewind
// and backspace work on the records read.
class InputFile : public RecordSource {
 public:
  // False when the file does not exist, is not a regular file or cannot be read.
  bool open(const std::string& name);
  // The same, with "Error while trying to open <name>" as an error stop.
  void open_or_stop(const std::string& name);
  bool is_open() const { return open_; }

  bool next(std::string& record) override;
  const std::string& name() const override { return name_; }
  int32_t record_number() const override { return pos_; }
  // True when no record is left to read.
  bool at_end() const;
  void rewind();
  void backspace();
  // Every record of the file, read whole: only for a reader that needs the file at once.
  const std::vector<std::string>& records() const;

 private:
  // The open file, shared by copies; each reads with its own position.
  struct Handle;
  // A buffered position in the file.
  struct Cursor {
    std::vector<char> buffer;
    size_t begin = 0, end = 0;
    int64_t offset = 0;  // file offset of buffer[end]
    bool eof = false;
    // The next record and the offset where it starts; false at the end of the file.
    bool read(int fd, std::string& record, int64_t& start);
    void seek(int64_t to);
  };
  std::string name_;
  std::shared_ptr<Handle> handle_;
  mutable Cursor cursor_;
  mutable bool ahead_ = false;  // a record read ahead by at_end, not yet handed out
  mutable std::string ahead_record_;
  mutable int64_t ahead_start_ = 0;
  int64_t last_start_ = -1;  // where the record handed out last starts, for backspace
  mutable std::vector<std::string> all_;
  mutable bool all_read_ = false;
  int32_t pos_ = 0;
  bool open_ = false;
};

// Reads with a layout and stops on failure with the standard messages: end of file gives
// "Unexpected end-of-file while reading <name>", a bad field "Error while reading <name>"
// with the record number.
void read_or_stop(const Layout& layout, RecordSource& source, std::initializer_list<InItem> items);
// Stops with the message that fits a failed read result.
[[noreturn]] void stop_on(const ReadResult& result);

// True when the two names denote the same file, also through links: an existing file by
// its identity, a name that would create a file (absent, or a dangling link) by the path
// the file would get.
bool same_file(const std::string& a, const std::string& b);

bool file_exists(const std::string& name);

// 1 to 8 characters, no '/', '\', blank or control character, not starting with '.'.
bool valid_dataset_name(std::string_view name);

// The command-line arguments, taken in order.
class Arguments {
 public:
  Arguments(int argc, char** argv);
  explicit Arguments(std::vector<std::string> args) : args_(std::move(args)) {}
  size_t count() const { return args_.size(); }
  // Argument i (1 = the first after the program name), or nullopt.
  std::optional<std::string> at(size_t i) const;
  // The next argument not yet taken, or nullopt when none is left.
  std::optional<std::string> take();

 private:
  std::vector<std::string> args_;
  size_t taken_ = 0;
};

// A file name that the program does not fix: the next argument not yet taken or, when
// none is left (or it is blank), asked on the console with
// "File name missing or blank - please enter file name" until a non-blank answer comes.
std::string file_name(Arguments& args, Console& console);

inline constexpr std::string_view kFileNamePrompt = "File name missing or blank - please enter file name";

}  // namespace halvorin
