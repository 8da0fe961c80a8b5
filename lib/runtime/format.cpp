/*
 * Turns Fortran-style layouts into text records and back. Parser makes a tree of FormatNode from
 * the layout text, and Layout keeps that tree together with the place where it restarts.
 * Layout::write walks the tree with a Writer, which takes output items in order and sends their
 * values through the format_ functions; Layout::read walks it with a Reader, which cuts columns
 * from a RecordSource and stores them through the item pointers. In both, items left at the end of
 * the tree start a new record. read_list and list_record work without a layout, on values
 * separated by blanks or commas.
 */
#include "lib/runtime/format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace halvorin {

enum class Kind { Group, Literal, I, F, E, D, G, L, A, X, T, TL, TR, Slash, Colon, P, BN, BZ, SP, SS };

struct FormatNode {
  Kind kind = Kind::Group;
  int repeat = 1;
  int w = 0;
  int d = 0;
  int e = 0;  // exponent digits (E) or minimum digits (I)
  bool has_w = false;
  std::string literal;
  std::vector<FormatNode> children;
};

namespace {

// ---------------------------------------------------------------- parsing

class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  FormatNode parse_all() {
    skip_blanks();
    expect('(');
    FormatNode root;
    root.kind = Kind::Group;
    root.children = parse_list();
    expect(')');
    skip_blanks();
    if (i_ != s_.size()) fail("text after the closing parenthesis");
    return root;
  }

 private:
  [[noreturn]] void fail(const std::string& why) const {
    throw std::invalid_argument("layout " + std::string(s_) + ": " + why + " at position " +
                                std::to_string(i_ + 1));
  }
  void skip_blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  void expect(char c) {
    skip_blanks();
    if (i_ >= s_.size() || s_[i_] != c) fail(std::string("expected '") + c + "'");
    ++i_;
  }
  bool digit() const { return i_ < s_.size() && std::isdigit(static_cast<unsigned char>(s_[i_])); }
  int number() {
    if (!digit()) fail("expected a number");
    int v = 0;
    while (digit()) {
      // The limit is tested after each digit, so v is at most 100000 before the next
      // multiplication and a long row of digits cannot overflow int.
      v = v * 10 + (s_[i_] - '0');
      if (v > 100000) fail("number too large");
      ++i_;
    }
    return v;
  }

  std::vector<FormatNode> parse_list() {
    std::vector<FormatNode> out;
    for (;;) {
      skip_blanks();
      if (i_ >= s_.size()) fail("missing ')'");
      char c = s_[i_];
      // The closing parenthesis is left in place for the caller's expect(')'). Commas are just
      // skipped, so "I5/I3" and "I5,,I3" are both accepted.
      if (c == ')') return out;
      if (c == ',') {
        ++i_;
        continue;
      }
      out.push_back(parse_item());
    }
  }

  FormatNode parse_item() {
    FormatNode n;
    bool negative = false;
    if (s_[i_] == '-' || s_[i_] == '+') {
      negative = s_[i_] == '-';
      ++i_;
      if (!digit()) fail("sign without a scale factor");
    }
    // The number in front is read before the letter that gives it a meaning: a repeat count in
    // 3I5, a width in 3X, a scale factor in 3P, a length in 3H.
    int count = 0;
    bool has_count = false;
    if (digit()) {
      count = number();
      has_count = true;
    }
    skip_blanks();
    if (i_ >= s_.size()) fail("unexpected end");
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_])));
    if (negative && c != 'P') fail("sign without a scale factor");
    // 0P is let through because it sets the scale factor back to none; a zero count makes no sense
    // for the others.
    if (has_count && count == 0 && c != 'P') fail("zero repeat count");
    n.repeat = has_count ? count : 1;
    if (c == '(') {
      ++i_;
      n.kind = Kind::Group;
      n.children = parse_list();
      expect(')');
      return n;
    }
    if (c == '\'' || c == '"') {
      if (has_count) fail("repeat count before a literal");
      n.kind = Kind::Literal;
      n.literal = quoted(s_[i_]);
      return n;
    }
    ++i_;
    switch (c) {
      case '/':
        n.kind = Kind::Slash;
        return n;
      case ':':
        n.kind = Kind::Colon;
        return n;
      case 'X':
        n.kind = Kind::X;
        // 5X is stored as one node of width 5 and not as five repeats, so column_after moves the
        // position once by the full width.
        n.w = has_count ? count : 1;
        n.repeat = 1;
        return n;
      case 'P':
        if (!has_count) fail("P without a scale factor");
        n.kind = Kind::P;
        n.w = negative ? -count : count;
        n.repeat = 1;
        return n;
      case 'H': {
        if (!has_count) fail("H without a length");
        n.kind = Kind::Literal;
        n.repeat = 1;
        // The text is taken by length and not by content, so quotes and parentheses inside it have
        // no meaning: 3HA)B gives "A)B". The check keeps the count from running past the layout.
        if (i_ + static_cast<size_t>(count) > s_.size()) fail("H literal runs past the end");
        n.literal = std::string(s_.substr(i_, count));
        i_ += count;
        return n;
      }
      case 'T': {
        char t = i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : ' ';
        if (t == 'L' || t == 'R') {
          ++i_;
          n.kind = t == 'L' ? Kind::TL : Kind::TR;
        } else {
          n.kind = Kind::T;
        }
        n.w = number();
        return n;
      }
      case 'B': {
        char t = i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : ' ';
        if (t != 'N' && t != 'Z') fail("expected BN or BZ");
        ++i_;
        n.kind = t == 'N' ? Kind::BN : Kind::BZ;
        return n;
      }
      case 'S': {
        char t = i_ < s_.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(s_[i_]))) : ' ';
        if (t == 'P') {
          ++i_;
          n.kind = Kind::SP;
        } else {
          // A bare S means the same as SS, so the second letter is skipped if it is there.
          if (t == 'S') ++i_;
          n.kind = Kind::SS;
        }
        return n;
      }
      case 'I':
      case 'F':
      case 'E':
      case 'D':
      case 'G':
      case 'L':
      case 'A':
        break;
      default:
        fail(std::string("unknown descriptor '") + c + "'");
    }
    n.kind = c == 'I'   ? Kind::I
             : c == 'F' ? Kind::F
             : c == 'E' ? Kind::E
             : c == 'D' ? Kind::D
             : c == 'G' ? Kind::G
             : c == 'L' ? Kind::L
                        : Kind::A;
    if (digit()) {
      n.w = number();
      n.has_w = true;
      if (n.w == 0) fail("zero field width");
    } else if (n.kind != Kind::A) {
      fail("field width missing");
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      if (n.kind == Kind::A || n.kind == Kind::L) fail("decimals on a text field");
      ++i_;
      n.d = number();
      // e has two uses: for I5.3 it holds the minimum number of digits, 3, and for E12.4E3 the
      // number of exponent digits.
      if (n.kind == Kind::I) n.e = n.d;  // Iw.m: minimum digits
    } else if (n.kind == Kind::F || n.kind == Kind::E || n.kind == Kind::D || n.kind == Kind::G) {
      fail("decimals missing");
    }
    if ((n.kind == Kind::E || n.kind == Kind::G) && i_ < s_.size() &&
        std::toupper(static_cast<unsigned char>(s_[i_])) == 'E') {
      ++i_;
      n.e = number();
    }
    return n;
  }

  // Called with i_ on the opening quote and leaves it behind the closing one. A doubled quote
  // stands for one quote character, so 'it''s' gives it's.
  std::string quoted(char q) {
    std::string out;
    ++i_;
    for (;;) {
      if (i_ >= s_.size()) fail("unterminated literal");
      if (s_[i_] == q) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
          out += q;
          i_ += 2;
          continue;
        }
        ++i_;
        return out;
      }
      out += s_[i_++];
    }
  }

  std::string_view s_;
  size_t i_ = 0;
};

// ---------------------------------------------------------------- field output

std::string stars(int w) { return std::string(static_cast<size_t>(std::max(w, 0)), '*'); }

std::string right(std::string s, int w) {
  // A value that does not fit fills its field with stars and is not cut: "12345" in four columns
  // gives "****". The columns after it keep their places.
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

double pow10i(int k) {
  double r = 1.0;
  for (int j = 0; j < std::abs(k); ++j) r *= 10.0;
  return k < 0 ? 1.0 / r : r;
}

bool all_zero_digits(const std::string& s) {
  for (char c : s)
    if (c >= '1' && c <= '9') return false;
  return true;
}

// Rounding half away from zero at `d` decimals: an exact tie is a value whose d+1-th binary
// place is its last, so nudging it one unit away from zero lets printf's nearest rounding
// go the right way without moving any other value across a rounding boundary.
double tie_away(double x, int d) {
  if (d > 40) return x;
  // For 0.125 and d = 2 this is 0.125 * 8 = 1, an odd whole number and so a tie: the nudge makes
  // printf give 0.13 and not 0.12. For 0.25 it is 2, which is even, and the value stays as it is.
  double t = std::ldexp(x, d + 1);
  if (std::fabs(t) < 9007199254740992.0 && t == std::trunc(t) && std::fmod(t, 2.0) != 0.0)
    return std::nextafter(x, x > 0 ? std::numeric_limits<double>::infinity()
                                   : -std::numeric_limits<double>::infinity());
  return x;
}

// Fast path for the common case, a single-precision value with few decimals: its product
// with 10^d needs at most 24 + 20 bits and so is exact in double precision, and the
// rounding half away from zero can be done on it directly.  False when the value is not
// of that kind; the caller then goes through the exact decimal expansion of printf.
bool fixed_digits_exact(double x, int d, std::string& out) {
  // The table of powers ends at 10^6, so more decimals go the long way. The comparison is negated
  // so that a NaN fails it as well.
  if (d > 6 || !(std::fabs(x) < 1.0e9) || static_cast<double>(static_cast<float>(x)) != x) return false;
  static constexpr double kPow10[] = {1, 10, 100, 1000, 1e4, 1e5, 1e6};
  const double p = x * kPow10[d];
  double r = std::trunc(p);
  // The cut drops the fraction and this step moves away from zero from one half on: -0.125 with d
  // = 2 gives p = -12.5, r = -12 and then -13, which is written as -0.13.
  if (std::fabs(p - r) >= 0.5) r += p < 0 ? -1.0 : 1.0;
  int64_t n = static_cast<int64_t>(std::fabs(r));
  char digits[32];
  int len = 0;
  // Digits come out last first. The loop goes on until there are d + 1 of them, so that a digit
  // stands before the point: n = 5 with d = 2 gives 5, 0, 0 and is written as 0.05.
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 || len <= d);
  out.clear();
  if (r < 0) out += '-';
  for (int i = len - 1; i >= 0; --i) {
    out += digits[i];
    if (i == d && d > 0) out += '.';
  }
  return true;
}

}  // namespace

std::string format_I(int64_t value, int w, int m) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Zeros are added before the sign, so the minimum counts digits alone: -7 with w = 5 and m = 3
  // gives " -007".
  if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
  if (value < 0) digits.insert(0, 1, '-');
  return right(digits, w);
}

std::string format_F(double value, int w, int d, int scale) {
  if (!std::isfinite(value)) return stars(w);
  // On an F field the scale factor changes the number shown: 0.5 under 2P is written as 50.
  double x = scale != 0 ? value * pow10i(scale) : value;
  // Keeps the whole part within 300 digits, since the buffer below has a fixed size.
  if (std::fabs(x) >= 1e300) return stars(w);
  std::string s;
  if (!fixed_digits_exact(x, d, s)) {
    x = tie_away(x, d);
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, x);
    s = buf;
  }
  // Done on the rounded text and not on the value: -0.004 with two decimals is "-0.00" here and
  // becomes "0.00".
  if (s[0] == '-' && all_zero_digits(s)) s.erase(0, 1);  // no minus sign on a value that rounds to zero
  if (d == 0) s += '.';
  if (static_cast<int>(s.size()) > w) {
    // The leading zero of a value below 1 is optional.
    if (s.compare(0, 2, "0.") == 0)
      s.erase(0, 1);
    else if (s.compare(0, 3, "-0.") == 0)
      s.erase(1, 1);
  }
  return right(s, w);
}

std::string format_E(double value, int w, int d, int e, int scale, char letter) {
  if (!std::isfinite(value)) return stars(w);
  int k = scale;
  // A positive scale k puts k digits before the point and gives d + 1 digits in all; otherwise -k
  // zeros follow the point and d + k digits remain. 123.456 with d = 4 is 0.1235E+03 for k = 0 and
  // 1.2346E+02 for k = 1.
  int sig = k > 0 ? d + 1 : d + k;
  // The scale must leave at least one digit and must not move the point beyond the last one.
  if (sig < 1 || (k > 0 && k >= d + 2)) return stars(w);
  std::string digits;
  int exponent = 0;  // value = 0.digits * 10^exponent
  bool negative = value < 0;
  if (value == 0.0) {
    digits.assign(static_cast<size_t>(sig), '0');
  } else {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, std::fabs(value));
    std::string s(buf);
    size_t epos = s.find('e');
    for (size_t j = 0; j < epos; ++j)
      if (s[j] != '.') digits += s[j];
    // printf puts one digit before the point, while the digits here are read as 0.digits, so the
    // exponent is one higher: 1.235e+02 becomes 0.1235 with exponent 3.
    exponent = std::atoi(s.c_str() + epos + 1) + 1;
  }
  if (all_zero_digits(digits)) negative = false;
  std::string mant;
  if (k <= 0) {
    mant = "0." + std::string(static_cast<size_t>(-k), '0') + digits;
  } else {
    mant = digits.substr(0, static_cast<size_t>(k)) + "." + digits.substr(static_cast<size_t>(k));
  }
  int shown = value == 0.0 ? 0 : exponent - k;
  std::string ex;
  int aexp = std::abs(shown);
  char sign = shown < 0 ? '-' : '+';
  // Without a given exponent width the exponent takes four columns: E+03 up to 99, and from 100 to
  // 999 the letter gives way to the third digit, as in +121. With a given width it is filled with
  // zeros, and one too long for it gives stars.
  if (e == 0) {
    if (aexp <= 99) {
      ex = std::string(1, letter) + sign + (aexp < 10 ? "0" : "") + std::to_string(aexp);
    } else if (aexp <= 999) {
      ex = std::string(1, sign) + std::to_string(aexp);
    } else {
      return stars(w);
    }
  } else {
    std::string ed = std::to_string(aexp);
    if (static_cast<int>(ed.size()) > e) return stars(w);
    ex = std::string(1, letter) + sign + std::string(static_cast<size_t>(e) - ed.size(), '0') + ed;
  }
  std::string s = (negative ? "-" : "") + mant + ex;
  // With k <= 0 the mantissa starts with "0.", so the erased character is that zero, behind the
  // sign if there is one. With k > 0 the first character is a real digit and must stay.
  if (static_cast<int>(s.size()) > w && k <= 0) {
    size_t z = negative ? 1 : 0;
    s.erase(z, 1);  // drop the optional leading zero
  }
  return right(s, w);
}

std::string format_G(double value, int w, int d, int e) {
  if (!std::isfinite(value)) return stars(w);
  // The columns an exponent would take. In the fixed form they stay blank on the right, so the
  // numbers line up with those written in E form.
  int n = e > 0 ? e + 2 : 4;
  double a = std::fabs(value);
  if (value == 0.0) {
    return format_F(value, w - n, std::max(d - 1, 0)) + std::string(static_cast<size_t>(n), ' ');
  }
  if (a >= 0.1 - 0.5 * pow10i(-d - 1) && a < pow10i(d) - 0.5) {
    // s is the number of digits before the point, tested against the limit that rounding would
    // cross. 12.34 with w = 12 and d = 4 fails for s = 0 and 1 and passes for 2: two decimals in
    // eight columns, then four blanks. 9999.6 would round to 10000, fails the range test above and
    // goes to E form.
    for (int s = 0; s <= d; ++s) {
      if (a < pow10i(s) - 0.5 * pow10i(s - d)) {
        return format_F(value, w - n, d - s) + std::string(static_cast<size_t>(n), ' ');
      }
    }
  }
  return format_E(value, w, d, e);
}

// A long text keeps its first w characters and a short one moves to the right: "ABCDE" in 3 gives
// "ABC", "AB" in 4 gives "  AB". Text is not replaced by stars as numbers are.
std::string format_A(std::string_view text, int w) {
  if (static_cast<int>(text.size()) >= w) return std::string(text.substr(0, static_cast<size_t>(w)));
  return std::string(static_cast<size_t>(w) - text.size(), ' ') + std::string(text);
}

// Cuts the text into n pieces of fixed length and fills with blanks what the text does not reach:
// "ABCDEF" with n = 3 and word = 4 gives "ABCD", "EF  " and four blanks. The result has n pieces
// whatever the length of the text.
std::vector<std::string> words(std::string_view text, int n, int word) {
  std::vector<std::string> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    size_t at = static_cast<size_t>(i * word);
    std::string w = at < text.size() ? std::string(text.substr(at, static_cast<size_t>(word))) : std::string();
    w.resize(static_cast<size_t>(word), ' ');
    out.push_back(std::move(w));
  }
  return out;
}

// ---------------------------------------------------------------- Layout

Layout::Layout(std::string_view text) : text_(text) {
  Parser p(text);
  root_ = std::make_unique<FormatNode>(p.parse_all());
  // Reversion restarts at the last group of the outer list, with its repeat count.
  reversion_ = 0;
  // In (I5,2(F8.2),I3) the group is child 1, so later records take two F8.2 and one I3 but no I5.
  // Without a group the index stays 0 and the whole list is used again.
  for (size_t i = 0; i < root_->children.size(); ++i)
    if (root_->children[i].kind == Kind::Group) reversion_ = i;
}

// Defined here and not in the header because destroying or moving the unique_ptr needs the
// complete FormatNode, which this source defines.
Layout::~Layout() = default;
Layout::Layout(Layout&&) noexcept = default;
Layout& Layout::operator=(Layout&&) noexcept = default;

namespace {

// Where nX, Tn, TLn and TRn leave the position in the record (output and input alike).
size_t column_after(const FormatNode& n, size_t pos) {
  const size_t w = static_cast<size_t>(n.w);
  switch (n.kind) {
    case Kind::T:
      // T counts columns from 1 and the position counts from 0, so T5 gives 4. TL stops at the
      // first column instead of wrapping below zero.
      return static_cast<size_t>(std::max(n.w - 1, 0));
    case Kind::TL:
      return pos > w ? pos - w : 0;
    default:  // X, TR
      return pos + w;
  }
}

struct Writer {
  std::span<const OutItem> items;
  size_t next = 0;
  std::vector<std::string> records;
  std::string rec;
  size_t pos = 0;
  int scale = 0;
  bool plus = false;

  void put(const std::string& s) {
    // The position can lie beyond the text after X or T, and the gap is filled with blanks. After
    // TL or T it can lie inside, and then the new text replaces the old column by column.
    if (rec.size() < pos + s.size()) rec.resize(pos + s.size(), ' ');
    rec.replace(pos, s.size(), s);
    pos += s.size();
  }
  void end_record() {
    // A trailing 3X still makes the record three columns longer. The record is not cut when the
    // position has moved back.
    if (rec.size() < pos) rec.resize(pos, ' ');
    records.push_back(std::move(rec));
    rec.clear();
    pos = 0;
  }

  static double number(const OutItem& item, const std::string& layout) {
    const auto& v = item.value();
    if (auto p = std::get_if<int32_t>(&v)) return *p;
    if (auto p = std::get_if<float>(&v)) return *p;
    if (auto p = std::get_if<double>(&v)) return *p;
    throw std::invalid_argument("layout " + layout + ": text item for a numeric field");
  }

  std::string field(const FormatNode& n, const OutItem& item, const std::string& layout) {
    const auto& v = item.value();
    switch (n.kind) {
      case Kind::I: {
        if (auto p = std::get_if<int32_t>(&v)) return format_I(*p, n.w, n.e);
        double x = number(item, layout);
        if (!std::isfinite(x) || std::fabs(x) > 9.0e18) return stars(n.w);
        return format_I(std::llround(x), n.w, n.e);
      }
      case Kind::F: {
        double x = number(item, layout);
        std::string s = format_F(x, n.w, n.d, scale);
        // SP: a plus sign in front of a non-negative value, when the field has room for it
        if (plus && x >= 0 && s[0] == ' ') {
          // s[0] is a blank here, so first is at least 1 and the plus takes the blank just before
          // the number: "  1.50" becomes " +1.50" with the same width.
          size_t first = s.find_first_not_of(' ');
          s[first - 1] = '+';
        }
        return s;
      }
      case Kind::E:
        return format_E(number(item, layout), n.w, n.d, n.e, scale, 'E');
      case Kind::D:
        return format_E(number(item, layout), n.w, n.d, 0, scale, 'D');
      case Kind::G:
        return format_G(number(item, layout), n.w, n.d, n.e);
      case Kind::L: {
        bool b = false;
        if (auto p = std::get_if<bool>(&v))
          b = *p;
        else
          b = number(item, layout) != 0.0;
        return right(b ? "T" : "F", n.w);
      }
      case Kind::A: {
        std::string_view text;
        if (auto p = std::get_if<std::string_view>(&v))
          text = *p;
        else if (auto q = std::get_if<char>(&v))
          text = std::string_view(q, 1);
        else
          throw std::invalid_argument("layout " + layout + ": numeric item for a text field");
        return n.has_w ? format_A(text, n.w) : std::string(text);
      }
      default:
        return {};
    }
  }

  // False when the items ran out at a data descriptor or a colon.
  bool run(const std::vector<FormatNode>& nodes, size_t start, const std::string& layout) {
    for (size_t i = start; i < nodes.size(); ++i) {
      const FormatNode& n = nodes[i];
      switch (n.kind) {
        case Kind::Group:
          for (int r = 0; r < n.repeat; ++r)
            if (!run(n.children, 0, layout)) return false;
          break;
        case Kind::Literal:
          for (int r = 0; r < n.repeat; ++r) put(n.literal);
          break;
        case Kind::Slash:
          for (int r = 0; r < n.repeat; ++r) end_record();
          break;
        case Kind::Colon:
          // Ends the output before literals that would otherwise follow the last item.
          if (next >= items.size()) return false;
          break;
        case Kind::X:
        case Kind::T:
        case Kind::TL:
        case Kind::TR:
          pos = column_after(n, pos);
          break;
        case Kind::P:
          scale = n.w;
          break;
        case Kind::SP:
          plus = true;
          break;
        case Kind::SS:
          plus = false;
          break;
        case Kind::BN:
        case Kind::BZ:
          break;
        default:
          for (int r = 0; r < n.repeat; ++r) {
            // Tested before the field is written, so literals up to this descriptor are already in
            // the record and those behind it are left out. The false goes up through the enclosing
            // groups and ends the whole walk.
            if (next >= items.size()) return false;
            put(field(n, items[next++], layout));
          }
      }
    }
    return true;
  }
};

}  // namespace

std::vector<std::string> Layout::write(std::span<const OutItem> items) const {
  Writer w;
  w.items = items;
  size_t start = 0;
  for (;;) {
    // Compared after the walk: if a full pass took no item, another would not either, and the loop
    // would add records for ever.
    size_t before = w.next;
    if (!w.run(root_->children, start, text_)) break;
    if (w.next >= items.size()) break;
    if (w.next == before)
      throw std::invalid_argument("layout " + text_ + ": items left but no field to take them");
    // Items remain, so the record is closed and the walk starts again at the reversion point:
    // (I5,(F8.2)) with three items gives I5 and F8.2 in the first record and F8.2 alone in the
    // second. The scale factor and the SP setting stay in force because the Writer is kept.
    w.end_record();
    start = reversion_;
  }
  w.end_record();
  return std::move(w.records);
}

std::string Layout::line(std::initializer_list<OutItem> items) const {
  auto recs = write(items);
  // write() closes a record before it returns, so there is one to take even without items. Records
  // after the first are dropped.
  return recs.front();
}

// ---------------------------------------------------------------- input

TextSource::TextSource(std::vector<std::string> records, std::string name)
    : records_(std::move(records)), name_(std::move(name)) {}

bool TextSource::next(std::string& record) {
  if (pos_ >= static_cast<int32_t>(records_.size())) return false;
  record = records_[static_cast<size_t>(pos_++)];
  return true;
}

namespace {

// Card convention for a numeric field: blanks are zeros (BZ) or ignored (BN).
std::string clean_field(std::string_view field, bool blank_zero) {
  std::string s;
  // Blanks in front are dropped in both modes, while those inside and behind count: " 1 2 " gives
  // "1020" with BZ and "12" with BN. A blank field gives an empty string, which both number
  // parsers read as zero.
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
    // Allows one more than the largest int32_t because the sign is applied later: -2147483648 is
    // valid. Stopping here also keeps a long row of digits from overflowing v.
    if (v > 2147483648LL) return false;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<int32_t>::max() || v < std::numeric_limits<int32_t>::min()) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// A real in card form: sign, digits, optional point, optional exponent (E, D, Q or a
// bare sign).  Without a point the layout's d decimals are implied.
bool parse_real_text(const std::string& s, int d, int scale, double& out) {
  if (s.empty()) {
    out = 0.0;
    return true;
  }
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
    if (c == 'E' || c == 'D' || c == 'Q') {
      ++i;
      es = s.substr(i);
    } else if (c == '+' || c == '-') {
      es = s.substr(i);
    } else {
      return false;
    }
    // An exponent letter with nothing behind it, or a sign without digits, counts as exponent 0:
    // "1.5E" is read as 1.5.
    if (es.empty() || es == "+" || es == "-") {
      ex = 0;
      if (es.size() > 1) return false;
    } else if (!parse_int_text(es, ex) || ex > 400 || ex < -400) {
      return false;
    }
    has_exp = true;
  }
  // The shift moves the decimal point through the exponent given to strtod. "12345" with d = 2
  // becomes 12345.e-2, that is 123.45, while a written point overrides d. The scale factor counts
  // just for fields without an exponent, and "1.5+3" is read as 1.5e3.
  int shift = 0;
  if (!point) shift -= d;
  if (has_exp)
    shift += ex;
  else
    shift -= scale;
  mant += (intpart.empty() ? "0" : intpart) + "." + frac + "e" + std::to_string(shift);
  char* end = nullptr;
  out = std::strtod(mant.c_str(), &end);
  return end && *end == '\0' && std::isfinite(out);
}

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
      // The record asked for was not delivered, so the number reported is one past the last one
      // read; error() reports the current record instead.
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
    if (pos < rec.size()) f = rec.substr(pos, w);
    // A record shorter than the layout reads as if it went on with blanks. With BZ in force those
    // blanks are zeros: the record "12" read through I5 gives 12000.
    f.resize(w, ' ');
    pos += w;
    return f;
  }

  bool field(const FormatNode& n, const InItem& item) {
    if (n.kind == Kind::A) {
      auto p = std::get_if<std::string*>(&item);
      if (!p) return error("text field for a numeric item");
      // An A without a width reads as many characters as the string already holds, so the caller
      // sets the length beforehand. An empty string gets the rest of the record.
      size_t w = n.has_w ? static_cast<size_t>(n.w) : (*p)->size();
      if (!n.has_w && w == 0) w = pos < rec.size() ? rec.size() - pos : 0;
      **p = take(w);
      return true;
    }
    std::string f = take(static_cast<size_t>(n.w));
    if (n.kind == Kind::L) {
      // A point in front is skipped, so T, .T and .TRUE. are read alike. A blank field is false.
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
      // Tested before the conversion, because casting a double beyond the range of float is
      // undefined.
      if (std::fabs(v) > std::numeric_limits<float>::max()) return error("number out of range '" + f + "'");
      **p = static_cast<float>(v);
    } else if (auto q = std::get_if<double*>(&item)) {
      **q = v;
    } else if (auto r = std::get_if<int32_t*>(&item)) {
      // An int32_t item may be read through a real field as long as the value is whole: "12." is
      // accepted and "12.5" is an error.
      if (v != std::trunc(v) || std::fabs(v) > 2147483647.0) return error("not an integer '" + f + "'");
      **r = static_cast<int32_t>(v);
    } else {
      return error("numeric field for a text item");
    }
    return true;
  }

  // 1: go on, 0: items ran out, -1: end of file or error.
  int run(const std::vector<FormatNode>& nodes, size_t start) {
    for (size_t i = start; i < nodes.size(); ++i) {
      const FormatNode& n = nodes[i];
      switch (n.kind) {
        case Kind::Group:
          for (int r = 0; r < n.repeat; ++r) {
            int s = run(n.children, 0);
            if (s != 1) return s;
          }
          break;
        case Kind::Literal:
          // Literal columns are skipped without comparing them with the record.
          pos += n.literal.size();
          break;
        case Kind::Slash:
          // Moves to the next record whatever is left of this one. The scale factor and the blank
          // mode stay as they are.
          for (int r = 0; r < n.repeat; ++r)
            if (!fetch()) return -1;
          break;
        case Kind::Colon:
          if (next >= items.size()) return 0;
          break;
        case Kind::X:
        case Kind::T:
        case Kind::TL:
        case Kind::TR:
          pos = column_after(n, pos);
          break;
        case Kind::P:
          scale = n.w;
          break;
        case Kind::BN:
          blank_zero = false;
          break;
        case Kind::BZ:
          blank_zero = true;
          break;
        case Kind::SP:
        case Kind::SS:
          break;
        default:
          for (int r = 0; r < n.repeat; ++r) {
            if (next >= items.size()) return 0;
            if (!field(n, items[next++])) return -1;
          }
      }
    }
    return 1;
  }
};

}  // namespace

ReadResult Layout::read(RecordSource& source, std::span<const InItem> items) const {
  Reader r{source, items, 0, {}, 0, true, 0, {}};
  // A record is read even if there are no items, so such a call skips one. Blanks count as zeros
  // until a BN in the layout says otherwise.
  if (!r.fetch()) return r.result;
  size_t start = 0;
  for (;;) {
    size_t before = r.next;
    int s = r.run(root_->children, start);
    if (s == -1) return r.result;
    if (s == 0 || r.next >= items.size()) break;
    if (r.next == before) {
      r.error("layout " + text_ + " takes no items");
      return r.result;
    }
    // Items are left after a full pass: the next record is read from the reversion point, so (I5)
    // with two items takes two records. Items stored before a later failure keep their new values.
    if (!r.fetch()) return r.result;
    start = reversion_;
  }
  return r.result;
}

ReadResult Layout::read_record(std::string_view record, std::initializer_list<InItem> items) const {
  TextSource src({std::string(record)});
  return read(src, std::span<const InItem>(items.begin(), items.size()));
}

// ---------------------------------------------------------------- list-directed input

namespace {

struct ListReader {
  RecordSource& src;
  std::string rec;
  size_t pos = 0;
  bool have = false;
  ReadResult result;

  bool fetch() {
    if (!src.next(rec)) {
      result.status = ReadStatus::end_of_file;
      result.file = src.name();
      result.record = src.record_number() + 1;
      return false;
    }
    pos = 0;
    have = true;
    return true;
  }
  void skip_blanks() {
    while (pos < rec.size() && (rec[pos] == ' ' || rec[pos] == '\t')) ++pos;
  }
  bool error(const std::string& detail) {
    result.status = ReadStatus::error;
    result.file = src.name();
    result.record = src.record_number();
    result.detail = detail;
    return false;
  }
};

bool assign(const InItem& item, const std::string& tok, bool quoted, ListReader& lr) {
  if (auto p = std::get_if<std::string*>(&item)) {
    **p = tok;
    return true;
  }
  // Quoted text goes into a string item alone; '12' for a number is an error, although the digits
  // could be read.
  if (quoted) return lr.error("text '" + tok + "' for a numeric item");
  if (auto p = std::get_if<bool*>(&item)) {
    std::string t = tok;
    if (!t.empty() && t[0] == '.') t.erase(0, 1);
    if (t.empty()) return lr.error("empty logical");
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
    if (c != 'T' && c != 'F') return lr.error("not a logical value '" + tok + "'");
    **p = c == 'T';
    return true;
  }
  if (auto p = std::get_if<int32_t*>(&item)) {
    int32_t v = 0;
    if (!parse_int_text(tok, v)) return lr.error("not an integer '" + tok + "'");
    **p = v;
    return true;
  }
  double v = 0.0;
  // Called with no implied decimals and no scale factor, so "125" is 125 here.
  if (!parse_real_text(tok, 0, 0, v)) return lr.error("not a number '" + tok + "'");
  if (auto p = std::get_if<float*>(&item)) {
    if (std::fabs(v) > std::numeric_limits<float>::max()) return lr.error("number out of range '" + tok + "'");
    **p = static_cast<float>(v);
  } else if (auto q = std::get_if<double*>(&item)) {
    **q = v;
  }
  return true;
}

}  // namespace

ReadResult read_list(RecordSource& source, std::span<const InItem> items) {
  ListReader lr{source, {}, 0, false, {}};
  if (!lr.fetch()) return lr.result;
  size_t k = 0;
  int pending = 0;          // repeats still to apply
  bool pending_null = false;
  std::string pending_tok;
  bool pending_quoted = false;
  while (k < items.size()) {
    // Repeats from r*value are used up before more text is read. A null repeat moves past the item
    // and leaves it unchanged. Repeats beyond the last item are dropped.
    if (pending > 0) {
      if (!pending_null && !assign(items[k], pending_tok, pending_quoted, lr)) return lr.result;
      --pending;
      ++k;
      continue;
    }
    lr.skip_blanks();
    if (lr.pos >= lr.rec.size()) {
      if (!lr.fetch()) return lr.result;
      continue;
    }
    char c = lr.rec[lr.pos];
    // A slash ends the list early: the items not yet reached keep the values they had.
    if (c == '/') return lr.result;
    // The comma behind a value was taken with that value, so one found here stands for an empty
    // value: "1,,3" sets the first and third items and leaves the second as it was.
    if (c == ',') {  // an empty value
      ++lr.pos;
      ++k;
      continue;
    }
    std::string tok;
    bool quoted = false;
    if (c == '\'' || c == '"') {
      quoted = true;
      ++lr.pos;
      for (;;) {
        if (lr.pos >= lr.rec.size()) {
          // a quoted text may go on over the next record
          if (!lr.fetch()) return lr.result;
          continue;
        }
        char d = lr.rec[lr.pos++];
        if (d == c) {
          // A doubled quote inside the text stands for one quote character; a single one ends it.
          if (lr.pos < lr.rec.size() && lr.rec[lr.pos] == c) {
            tok += c;
            ++lr.pos;
            continue;
          }
          break;
        }
        tok += d;
      }
    } else {
      while (lr.pos < lr.rec.size() && lr.rec[lr.pos] != ' ' && lr.rec[lr.pos] != '\t' &&
             lr.rec[lr.pos] != ',' && lr.rec[lr.pos] != '/')
        tok += lr.rec[lr.pos++];
    }
    // one separator: blanks with at most one comma
    lr.skip_blanks();
    bool comma_follows = lr.pos < lr.rec.size() && lr.rec[lr.pos] == ',';
    if (comma_follows) ++lr.pos;

    // An unquoted star marks a repeat: "3*1.5" gives 1.5 to three items and "2*" skips two. The
    // item index does not move here, as the pending branch at the top of the loop does that.
    size_t star = quoted ? std::string::npos : tok.find('*');
    if (star != std::string::npos) {
      int32_t r = 0;
      if (!parse_int_text(tok.substr(0, star), r) || r < 1) {
        lr.error("bad repeat count '" + tok + "'");
        return lr.result;
      }
      std::string rest = tok.substr(star + 1);
      pending = r;
      pending_null = rest.empty();
      pending_quoted = false;
      if (rest.size() >= 2 && (rest[0] == '\'' || rest[0] == '"') && rest.back() == rest[0]) {
        // The quotes are removed but remembered, so that a numeric item refuses the repeated text
        // just as it refuses a single one.
        rest = rest.substr(1, rest.size() - 2);
        pending_quoted = true;
      }
      pending_tok = rest;
      continue;
    }
    if (!assign(items[k], tok, quoted, lr)) return lr.result;
    ++k;
  }
  return lr.result;
}

std::string list_record(std::initializer_list<OutItem> items) {
  std::string s;
  for (const OutItem& item : items) {
    // The blank before each item separates the values and also keeps column 1 free: 1 and 2.5 give
    // " 1 2.5". Reals get 7 significant digits as float and 15 as double.
    s += ' ';
    const auto& v = item.value();
    char buf[64];
    if (auto p = std::get_if<int32_t>(&v)) {
      s += std::to_string(*p);
    } else if (auto q = std::get_if<float>(&v)) {
      std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(*q));
      s += buf;
    } else if (auto r = std::get_if<double>(&v)) {
      std::snprintf(buf, sizeof buf, "%.15G", *r);
      s += buf;
    } else if (auto b = std::get_if<bool>(&v)) {
      s += *b ? "T" : "F";
    } else if (auto t = std::get_if<std::string_view>(&v)) {
      s += *t;
    } else if (auto u = std::get_if<char>(&v)) {
      s += *u;
    }
  }
  return s;
}

}  // namespace halvorin
