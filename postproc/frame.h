// What the three post-processors share: the dataset argument, the 12-character file-name
// field of their messages, keyed reading of a producer's listing, the title, the ranking of
// the stored solutions, the writing of the log and summary files and the error exits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/console.h"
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
// that is one of the files the run reads (also through a link) is refused like one that
// cannot be opened.
void open_output(ReplacementFile& file, const std::string& name, const std::vector<std::string>& inputs,
                 std::string_view shown, std::string_view suffix = {});

// Trims the 80-character title: the number of words (of 4 characters) up to the last that is
// not blank.  An all-blank title becomes the dataset name: one word for a name of up to 4
// characters, two words for 5 to 8.
int32_t trim_title(std::string& descr, std::string_view dataset);

// The title as read from a record: its first 80 columns, blank padded.
std::string title80(std::string record);

// The title read, echoed on the console with the file it came from.
void show_title(Console& console, std::string_view file, const std::string& descr);

// The solutions in rank order: f(i, k, ratio) for the i-th ranked (from 0), stored at k, with
// its volume over the first ranked one's.  IMSORT holds the ranking from 1.
template <class F>
void for_each_ranked(const std::vector<int32_t>& IMSORT, const std::vector<float>& V, int32_t NSOLS, F f) {
  // With nothing stored the ranking is empty: no first volume to read.
  if (NSOLS <= 0) return;
  const float V1 = V[static_cast<size_t>(IMSORT[0] - 1)];
  for (int32_t i = 0; i < NSOLS; ++i) {
    const auto k = static_cast<size_t>(IMSORT[static_cast<size_t>(i)] - 1);
    // A cell that formed no lattice has volume 0: no ratio to divide out.
    const float ratio = V1 > 0.0f ? V[k] / V1 : 0.0f;
    f(static_cast<size_t>(i), k, ratio);
  }
}

// The run log and the summary file, each replacing the previous run's only when both are
// written: the log is opened and written first, then the summary.  A file that cannot be
// opened (or is one of the `inputs` the run read) is the open error naming it.
void write_log_and_summary(const std::vector<std::string>& inputs, const std::string& log_name,
                           const std::function<void(Unit&)>& write_log, const std::string& summary_name,
                           const std::function<void(Unit&)>& write_summary);

}  // namespace halvorin::postproc
