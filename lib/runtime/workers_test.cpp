#include "lib/runtime/workers.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace halvorin {
namespace {

std::vector<int> allowed_cpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  EXPECT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &mask)) cpus.push_back(c);
  return cpus;
}

// The count seen by a thread narrowed to the first `n` allowed CPUs; a new thread takes the
// narrowed mask from the one that starts it, as a program run under `taskset` does.
int32_t count_on_first(size_t n) {
  const std::vector<int> cpus = allowed_cpus();
  int32_t seen = -1;
  std::thread t([&] {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    for (size_t i = 0; i < n && i < cpus.size(); ++i) CPU_SET(cpus[i], &mask);
    if (sched_setaffinity(0, sizeof mask, &mask) != 0) return;
    std::thread inner([&] { seen = worker_count(); });
    inner.join();
  });
  t.join();
  return seen;
}

TEST(WorkerCount, FollowsTheAffinityMask) {
  const size_t available = allowed_cpus().size();
  ASSERT_GE(available, 1u);
  struct Case {
    size_t cpus;
  };
  for (const Case c : {Case{1}, Case{2}, Case{3}, Case{available}}) {
    if (c.cpus > available) continue;
    const auto expected = static_cast<int32_t>(std::min<size_t>(c.cpus, kMaxWorkers));
    EXPECT_EQ(count_on_first(c.cpus), expected) << c.cpus << " CPUs";
  }
}

TEST(WorkerCount, IsTheWholeMaskWhenNotNarrowed) {
  const auto available = static_cast<int32_t>(allowed_cpus().size());
  EXPECT_EQ(worker_count(), std::clamp(available, 1, kMaxWorkers));
}

}  // namespace
}  // namespace halvorin
