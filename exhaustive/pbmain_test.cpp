#include "exhaustive/pbmain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "exhaustive/pemb_test_support.h"
#include "exhaustive/progress.h"
#include "lib/runtime/clock.h"

namespace halvorin::pemb {
namespace {

using testing::Bench;

TEST(PembProcessorTime, ReadsZeroOnThisPlatform) {
  Bench b;
  int32_t ticks = -1;
  CPUZERO(b.st, ticks);
  EXPECT_EQ(ticks, 0);
  CPUTIME(b.st);
  EXPECT_TRUE(b.out().empty());
}

TEST(PembProcessorTime, LineFromADrivenClock) {
  struct Case {
    int32_t ticks;
    std::vector<std::string> records;
  };
  // TICK = 0.001 s: whole minutes and the seconds left over.
  const std::vector<Case> cases = {
      {0, {}},
      {1234, {"*** ELAPSED C.P.U. TIME =    0 MIN.   1.2340 SEC. ***", ""}},
      {75500, {"*** ELAPSED C.P.U. TIME =    1 MIN.  15.5000 SEC. ***", ""}},
      {60000, {"*** ELAPSED C.P.U. TIME =    1 MIN.   0.0000 SEC. ***", ""}},
  };
  for (const auto& c : cases) {
    Bench b;
    b.st.processor_clock = [&] { return c.ticks; };
    CPUTIME(b.st);
    EXPECT_EQ(b.out(), c.records) << c.ticks;
  }
}

TEST(PembProgress, TickIsAnOverprintRecord) {
  Bench b;
  OVERPR(b.st);
  OVERPR(b.st);
  EXPECT_EQ(b.console(), (std::vector<std::string>{"+", "+"}));
  EXPECT_TRUE(b.out().empty());
}

// The console of a run shows the marks at a bounded rate, however often the search writes
// them: a mark when a quarter of a second has passed since the last one shown (the first at
// once), every other record as it comes.  The clock reads hundredths of a second and moves
// by STEP hundredths at every reading; one mark is one reading.
TEST(PembProgress, MarksShowAtABoundedRate) {
  struct Case {
    const char* name;
    halvorin::ClockReading start;
    int32_t step;   // hundredths of a second per reading
    int32_t calls;  // marks the search writes
    size_t shown;   // marks the console shows
  };
  const std::vector<Case> cases = {
      {"a clock that stands still", {2002, 6, 5, 12, 0, 0, 0}, 0, 100000, 1},
      // readings 0, 25, 50, ... of 0..99999 are a quarter of a second apart: 4000 marks in 1000 s
      {"a hundredth of a second a mark", {2002, 6, 5, 12, 0, 0, 0}, 1, 100000, 4000},
      {"the same across midnight", {2002, 6, 5, 23, 58, 0, 0}, 1, 100000, 4000},
      // a search slower than the pace shows every mark
      {"a second a mark", {2002, 6, 5, 12, 0, 0, 0}, 100, 1000, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int64_t hundredths = ((c.start.hour * 60 + c.start.minute) * 60 + c.start.second) * 100 + c.start.hundredths;
    const halvorin::ScopedTestClock clock([&] {
      const int64_t t = hundredths % 8640000;
      hundredths += c.step;
      halvorin::ClockReading r = c.start;
      r.hour = static_cast<int32_t>(t / 360000);
      r.minute = static_cast<int32_t>(t / 6000 % 60);
      r.second = static_cast<int32_t>(t / 100 % 60);
      r.hundredths = static_cast<int32_t>(t % 100);
      return r;
    });
    Bench b;
    halvorin::MemoryUnit console;
    ProgressConsole shown(console);
    b.st.io.units.bind(kConsole, &shown);
    for (int32_t k = 0; k < c.calls; ++k) {
      OVERPR(b.st);
      if (k % 1000 == 999) b.st.io.units.put(kConsole, " Starting search in triclinic system");
    }
    const auto marks = static_cast<size_t>(std::count(console.records.begin(), console.records.end(), "+"));
    EXPECT_EQ(marks, c.shown);
    // every other record shows
    EXPECT_EQ(console.records.size() - marks, static_cast<size_t>(c.calls / 1000));
  }
}

}  // namespace
}  // namespace halvorin::pemb
