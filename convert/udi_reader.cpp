#include "convert/udi_reader.h"

namespace halvorin::convert {

std::string udi_value(const std::string& line, std::string_view keyword) {
  const size_t p = keyword.size() + 1;  // one separator after the keyword
  if (line.size() <= p) return "";
  const size_t end = line.find(",/", p);
  return line.substr(p, end == std::string::npos ? std::string::npos : end - p);
}

PeakTable UDIREAD(Frame& frame, const std::string& dataset, const std::string& file, const std::string& text) {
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
    const size_t line = ++pos;  // counted from 1
    const std::string& l = lines[line - 1];
    if (!l.empty() && l[0] == '/') break;
    if (blank(l)) continue;  // an empty line holds no peak
    // Columns 1-8 hold the 2-theta and the last 5 the intensity, each read as far as it
    // holds a number (an all-blank field is 0): a field with none, a remark or "nan", is no
    // number, not a zero.
    auto number = [](std::string_view field) -> std::optional<double> {
      if (field.find_first_not_of(' ') == std::string_view::npos) return 0.0;
      return leading_number(field);
    };
    const std::string_view v(l);
    const std::vector<PeakField> f = {{false, number(v.substr(0, 8))},
                                      {false, number(v.size() > 5 ? v.substr(v.size() - 5) : v)}};
    if (const auto why = not_a_peak(f, 1)) {
      report_no_peak(frame, line, file, *why);
      continue;
    }
    if (t.two_theta.size() >= 500) frame.fault(9, 370);
    t.two_theta.push_back(*f[0].number);
    t.area.push_back(*f[1].number);
  }
  if (t.two_theta.empty()) {
    frame.print("No peaks read successfully from Philips UDI file " + file);
    frame.terminate(1, false);
  }
  frame.print("Dataset " + dataset + ".UDI" + " converted");
  t.default_name = dataset;
  return t;
}

}  // namespace halvorin::convert
