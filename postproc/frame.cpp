/*
 * Finds, reads and reports on fixed-column text records, and writes a run's two result files.
 * Column tests go through one blank-padding extractor, so the keyed search and the callers' own
 * checks treat short records alike. A failed open or field read ends the run through a shared
 * message builder that does not return, so callers need no error path of their own.
 */
#include "postproc/frame.h"

#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin::postproc {

std::string field12(std::string_view name) {
  std::string f(name.substr(0, 12));
  f.resize(12, ' ');
  return f;
}

std::string cols(std::string_view record, int first, int last) {
  // Starting from blanks means a key ending in blanks still matches a record that stops short of
  // them.
  std::string out(static_cast<size_t>(last - first + 1), ' ');
  for (int c = first; c <= last; ++c) {
    const auto at = static_cast<size_t>(c - 1);
    if (at < record.size()) out[static_cast<size_t>(c - first)] = record[at];
  }
  return out;
}

bool key_at(std::string_view record, int first, std::string_view key) {
  // The last column is inclusive: a 4-character key at column 21 is compared with columns 21 to
  // 24.
  return cols(record, first, first + static_cast<int>(key.size()) - 1) == key;
}

bool Listing::open(const std::string& name) {
  name_ = name;
  open_ = file_.open(name);
  return open_;
}

// The matching record is consumed, so the next read gives the one after it.
bool Listing::find(int first, std::string_view key, std::string& record) {
  while (file_.next(record))
    if (key_at(record, first, key)) return true;
  return false;
}

namespace {
[[noreturn]] void exit_with(std::string_view what, std::string_view name, std::string_view suffix) {
  error_stop(std::string(what) + " \"" + field12(name) + "\"" + std::string(suffix));
}
}  // namespace

void open_exit(std::string_view name, std::string_view suffix) {
  exit_with("Error while trying to open", name, suffix);
}
void eof_exit(std::string_view name, std::string_view suffix) {
  exit_with("Unexpected end-of-file while reading", name, suffix);
}
void read_exit(std::string_view name, std::string_view suffix) { exit_with("Error while reading", name, suffix); }

void read_fields(const Listing& listing, const Layout& layout, std::string_view record,
                 std::initializer_list<InItem> items, std::string_view suffix) {
  if (!layout.read_record(record, items).ok()) read_exit(listing.name(), suffix);
}

void hold_flag_file(FlagFile& flag, const std::string& name, std::string_view program, std::string_view shown,
                    std::string_view suffix) {
  flag.acquire_or_stop(name, program,
                       "Error while trying to open \"" + field12(shown) + "\"" + std::string(suffix));
}

void open_output(ReplacementFile& file, const std::string& name, const std::vector<std::string>& inputs,
                 std::string_view shown, std::string_view suffix) {
  // Compared before the open, so a name that is also an input is never opened for writing.
  for (const std::string& input : inputs)
    if (same_file(name, input)) open_exit(shown, suffix);
  if (!file.open(name)) open_exit(shown, suffix);
}

int32_t trim_title(std::string& descr, std::string_view dataset) {
  // The loop below looks as far as offset 76, so the title must have its full 80 characters first.
  descr.resize(80, ' ');
  // Counts down from the last word: a title ending in column 10 gives 3, since word 3 covers
  // columns 9 to 12.
  for (int32_t w = 20; w >= 1; --w)
    if (descr.compare(static_cast<size_t>(4 * (w - 1)), 4, "    ") != 0) return w;
  std::string name(dataset.substr(0, 8));
  name.resize(8, ' ');
  descr.replace(0, 8, name);
  // "ABCDE" reaches into the second word and gives 2, "ABCD" gives 1.
  return name.compare(4, 4, "    ") != 0 ? 2 : 1;
}

std::string title80(std::string record) {
  record.resize(80, ' ');
  return record.substr(0, 80);
}

void show_title(Console& console, std::string_view file, const std::string& descr) {
  static const Layout kTitle("(' Title read from ',A12,':',/,1X,A80)");
  console.put(kTitle.write({field12(file), descr}));
}

void write_log_and_summary(const std::vector<std::string>& inputs, const std::string& log_name,
                           const std::function<void(Unit&)>& write_log, const std::string& summary_name,
                           const std::function<void(Unit&)>& write_summary) {
  ReplacementFile log, sum;
  open_output(log, log_name, inputs, log_name);
  write_log(log);
  open_output(sum, summary_name, inputs, summary_name);
  write_summary(sum);
  // Neither file is committed until both are written and closed, so a summary that cannot be
  // opened ends the run with the log still uncommitted.
  log.close();
  sum.close();
  if (!log.commit()) error_stop(write_error(log_name));
  if (!sum.commit()) error_stop(write_error(summary_name));
}

}  // namespace halvorin::postproc
