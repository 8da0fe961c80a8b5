// The dialogue frame of the interactive converters: banner and usage notes, the input
// file picker with its existence probe, questions that end the run on QUIT or end of
// input, the termination and fault reports, and the one way an output file is written
// (all at once, through a temporary file renamed into place, with Ctrl+C held back).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"

namespace halvorin::convert {

// What differs between the pickers of the four converters.
struct PickerTexts {
  std::string_view extension;     // ".KVD"
  std::string_view default_file;  // "XFIT.TXT", or empty: no default
  std::vector<std::string_view> list_heading;  // printed before the listing
  std::vector<std::string_view> none_present;  // printed when no file matches
  bool stop_when_none = false;                 // no candidates ends the run
  std::vector<std::string_view> ask_lines;     // printed before the prompt
  std::string_view prompt;
  // A name given with the input extension falls back to the bare name when no file of the
  // name as given exists.
  bool bare_fallback = false;
  std::string_view found_text;   // "Input to be read from ... file: "
  bool udi = false;  // the UDI form: the name is a dataset name, always probed with the extension
};

// What differs between the save dialogues.
struct SaveTexts {
  bool udi = false;
  std::string_view placeholder;  // the reader's name that means "no default" ("XFIT")
};

struct SaveChoice {
  std::string dataset;  // as typed (or the default, upper-cased)
  std::string file;     // upper-cased dataset name followed by ".KVD"
};

// The leading numeric part of a text (blanks skipped, optional sign, digits, point,
// exponent with E or D); none when there is no such part or it overflows.
std::optional<double> leading_number(std::string_view text);
// The same, 0 when there is none.
double leading_value(std::string_view text);

class Frame {
 public:
  Frame(Console& console, std::string_view program) : con_(console), program_(program) {}

  Console& console() { return con_; }
  void print(std::string_view text) { con_.line(text); }
  void empty() { con_.line(""); }
  // Asks and reads one answer; end of input ends the run (error status).
  std::string ask(std::string_view question);

  // The whole command line, arguments joined by blanks.
  static std::string command_line(const Arguments& args);
  // "/?", "/H", "-?" or "-H" in any letter case.
  static bool usage_request(std::string_view command_line);

  // The name of an existing regular file: the name as given, else the same name in
  // another letter case in the working folder.
  static std::optional<std::string> probe(const std::string& name);
  // The working folder's regular files whose names end in the extension (any letter case), sorted.
  static std::vector<std::string> matching_files(std::string_view extension);

  // An existing name that cannot take an output: a folder, a device or a dangling link, or
  // the file being converted itself (also through a link).
  static bool unusable_output(const std::string& name, const std::string& input);

  // Runs the picker; returns the name of the file found: the file named, or when it is absent
  // the same name with the input extension added (or, where allowed, taken off).  A name
  // that exists and is no regular file ends the run with an open error.  `command` is the
  // command line (empty when none or a usage request).
  std::string pick_input(const PickerTexts& texts, std::string command);

  // The save dialogue: name, overwrite question; nothing is written yet.  `input` is the
  // file read, which the output may not replace.
  SaveChoice save_dialogue(const SaveTexts& texts, const std::string& proposed, const std::string& input);
  // The title editor of XF2KORV and WF2KORV (no default) and of UDI2KORV (with one).
  std::string title_editor();
  std::string udi_title_editor(const std::string& proposed);
  // The wavelength question; returns the wavelength in angstrom (default 1.5406).
  double wavelength_question();

  // "Terminating run" (after an empty line unless `blank` is false) and the stop: status
  // 0 when the user chose to quit, 1 when the run cannot go on.
  [[noreturn]] void terminate(int status, bool blank = true);
  // "** FAULT No. 62  at line 720  **", "** Trapped by <program> **" and the stop, status 1.
  [[noreturn]] void fault(int number, int line);

  // Writes the records (each one line) to the file: a temporary file in the same folder,
  // renamed over the target only when complete.  A failure is a fault report (61); after a
  // successful save Ctrl+C stays held until the run ends, since nothing is left to interrupt.
  void write_output(const std::string& name, const std::vector<std::string>& records, int line);

 private:
  // The user's title, asked again until it holds no double quote.
  std::string ask_title();
  Console& con_;
  std::string program_;
};

std::string upper(std::string_view s);
bool ends_with_nocase(std::string_view s, std::string_view tail);

}  // namespace halvorin::convert
