/*
 * Clock readings go through one replaceable function, which starts out as the system's local time.
 * A ScopedTestClock saves the function in force and installs its own, then puts the saved one back
 * when destroyed, so nested ones must end in reverse order.
 */
#include "lib/runtime/clock.h"

#include <chrono>
#include <ctime>

namespace halvorin {

namespace {

ClockReading system_reading() {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  // Taken from the same instant as the date; 1234567 ms leaves 567, which truncates to 56
  // hundredths.
  auto centis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  ClockReading r;
  r.year = local.tm_year + 1900;
  r.month = local.tm_mon + 1;
  r.day = local.tm_mday;
  r.hour = local.tm_hour;
  r.minute = local.tm_min;
  r.second = local.tm_sec > 59 ? 59 : local.tm_sec;  // a leap second reads as :59
  r.hundredths = static_cast<int32_t>(centis);
  return r;
}

// The replaceable source; only ScopedTestClock changes it.
std::function<ClockReading()>& source() {
  static std::function<ClockReading()> current = system_reading;
  return current;
}

}  // namespace

ClockReading read_clock() { return source()(); }

ScopedTestClock::ScopedTestClock(ClockReading fixed)
    : ScopedTestClock(std::function<ClockReading()>([fixed] { return fixed; })) {}

ScopedTestClock::ScopedTestClock(std::function<ClockReading()> replacement) : previous_(source()) {
  source() = std::move(replacement);
}

ScopedTestClock::~ScopedTestClock() { source() = std::move(previous_); }

}  // namespace halvorin
