#include "lib/runtime/console.h"

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"

namespace halvorin {

void Console::show(std::string_view s) {
  // A form feed means a new page on paper only.  The line goes out in one write, its line
  // ending (held back from the record before) in front.
  if (s.find('\f') == std::string_view::npos) {
    line_.append(s);
  } else {
    for (char c : s)
      if (c != '\f') line_.push_back(c);
  }
  out_.write(line_.data(), static_cast<std::streamsize>(line_.size()));
  line_.clear();
  open_ = true;
}

void Console::emit(std::string_view record) {
  const char cc = record.empty() ? ' ' : record[0];
  const std::string_view body = record.empty() ? record : record.substr(1);
  if (cc == '+') {
    // The line ending is held back until the next record, so an overprint can return to
    // the start of the line it overwrites.
    if (open_) line_.push_back('\r');
  } else {
    if (open_) line_.push_back('\n');
    if (cc == '1' || cc == '0') line_.push_back('\n');
  }
  show(body);
}

void Console::line(std::string_view s) {
  if (open_) line_.push_back('\n');
  show(s);
}

std::string Console::prompt(std::string_view question) {
  if (open_) out_.put('\n');
  out_ << question;
  out_.flush();
  open_ = false;
  std::string answer;
  if (!read_line(answer)) {
    // The question is still on its line: the message that follows starts a line of its own.
    open_ = true;
    error_stop("Unexpected end-of-file while reading console input");
  }
  return answer;
}

namespace {

// One line of the process's standard input, taken a byte at a time straight from the file
// descriptor: the buffered streams read a whole block from a pipe, and whatever follows the
// answer would be lost to the next program reading the same input.
bool read_stdin_line(std::string& answer) {
  answer.clear();
  bool any = false;
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return any;
    any = true;
    if (c == '\n') return true;
    answer.push_back(c);
  }
}

}  // namespace

bool Console::read_line(std::string& answer) {
  // What the console shows is flushed before the program waits for the answer.
  out_.flush();
  if (&in_ == &std::cin) {
    if (!read_stdin_line(answer)) return false;
  } else if (!std::getline(in_, answer)) {
    return false;
  }
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return true;
}

std::string count_field(int32_t count, int w) {
  std::string field = format_I(count, w);
  if (field.find('*') != std::string::npos) field = std::to_string(count);
  return field;
}

std::string count_record(int32_t count, int w, std::string_view rest) {
  std::string field = count_field(count, w);
  if (field.front() != ' ') field = " " + field;
  field.append(rest);
  return field;
}

std::string solutions_processed(int32_t count) { return count_record(count, 5, " solutions processed"); }

void Console::finish() {
  if (open_) out_.put('\n');
  open_ = false;
  out_.flush();
}

}  // namespace halvorin
