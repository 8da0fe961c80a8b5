/*
 * Page breaks and titles go out through the unit's records, while the blank scan and the clock
 * arithmetic keep no state.
 */
#include "lib/runtime/print_clock.h"

#include "lib/runtime/clock.h"

namespace halvorin {

void NEWPAGE(Unit& IUNIT) {
  IUNIT.put("");
  IUNIT.open_record("\f");
}

void TITLEPG(Unit& IUNIT, std::string_view TITLE) {
  std::string title(TITLE.substr(0, 80));
  title.resize(80, ' ');
  IUNIT.put("");
  IUNIT.put("\f" + title);
  IUNIT.put("");
}

int32_t LASTNB(int32_t N, std::string_view STR) {
  int32_t last = 0;
  // The size test lets N exceed the text: N = 10 on "AB" looks at two characters.
  for (int32_t i = 1; i <= N && static_cast<size_t>(i) <= STR.size(); ++i)
    if (STR[static_cast<size_t>(i - 1)] != ' ') last = i;
  return last;
}

double SECNOW() {
  ClockReading r = read_clock();
  double s = static_cast<double>(r.hour) * 3600.0 + static_cast<double>(r.minute) * 60.0;
  s += static_cast<double>(r.hundredths) / 100.0;
  s += static_cast<double>(r.second);
  return s;
}

double elapsed_seconds(double start, double now) {
  double d = now - start;
  // 0.0 - 86399.99 is negative, so a day is added, giving 0.01.
  if (d < 0.0) d += 86400.0;
  return d;
}

}  // namespace halvorin
