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
  size_t last_data = lines.size();
  for (size_t i = h + 1; i < lines.size(); ++i)
    if (!blank(lines[i])) last_data = i;
  // A line is a peak only when it holds values and each of them (every field after the sample
  // name) reads as a number, wherever the line stands: else a remark such as "2 peaks
  // rejected" would become a peak at 2 degrees.  The place of the first field that does not.
  auto remark_field = [](const std::vector<std::string>& f) {
    if (f.size() < 2) return size_t{2};
    for (size_t k = 1; k < f.size(); ++k)
      if (!whole_number(f[k])) return k + 1;
    return size_t{0};
  };
  std::vector<std::vector<std::string>> records;
  std::string sname;
  bool first = true;
  for (size_t i = h + 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    const bool indented = lines[i][0] == ' ' || lines[i][0] == '\t';
    std::vector<std::string> f = split_blanks(lines[i]);
    // Only the first peak line names the sample; the others stand under that name.
    if (!first || indented) f.insert(f.begin(), sname);
    const size_t remark = remark_field(f);
    if (first && remark == 0) {
      if (indented) {
        frame.empty();
        frame.print("** Peak 1 of peaksfile " + file + " does not start with datafile name **");
        frame.terminate(1);
      }
      sname = name_before_dot(f[0], "XFIT");
      first = false;
    }
    if (remark == 0 && f.size() == nfld) {
      records.push_back(std::move(f));
    } else if (remark != 0 && i == last_data) {
      // the list's closing remark, left out as the last line of a list may be
    } else if (f.size() != nfld) {
      report_skipped(frame, i + 1, file, f.size(), nfld);
    } else {
      frame.print("  ** Line" + console_count(i + 1) + "of peaksfile " + file + " is no peak: field" +
                  console_count(remark) + "is no number - not used **");
    }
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
