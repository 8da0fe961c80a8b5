#include "exhaustive/pbmain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exhaustive/pemb_test_support.h"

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

}  // namespace
}  // namespace halvorin::pemb
