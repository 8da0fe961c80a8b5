#include "convert/peaklists.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "convert/interrupt.h"
#include "lib/runtime/stop.h"

namespace halvorin::convert {

namespace {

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

// A field that is a number and nothing else: optional sign, digits with an optional point,
// an optional exponent (E or D).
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
  return i == f.size();
}

std::string n(int64_t v) { return console_number(v); }

// The name before the first ".", or the placeholder when there is none before it.
std::string name_before_dot(const std::string& field, const std::string& placeholder) {
  if (field.empty() || field[0] == '.') return placeholder;
  return field.substr(0, field.find('.'));
}

std::string peak_row(size_t j, double two_theta, double area, bool has_area) {
  char buf[96];
  if (has_area) {
    std::snprintf(buf, sizeof buf, "%2zu    %10.6f  %13.3f", j, two_theta, area);
  } else {
    std::snprintf(buf, sizeof buf, "%2zu    %10.6f", j, two_theta);
  }
  return buf;
}

void report_skipped(Frame& frame, size_t line, const std::string& file, size_t fields, size_t expected) {
  // A record of another shape would shift every later value: it is left out, and said so.
  frame.print("  ** Line" + n(static_cast<int64_t>(line)) + "of peaksfile " + file + " holds" +
              n(static_cast<int64_t>(fields)) + "fields instead of" + n(static_cast<int64_t>(expected)) +
              "- not used **");
}

void peak_heading(Frame& frame, bool has_area) {
  frame.empty();
  frame.print(std::string("Peak     2Theta") + (has_area ? "     Area (=Intensity)" : ""));
  frame.empty();
}

void count_line(Frame& frame, size_t count, bool has_area) {
  frame.empty();
  frame.print(n(static_cast<int64_t>(count)) + " lines read successfully containing position" +
              (has_area ? " and intensity" : "") + " fields");
}

}  // namespace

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
  frame.print("Sample (dataset) name present in field" + n(static_cast<int64_t>(col_file)) + " of XFIT file header");
  if (col_th2 == 0) {
    frame.print("** Position field not found in XFIT file header **");
    frame.terminate(1);
  }
  frame.print("Position present in field" + n(static_cast<int64_t>(col_th2)) + " of XFIT file header");
  PeakTable t;
  t.has_area = col_area != 0;
  if (!t.has_area) {
    frame.print("Area field not found in XFIT file header - no intensities will be stored");
  } else {
    frame.print("Area (Intensity) present in field" + n(static_cast<int64_t>(col_area)) + " of XFIT file header");
  }
  for (size_t j = 0; j < records.size(); ++j) {
    if (j == 0) {
      frame.print("Use " + sname + " as default dataset name, taken from line 1, field" +
                  n(static_cast<int64_t>(col_file)));
      peak_heading(frame, t.has_area);
    }
    const double tt = leading_value(records[j][col_th2 - 1]);
    const double area = t.has_area ? leading_value(records[j][col_area - 1]) : 0.0;
    t.two_theta.push_back(tt);
    t.area.push_back(area);
    frame.print(peak_row(j + 1, tt, area, t.has_area));
  }
  if (records.empty()) {
    frame.print("No peaks read successfully from XFIT Peakslist file " + file);
    frame.terminate(1);
  }
  count_line(frame, records.size(), t.has_area);
  t.default_name = sname;
  return t;
}

PeakTable WFTOKEN(Frame& frame, const std::string& file, const std::string& text) {
  const auto lines = text_lines(text);
  size_t h = 0;
  while (h < lines.size() && lines[h].empty()) ++h;
  const auto header = h < lines.size() ? split_tabs(lines[h]) : std::vector<std::string>{};
  const size_t nfld = header.size();
  std::vector<std::vector<std::string>> records;
  for (size_t i = h + 1; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    auto f = split_tabs(lines[i]);
    if (f.size() != nfld) {
      report_skipped(frame, i + 1, file, f.size(), nfld);
      continue;
    }
    records.push_back(std::move(f));
  }
  size_t col_sample = 0, col_pos = 0, col_area = 0;
  for (size_t k = 0; k < nfld; ++k) {
    if (header[k] == "Sample") col_sample = k + 1;
    if (header[k] == "Position") col_pos = k + 1;
    if (header[k] == "Area") col_area = k + 1;
  }
  PeakTable t;
  if (col_sample == 0) {
    frame.print("No Sample field found in Winfit file header - use provisional name 'WinFit'");
    t.default_name = "WinFit";
  } else {
    frame.print("Sample (dataset) name present in field" + n(static_cast<int64_t>(col_sample)) +
                " of Winfit file header");
  }
  if (col_pos == 0) {
    frame.print("** Position field not found in Winfit file header **");
    frame.terminate(1);
  }
  frame.print("Position present in field" + n(static_cast<int64_t>(col_pos)) + " of Winfit file header");
  t.has_area = col_area != 0;
  if (!t.has_area) {
    frame.print("Area field not found in Winfit file header - no intensities will be stored");
  } else {
    frame.print("Area (Intensity) present in field" + n(static_cast<int64_t>(col_area)) + " of Winfit file header");
  }
  std::string first_sample;
  for (size_t j = 0; j < records.size(); ++j) {
    if (col_sample != 0) {
      const std::string& s = records[j][col_sample - 1];
      if (j == 0) {
        first_sample = s;
        t.default_name = name_before_dot(s, "WINFIT");
        frame.print("Use " + t.default_name + " as default dataset name, taken from line 1, field" +
                    n(static_cast<int64_t>(col_sample)));
        peak_heading(frame, t.has_area);
      } else if (s != first_sample) {
        frame.print("Inconsistent sample name for line" + n(static_cast<int64_t>(j + 1)) + ": " + s + " (instead of" +
                    first_sample + ")");
      }
    } else if (j == 0) {
      peak_heading(frame, t.has_area);
    }
    const double tt = leading_value(records[j][col_pos - 1]);
    const double area = t.has_area ? leading_value(records[j][col_area - 1]) : 0.0;
    t.two_theta.push_back(tt);
    t.area.push_back(area);
    frame.print(peak_row(j + 1, tt, area, t.has_area));
  }
  if (records.empty()) {
    frame.print("No peaks read successfully from WinFit Peakslist file " + file);
    frame.terminate(1);
  }
  count_line(frame, records.size(), t.has_area);
  return t;
}

std::string udi_value(const std::string& line, std::string_view keyword) {
  const size_t p = keyword.size() + 1;  // one separator after the keyword
  if (line.size() <= p) return "";
  const size_t end = line.find(",/", p);
  return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

PeakTable UDIREAD(Frame& frame, const std::string& dataset, const std::string& text) {
  const auto lines = text_lines(text);
  size_t pos = 0;
  auto key = [&](std::string_view kw, int place) -> const std::string& {
    while (pos < lines.size()) {
      const std::string& l = lines[pos++];
      if (l.compare(0, kw.size(), kw) == 0) return l;
    }
    frame.fault(62, place);  // the keyword is missing or out of order
  };
  const std::string sid = udi_value(key("SampleIdent", 310), "SampleIdent");
  const std::string t1 = udi_value(key("Title1", 320), "Title1");
  const std::string t2 = udi_value(key("Title2", 330), "Title2");
  PeakTable t;
  t.title = sid + " (" + t1 + ": " + t2 + ")";
  // A double quote cannot stand in a dataset file string: it becomes a single quote.
  for (char& c : t.title)
    if (c == '"') c = '\'';
  frame.print(dataset + " = " + t.title);
  const std::string& lam = key("LabdaAlpha1", 340);
  const size_t p = std::string_view("LabdaAlpha1").size() + 1;
  t.W0 = leading_value(lam.size() > p ? std::string_view(lam).substr(p, 8) : std::string_view());
  frame.print("Wavelength (Alpha1) =" + console_number(t.W0, 16));
  key("Peaks", 350);
  t.has_area = true;
  for (;;) {
    if (pos >= lines.size()) frame.fault(62, 360);
    const std::string& l = lines[pos++];
    if (!l.empty() && l[0] == '/') break;
    if (blank(l)) continue;  // an empty line holds no peak
    if (t.two_theta.size() >= 500) frame.fault(9, 370);
    const std::string_view v(l);
    t.two_theta.push_back(leading_value(v.substr(0, 8)));
    t.area.push_back(leading_value(v.size() > 5 ? v.substr(v.size() - 5) : v));
  }
  frame.print("Dataset " + dataset + ".UDI" + " converted");
  t.default_name = dataset;
  return t;
}

namespace {

std::vector<std::string_view> usage_of(std::string_view prog, bool udi) {
  if (udi) {
    return {"UDI2KORV - Converts a Philips UDI peakfile to a KORV dataset",
            "",
            "usage:  UDI2KORV {UDI-file name (no default)}",
            "    or  UDI2KORV",
            "    or  UDI2KORV /?  {or /h, -?, -h}  to obtain these usage notes",
            "",
            "  If the UDIfile name has not been specified in the command line,",
            "  it will be requested at run time (no default - type QUIT to exit)",
            "",
            "  In each case the default filename extension for UDI-files is",
            "  assumed to be .UDI, otherwise the filename must be specified in full,",
            "  including its extension.  It must be present in the working directory.",
            ""};
  }
  if (prog == "XF2KORV") {
    return {"",
            "XF2KORV - Converts an XFIT peaks list file to a KORV dataset",
            "",
            "usage:  XF2KORV {XFIT peaksfile name, default XFIT.TXT}",
            "    or  XF2KORV",
            "    or  XF2KORV /?  {/h, -?, or -h}  to obtain these usage notes",
            "",
            "  If the peaks list filename has not been specified in the command line,",
            "  it will be requested at run time (default XFIT.TXT, type QUIT to exit)",
            "",
            "  In each case the default filename extension for XFIT peaks list files is",
            "  assumed to be .TXT, otherwise the filename must be specified in full,",
            "  including its extension.  It must be present in the working directory.",
            ""};
  }
  return {"",
          "WF2KORV - Converts a WinFit peaks list file to a KORV dataset",
          "",
          "usage:  WF2KORV {WinFit peaksfile name, default WINFIT.DAT}",
          "    or  WF2KORV",
          "    or  WF2KORV /?  {/h, -?, or -h}  to obtain these usage notes",
          "",
          "  If the peaks list filename has not been specified in the command line,",
          "  it will be requested at run time (default WINFIT.DAT, type QUIT to exit)",
          "",
          "  In each case the default filename extension for WinFit peaks list files",
          "  is assumed to be .DAT, otherwise the filename must be specified in full,",
          "  including its extension.  It must be present in the working directory.",
          ""};
}

PeakConverter make_xf() {
  PeakConverter c;
  c.program = "XF2KORV";
  c.banner = {"", "XF2KORV - XFIT Peakslist to KORV Dataset Conversion Program", "v1.7c, 2Aug02", ""};
  c.usage = usage_of("XF2KORV", false);
  c.picker.extension = ".TXT";
  c.picker.default_file = "XFIT.TXT";
  c.picker.list_heading = {".TXT files present in this directory:", ""};
  c.picker.none_present = {"", "** There are no .TXT files present in this directory"};
  c.picker.ask_lines = {"", "Please type in the name of the XFIT Peakslist file",
                        "to be translated - extension optional, if omitted"};
  c.picker.prompt = "it will be assumed to be .TXT (default XFIT.TXT): ";
  c.picker.found_text = "Input to be read from XFIT peakslist file: ";
  c.save.placeholder = "XFIT";
  c.korv_version = "9.30c";
  c.version = "v1.7c";
  c.kind = PeakConverter::Kind::XFIT;
  return c;
}

PeakConverter make_wf() {
  PeakConverter c;
  c.program = "WF2KORV";
  c.banner = {"", "WF2KORV - WINFIT Peakslist to KORV Dataset Conversion Program", "v1.7b, 24Jul02", ""};
  c.usage = usage_of("WF2KORV", false);
  c.picker.extension = ".DAT";
  c.picker.default_file = "WINFIT.DAT";
  c.picker.list_heading = {".DAT files present in this directory:", ""};
  c.picker.none_present = {"", "** There are no .DAT files present in this directory"};
  c.picker.ask_lines = {"", "Please type in the name of the WinFit peaks list file",
                        "to be translated - extension optional, if omitted"};
  c.picker.prompt = "it will be assumed to be .DAT (default WINFIT.DAT): ";
  c.picker.found_text = "Input to be read from WINFIT peakslist file: ";
  c.save.placeholder = "WINFIT";
  c.korv_version = "9.30c";
  c.version = "v1.7b";
  c.kind = PeakConverter::Kind::WinFit;
  return c;
}

PeakConverter make_udi() {
  PeakConverter c;
  c.program = "UDI2KORV";
  c.banner = {"", "UDI2KORV  -  Converts Philips UDI data file to KORV KVD data file", "", "Version v1.30, 3Jul02", ""};
  c.usage = usage_of("UDI2KORV", true);
  c.stop_after_usage = true;
  c.picker.extension = ".UDI";
  c.picker.list_heading = {"", "UDI-files present in this directory:", ""};
  c.picker.none_present = {"", "** There are no Philips UDI-files (*.UDI) present in this directory"};
  c.picker.stop_when_none = true;
  c.picker.ask_lines = {"", "Please type in the name of the UDI-file to be converted"};
  c.picker.prompt = "(or QUIT to exit) - the .UDI extension is optional: ";
  c.picker.strip_extension = true;
  c.picker.udi = true;
  c.save.udi = true;
  c.korv_version = "9.34b";
  c.version = "v1.30";
  c.kind = PeakConverter::Kind::UDI;
  return c;
}

}  // namespace

const PeakConverter& xf2korv() {
  static const PeakConverter c = make_xf();
  return c;
}
const PeakConverter& wf2korv() {
  static const PeakConverter c = make_wf();
  return c;
}
const PeakConverter& udi2korv() {
  static const PeakConverter c = make_udi();
  return c;
}

void run_peak_converter(const PeakConverter& pc, const Arguments& args, Console& console) {
  Frame frame(console, pc.program);
  for (auto l : pc.banner) frame.print(l);
  std::string cmd = Frame::command_line(args);
  if (Frame::usage_request(cmd)) {
    for (auto l : pc.usage) frame.print(l);
    if (pc.stop_after_usage) stop_run();
    cmd.clear();
  }
  // Ctrl+C ends every converter the same way, UDI2KORV included.
  arm_interrupt_trap();
  const bool udi = pc.kind == PeakConverter::Kind::UDI;
  if (udi) frame.print("Max no. of obs lines:   500");
  const std::string file = frame.pick_input(pc.picker, cmd);
  std::ifstream in(file, std::ios::binary);
  if (!in) frame.fault(53, 100);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) frame.fault(57, 105);
  PeakTable t;
  switch (pc.kind) {
    case PeakConverter::Kind::XFIT: t = XFREAD(frame, file, text); break;
    case PeakConverter::Kind::WinFit: t = WFTOKEN(frame, file, text); break;
    case PeakConverter::Kind::UDI: {
      std::string base = file;
      if (base.size() > 4 && ends_with_nocase(base, ".UDI")) base.resize(base.size() - 4);
      t = UDIREAD(frame, base, text);
      break;
    }
  }
  if (t.two_theta.size() > static_cast<size_t>(std::numeric_limits<int16_t>::max())) frame.fault(6, 400);
  const SaveChoice choice = frame.save_dialogue(pc.save, t.default_name, file);
  const std::string title = udi ? frame.udi_title_editor(t.title) : frame.title_editor();
  Dataset ds;
  ds.Dset = choice.dataset;
  ds.W0 = udi ? t.W0 : frame.wavelength_question();
  for (size_t i = 0; i < t.two_theta.size(); ++i) {
    ObservedLine o;
    o.OT = t.two_theta[i];
    o.OI = t.area[i];
    ds.observed.push_back(o);
  }
  const std::string title_record = udi ? ds.Dset + " = " + title : title;
  const auto recs = KVDWRITE({pc.korv_version, pc.program, pc.version, title_record}, ds);
  frame.write_output(choice.file, recs, 800);
  if (udi) {
    frame.empty();
    frame.print("Data successfully saved to disk as dataset " + ds.Dset);
    return;
  }
  const std::string saved = recs[0].substr(1, recs[0].size() - 3);  // without quotes and CR
  frame.empty();
  frame.print("Data successfully saved to disk:");
  frame.print("  " + saved);
  frame.empty();
  frame.print("KORV dataset file written for dataset " + ds.Dset);
  frame.empty();
  frame.print("Run completed");
}

}  // namespace halvorin::convert
