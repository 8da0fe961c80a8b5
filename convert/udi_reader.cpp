#include "convert/udi_reader.h"

namespace halvorin::convert {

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

}  // namespace halvorin::convert
