// Field output: one value as the characters of one field.  The common cases (integers,
// fixed-point and exponent fields of ordinary values) are built in a small buffer from the
// rounded digits; a value whose rounding the fast forms cannot settle goes through the
// exact decimal expansion of printf.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "lib/runtime/format.h"
#include "lib/runtime/format_internal.h"

namespace halvorin {

namespace {

// Text of at most kShort characters is built on the stack.
constexpr int kShort = 64;

void append_right(std::string& out, const char* s, size_t n, int w) {
  if (static_cast<int>(n) > w) {
    append_stars(out, w);
    return;
  }
  out.append(static_cast<size_t>(w) - n, ' ');
  out.append(s, n);
}

// The same for text that sits at p in a stack buffer whose writable room starts at `room`:
// when the blanks fit in front of it the field goes to `out` in one piece.
void append_right(std::string& out, char* room, char* p, size_t n, int w) {
  if (static_cast<int>(n) <= w && static_cast<size_t>(w) - n <= static_cast<size_t>(p - room)) {
    const size_t pad = static_cast<size_t>(w) - n;
    std::memset(p - pad, ' ', pad);
    out.append(p - pad, static_cast<size_t>(w));
    return;
  }
  append_right(out, p, n, w);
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
  double t = std::ldexp(x, d + 1);
  if (std::fabs(t) < 9007199254740992.0 && t == std::trunc(t) && std::fmod(t, 2.0) != 0.0)
    return std::nextafter(x, x > 0 ? std::numeric_limits<double>::infinity()
                                   : -std::numeric_limits<double>::infinity());
  return x;
}

// Writes the decimal digits of n (at least `min_digits` of them) ending at `end`; returns
// the first.
char* digits_before(char* end, uint64_t n, int min_digits) {
  char* p = end;
  do {
    *--p = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0 || end - p < min_digits);
  return p;
}

// |x| * 10^d rounded half away from zero, when that rounding is certain from a double
// product.  A single-precision value with few decimals gives an exact product (24 + 20 bits),
// so even an exact tie is settled; otherwise the product is off by at most half an ulp and
// only a value well away from the halfway point is settled.
[[gnu::always_inline]] inline bool rounded_scaled(double x, int d, uint64_t& n) {
  if (d < 0 || d > 15) return false;
  const double ax = std::fabs(x);
  const double p = ax * kPow10[d];
  if (!(p < 0x1p50)) return false;
  const double r = std::trunc(p);
  const double f = p - r;  // exact: p and r share their leading bits
  const bool exact = d <= 6 && ax < 1.0e9 && static_cast<double>(static_cast<float>(x)) == x;
  if (!exact && std::fabs(f - 0.5) <= p * 0x1p-50) return false;
  n = static_cast<uint64_t>(r) + (f >= 0.5 ? 1u : 0u);
  return true;
}

// Fixed-point text of x at d decimals (sign, digits, point) as printf's exact expansion
// with ties away from zero gives it, minus sign dropped on a value that rounds to zero.
std::string fixed_text_exact(double x, int d) {
  x = tie_away(x, d);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, x);
  std::string s = buf;
  if (s[0] == '-' && all_zero_digits(s)) s.erase(0, 1);  // no minus sign on a value that rounds to zero
  return s;
}

// The significant digits of |value| (value finite and not zero) rounded to `sig` places as
// printf's %e gives them (nearest, ties to even), with the decimal exponent of the leading
// digit; false when a double product cannot settle the rounding.
bool significant_digits(double value, int sig, uint64_t& n, int& exponent10) {
  if (sig < 1 || sig > 17) return false;
  const double a = std::fabs(value);
  if (!(a >= 1e-290 && a <= 1e290)) return false;
  int e10 = static_cast<int>(std::floor(std::log10(a)));
  // a scaled so that its integer part has `sig` digits: a * 10^(sig-1-e10), by one
  // multiplication or division with an exact power of ten.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int k = sig - 1 - e10;
    if (k > 22 || k < -22) return false;
    const double p = k >= 0 ? a * kPow10[k] : a / kPow10[-k];
    const double low = kPow10[sig - 1];
    const double high = kPow10[sig];
    if (p < low) {  // log10 came out one too high
      --e10;
      continue;
    }
    if (p >= high) {
      ++e10;
      continue;
    }
    if (!(p < 0x1p50)) return false;
    const double r = std::trunc(p);
    const double f = p - r;
    if (std::fabs(f - 0.5) <= p * 0x1p-50) return false;  // a tie or too near one: let printf decide
    // A product this close to either end of the digit range could lie on the other side.
    if (p - low <= p * 0x1p-50 || high - p <= p * 0x1p-50) return false;
    n = static_cast<uint64_t>(r) + (f > 0.5 ? 1u : 0u);
    if (n == static_cast<uint64_t>(high)) {
      n = static_cast<uint64_t>(low);
      ++e10;
    }
    exponent10 = e10;
    return true;
  }
  return false;
}

// The exponent form composed in a small buffer, for values whose significant digits are
// settled without printf; false when the value or the field is not of that kind.
bool append_E_short(std::string& out, double value, int w, int e, int k, int sig, char letter) {
  if (sig > 17 || -k > 30 || e > 20) return false;
  uint64_t n = 0;
  int e10 = 0;
  int exponent = 0;  // value = 0.digits * 10^exponent
  char digits[24];
  if (value == 0.0) {
    std::memset(digits, '0', static_cast<size_t>(sig));
  } else if (significant_digits(value, sig, n, e10)) {
    digits_before(digits + sig, n, sig);
    exponent = e10 + 1;
  } else {
    return false;
  }
  const bool negative = value < 0 && value != 0.0;
  char room[160];
  char* const buf = room + 64;  // the text starts here; blanks of the field go in front
  char* p = buf;
  if (negative) *p++ = '-';
  if (k <= 0) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<size_t>(-k));
    p += -k;
    std::memcpy(p, digits, static_cast<size_t>(sig));
    p += sig;
  } else {
    std::memcpy(p, digits, static_cast<size_t>(k));
    p += k;
    *p++ = '.';
    std::memcpy(p, digits + k, static_cast<size_t>(sig - k));
    p += sig - k;
  }
  const int shown = value == 0.0 ? 0 : exponent - k;
  const int aexp = std::abs(shown);
  const char sign = shown < 0 ? '-' : '+';
  if (e == 0) {
    if (aexp <= 99) {
      *p++ = letter;
      *p++ = sign;
      *p++ = static_cast<char>('0' + aexp / 10);
      *p++ = static_cast<char>('0' + aexp % 10);
    } else if (aexp <= 999) {
      *p++ = sign;
      p = std::to_chars(p, room + sizeof room, aexp).ptr;
    } else {
      append_stars(out, w);
      return true;
    }
  } else {
    char ed[16];
    const char* ed_end = std::to_chars(ed, ed + sizeof ed, aexp).ptr;
    const int ed_len = static_cast<int>(ed_end - ed);
    if (ed_len > e) {
      append_stars(out, w);
      return true;
    }
    *p++ = letter;
    *p++ = sign;
    std::memset(p, '0', static_cast<size_t>(e - ed_len));
    p += e - ed_len;
    std::memcpy(p, ed, static_cast<size_t>(ed_len));
    p += ed_len;
  }
  char* first = buf;
  size_t len = static_cast<size_t>(p - buf);
  if (static_cast<int>(len) > w && k <= 0) {
    // drop the optional leading zero
    if (negative) buf[1] = '-';
    ++first;
    --len;
  }
  append_right(out, room, first, len, w);
  return true;
}

constexpr uint64_t kPow10u[] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline int digit_count(uint64_t v) {
  int n = 1;
  while (n < 20 && v >= kPow10u[n]) ++n;
  return n;
}

// The decimal digits of v, `count` of them (leading zeros when v has fewer), ending at end.
inline void digits_ending_at(char* end, uint64_t v, int count) {
  char* const first = end - count;
  while (end - first >= 2) {
    const size_t pair = static_cast<size_t>(v % 100) * 2;
    v /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + pair, 2);
  }
  if (end > first) *--end = static_cast<char>('0' + v % 10);
}

}  // namespace

void render_I(char* dst, int64_t value, int w, int m, std::string& scratch) {
  if (m > kShort) {
    scratch.clear();
    append_I(scratch, value, w, m);
    std::memcpy(dst, scratch.data(), static_cast<size_t>(w));
    return;
  }
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const int count = std::max(digit_count(magnitude), m);
  const int len = count + (value < 0 ? 1 : 0);
  if (len > w) {
    std::memset(dst, '*', static_cast<size_t>(w));
    return;
  }
  digits_ending_at(dst + w, magnitude, count);
  if (value < 0) dst[w - len] = '-';
  std::memset(dst, ' ', static_cast<size_t>(w - len));
}

namespace {

// The fixed-point text of a value rounded to n units of its last decimal place, in a field
// of w; `unit` is 10^d.  Inlined for each usual d, so the divisions are by constants.
[[gnu::always_inline]] inline void lay_out_fixed(char* dst, uint64_t n, bool below_zero, int w, int d,
                                                 uint64_t unit) {
  const uint64_t whole = n / unit;
  const uint64_t fraction = n % unit;
  const bool negative = below_zero && n != 0;
  const int whole_digits = digit_count(whole);
  int len = (negative ? 1 : 0) + whole_digits + 1 + d;
  // The leading zero of a value below 1 is optional.
  const bool drop_zero = len > w && whole == 0;
  if (drop_zero) --len;
  if (len > w) {
    std::memset(dst, '*', static_cast<size_t>(w));
    return;
  }
  char* p = dst + w;
  if (d > 0) {
    digits_ending_at(p, fraction, d);
    p -= d;
  }
  *--p = '.';
  if (!drop_zero) {
    digits_ending_at(p, whole, whole_digits);
    p -= whole_digits;
  }
  if (negative) *--p = '-';
  std::memset(dst, ' ', static_cast<size_t>(p - dst));
}

}  // namespace

void render_F(char* dst, double value, int w, int d, int scale, std::string& scratch) {
  // The digits are those of append_F's own rounding (rounded_scaled); only the way they are
  // laid out differs, and it gives the same characters.
  if (std::isfinite(value) && d >= 0 && d <= 15) {
    const double x = scale != 0 ? value * pow10i(scale) : value;
    uint64_t n = 0;
    if (std::fabs(x) < 1e300 && rounded_scaled(x, d, n)) {
      const bool below_zero = x < 0;
      switch (d) {
        case 0: lay_out_fixed(dst, n, below_zero, w, 0, 1); return;
        case 1: lay_out_fixed(dst, n, below_zero, w, 1, 10); return;
        case 2: lay_out_fixed(dst, n, below_zero, w, 2, 100); return;
        case 3: lay_out_fixed(dst, n, below_zero, w, 3, 1000); return;
        case 4: lay_out_fixed(dst, n, below_zero, w, 4, 10000); return;
        case 5: lay_out_fixed(dst, n, below_zero, w, 5, 100000); return;
        case 6: lay_out_fixed(dst, n, below_zero, w, 6, 1000000); return;
        default: lay_out_fixed(dst, n, below_zero, w, d, kPow10u[d]); return;
      }
    }
  }
  scratch.clear();
  append_F(scratch, value, w, d, scale);
  std::memcpy(dst, scratch.data(), static_cast<size_t>(w));
}

void append_stars(std::string& out, int w) { out.append(static_cast<size_t>(std::max(w, 0)), '*'); }

void append_I(std::string& out, int64_t value, int w, int m) {
  char buf[2 * kShort + 2];
  char* end = buf + sizeof buf;
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (m > kShort) {
    std::string digits = std::to_string(magnitude);
    if (static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<size_t>(m) - digits.size(), '0');
    if (value < 0) digits.insert(0, 1, '-');
    append_right(out, digits.data(), digits.size(), w);
    return;
  }
  char* p = digits_before(end, magnitude, m);
  if (value < 0) *--p = '-';
  append_right(out, buf, p, static_cast<size_t>(end - p), w);
}

void append_F(std::string& out, double value, int w, int d, int scale) {
  if (!std::isfinite(value)) {
    append_stars(out, w);
    return;
  }
  double x = scale != 0 ? value * pow10i(scale) : value;
  if (std::fabs(x) >= 1e300) {
    append_stars(out, w);
    return;
  }
  uint64_t n = 0;
  if (d < kShort - 24 && rounded_scaled(x, d, n)) {
    char buf[2 * kShort];
    char* end = buf + sizeof buf;
    char* p = end;
    if (d == 0) *--p = '.';  // a real written with no decimals keeps its point
    for (int i = 0; i < d; ++i) {
      *--p = static_cast<char>('0' + n % 10);
      n /= 10;
    }
    if (d > 0) *--p = '.';
    const bool zero_int = n == 0;
    p = digits_before(p, n, 1);
    const bool negative = x < 0 && std::find_if(p, end, [](char c) { return c >= '1' && c <= '9'; }) != end;
    if (negative) *--p = '-';
    size_t len = static_cast<size_t>(end - p);
    if (static_cast<int>(len) > w && zero_int) {
      // The leading zero of a value below 1 is optional.
      if (negative) {
        p[1] = '-';
        ++p;
      } else {
        ++p;
      }
      --len;
    }
    append_right(out, buf, p, len, w);
    return;
  }
  std::string s = fixed_text_exact(x, d);
  if (d == 0) s += '.';
  if (static_cast<int>(s.size()) > w) {
    // The leading zero of a value below 1 is optional.
    if (s.compare(0, 2, "0.") == 0)
      s.erase(0, 1);
    else if (s.compare(0, 3, "-0.") == 0)
      s.erase(1, 1);
  }
  append_right(out, s.data(), s.size(), w);
}

void append_E(std::string& out, double value, int w, int d, int e, int scale, char letter) {
  if (!std::isfinite(value)) {
    append_stars(out, w);
    return;
  }
  int k = scale;
  int sig = k > 0 ? d + 1 : d + k;
  if (sig < 1 || (k > 0 && k >= d + 2)) {
    append_stars(out, w);
    return;
  }
  if (append_E_short(out, value, w, e, k, sig, letter)) return;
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
  if (e == 0) {
    if (aexp <= 99) {
      ex = std::string(1, letter) + sign + (aexp < 10 ? "0" : "") + std::to_string(aexp);
    } else if (aexp <= 999) {
      ex = std::string(1, sign) + std::to_string(aexp);
    } else {
      append_stars(out, w);
      return;
    }
  } else {
    std::string ed = std::to_string(aexp);
    if (static_cast<int>(ed.size()) > e) {
      append_stars(out, w);
      return;
    }
    ex = std::string(1, letter) + sign + std::string(static_cast<size_t>(e) - ed.size(), '0') + ed;
  }
  std::string s = (negative ? "-" : "") + mant + ex;
  if (static_cast<int>(s.size()) > w && k <= 0) {
    size_t z = negative ? 1 : 0;
    s.erase(z, 1);  // drop the optional leading zero
  }
  append_right(out, s.data(), s.size(), w);
}

void append_G(std::string& out, double value, int w, int d, int e) {
  if (!std::isfinite(value)) {
    append_stars(out, w);
    return;
  }
  int n = e > 0 ? e + 2 : 4;
  double a = std::fabs(value);
  if (value == 0.0) {
    append_F(out, value, w - n, std::max(d - 1, 0), 0);
    out.append(static_cast<size_t>(n), ' ');
    return;
  }
  if (a >= 0.1 - 0.5 * pow10i(-d - 1) && a < pow10i(d) - 0.5) {
    for (int s = 0; s <= d; ++s) {
      if (a < pow10i(s) - 0.5 * pow10i(s - d)) {
        append_F(out, value, w - n, d - s, 0);
        out.append(static_cast<size_t>(n), ' ');
        return;
      }
    }
  }
  append_E(out, value, w, d, e, 0, 'E');
}

void append_A(std::string& out, std::string_view text, int w) {
  if (static_cast<int>(text.size()) >= w) {
    out.append(text.substr(0, static_cast<size_t>(w)));
    return;
  }
  out.append(static_cast<size_t>(w) - text.size(), ' ');
  out.append(text);
}

std::string format_I(int64_t value, int w, int m) {
  std::string s;
  append_I(s, value, w, m);
  return s;
}

std::string format_F(double value, int w, int d, int scale) {
  std::string s;
  append_F(s, value, w, d, scale);
  return s;
}

std::string format_E(double value, int w, int d, int e, int scale, char letter) {
  std::string s;
  append_E(s, value, w, d, e, scale, letter);
  return s;
}

std::string format_G(double value, int w, int d, int e) {
  std::string s;
  append_G(s, value, w, d, e);
  return s;
}

std::string format_A(std::string_view text, int w) {
  std::string s;
  append_A(s, text, w);
  return s;
}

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

}  // namespace halvorin
