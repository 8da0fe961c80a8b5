// The console: standard output for messages and listing records, standard input for
// answers.  Carriage control in column 1 of a listing record: "1" and "0" give one empty
// line before the record, "+" returns to the start of the line (overprint), a blank gives
// the record on its own line.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

#include "lib/runtime/unit.h"

namespace halvorin {

class Console : public Unit {
 public:
  Console(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  // A plain text line (free-form message), no carriage control.
  void line(std::string_view text);
  // Prints the question (no end of line), flushes, reads one answer line.  End of input
  // is an error stop: "Unexpected end-of-file while reading console input".
  std::string prompt(std::string_view question);
  // Reads one line without a question; false at end of input.
  bool read_line(std::string& answer);
  // Ends the open line, flushes.
  void finish();

  std::istream& input() { return in_; }
  std::ostream& output() { return out_; }

 protected:
  void emit(std::string_view record) override;

 private:
  // Shows `s` after what line_ holds (the line endings due before it).
  void show(std::string_view s);
  std::istream& in_;
  std::ostream& out_;
  bool open_ = false;  // a line has been written and not yet ended
  std::string line_;   // what goes to the console in the next write
};

// A count in an Iw field inside a record: the field as Iw writes it, or every digit of a
// count too wide for it (asterisks would hide the number).
std::string count_field(int32_t count, int w);

// A console record that starts with a count in an Iw field, the rest of the record after it.
// Column 1 is the carriage control, so a count that fills its field would lose its first digit
// to it (and a first digit 1 would start a new page): such a count gets a blank column of its
// own in front and shows every digit.  A count with room to spare keeps its Iw record exactly.
std::string count_record(int32_t count, int w, std::string_view rest);

// The count line (I5,' solutions processed') of the programs that go through the solutions
// of a summary file or a listing, as a console record.
std::string solutions_processed(int32_t count);

}  // namespace halvorin
