/*
 * Checks that a crew runs a job once per helper number, survives a job that throws, and can be
 * copied. The jobs write only to atomics, which are read after finish.
 */
#include "indexspace/crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace halvorin::jarv {
namespace {

TEST(JarvCrew, EveryHelperTakesEachJobAndFinishWaitsForAll) {
  WorkerCrew crew;
  // Several jobs in a row on the same threads, with fewer and more helpers.
  for (const int32_t helpers : {3, 1, 5, 2}) {
    std::vector<std::atomic<int32_t>> taken(8);
    // Slot 0 must stay untouched, since helper numbers begin at 1.
    const int32_t n = crew.start(helpers, [&](int32_t w) { taken[static_cast<size_t>(w)] += 1; });
    ASSERT_EQ(n, helpers);
    crew.finish();
    for (int32_t w = 0; w < 8; ++w) EXPECT_EQ(taken[static_cast<size_t>(w)].load(), w >= 1 && w <= helpers ? 1 : 0);
  }
}

TEST(JarvCrew, AnErrorInAHelperIsRaisedByFinishAndTheCrewGoesOn) {
  WorkerCrew crew;
  crew.start(2, [](int32_t w) {
    if (w == 2) throw std::runtime_error("helper failed");
  });
  EXPECT_THROW(crew.finish(), std::runtime_error);
  std::atomic<int32_t> sum{0};
  // Both helpers must take part again, the one that threw included: 1 + 2 = 3.
  crew.start(2, [&](int32_t w) { sum += w; });
  crew.finish();
  EXPECT_EQ(sum.load(), 3);
}

TEST(JarvCrew, ACopyStartsWithThreadsOfItsOwn) {
  WorkerCrew a;
  std::atomic<int32_t> runs{0};
  a.start(2, [&](int32_t) { ++runs; });
  a.finish();
  WorkerCrew b(a);
  b.start(1, [&](int32_t) { ++runs; });
  b.finish();
  EXPECT_EQ(runs.load(), 3);
}

}  // namespace
}  // namespace halvorin::jarv
