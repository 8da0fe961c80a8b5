// The one clock of the suite.  Every stamp and elapsed time is read through read_clock(),
// so a test can fix the time with ScopedTestClock.
#pragma once

#include <cstdint>
#include <functional>

namespace halvorin {

struct ClockReading {
  int32_t year = 2000;  // with century
  int32_t month = 1;    // 1..12
  int32_t day = 1;
  int32_t hour = 0;  // 0..23
  int32_t minute = 0;
  int32_t second = 0;
  int32_t hundredths = 0;
};

// Local date and time of day to 1/100 s.
ClockReading read_clock();

// Replaces the clock for the lifetime of the object (tests only).
class ScopedTestClock {
 public:
  explicit ScopedTestClock(ClockReading fixed);
  explicit ScopedTestClock(std::function<ClockReading()> source);
  ~ScopedTestClock();
  ScopedTestClock(const ScopedTestClock&) = delete;
  ScopedTestClock& operator=(const ScopedTestClock&) = delete;

 private:
  std::function<ClockReading()> previous_;
};

}  // namespace halvorin
