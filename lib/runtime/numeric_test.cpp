/*
 * Runs one table of doubles, non-finite values and both signs included, through the three
 * conversions with the range [-10, 10].
 */
#include "lib/runtime/numeric.h"

#include <gtest/gtest.h>

#include <limits>

namespace halvorin {
namespace {

TEST(Numeric, GuardedConversions) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    bool ok;
    int32_t trunc;    // when ok
    int32_t clamped;  // trunc_clamped to [-10, 10]
    int32_t rounded;  // round_clamped to [-10, 10]
  };
  // 10.9 passes because the range is tested after truncation, on 10; 11.0 fails.
  for (Case c : {Case{2.7, true, 2, 2, 3}, Case{-2.7, true, -2, -2, -3}, Case{2.5, true, 2, 2, 3},
                 Case{-2.5, true, -2, -2, -3}, Case{10.9, true, 10, 10, 10}, Case{11.0, false, 0, 10, 10},
                 Case{-1e30, false, 0, -10, -10}, Case{nan, false, 0, -10, -10}, Case{inf, false, 0, 10, 10}}) {
    // 99 lies outside [-10, 10], so a write by a refused conversion would show.
    int32_t out = 99;
    EXPECT_EQ(trunc_checked(c.v, -10, 10, out), c.ok) << c.v;
    EXPECT_EQ(out, c.ok ? c.trunc : 99) << c.v;
    EXPECT_EQ(trunc_clamped(c.v, -10, 10), c.clamped) << c.v;
    // -2.5 is shifted to -3.0 before truncation, hence -3.
    EXPECT_EQ(round_clamped(c.v, -10, 10), c.rounded) << c.v;
  }
}

}  // namespace
}  // namespace halvorin
