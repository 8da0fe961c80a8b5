/*
 * Cuts peak list text into lines and fields, decides whether a record can be a peak, and collects
 * the peaks while printing them. read_fields marks fields as text or number, and not_a_peak judges
 * the result. take_peak makes no such checks, so a record has to be screened before it gets there;
 * finish_peak_list closes the list with a count or a message. Column and field numbers count from
 * 1, and position 0 in not_a_peak means that no angle is checked.
 */
#include "convert/peaklist_fields.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>

#include "lib/runtime/format.h"

namespace halvorin::convert {

// Empty lines are kept, so index plus one is the line number in the file: "a\r\n\r\nb" gives "a",
// "" and "b". CR is dropped wherever it stands, and a final line feed adds no extra line.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
      open = false;
      continue;
    }
    cur += c;
    open = true;
  }
  if (open) lines.push_back(cur);  // a last line without line feed is a line all the same
  return lines;
}

// A run of blanks and tabs is one separator, so no field is empty and an empty line gives no
// fields.
std::vector<std::string> split_blanks(const std::string& line) {
  std::vector<std::string> f;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t j = i;
    while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
    f.push_back(line.substr(i, j - i));
    i = j;
  }
  return f;
}

// Here every tab separates, so empty columns keep their place: "a\t\tb" gives three fields, and an
// empty line gives one empty field.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> f;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    f.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return f;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// True when the field as a whole is a number, decimals and exponents included: "1.5D+3" passes,
// "12abc" and "." do not.
bool whole_number(std::string_view f) {
  size_t i = 0, digits = 0;
  if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
  while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i, ++digits;
  if (i < f.size() && f[i] == '.') {
    ++i;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < f.size() && (f[i] == 'E' || f[i] == 'e' || f[i] == 'D' || f[i] == 'd')) {
    ++i;
    if (i < f.size() && (f[i] == '+' || f[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < f.size() && std::isdigit(static_cast<unsigned char>(f[i]))) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  if (i != f.size()) return false;
  // A number too large for a double reads as none.
  std::string text(f);
  // strtod would stop at a D and read "1D+999" as 1, so the overflow would go unnoticed.
  for (char& c : text)
    if (c == 'D' || c == 'd') c = 'e';
  return std::isfinite(std::strtod(text.c_str(), nullptr));
}

bool diffraction_angle(double two_theta) { return std::isfinite(two_theta) && two_theta > 0.0 && two_theta < 180.0; }

// Returns the first reason against the record, or nullopt for a usable peak. position must not
// exceed the number of fields, as it is used as an index unchecked.
std::optional<NoPeak> not_a_peak(const std::vector<PeakField>& fields, size_t position) {
  for (size_t k = 0; k < fields.size(); ++k)
    if (!fields[k].text && !fields[k].number) return NoPeak{NoPeak::Why::NoNumber, k + 1};
  if (position != 0) {
    const PeakField& p = fields[position - 1];
    // The loop above has refused fields that are neither text nor number, so a field that is not
    // text has a number to dereference.
    if (p.text || !diffraction_angle(*p.number)) return NoPeak{NoPeak::Why::NoAngle, position};
  }
  return std::nullopt;
}

std::vector<PeakField> read_fields(const std::vector<std::string>& fields, std::initializer_list<size_t> text) {
  std::vector<PeakField> v(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    // The list holds column numbers from 1; one beyond the record matches nothing.
    for (size_t t : text) v[k].text = v[k].text || t == k + 1;
    if (v[k].text) continue;
    // Blanks around a value are no part of it.
    std::string_view n(fields[k]);
    // For a field of blanks the search gives npos, and min turns that into removing the whole
    // view.
    n.remove_prefix(std::min(n.size(), n.find_first_not_of(' ')));
    // On an empty view npos + 1 wraps to 0, so nothing is removed. For "12 " the last digit is at
    // 1, and 3 - 2 = 1 character goes.
    n.remove_suffix(n.size() - (n.find_last_not_of(' ') + 1));
    if (whole_number(n)) v[k].number = leading_value(n);
  }
  return v;
}

// Cuts at the first dot: "a.b.c" gives "a", and a name without a dot is returned whole.
std::string name_before_dot(const std::string& field, const std::string& placeholder) {
  if (field.empty() || field[0] == '.') return placeholder;
  return field.substr(0, field.find('.'));
}

std::string peak_row(size_t j, double two_theta, double area, bool has_area) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%2zu    ", j);
  // Rounded and filled as every printed number is: a value too wide for its picture fills
  // it with asterisks, and one that rounds to zero has no minus sign.
  std::string row = buf + format_F(two_theta, 10, 6);
  if (has_area) row += "  " + format_F(area, 13, 3);
  return row;
}

void report_skipped(Frame& frame, size_t line, const std::string& file, size_t fields, size_t expected) {
  // A record of another shape would shift every later value: it is left out, and said so.
  frame.print("  ** Line" + console_count(line) + "of peaksfile " + file + " holds" +
              console_count(fields) + "fields instead of" + console_count(expected) +
              "- not used **");
}

// why.field already counts from 1. A reason other than NoNumber is worded as a bad angle, so a new
// reason needs its own text here.
void report_no_peak(Frame& frame, size_t line, const std::string& file, const NoPeak& why) {
  const std::string field = " is no peak: field" + console_count(why.field);
  frame.print("  ** Line" + console_count(line) + "of peaksfile " + file + field +
              (why.why == NoPeak::Why::NoNumber ? "is no number" : "is no 2Theta above 0 and below 180 degrees") +
              " - not used **");
}

void peak_heading(Frame& frame, bool has_area) {
  frame.empty();
  frame.print(std::string("Peak     2Theta") + (has_area ? "     Area (=Intensity)" : ""));
  frame.empty();
}

namespace {

void count_line(Frame& frame, size_t count, bool has_area) {
  frame.empty();
  frame.print(console_count(count) + " lines read successfully containing position" +
              (has_area ? " and intensity" : "") + " fields");
}

}  // namespace

// col_area is looked at only when the table has areas; col_pos must be at least 1, and the columns
// used must lie within the record.
void take_peak(Frame& frame, PeakTable& t, const std::vector<std::string>& record, size_t col_pos,
               size_t col_area) {
  const double tt = leading_value(record[col_pos - 1]);
  const double area = t.has_area ? leading_value(record[col_area - 1]) : 0.0;
  t.two_theta.push_back(tt);
  // Pushed even without areas, as 0.0, so that both vectors keep the same length and index.
  t.area.push_back(area);
  frame.print(peak_row(t.two_theta.size(), tt, area, t.has_area));
}

// For an empty table the caller's message is printed before terminate is called with 1.
void finish_peak_list(Frame& frame, const PeakTable& t, const std::string& no_peaks) {
  if (t.two_theta.empty()) {
    frame.print(no_peaks);
    frame.terminate(1);
  }
  count_line(frame, t.two_theta.size(), t.has_area);
}

}  // namespace halvorin::convert
