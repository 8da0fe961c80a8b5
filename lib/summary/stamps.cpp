/*
 * Turns a clock reading into fixed-width stamps of 7 and 8 characters, digit by digit.
 */
#include "lib/summary/stamps.h"

#include <string_view>

namespace halvorin {

namespace {
constexpr std::string_view CMON = "JanFebMarAprMayJunJulAugSepOctNovDec";

char digit(int32_t v) { return static_cast<char>('0' + v % 10); }
}  // namespace

std::string date_stamp(const ClockReading& r) {
  std::string s(7, ' ');
  int32_t d = r.day;
  s[0] = d / 10 == 0 ? ' ' : digit(d / 10);
  s[1] = digit(d % 10);
  // A month outside 1..12 reads as Jan, which keeps the substr within the table. March starts at 3
  // * 2 = 6.
  int32_t m = (r.month >= 1 && r.month <= 12) ? r.month : 1;
  s.replace(2, 3, CMON.substr(static_cast<size_t>(3 * (m - 1)), 3));
  // 2002 - 100 * 20 gives 2, printed as 02; a negative remainder is lifted into 0..99.
  int32_t y = r.year - 100 * (r.year / 100);
  if (y < 0) y += 100;
  s[5] = digit(y / 10);
  s[6] = digit(y % 10);
  return s;
}

std::string time_stamp(const ClockReading& r) {
  std::string s = "00:00:00";
  s[0] = digit(r.hour / 10);
  s[1] = digit(r.hour % 10);
  s[3] = digit(r.minute / 10);
  s[4] = digit(r.minute % 10);
  s[6] = digit(r.second / 10);
  s[7] = digit(r.second % 10);
  return s;
}

std::string DATENOW() { return date_stamp(read_clock()); }
std::string TIMENOW() { return time_stamp(read_clock()); }

}  // namespace halvorin
