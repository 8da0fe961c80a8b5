// Reading card images through a layout: the card rules for numeric fields (blanks as zeros
// or ignored, implied decimals, an explicit point overriding them) and records shorter than
// the layout read as if padded with blanks.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <variant>

#include "lib/runtime/format.h"
#include "lib/runtime/format_internal.h"

namespace halvorin {

TextSource::TextSource(std::vector<std::string> records, std::string name)
    : records_(std::move(records)), name_(std::move(name)) {}

// At the end both the position and the caller's string stay unchanged, so asking again gives false
// again.
bool TextSource::next(std::string& record) {
  if (pos_ >= static_cast<int32_t>(records_.size())) return false;
  record = records_[static_cast<size_t>(pos_++)];
  return true;
}

namespace {

// Card convention for a numeric field: blanks are zeros (BZ) or ignored (BN).
std::string clean_field(std::string_view field, bool blank_zero) {
  // Leading blanks are dropped under both rules; only those after the first other character can
  // become zeros. " 1 5 " gives "1050" with BZ and "15" with BN. An all-blank field gives an empty
  // string, which the two number parsers take as zero.
  std::string s;
  size_t first = field.find_first_not_of(" \t");
  if (first == std::string_view::npos) return s;
  for (size_t i = first; i < field.size(); ++i) {
    char c = field[i];
    if (c == ' ' || c == '\t') {
      if (blank_zero) s += '0';
    } else {
      s += c;
    }
  }
  return s;
}

}  // namespace

// A sign without digits is refused, and out is left alone on failure.
bool parse_int_text(const std::string& s, int32_t& out) {
  if (s.empty()) {
    out = 0;
    return true;
  }
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') {
    neg = s[i] == '-';
    ++i;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    v = v * 10 + (s[i] - '0');
    // Checked at each digit so that a long field cannot overflow v. 2147483648 must pass here
    // because it is valid after a minus sign; the test below refuses it as a positive value.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

namespace {

// The common card real, a sign, digits and a point with no exponent, of at
// most 15 significant digits and a power of ten within 10^22: the digits and
// the power are exact doubles, so one multiplication or division rounds the
// value correctly, as the general conversion does. False for any other text.
bool parse_plain_real(const std::string& s, int d, int scale, double& out) {
  size_t i = 0;
  // The sign is applied to the finished double, so "-0" keeps its minus zero.
  const bool neg = s[0] == '-';
  if (s[0] == '+' || s[0] == '-') ++i;
  uint64_t digits = 0;
  int32_t significant = 0, decimals = 0, seen = 0;
  bool point = false;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    ++seen;
    // Counted before leading zeros are skipped: "0.05" has two decimals but one significant digit,
    // giving 5 / 10^2.
    if (point) ++decimals;
    if (digits == 0 && c == '0') continue;
    if (++significant > 15) return false;
    digits = digits * 10 + static_cast<uint64_t>(c - '0');
  }
  if (seen == 0) return false;
  // "1445400" under F10.5 has no point, so the power is -5 and the value 14.454. A scale factor of
  // 2 lowers the power by two more.
  const int32_t power = (point ? 0 : -d) - scale - decimals;
  // Also keeps the index within the powers of ten used below.
  if (power > 22 || power < -22) return false;
  double v = static_cast<double>(digits);
  // Negative powers divide by 10^n, since 10^-n is not an exact double and multiplying by it would
  // round twice.
  v = power >= 0 ? v * kPow10[power] : v / kPow10[-power];
  out = neg ? -v : v;
  return true;
}

}  // namespace

// A real in card form: sign, digits, optional point, optional exponent (E, D, Q or a
// bare sign).  Without a point the layout's d decimals are implied.
bool parse_real_text(const std::string& s, int d, int scale, double& out) {
  if (s.empty()) {
    out = 0.0;
    return true;
  }
  // A false result here does not yet mean a bad field: exponents, longer digit strings and larger
  // powers are left to strtod below.
  if (parse_plain_real(s, d, scale, out)) return true;
  size_t i = 0;
  std::string mant;
  if (s[i] == '+' || s[i] == '-') mant += s[i++];
  std::string intpart, frac;
  bool point = false;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) intpart += s[i++];
  if (i < s.size() && s[i] == '.') {
    point = true;
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) frac += s[i++];
  }
  if (intpart.empty() && frac.empty()) return false;
  bool has_exp = false;
  int32_t ex = 0;
  if (i < s.size()) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s[i])));
    std::string es;
    // After a letter the exponent starts at the next character, while a bare sign is part of it:
    // "1.5D+1" and "1.5+1" are both 15. A letter with nothing after it, or only a sign, means
    // exponent zero.
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
      es = s.substr(i);
    } else if (c == '+' || c == '-') {
      es = s.substr(i);
    } else {
      return false;
    }
    if (es.empty() || es == "+" || es == "-") {
      ex = 0;
      if (es.size() > 1) return false;
    } else if (!parse_int_text(es, ex) || ex > 400 || ex < -400) {
      return false;
    }
    has_exp = true;
  }
  // Implied decimals apply even with an exponent, but a written exponent replaces the scale
  // factor. "15E2" with d = 1 has shift -1 + 2 = 1 and reads as 150.
  int shift = 0;
  if (!point) shift -= d;
  if (has_exp)
    shift += ex;
  else
    shift -= scale;
  mant += (intpart.empty() ? "0" : intpart) + "." + frac + "e" + std::to_string(shift);
  char* end = nullptr;
  out = std::strtod(mant.c_str(), &end);
  // The finite test refuses values too large for a double, such as "1E400".
  return end && *end == '\0' && std::isfinite(out);
}

namespace {

// State of one read, advanced by the layout walk through the step methods at the end. pos is a
// 0-based column and may lie beyond the end of rec.
struct Reader {
  RecordSource& src;
  std::span<const InItem> items;
  size_t next = 0;
  std::string rec;
  size_t pos = 0;
  bool blank_zero = true;
  int scale = 0;
  ReadResult result;

  bool fetch() {
    if (!src.next(rec)) {
      result.status = ReadStatus::end_of_file;
      result.file = src.name();
      // Names the record that was wanted but not there, one past the source's count.
      result.record = src.record_number() + 1;
      return false;
    }
    pos = 0;
    return true;
  }
  bool error(const std::string& detail) {
    result.status = ReadStatus::error;
    result.file = src.name();
    result.record = src.record_number();
    result.detail = detail;
    return false;
  }
  std::string take(size_t w) {
    std::string f;
    // Guarded because substr throws when it starts past the end. The result has exactly w
    // characters and pos moves by w even when the record is short.
    if (pos < rec.size()) f = rec.substr(pos, w);
    f.resize(w, ' ');
    pos += w;
    return f;
  }

  bool field(const FormatNode& n, const InItem& item) {
    if (n.kind == Kind::A) {
      auto p = std::get_if<std::string*>(&item);
      if (!p) return error("text field for a numeric item");
      // Without a width the string's current length decides how many columns are read, so the
      // caller's old content matters; an empty string takes the rest of the record.
      size_t w = n.has_w ? static_cast<size_t>(n.w) : (*p)->size();
      if (!n.has_w && w == 0) w = pos < rec.size() ? rec.size() - pos : 0;
      **p = take(w);
      return true;
    }
    std::string f = take(static_cast<size_t>(n.w));
    if (n.kind == Kind::L) {
      // Only the first letter after blanks and an optional point counts: ".TRUE." and "T" are
      // true, and a blank field is false.
      size_t i = f.find_first_not_of(' ');
      if (i != std::string::npos && f[i] == '.') ++i;
      bool b = false;
      if (i == std::string::npos || i >= f.size())
        b = false;
      else if (std::toupper(static_cast<unsigned char>(f[i])) == 'T')
        b = true;
      else if (std::toupper(static_cast<unsigned char>(f[i])) == 'F')
        b = false;
      else
        return error("not a logical value '" + f + "'");
      if (auto p = std::get_if<bool*>(&item)) {
        **p = b;
        return true;
      }
      return error("logical field for a non-logical item");
    }
    std::string s = clean_field(f, blank_zero);
    if (n.kind == Kind::I) {
      int32_t v = 0;
      // Error texts quote the field as it stood in the record, before blanks were replaced or
      // removed.
      if (!parse_int_text(s, v)) return error("not an integer '" + f + "'");
      if (auto p = std::get_if<int32_t*>(&item)) **p = v;
      else if (auto q = std::get_if<float*>(&item)) **q = static_cast<float>(v);
      else if (auto r = std::get_if<double*>(&item)) **r = v;
      else return error("integer field for a text item");
      return true;
    }
    double v = 0.0;
    if (!parse_real_text(s, n.d, scale, v)) return error("not a number '" + f + "'");
    if (auto p = std::get_if<float*>(&item)) {
      // Tested before the cast, which is undefined for a double outside float's range.
      if (std::fabs(v) > std::numeric_limits<float>::max()) return error("number out of range '" + f + "'");
      **p = static_cast<float>(v);
    } else if (auto q = std::get_if<double*>(&item)) {
      **q = v;
    } else if (auto r = std::get_if<int32_t*>(&item)) {
      // A real field may fill an integer if its value is whole: "7.0" is taken, "7.5" is an error.
      if (v != std::trunc(v) || std::fabs(v) > 2147483647.0) return error("not an integer '" + f + "'");
      **r = static_cast<int32_t>(v);
    } else {
      return error("numeric field for a text item");
    }
    return true;
  }

  // The walk's steps (see walk_nodes).
  bool items_left() const { return next < items.size(); }
  bool next_record() { return fetch(); }
  // The literal's columns are skipped without being compared with the record.
  void literal(const FormatNode& n) { pos += n.literal.size(); }
  void position(const FormatNode& n) { pos = column_after(n, pos); }
  void mode(Kind k) {
    if (k == Kind::BN) blank_zero = false;
    if (k == Kind::BZ) blank_zero = true;
  }
  // Needs an item to be left, since items[next++] is not range-checked. The start is saved first
  // because reading moves pos. Reported columns count from 1: a field of width 4 starting at
  // position 12 covers 13 to 16, and pos, then 16, is already the last column.
  bool field(const FormatNode& n) {
    const size_t start = pos;
    const size_t item = next;
    if (field(n, items[next++])) return true;
    result.item = static_cast<int32_t>(item + 1);
    result.first_column = static_cast<int32_t>(start + 1);
    result.last_column = static_cast<int32_t>(pos);
    return false;
  }
  void no_progress() { error("layout " + std::string(layout_text) + " takes no items"); }
  std::string_view layout_text;
};

}  // namespace

ReadResult Layout::read(RecordSource& source, std::span<const InItem> items) const {
  // The values follow the order of Reader's members, so the two must change together. Each read
  // starts with blanks as zeros and scale 0, whatever an earlier read set.
  Reader r{source, items, 0, {}, 0, true, 0, {}, parsed_->text};
  // A record is fetched even when there are no items. If that fails, the result already holds the
  // end of file. The layout must not be a moved-from one.
  if (r.fetch()) walk_layout(r, *parsed_);
  return r.result;
}

ReadResult Layout::read_record(std::string_view record, std::initializer_list<InItem> items) const {
  // The source holds a single record, so a layout that goes on to a second one ends with
  // end_of_file.
  TextSource src({std::string(record)});
  return read(src, std::span<const InItem>(items.begin(), items.size()));
}

}  // namespace halvorin
