/*
 * Checks the stamps for given readings, then the log records built from them under a fixed clock.
 */
#include "lib/summary/stamps.h"

#include <gtest/gtest.h>

#include "lib/summary/runlog.h"

namespace halvorin {
namespace {

TEST(Stamps, DateAndTime) {
  struct Case {
    ClockReading when;
    const char* date;
    const char* time;
  };
  // The cases cover a blank and a filled tens digit of the day, a year ending in 00, midnight, and
  // hundredths that must not round the seconds up.
  for (const Case& c : {Case{{2002, 3, 5, 9, 5, 7, 99}, " 5Mar02", "09:05:07"},
                        Case{{2002, 3, 25, 23, 59, 59, 0}, "25Mar02", "23:59:59"},
                        Case{{2000, 12, 10, 0, 0, 0, 0}, "10Dec00", "00:00:00"},
                        Case{{2009, 1, 1, 12, 30, 0, 50}, " 1Jan09", "12:30:00"}}) {
    EXPECT_EQ(date_stamp(c.when), c.date);
    EXPECT_EQ(time_stamp(c.when), c.time);
  }
  ScopedTestClock clock({2002, 3, 5, 9, 5, 7, 99});
  EXPECT_EQ(DATENOW(), " 5Mar02");
  EXPECT_EQ(TIMENOW(), "09:05:07");
}

TEST(RunLog, Records) {
  ScopedTestClock clock({2002, 3, 5, 9, 5, 7, 99});
  auto start = run_start_records("HURP", "v6.22a");
  ASSERT_EQ(start.size(), 2u);
  EXPECT_EQ(start[0], "");
  // Two blanks precede 5Mar02: one from the format, one from the stamp's empty tens digit.
  EXPECT_EQ(start[1], "HURP v6.22a run started on  5Mar02 at 09:05:07");
  // 12.345 is rounded to 12.35 and right-justified in eleven columns.
  EXPECT_EQ(run_finish_record("HURP", "v6.22a", 12.345),
            "HURP v6.22a run finished on  5Mar02 at 09:05:07 (Elapsed time:      12.35 sec)");
  EXPECT_EQ(count_record(3, 7.0f), "   3 solutions found with I20>15 and Merit >  7.0");
  EXPECT_EQ(count_record(0, 7.0f), "** No solutions found with I20>15 and Merit > 7.0 **");
  auto pp = postproc_start_records("SI", "MDLOG", "v2.1");
  EXPECT_EQ(pp[1], "SI post-processor MDLOG v2.1 started on  5Mar02 at 09:05:07");
  EXPECT_EQ(postproc_finish_record("MDLOG"), "MDLOG run finished on  5Mar02 at 09:05:07");
}

}  // namespace
}  // namespace halvorin
