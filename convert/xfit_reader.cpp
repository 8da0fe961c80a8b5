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
  // The sample name stands in the first field of the line in column 1 that starts the peaks:
  // the first such line that holds a peak's values (its position, and its area where the
  // list has one), or, when the first line that holds them is indented, the last line in
  // column 1 before it, whose own values may be no numbers.  That line names the sample
  // whether or not its peak is used; a remark before it names nothing, and a later line
  // adds its first field.
  auto holds_values = [&](const std::vector<PeakField>& v) {
    if (col_th2 == 0) return !not_a_peak(v, 0);  // no position to tell the peak by
    return v[col_th2 - 1].number && (col_area == 0 || v[col_area - 1].number);
  };
  std::vector<std::vector<std::string>> records;
  std::string sname;
  bool named = false;
  size_t name_line = 1;  // the line that names the sample, counting the lines after the header
  size_t data_line = 0;  // that are not blank
  // The last line in column 1 of the list's shape before the sample is named.
  std::string column1_name;
  size_t column1_line = 0;
  for (size_t i = h + 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    ++data_line;
    const bool indented = lines[i][0] == ' ' || lines[i][0] == '\t';
    std::vector<std::string> f = split_blanks(lines[i]);
    if (named || indented) f.insert(f.begin(), sname);
    // A line of another shape would shift every later value.
    if (f.size() != nfld) {
      report_skipped(frame, i + 1, file, f.size(), nfld);
      continue;
    }
    if (f.size() < 2) {  // a name and no value
      report_no_peak(frame, i + 1, file, NoPeak{NoPeak::Why::NoNumber, 2});
      continue;
    }
    const auto v = read_fields(f, {1, col_file});
    if (!named && !indented) {
      column1_name = f[0];
      column1_line = data_line;
    }
    if (!named && holds_values(v)) {
      // A first peak line whose position or area is no number still names the sample: the
      // indented peaks after it would otherwise end the run as if the list had no name.
      if (column1_line == 0) {
        frame.empty();
        frame.print("** Peak 1 of peaksfile " + file + " does not start with datafile name **");
        frame.terminate(1);
      }
      sname = name_before_dot(column1_name, "XFIT");
      named = true;
      name_line = column1_line;
    }
    // A remark such as "2 peaks rejected", or a position of no angle, would become a peak
    // at 2 or 0 degrees: every line that is no peak is left out and said so.
    if (const auto why = not_a_peak(v, col_th2)) {
      report_no_peak(frame, i + 1, file, *why);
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
      frame.print("Use " + sname + " as default dataset name, taken from line " + std::to_string(name_line) +
                  ", field" + console_count(col_file));
      peak_heading(frame, t.has_area);
    }
    take_peak(frame, t, records[j], col_th2, col_area);
  }
  finish_peak_list(frame, t, "No peaks read successfully from XFIT Peakslist file " + file);
  t.default_name = sname;
  return t;
}

}  // namespace halvorin::convert
