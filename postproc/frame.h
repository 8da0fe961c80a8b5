// What the three post-processors share: the dataset argument, the 12-character file-name
// field of their messages, keyed reading of a producer's listing, the title trim and the
// error exits.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/runtime/files.h"
#include "lib/runtime/outputs.h"

namespace halvorin::postproc {

// The name as the A12 field of the messages: cut or blank-padded to 12 characters.
std::string field12(std::string_view name);

// Columns first..last (from 1) of a record, blank padded when the record is shorter.
std::string cols(std::string_view record, int first, int last);

// True when the record holds `key` from column `first` on.
bool key_at(std::string_view record, int first, std::string_view key);

// A producer's listing read record by record, with the exits every post-processor takes:
// an error message naming the file in its A12 field, followed by `suffix` (ZLLOG's scan).
class Listing {
 public:
  // False when the file cannot be opened (missing, not a regular file).
  bool open(const std::string& name);
  void close() { open_ = false; }
  // The next record; false at the end of the file.
  bool next(std::string& record) { return file_.next(record); }
  // Reads records until `key` stands from column `first`; false at the end of the file.
  bool find(int first, std::string_view key, std::string& record);
  bool at_end() const { return file_.at_end(); }
  void rewind() { file_.rewind(); }
  void backspace() { file_.backspace(); }
  const std::string& name() const { return name_; }

 private:
  InputFile file_;
  std::string name_;
  bool open_ = false;
};

// The error exits: (' Error while trying to open "',A12,'"'+suffix) and its two siblings.
[[noreturn]] void open_exit(std::string_view name, std::string_view suffix = {});
[[noreturn]] void eof_exit(std::string_view name, std::string_view suffix = {});
[[noreturn]] void read_exit(std::string_view name, std::string_view suffix = {});

// Reads fields of one record with a layout; a field that is not a number is the read error
// exit naming the listing.
void read_fields(const Listing& listing, const Layout& layout, std::string_view record,
                 std::initializer_list<InItem> items, std::string_view suffix = {});

// The run's flag file, created when absent and held locked for the run (a second run of the
// program in the folder is refused); `shown` is the name its open error gives.
void hold_flag_file(FlagFile& flag, const std::string& name, std::string_view program, std::string_view shown,
                    std::string_view suffix = {});

// Opens an output that replaces the previous run's only when the run ends well; an output
// that is the input itself (also through a link) is refused like one that cannot be opened.
void open_output(ReplacementFile& file, const std::string& name, const std::string& input, std::string_view shown,
                 std::string_view suffix = {});

// Trims the 80-character title: the number of words (of 4 characters) up to the last that is
// not blank.  An all-blank title becomes the dataset name: one word for a name of up to 4
// characters, two words for 5 to 8.
int32_t trim_title(std::string& descr, std::string_view dataset);

}  // namespace halvorin::postproc
