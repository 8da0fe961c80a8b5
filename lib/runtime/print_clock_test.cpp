/*
 * Checks the page, scan and clock routines against memory units and fixed clock readings, so
 * results depend on neither a real device nor the time of day.
 */
#include "lib/runtime/print_clock.h"

#include <gtest/gtest.h>

#include "lib/runtime/clock.h"

namespace halvorin {
namespace {

TEST(PrintClock, LastNonBlank) {
  struct Case {
    int32_t n;
    const char* s;
    int32_t expected;
  };
  // The tab in "A\t " counts as non-blank, giving 2, and N = 2 on "ABCD" never reaches the C.
  for (Case c : {Case{4, "AB  ", 2}, Case{4, "    ", 0}, Case{3, "A\t ", 2}, Case{0, "AB", 0}, Case{2, "ABCD", 2}}) {
    EXPECT_EQ(LASTNB(c.n, c.s), c.expected) << c.s;
  }
}

TEST(PrintClock, NewPageLeavesTheFormFeedRecordOpen) {
  MemoryUnit u;
  NEWPAGE(u);
  u.put("XYZ");
  ASSERT_EQ(u.records.size(), 2u);
  EXPECT_EQ(u.records[0], "");
  EXPECT_EQ(u.records[1], "\fXYZ");
}

TEST(PrintClock, TitlePage) {
  MemoryUnit u;
  TITLEPG(u, "TITLE");
  ASSERT_EQ(u.records.size(), 3u);
  // One form feed plus the title padded to 80.
  EXPECT_EQ(u.records[1].size(), 81u);
  EXPECT_EQ(u.records[1].substr(0, 6), "\fTITLE");
}

TEST(PrintClock, SecondsOfTheDayAndMidnight) {
  double before = 0, after = 0;
  {
    ScopedTestClock c({2002, 3, 5, 23, 59, 59, 99});
    before = SECNOW();
  }
  {
    ScopedTestClock c({2002, 3, 6, 0, 0, 0, 0});
    after = SECNOW();
  }
  EXPECT_DOUBLE_EQ(before, 86399.99);
  EXPECT_DOUBLE_EQ(after, 0.0);
  // The raw difference is -86399.99, so this passes only through the added day.
  EXPECT_NEAR(elapsed_seconds(before, after), 0.01, 1e-9);
  EXPECT_NEAR(elapsed_seconds(10.0, 12.5), 2.5, 1e-12);
}

}  // namespace
}  // namespace halvorin
