/*
 * Fills st.opa from the named parameter list and then refuses values outside the usable ranges.
 * read_opa drives a character scanner over the records, looks up each name in a table of pointers
 * into st.opa, and stores each value through that pointer as soon as it is converted. check_opa is
 * a separate pass that only reads the state, so it belongs after read_opa and before the values
 * are used. Neither returns a status: bad input ends in error_stop.
 */
#include "indexspace/opa.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <string_view>

#include "lib/runtime/stop.h"

namespace halvorin::jarv {

namespace {

std::string upper(std::string_view s) {
  std::string u(s);
  // toupper is defined only for unsigned char values and EOF, so a negative char has to be cast
  // first.
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Reads the records of the list one character at a time; a record end counts
// as a blank.
class ListScanner {
 public:
  explicit ListScanner(RecordSource& src) : src_(src) {}

  // Skips records up to the one that opens the group; the rest of it is scanned.
  void open_group() {
    std::string rec;
    for (;;) {
      if (!src_.next(rec)) eof();
      size_t i = rec.find_first_not_of(' ');
      // Case does not matter, but the name must end here: "&opa NQ=20" opens the group, while
      // "&OPAX" is skipped like any other record.
      if (i != std::string::npos && upper(rec.substr(i, 4)) == "&OPA" &&
          (i + 4 >= rec.size() || rec[i + 4] == ' ' || rec[i + 4] == ',')) {
        line_ = rec;
        // Scanning resumes just behind the name, so assignments in the opening record are read
        // too.
        pos_ = i + 4;
        return;
      }
    }
  }
  // Next character that is not a blank (records joined); fails at the end of the file.
  char peek_nonblank() {
    // Leaves pos_ on the character it returns, ready for take() or token(). Empty records fall
    // through the loop to the next one.
    for (;;) {
      while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
      if (pos_ < line_.size()) return line_[pos_];
      if (!src_.next(line_)) eof();
      pos_ = 0;
    }
  }
  // Has no bounds check of its own; it needs a preceding peek_nonblank() that put pos_ on a
  // character.
  char take() { return line_[pos_++]; }
  // A run of characters up to a blank, comma, slash, '=' or '(' within the record.
  std::string token() {
    // The result is empty when pos_ already stands on a delimiter, so callers must treat an empty
    // token as an error. A token never continues into the next record.
    size_t start = pos_;
    while (pos_ < line_.size() && std::string_view(" \t,/=()").find(line_[pos_]) == std::string_view::npos) ++pos_;
    return line_.substr(start, pos_ - start);
  }
  [[noreturn]] void fail() { error_stop(read_error(src_.name(), src_.record_number())); }
  [[noreturn]] void eof() { error_stop(eof_error(src_.name())); }

 private:
  RecordSource& src_;
  std::string line_;
  size_t pos_ = 0;
};

// Takes an optional sign and digits only; on failure `out` keeps its value.
bool parse_integer(const std::string& t, int32_t& out) {
  if (t.empty()) return false;
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t j = i; j < t.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(t[j]))) return false;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  // strtoll saturates on overflow, so a huge number still falls outside the 32-bit range. The
  // length limit also refuses long runs of leading zeros; -2147483648 needs only 11 characters.
  if (v < INT32_MIN || v > INT32_MAX || t.size() > 12) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool parse_real(const std::string& t, float& out) {
  // [sign] digits [. digits] [E|D [sign] digits], at least one digit in the mantissa.
  size_t i = 0;
  // The number is rebuilt because strtod does not know the exponent letter D: "1.5D-3" becomes
  // "1.5E-3".
  std::string s;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) s += t[i++];
  int digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) s += t[i++], ++digits;
  if (i < t.size() && t[i] == '.') {
    s += t[i++];
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) s += t[i++], ++digits;
  }
  // "5." and ".5" pass, a lone "." or sign does not.
  if (digits == 0) return false;
  if (i < t.size() && std::string_view("EeDd").find(t[i]) != std::string_view::npos) {
    s += 'E';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) s += t[i++];
    int e = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) s += t[i++], ++e;
    if (e == 0) return false;
  }
  if (i != t.size()) return false;
  const double v = std::strtod(s.c_str(), nullptr);
  // The limit lies just below the largest float, so the narrowing that follows cannot overflow.
  if (!std::isfinite(v) || std::fabs(v) > 3.4e38) return false;
  out = static_cast<float>(v);
  return true;
}

// Values start with a digit, sign or point, so a letter marks the next name. "&" counts as well,
// which makes a closing "&END" an unknown name and not an end of the list.
bool starts_name(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '&'; }

}  // namespace

void read_opa(JarvState& st, RecordSource& source) {
  Opa& o = st.opa;
  struct IntVar {
    const char* name;
    int32_t* v;
  };
  struct RealVar {
    const char* name;
    float* v;
  };
  // The pointers lead straight into st.opa: a name given twice keeps the later value, and a name
  // left out is untouched.
  const IntVar ints[] = {{"MOM", &o.MOM},     {"IMON", &o.IMON},   {"IM", &o.IM},       {"IAMT", &o.IAMT},
                         {"L4MAX", &o.L4MAX}, {"K4MAX", &o.K4MAX}, {"H4MAX", &o.H4MAX}, {"LM4", &o.LM4},
                         {"KM4", &o.KM4},     {"HM4", &o.HM4},     {"NLM", &o.NLM},     {"IZE", &o.IZE},
                         {"NZMAX", &o.NZMAX}, {"ITEST", &o.ITEST}, {"ITA", &o.ITA},     {"MQW", &o.MQW},
                         {"ITER", &o.ITER},   {"LUFM", &o.LUFM},   {"IUNAB", &o.IUNAB}, {"IORT", &o.IORT},
                         {"NQ", &o.NQ}};
  const RealVar reals[] = {{"FOMMIN", &o.FOMMIN}, {"WLENG", &o.WLENG}, {"TILI", &o.TILI}, {"VD1Z", &o.VD1Z},
                           {"V1Z", &o.V1Z},       {"FEHL", &o.FEHL},   {"I20", &o.I20},   {"IQW", &o.IQW}};

  ListScanner sc(source);
  sc.open_group();
  for (;;) {
    char c = sc.peek_nonblank();
    if (c == ',') {  // separator between assignments
      sc.take();
      continue;
    }
    if (c == '/') return;
    if (!starts_name(c)) sc.fail();
    const std::string name = upper(sc.token());
    // An array element: name(index).
    int32_t first = 1;
    // Without a subscript `first` stays 1, so "D=..." fills from D(1).
    bool subscript = false;
    if (sc.peek_nonblank() == '(') {
      sc.take();
      // Called only to move past blanks, so that the token starts on the index itself.
      sc.peek_nonblank();
      if (!parse_integer(sc.token(), first)) sc.fail();
      if (sc.peek_nonblank() != ')') sc.fail();
      sc.take();
      subscript = true;
    }
    if (sc.peek_nonblank() != '=') sc.fail();
    sc.take();

    int32_t* ivar = nullptr;
    float* rvar = nullptr;
    int32_t capacity = 1;
    if (name == "D") {
      if (first < 1 || first > kMaxLines) sc.fail();
      rvar = &o.D[first];
      // D counts from 1, so a list starting at D(3) can take kMaxLines - 2 values.
      capacity = kMaxLines - first + 1;
    } else {
      if (subscript) sc.fail();
      for (const auto& v : ints)
        if (name == v.name) ivar = v.v;
      for (const auto& v : reals)
        if (name == v.name) rvar = v.v;
      if (!ivar && !rvar) sc.fail();
    }
    // The values: separated by blanks or single commas; the next name, the
    // closing slash or a comma where a value is due ends them.
    int32_t count = 0;
    // Tells a separating comma from a null value: "D=5.1,4.2" and a single comma before the next
    // name pass, "D=5.1,,4.2" stops at the second comma.
    bool after_comma = false;
    for (;;) {
      c = sc.peek_nonblank();
      if (c == '/' || starts_name(c)) break;
      if (c == ',') {
        if (count == 0 || after_comma) sc.fail();  // a null value
        sc.take();
        after_comma = true;
        continue;
      }
      const std::string tok = sc.token();
      if (tok.empty() || tok.find('*') != std::string::npos) sc.fail();  // no repeat counts
      // Must come before the store, because rvar[count] would otherwise run past the end of D or
      // of a single variable.
      if (count >= capacity) sc.fail();
      if (ivar) {
        if (!parse_integer(tok, *ivar)) sc.fail();
      } else {
        float v = 0.0f;
        if (!parse_real(tok, v)) sc.fail();
        rvar[count] = v;
      }
      ++count;
      after_comma = false;
    }
    if (count == 0) sc.fail();
  }
}

namespace {

// Stream output drops trailing zeros, so 0.05 appears as "0.05" where std::to_string would give
// "0.050000".
std::string number_text(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

void check_opa(const JarvState& st, const std::string& file) {
  const Opa& o = st.opa;
  auto refuse = [&](const std::string& what, const std::string& value, const std::string& range) {
    error_stop(read_error(file) + ": " + what + " = " + value + " " + range);
  };
  // Integers that size a search or index a table, with the range the searches
  // can use (see opa.h).
  struct IntRange {
    const char* name;
    int32_t value, lo, hi;
  };
  const IntRange ints[] = {
      {"NLM", o.NLM, kNlmMin, kNlmMax},     {"IM", o.IM, kImMin, kImMax},
      {"MOM", o.MOM, kMomMin, kMomMax},     {"H4MAX", o.H4MAX, 0, kLine6Max},
      {"K4MAX", o.K4MAX, 0, kLine6Max},     {"L4MAX", o.L4MAX, 0, kLine6Max},
      {"HM4", o.HM4, 0, kLine6StartMax},    {"KM4", o.KM4, 0, kLine6StartMax},
      {"LM4", o.LM4, 0, kLine6StartMax},         {"NZMAX", o.NZMAX, 1, kNzmaxMax},
      {"NQ", o.NQ, 1, INT32_MAX},           {"LUFM", o.LUFM, 0, kLufmMax},
      {"ITER", o.ITER, kIterMin, kIterMax}, {"MQW", o.MQW, 0, kMaxCalc}};
  for (const auto& v : ints)
    if (v.value < v.lo || v.value > v.hi)
      refuse(v.name, std::to_string(v.value), "is outside " + std::to_string(v.lo) + " to " + std::to_string(v.hi));
  // The negated form refuses a NaN as well; 0 itself is outside the range.
  if (!(o.FEHL > 0.0f && o.FEHL <= kFehlMax)) refuse("FEHL", number_text(o.FEHL), "is outside 0 to " + number_text(kFehlMax));
  if (o.V1Z > 0.0f) {
    // The band of the volume per formula unit must have a positive lower end.
    const float W = o.VD1Z + 1.5f * o.FEHL * o.V1Z;
    if (o.VD1Z < 0.0f) refuse("VD1Z", number_text(o.VD1Z), "is negative");
    if (!(o.V1Z - W > 0.0f)) refuse("V1Z", number_text(o.V1Z), "leaves no volume band above 0 with VD1Z and FEHL");
  }
  float dmax = 0.0f, dmin = 0.0f;
  for (int32_t i = 1; i <= kMaxLines; ++i) {
    const float d = o.D[i];
    // The first entry below 1.0e-5 ends the list, and nothing behind it is checked. A value from
    // there up to kDMin counts as a line and is refused.
    if (!(d >= 1.0e-5f)) break;
    if (d < kDMin || d > kDMax)
      refuse("D(" + std::to_string(i) + ")", number_text(d), "is outside " + number_text(kDMin) + " to " + number_text(kDMax));
    dmax = std::max(dmax, d);
    dmin = dmin == 0.0f ? d : std::min(dmin, d);
  }
  // dmin is still 0 when the list is empty, which skips the division. Lines at 8.0 and 0.5 pass
  // with a ratio of exactly 16.
  if (dmin > 0.0f && dmax / dmin > kDRatioMax)
    error_stop(read_error(file) + ": the largest d-value is more than " + number_text(kDRatioMax) +
               " times the smallest");
}

}  // namespace halvorin::jarv
