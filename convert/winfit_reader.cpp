#include "convert/winfit_reader.h"

namespace halvorin::convert {

PeakTable WFTOKEN(Frame& frame, const std::string& file, const std::string& text) {
  const auto lines = text_lines(text);
  size_t h = 0;
  while (h < lines.size() && lines[h].empty()) ++h;
  const auto header = h < lines.size() ? split_tabs(lines[h]) : std::vector<std::string>{};
  const size_t nfld = header.size();
  size_t col_sample = 0, col_pos = 0, col_area = 0;
  for (size_t k = 0; k < nfld; ++k) {
    if (header[k] == "Sample") col_sample = k + 1;
    if (header[k] == "Position") col_pos = k + 1;
    if (header[k] == "Area") col_area = k + 1;
  }
  // The first column holds the sample's name, as the "Sample" column does wherever it stands.
  const size_t name_col = col_pos == 1 || col_area == 1 ? 0 : 1;
  std::vector<std::vector<std::string>> records;
  // Each record's place among the lines after the header that are not blank, so that a
  // line left out does not shift the place the sample name is reported from.
  std::vector<size_t> record_lines;
  size_t data_line = 0;
  for (size_t i = h + 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    ++data_line;
    auto f = split_tabs(lines[i]);
    if (f.size() != nfld) {
      report_skipped(frame, i + 1, file, f.size(), nfld);
      continue;
    }
    // A position of nan, 1e999, -5 or nothing would become a peak at 0 or -5 degrees.  A list
    // without a position column ends the run below, with no line to judge.
    if (col_pos != 0) {
      if (const auto why = not_a_peak(read_fields(f, {name_col, col_sample}), col_pos)) {
        report_no_peak(frame, i + 1, file, *why);
        continue;
      }
    }
    records.push_back(std::move(f));
    record_lines.push_back(data_line);
  }
  PeakTable t;
  if (col_sample == 0) {
    frame.print("No Sample field found in Winfit file header - use provisional name 'WinFit'");
    t.default_name = "WinFit";
  } else {
    frame.print("Sample (dataset) name present in field" + console_count(col_sample) +
                " of Winfit file header");
  }
  if (col_pos == 0) {
    frame.print("** Position field not found in Winfit file header **");
    frame.terminate(1);
  }
  frame.print("Position present in field" + console_count(col_pos) + " of Winfit file header");
  t.has_area = col_area != 0;
  if (!t.has_area) {
    frame.print("Area field not found in Winfit file header - no intensities will be stored");
  } else {
    frame.print("Area (Intensity) present in field" + console_count(col_area) + " of Winfit file header");
  }
  std::string first_sample;
  for (size_t j = 0; j < records.size(); ++j) {
    if (col_sample != 0) {
      const std::string& s = records[j][col_sample - 1];
      if (j == 0) {
        first_sample = s;
        t.default_name = name_before_dot(s, "WINFIT");
        frame.print("Use " + t.default_name + " as default dataset name, taken from line " +
                    std::to_string(record_lines[j]) + ", field" + console_count(col_sample));
        peak_heading(frame, t.has_area);
      } else if (s != first_sample) {
        frame.print("Inconsistent sample name for line" + console_count(record_lines[j]) + ": " + s + " (instead of" +
                    first_sample + ")");
      }
    } else if (j == 0) {
      peak_heading(frame, t.has_area);
    }
    take_peak(frame, t, records[j], col_pos, col_area);
  }
  finish_peak_list(frame, t, "No peaks read successfully from WinFit Peakslist file " + file);
  return t;
}

}  // namespace halvorin::convert
