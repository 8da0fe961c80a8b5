#include "lib/runtime/console.h"

#include <istream>
#include <ostream>

#include "lib/runtime/stop.h"

namespace halvorin {

void Console::text(std::string_view s) {
  for (char c : s)
    if (c != '\f') out_ << c;  // a form feed means a new page on paper only
}

void Console::emit(std::string_view record) {
  char cc = record.empty() ? ' ' : record[0];
  std::string_view body = record.empty() ? record : record.substr(1);
  if (cc == '+') {
    // The line ending is held back until the next record, so an overprint can return to
    // the start of the line it overwrites.
    if (open_) out_ << '\r';
    text(body);
    open_ = true;
    return;
  }
  if (open_) out_ << '\n';
  if (cc == '1' || cc == '0') out_ << '\n';
  text(body);
  open_ = true;
}

void Console::line(std::string_view s) {
  if (open_) out_ << '\n';
  text(s);
  open_ = true;
}

std::string Console::prompt(std::string_view question) {
  if (open_) out_ << '\n';
  out_ << question;
  out_.flush();
  open_ = false;
  std::string answer;
  if (!read_line(answer)) error_stop("Unexpected end-of-file while reading console input");
  return answer;
}

bool Console::read_line(std::string& answer) {
  if (!std::getline(in_, answer)) return false;
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();
  return true;
}

void Console::finish() {
  if (open_) out_ << '\n';
  open_ = false;
  out_.flush();
}

}  // namespace halvorin
