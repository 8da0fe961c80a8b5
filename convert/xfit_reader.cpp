#include "convert/xfit_reader.h"

namespace halvorin::convert {

PeakTable XFREAD(Frame& frame, const std::string& file, const std::string& text) {
  const auto lines = text_lines(text);
  size_t h = 0;
  while (h < lines.size() && lines[h].empty()) ++h;
  bool more = false;
  for (size_t i = h + 1; i < lines.size(); ++i) more = more || !lines[i].empty();
  if (h >= lines.size() || !more) {
    frame.empty();
    frame.print("** File " + file + " is empty **");
    frame.terminate(1);
  }
  const auto header = split_blanks(lines[h]);
  if (header.empty()) {
    frame.empty();
    frame.print("** Header line in file " + file + " is space-filled **");
    frame.terminate(1);
  }
  if (header[0] != "File") {
    frame.empty();
    frame.print("** Header in file " + file + " does not start with 'File' **");
    frame.print("(Field 1 is <" + header[0] + ">)");
    frame.terminate(1);
  }
  const size_t nfld = header.size();
  size_t col_file = 0, col_th2 = 0, col_area = 0;
  for (size_t k = 0; k < nfld; ++k) {
    if (header[k] == "File") col_file = k + 1;
    if (header[k] == "Th2") col_th2 = k + 1;
    if (header[k] == "Area") col_area = k + 1;
  }
  // The list's last line is often a closing remark: it is used only when its position
  // field holds a number, so a remark never becomes a peak at 0 degrees.
  size_t first_data = lines.size(), last_data = lines.size();
  for (size_t i = h + 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    if (first_data == lines.size()) first_data = i;
    last_data = i;
  }
  size_t remark = lines.size();
  // (A first data line without its file name is reported as such below.)
  const bool unnamed_first = last_data == first_data && last_data < lines.size() &&
                             (lines[last_data][0] == ' ' || lines[last_data][0] == '\t');
  if (last_data < lines.size() && col_th2 != 0 && !unnamed_first) {
    auto f = split_blanks(lines[last_data]);
    if (last_data != first_data) f.insert(f.begin(), std::string());  // the sample name field
    if (f.size() < col_th2 || !whole_number(f[col_th2 - 1])) remark = last_data;
  }
  std::vector<std::vector<std::string>> records;
  std::string sname;
  bool first = true;
  for (size_t i = h + 1; i < lines.size(); ++i) {
    if (blank(lines[i]) || i == remark) continue;  // blank lines and a closing remark hold no peak
    std::vector<std::string> f;
    if (first) {
      if (lines[i][0] == ' ' || lines[i][0] == '\t') {
        frame.empty();
        frame.print("** Peak 1 of peaksfile " + file + " does not start with datafile name **");
        frame.terminate(1);
      }
      f = split_blanks(lines[i]);
      sname = name_before_dot(f[0], "XFIT");
      first = false;
    } else {
      f = split_blanks(lines[i]);
      f.insert(f.begin(), sname);
    }
    if (f.size() != nfld) {
      report_skipped(frame, i + 1, file, f.size(), nfld);
      continue;
    }
    records.push_back(std::move(f));
  }
  frame.print("Sample (dataset) name present in field" + console_count(col_file) + " of XFIT file header");
  if (col_th2 == 0) {
    frame.print("** Position field not found in XFIT file header **");
    frame.terminate(1);
  }
  frame.print("Position present in field" + console_count(col_th2) + " of XFIT file header");
  PeakTable t;
  t.has_area = col_area != 0;
  if (!t.has_area) {
    frame.print("Area field not found in XFIT file header - no intensities will be stored");
  } else {
    frame.print("Area (Intensity) present in field" + console_count(col_area) + " of XFIT file header");
  }
  for (size_t j = 0; j < records.size(); ++j) {
    if (j == 0) {
      frame.print("Use " + sname + " as default dataset name, taken from line 1, field" +
                  console_count(col_file));
      peak_heading(frame, t.has_area);
    }
    take_peak(frame, t, records[j], col_th2, col_area);
  }
  finish_peak_list(frame, t, "No peaks read successfully from XFIT Peakslist file " + file);
  t.default_name = sname;
  return t;
}

}  // namespace halvorin::convert
