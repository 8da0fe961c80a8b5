#include "indexspace/opa.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lib/runtime/stop.h"

namespace halvorin::jarv {

namespace {

std::string upper(std::string_view s) {
  std::string u(s);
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
      if (i != std::string::npos && upper(rec.substr(i, 4)) == "&OPA" &&
          (i + 4 >= rec.size() || rec[i + 4] == ' ' || rec[i + 4] == ',')) {
        line_ = rec;
        pos_ = i + 4;
        return;
      }
    }
  }
  // Next character that is not a blank (records joined); fails at the end of the file.
  char peek_nonblank() {
    for (;;) {
      while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
      if (pos_ < line_.size()) return line_[pos_];
      if (!src_.next(line_)) eof();
      pos_ = 0;
    }
  }
  char take() { return line_[pos_++]; }
  // A run of characters up to a blank, comma, slash, '=' or '(' within the record.
  std::string token() {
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

bool parse_integer(const std::string& t, int32_t& out) {
  if (t.empty()) return false;
  size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
  if (i == t.size()) return false;
  for (size_t j = i; j < t.size(); ++j)
    if (!std::isdigit(static_cast<unsigned char>(t[j]))) return false;
  const long long v = std::strtoll(t.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX || t.size() > 12) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool parse_real(const std::string& t, float& out) {
  // [sign] digits [. digits] [E|D [sign] digits], at least one digit in the mantissa.
  size_t i = 0;
  std::string s;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) s += t[i++];
  int digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) s += t[i++], ++digits;
  if (i < t.size() && t[i] == '.') {
    s += t[i++];
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) s += t[i++], ++digits;
  }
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
  if (!std::isfinite(v) || std::fabs(v) > 3.4e38) return false;
  out = static_cast<float>(v);
  return true;
}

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
    bool subscript = false;
    if (sc.peek_nonblank() == '(') {
      sc.take();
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
      rvar = &o.D[static_cast<size_t>(first)];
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

void check_opa(const JarvState& st, const std::string& file) {
  const Opa& o = st.opa;
  bool bad = o.NQ <= 0 || !(o.FEHL > 0.0f && o.FEHL < 1.0f);
  if (o.V1Z > 0.0f) {
    // The band of the volume per formula unit must have a positive lower end.
    const float W = o.VD1Z + 1.5f * o.FEHL * o.V1Z;
    bad = bad || o.VD1Z < 0.0f || !(o.V1Z - W > 0.0f);
  }
  for (int32_t i = 1; i <= kMaxLines && !bad; ++i) {
    const float d = o.D[static_cast<size_t>(i)];
    if (!(d >= 1.0e-5f)) break;
    // A d-value whose 1/d^2 leaves single precision cannot be indexed.
    const float q = 1.0f / (d * d);
    bad = !(q > 1.0e-30f);
  }
  if (bad) error_stop(read_error(file));
}

}  // namespace halvorin::jarv
