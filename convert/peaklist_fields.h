// What the peak-list readers share: the table they fill, the lines of a text file, the
// fields of a line and the report of the peaks taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/frame.h"
#include "convert/korvfile.h"

namespace halvorin::convert {

struct PeakTable {
  std::vector<double> two_theta;
  std::vector<double> area;  // 0 when the list has none
  bool has_area = false;
  std::string default_name;  // proposed to the save dialogue
  double W0 = 1.5406;        // UDI: read from the file
  std::string title;         // UDI: built from the keyword lines
};

// The lines of a text file: LF ends a line, every CR is dropped.
std::vector<std::string> text_lines(const std::string& text);

// The fields of a line: separated by runs of blanks and tabs (XFIT), or by single tabs, an
// empty field between two tabs included (WinFit).
std::vector<std::string> split_blanks(const std::string& line);
std::vector<std::string> split_tabs(const std::string& line);
bool blank(const std::string& line);

// A field that is a number and nothing else: optional sign, digits with an optional point,
// an optional exponent (E or D); its value finite.
bool whole_number(std::string_view f);

// What makes a line of a peak list a peak, for every reader: its position is a diffraction
// angle and each of its other fields reads as a number of its kind (text fields, the
// sample name, aside).  Each reader reads its fields its own way; the rule is this one.
struct PeakField {
  bool text = false;
  std::optional<double> number;  // none when the field should hold a number and does not
};

// A peak's position: a finite 2-theta above 0 and below 180 degrees.
bool diffraction_angle(double two_theta);

// Why a line is no peak, and the field (counted from 1) that shows it.
struct NoPeak {
  enum class Why { NoNumber, NoAngle } why = Why::NoNumber;
  size_t field = 0;
};
// Nothing when the line is a peak; `position` is the position's field (0 when the list
// has none, so only the numbers are checked).
std::optional<NoPeak> not_a_peak(const std::vector<PeakField>& fields, size_t position);
// The fields of a blank- or tab-separated line: those at the `text` places (counted from
// 1) are text, every other one a number only when it is one whole (`whole_number`).
std::vector<PeakField> read_fields(const std::vector<std::string>& fields, std::initializer_list<size_t> text);

// The name before the first ".", or the placeholder when there is none before it.
std::string name_before_dot(const std::string& field, const std::string& placeholder);

// A count or place as the console shows a number.
inline std::string console_count(size_t v) { return console_number(static_cast<int64_t>(v)); }

// The report of the peaks taken: the heading, a row a peak, the closing count, and a
// record of another shape left out.
std::string peak_row(size_t j, double two_theta, double area, bool has_area);
void report_skipped(Frame& frame, size_t line, const std::string& file, size_t fields, size_t expected);
// A line that is no peak, wherever it stands in the list, with its line number in the file.
void report_no_peak(Frame& frame, size_t line, const std::string& file, const NoPeak& why);
void peak_heading(Frame& frame, bool has_area);

// A record's position and area (fields counted from 1) into the table, with its report row.
void take_peak(Frame& frame, PeakTable& t, const std::vector<std::string>& record, size_t col_pos,
               size_t col_area);
// The closing count; a list that gave no peak ends the run with `no_peaks`.
void finish_peak_list(Frame& frame, const PeakTable& t, const std::string& no_peaks);

}  // namespace halvorin::convert
