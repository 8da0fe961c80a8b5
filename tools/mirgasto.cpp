#include "tools/mirgasto.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <ostream>

#include "lib/cell/kernel.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "tools/tool_files.h"

namespace halvorin::mirgasto {

namespace {

constexpr float kDeg = cell::kDegreesPerRadian7;
constexpr float kWavelength = 1.5406f;

// The dialogue as MIRGASTO.OUT records it; the file is written only once the dialogue is over.
struct Dialogue {
  Console& console;
  std::vector<std::string> records;
  // A value has been refused: end of input from now on cannot fall back on a default, as
  // the answer given was not one the run can use.
  bool refused = false;
};

// One question: the answer typed, or the default for an empty answer and at the end of input.
std::string ask(Dialogue& d, std::string_view question, std::string_view fallback) {
  Console& console = d.console;
  console.finish();
  console.output() << question;
  console.output().flush();
  std::string answer;
  const bool got = console.read_line(answer);
  if (!got) {
    console.output() << '\n';
    if (d.refused) error_stop("Unexpected end-of-file while reading console input");
  }
  const bool empty = answer.find_first_not_of(' ') == std::string::npos;
  const std::string text = empty ? std::string(fallback) : answer;
  console.line(empty ? "(" + std::string(fallback) + ")" : "");
  d.records.push_back(std::string(question) + text);
  d.records.push_back("");
  return text;
}

// Said when a value would make the table's numbers overflow or divide by zero; the question
// is asked again.
void refuse(Dialogue& d) {
  d.console.line(" ** That value gives no usable table - please enter another **");
  d.console.line("");
  d.refused = true;
}

}  // namespace

double text_value(std::string_view text) {
  size_t i = text.find_first_not_of(' ');
  if (i == std::string_view::npos) return 0.0;
  std::string number;
  if (text[i] == '+' || text[i] == '-') number += text[i++];
  bool digits = false;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number += text[i++], digits = true;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) number += text[i++], digits = true;
  }
  if (!digits) return 0.0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    std::string exponent = "e";
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exponent += text[j++];
    if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) exponent += text[j++];
      number += exponent;
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

std::string plain_number(double x) {
  const std::string sign = x < 0.0 ? "-" : " ";
  const double a = std::fabs(x);
  if (a == 0.0) return " 0";
  char buf[64];
  if (a >= 0.01 && a < 1e7) {
    // Seven significant digits, trailing zeros dropped, no zero before the point.
    const int before = a >= 1.0 ? static_cast<int>(std::floor(std::log10(a))) + 1 : 0;
    const int decimals = std::max(0, 7 - before);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, a);
    std::string s = buf;
    if (s.find('.') != std::string::npos) {
      s.erase(s.find_last_not_of('0') + 1);
      if (s.back() == '.') s.pop_back();
    }
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    return sign + s;
  }
  std::snprintf(buf, sizeof buf, "%.6E", a);
  std::string s = buf;  // d.ddddddE±xx
  const size_t e = s.find('E');
  std::string mantissa = s.substr(0, e);
  mantissa.erase(mantissa.find_last_not_of('0') + 1);
  if (mantissa.back() == '.') mantissa.pop_back();
  std::string exponent = s.substr(e + 1);
  const char esign = exponent[0];
  std::string edigits = exponent.substr(1);
  while (edigits.size() > 2 && edigits[0] == '0') edigits.erase(0, 1);
  return sign + mantissa + "E" + esign + edigits;
}

std::string picture(double value, int digits, int decimals) {
  std::string s;
  if (decimals == 0) {
    s = std::to_string(static_cast<long long>(std::llround(value)));
  } else {
    s = format_F(value, 40, decimals);
    s.erase(0, s.find_first_not_of(' '));
    if (s[0] == '.') s.insert(0, "0");
    if (s.rfind("-.", 0) == 0) s.insert(1, "0");
  }
  const size_t width = static_cast<size_t>(digits + (decimals > 0 ? 1 + decimals : 0));
  if (s.size() > width) return "%" + s;
  return std::string(width - s.size(), ' ') + s;
}

int32_t next_three_square_sum(int32_t n) {
  auto excluded = [](int32_t m) {
    while (m % 4 == 0) m /= 4;
    return m % 8 == 7;
  };
  do ++n;
  while (excluded(n));
  return n;
}

namespace {

// What the table is made from, as the dialogue leaves it.
struct Values {
  double QSCALE = 0.0;  // Q per unit of sin²θ at the wavelength
  float TTLIM = 0.0f, DSHIFT = 0.0f, S2UNIT = 0.0f, S2LIM = 0.0f;
};

// The four questions and the SecDisp parameter they give.
Values ask_values(Dialogue& d) {
  Console& console = d.console;
  Values v;
  v.QSCALE = 40000.0 / (static_cast<double>(kWavelength) * kWavelength);

  // Every value is checked where it is typed against what the table makes of it: the edge
  // and the radius divide, and a shift or a line position that leaves single precision
  // would give a table of no numbers.
  float CELLA = 0.0f, RADIUS = 0.0f, DISPL = 0.0f, TPAR = 0.0f;
  auto shift_of = [&](float displacement, float radius) { return 2.0f * kDeg * (-displacement / radius); };
  for (;;) {
    CELLA = static_cast<float>(text_value(ask(d, "Cubic cell constant a in Angstroms (default: 5A): ", "5")));
    v.S2UNIT = (kWavelength / (2.0f * CELLA)) * (kWavelength / (2.0f * CELLA));
    const float first_q = static_cast<float>(v.QSCALE * v.S2UNIT);
    // An edge below half the wavelength has no line at all (sin²θ of the first above 1): the
    // table would be empty.
    if (std::isfinite(CELLA) && CELLA > 0.0f && std::isfinite(v.S2UNIT) && v.S2UNIT > 0.0f && v.S2UNIT <= 1.0f &&
        std::isfinite(first_q) && first_q > 0.0f && std::isfinite(cell::d_from_q(first_q)))
      break;
    refuse(d);
  }
  for (;;) {
    RADIUS = static_cast<float>(text_value(ask(d, "Diffractometer radius R mm (default: 185 mm): ", "185")));
    // A radius so small that even the default displacement's shift overflows is no radius.
    if (std::isfinite(RADIUS) && RADIUS > 0.0f && std::isfinite(shift_of(-0.1f, RADIUS))) break;
    refuse(d);
  }
  for (;;) {
    DISPL = static_cast<float>(text_value(ask(d, "Specimen displacement error in mm (default: -0.1mm): ", "-0.1")));
    TPAR = -DISPL / RADIUS;
    v.DSHIFT = shift_of(DISPL, RADIUS);
    if (std::isfinite(DISPL) && std::isfinite(TPAR) && std::isfinite(v.DSHIFT)) break;
    refuse(d);
  }
  // The quotient shown to its seven digits before it is rounded to single precision, so
  // -0.1/185 shows as 5.405405E-04 rather than with the rounding of the last bit.
  const double shown = -static_cast<double>(DISPL) / static_cast<double>(RADIUS);
  const std::string tline = "Hence SecDisp parameter t  =  -S/R  =  " + plain_number(shown);
  console.line(tline);
  console.line("");
  d.records.push_back(tline);
  d.records.push_back("");
  for (;;) {
    v.TTLIM = static_cast<float>(text_value(ask(d, "2Theta limit in degrees (default: 90deg): ", "90")));
    const float half = v.TTLIM / 2.0f / kDeg;
    v.S2LIM = std::sin(half) * std::sin(half);
    // A limit of 0 or below is no limit of a pattern, and one below the first line would give
    // an empty table.
    if (std::isfinite(v.TTLIM) && v.TTLIM > 0.0f && !(v.S2UNIT > v.S2LIM)) break;
    refuse(d);
  }
  return v;
}

// The lines of the cell up to the 2-theta limit, on the console and in both files.
void write_table(Console& console, Unit& out, Unit& list, const Values& v) {
  const std::string heading = " I    N        Q          D       2Theta   MIRGa2Th    2ThDis";
  console.line(heading);
  out.put(heading);
  int32_t N = 0;
  for (int32_t I = 1; I <= kMaxLines; ++I) {
    N = next_three_square_sum(N);
    const float SIN2 = static_cast<float>(N) * v.S2UNIT;
    if (SIN2 > 1.0f || SIN2 > v.S2LIM) break;
    const float QVAL = static_cast<float>(v.QSCALE * SIN2);
    // 2-theta comes from sin²θ by the arc tangent here, not through an arc sine of the kernel:
    // the two round differently in the last bit.
    const float DVAL = cell::d_from_q(QVAL);
    const float COS = std::sqrt(1.0f - SIN2);
    // sin²θ = 1 is 2θ = 180 exactly; the arc tangent would divide by zero.
    const float theta = COS > 0.0f ? std::atan(std::sqrt(SIN2) / COS) : 2.0f * std::atan(1.0f);
    const float TT = 2.0f * kDeg * theta;
    const float DIS = v.DSHIFT * COS;
    const float TTD = TT + DIS;
    const std::string row = picture(I, 2, 0) + "   " + picture(N, 2, 0) + "   " + picture(QVAL, 5, 3) + "   " +
                            picture(DVAL, 2, 4) + "   " + picture(TT, 3, 4) + "   " + picture(DIS, 2, 4) + "   " +
                            picture(TTD, 3, 4);
    console.line(row);
    out.put(row);
    list.put(picture(TTD, 3, 6));
    if (v.TTLIM < TT) break;
  }
}

}  // namespace

void MIRGMAIN(Console& console) {
  const std::vector<std::string> banner = {"MIRGASTO - Program to generate simulated cubic pattern with",
                                           "           specimen displacement errors, for test purposes", "",
                                           "v1.0, 6Jun00", ""};
  for (const auto& line : banner) console.line(line);
  Dialogue d{console, banner};
  const Values v = ask_values(d);

  // The files are made only now: a run ended during the dialogue leaves nothing to clean up.
  const std::string out_name = "MIRGASTO.OUT", list_name = "MIRGA2TH.LST";
  ReplacementFile out, list;
  OutputSet files;
  files.add(out, out_name);
  files.add(list, list_name);
  files.open_or_stop();
  out.put(d.records);

  write_table(console, out, list, v);
  console.finish();
  commit_both_or_stop(out, out_name, list, list_name);
  // The program ends without a closing message.
  throw ProgramStop{0, ""};
}

int run_mirgasto(std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [&] { MIRGMAIN(console); });
}

}  // namespace halvorin::mirgasto
