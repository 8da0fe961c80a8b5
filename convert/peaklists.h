// Readers of the peak lists of XFIT (blank-separated), WinFit (tab-separated) and the
// Philips UDI text export, and the one conversion flow the three converters share.
#pragma once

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

// Each reader prints its report and peak table; a bad list ends the run through the frame.
PeakTable XFREAD(Frame& frame, const std::string& file, const std::string& text);
PeakTable WFTOKEN(Frame& frame, const std::string& file, const std::string& text);
PeakTable UDIREAD(Frame& frame, const std::string& dataset, const std::string& text);

// One text line's value of a UDI keyword: from one character after the keyword to the
// first ",/" (or the end of the line).
std::string udi_value(const std::string& line, std::string_view keyword);

// The converter programs.
struct PeakConverter {
  std::string_view program;          // "XF2KORV"
  std::vector<std::string_view> banner;
  std::vector<std::string_view> usage;
  bool stop_after_usage = false;
  PickerTexts picker;
  SaveTexts save;
  std::string_view korv_version;     // "9.30c"
  std::string_view version;          // "v1.7c"
  enum class Kind { XFIT, WinFit, UDI } kind = Kind::XFIT;
};
const PeakConverter& xf2korv();
const PeakConverter& wf2korv();
const PeakConverter& udi2korv();

void run_peak_converter(const PeakConverter& pc, const Arguments& args, Console& console);

}  // namespace halvorin::convert
