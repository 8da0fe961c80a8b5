/*
 * Checks the thread crew by what its callers can observe: which indices ran, on which threads, in
 * what order results were committed and which exception came out. The tests drive run, for_each,
 * ordered and the start/finish pair with lambdas that count into atomics or guarded containers,
 * then compare the counts with what one worker would give. ordered_sums is the shared workload,
 * and its one-worker result is the reference for the ordered tests. The last group repeats the
 * checks while a ScopedThreadRefusal limits the threads that can be started.
 */
#include "lib/runtime/crew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib/runtime/workers.h"

namespace halvorin {
namespace {

TEST(Crew, CoresAreTheAskedCountOrTheProcessCpus) {
  EXPECT_EQ(Crew::cores(0), worker_count());
  EXPECT_EQ(Crew::cores(-2), worker_count());
  EXPECT_EQ(Crew::cores(1), 1);
  EXPECT_EQ(Crew::cores(5), 5);
}

TEST(Crew, RunCallsEveryWorkerOnceAndTheCallerIsWorkerZero) {
  Crew crew;
  const std::thread::id caller = std::this_thread::get_id();
  // Several runs in a row on the same threads, with fewer and more workers.
  for (const int32_t workers : {4, 1, 6, 2}) {
    // Eight slots for at most six workers: an index just past the asked count lands in a spare
    // slot and shows as a 1 where 0 is expected, instead of writing outside the vector.
    std::vector<std::atomic<int32_t>> taken(8);
    std::atomic<bool> zero_on_caller{false};
    crew.run(workers, [&](int32_t w) {
      taken[static_cast<size_t>(w)] += 1;
      if (w == 0) zero_on_caller = std::this_thread::get_id() == caller;
    });
    for (int32_t w = 0; w < 8; ++w) EXPECT_EQ(taken[static_cast<size_t>(w)].load(), w < workers ? 1 : 0) << workers;
    EXPECT_TRUE(zero_on_caller.load());
  }
}

TEST(Crew, ForEachCoversEveryItemOnceWhateverTheWorkers) {
  Crew crew;
  struct Case {
    int32_t workers, n, chunk;
  };
  // The cases cover one worker, a short last chunk (37 items in fours leave 1), a chunk larger
  // than the whole range, single-item chunks, no items at all, and a chunk of 0, which must still
  // cover all 5 items.
  for (const Case c : {Case{1, 37, 4}, Case{4, 37, 4}, Case{4, 3, 64}, Case{8, 1000, 1}, Case{3, 0, 2}, Case{2, 5, 0}}) {
    std::vector<std::atomic<int32_t>> hits(static_cast<size_t>(c.n));
    crew.for_each(c.workers, c.n, c.chunk, [&](int32_t i) { hits[static_cast<size_t>(i)] += 1; });
    for (int32_t i = 0; i < c.n; ++i) EXPECT_EQ(hits[static_cast<size_t>(i)].load(), 1) << c.workers << " " << i;
  }
}

TEST(Crew, OneWorkerRunsEverythingOnTheCallerInOrder) {
  Crew crew;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int32_t> seen;
  bool elsewhere = false;
  // The lambda changes a plain vector and a plain bool without a lock, which works because one
  // worker means that the caller runs everything itself.
  crew.for_each(1, 6, 4, [&](int32_t i) {
    seen.push_back(i);
    elsewhere |= std::this_thread::get_id() != caller;
  });
  // Production and commit alternate item by item: item 1 pushes 10 + 1 = 11 and its commit pushes
  // -1 before item 2 starts. A worker index other than 0 would add 100 or more and break the
  // expected list.
  crew.ordered(1, 3, [&](int32_t i, int32_t w) { seen.push_back(10 + i + 100 * w); }, [&](int32_t i) { seen.push_back(-i); });
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 10, 0, 11, -1, 12, -2}));
  EXPECT_FALSE(elsewhere);
}

// Items of uneven cost produced on several threads, committed in order: the commits and
// what they see are those of one worker.
std::vector<int64_t> ordered_sums(Crew& crew, int32_t workers) {
  constexpr int32_t kItems = 300;
  // -1 marks an item not yet produced. Produced values are never negative, so the commit can tell
  // the two apart.
  std::vector<int64_t> value(kItems, -1);
  std::vector<int64_t> committed;
  int64_t running = 0;
  std::set<std::thread::id> threads;
  std::mutex lock;
  crew.ordered(
      workers, kItems,
      [&](int32_t i, int32_t) {
        int64_t v = i;
        // The rounds go from 0 for multiples of 7 to 12000 for i % 7 == 6, so later items often
        // finish before earlier ones. The remainder keeps v below 2^31, and so the product fits in
        // 64 bits.
        for (int32_t k = 0; k < (i % 7) * 2000; ++k) v = (v * 1103515245 + 12345) % 2147483648;
        value[static_cast<size_t>(i)] = v;
        const std::lock_guard<std::mutex> g(lock);
        threads.insert(std::this_thread::get_id());
      },
      [&](int32_t i) {
        EXPECT_GE(value[static_cast<size_t>(i)], 0) << "committed before produced: " << i;
        // Multiplying before adding makes the sum depend on the order: two commits swapped would
        // change this value and those after it, even if the same items were committed.
        running = running * 31 % 1000003 + value[static_cast<size_t>(i)];
        committed.push_back(i);
        committed.push_back(running);
      });
  return committed;
}

TEST(Crew, OrderedCommitsAreThoseOfOneWorker) {
  Crew crew;
  const std::vector<int64_t> serial = ordered_sums(crew, 1);
  // 300 items with two entries for each commit, the index and the running sum.
  ASSERT_EQ(serial.size(), 600u);
  for (const int32_t workers : {2, 4, 8}) EXPECT_EQ(ordered_sums(crew, workers), serial) << workers << " workers";
}

TEST(Crew, AnErrorInAHelperIsRaisedAndTheCrewGoesOn) {
  Crew crew;
  EXPECT_THROW(crew.run(3, [](int32_t w) {
    if (w == 2) throw std::runtime_error("helper failed");
  }),
               std::runtime_error);
  std::atomic<int32_t> sum{0};
  crew.run(3, [&](int32_t w) { sum += w; });
  // 0 + 1 + 2: the three indices ran again after the failed call, so the error did not carry over.
  EXPECT_EQ(sum.load(), 3);
}

TEST(Crew, TheCallersOwnErrorIsRaisedAfterTheHelpersEnd) {
  Crew crew;
  std::atomic<int32_t> helpers_done{0};
  try {
    crew.run(3, [&](int32_t w) {
      if (w == 0) throw std::logic_error("caller failed");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (w == 1) throw std::runtime_error("helper failed");
      ++helpers_done;
    });
    FAIL() << "no error raised";
  } catch (const std::logic_error&) {
    // Two errors occur, and the caller's logic_error is the one that must come out; the helper's
    // runtime_error would escape this catch. The count of 1 shows that worker 2 had finished its
    // sleep before run raised the error.
    EXPECT_EQ(helpers_done.load(), 1);
  }
}

TEST(Crew, AnErrorInForEachStopsTheItemsNotYetTaken) {
  Crew crew;
  for (const int32_t workers : {1, 4}) {
    std::atomic<int32_t> done{0};
    EXPECT_THROW(crew.for_each(workers, 100000, 1,
                               [&](int32_t i) {
                                 if (i == 10) throw std::runtime_error("item failed");
                                 ++done;
                               }),
                 std::runtime_error);
    // Without the early stop 99999 items would be done, all but the failing one. A lower count
    // proves that some items were not taken.
    EXPECT_LT(done.load(), 99999) << workers;
  }
}

TEST(Crew, AnErrorInOrderedStopsTheCommitsAtTheFailedItem) {
  Crew crew;
  for (const int32_t workers : {1, 4}) {
    std::vector<int32_t> commits;
    EXPECT_THROW(crew.ordered(
                     workers, 5000,
                     [&](int32_t i, int32_t) {
                       if (i == 40) throw std::runtime_error("item failed");
                     },
                     [&](int32_t i) { commits.push_back(i); }),
                 std::runtime_error);
    // An upper limit and not an exact count, since the error may end the call before the items
    // ahead of 40 are committed. What was committed must still be 0, 1, 2 and so on without a gap.
    ASSERT_LE(commits.size(), 40u) << workers;
    for (size_t k = 0; k < commits.size(); ++k) EXPECT_EQ(commits[k], static_cast<int32_t>(k));
    // An error in a commit ends the call the same way.
    commits.clear();
    EXPECT_THROW(crew.ordered(
                     workers, 5000, [](int32_t, int32_t) {},
                     [&](int32_t i) {
                       if (i == 7) throw std::runtime_error("commit failed");
                       commits.push_back(i);
                     }),
                 std::runtime_error);
    // Here the count is exact: commits run in item order, so 0 to 6 are in the list when item 7
    // throws.
    EXPECT_EQ(commits.size(), 7u) << workers;
  }
}

TEST(Crew, StartAndFinishLeaveTheCallerFreeAndACopyHasThreadsOfItsOwn) {
  Crew a;
  std::atomic<int32_t> runs{0};
  a.start(2, [&](int32_t w) { runs += w; });
  a.finish();
  Crew b(a);
  b.start(1, [&](int32_t w) { runs += 10 * w; });
  b.finish();
  // start(n) hands out the indices 1 to n, with no index 0: a adds 1 + 2 and b adds 10 * 1, which
  // makes 13.
  EXPECT_EQ(runs.load(), 13);
  a.start(2, [](int32_t w) {
    if (w == 1) throw std::runtime_error("helper failed");
  });
  EXPECT_THROW(a.finish(), std::runtime_error);
}

// The system grants none, or only some, of the threads a crew asks for: every index of a
// job still runs once, the ones no thread took on the threads there are or on the caller,
// and every call gives what one worker gives.
TEST(CrewRefused, EveryIndexRunsOnceOnTheThreadsGranted) {
  const std::thread::id caller = std::this_thread::get_id();
  for (const int32_t granted : {0, 1, 2}) {
    SCOPED_TRACE(granted);
    // Set up before the crew, so that the threads the crew asks for come under the limit, and
    // destroyed after it.
    const ScopedThreadRefusal refusal(granted);
    Crew crew;
    for (const int32_t workers : {4, 7}) {
      std::vector<std::atomic<int32_t>> taken(8);
      std::set<std::thread::id> threads;
      std::mutex lock;
      crew.run(workers, [&](int32_t w) {
        taken[static_cast<size_t>(w)] += 1;
        const std::lock_guard<std::mutex> g(lock);
        threads.insert(std::this_thread::get_id());
      });
      for (int32_t w = 0; w < 8; ++w) EXPECT_EQ(taken[static_cast<size_t>(w)].load(), w < workers ? 1 : 0) << workers;
      // The caller runs index 0 and perhaps indices that no thread took, so it is removed before
      // the threads are compared with the number granted.
      threads.erase(caller);
      EXPECT_LE(threads.size(), static_cast<size_t>(granted)) << workers;
    }
    EXPECT_GT(refusal.refused(), 0);
    std::vector<std::atomic<int32_t>> hits(500);
    crew.for_each(6, 500, 7, [&](int32_t i) { hits[static_cast<size_t>(i)] += 1; });
    for (int32_t i = 0; i < 500; ++i) EXPECT_EQ(hits[static_cast<size_t>(i)].load(), 1) << i;
    Crew serial;
    const std::vector<int64_t> one = ordered_sums(serial, 1);
    EXPECT_EQ(ordered_sums(crew, 5), one);
  }
}

// A caller that commits while the helpers search, and waits for what they search, ends when
// it searches itself what no helper has taken; finish() then runs the indices left over.
TEST(CrewRefused, StartedWorkThatNoThreadTookRunsOnTheCaller) {
  for (const int32_t granted : {0, 1}) {
    SCOPED_TRACE(granted);
    const ScopedThreadRefusal refusal(granted);
    Crew crew;
    constexpr int32_t kItems = 200;
    std::vector<std::atomic<int32_t>> made(kItems);
    // Shared by the caller's loop and the jobs: the atomic increment gives a number out once, so
    // no item is made twice. A loop ends when it draws a number of kItems or more.
    std::atomic<int32_t> next{0};
    std::atomic<int32_t> jobs{0};
    crew.start(4, [&](int32_t) {
      ++jobs;
      for (int32_t i = next++; i < kItems; i = next++) made[static_cast<size_t>(i)] += 1;
    });
    for (int32_t i = next++; i < kItems; i = next++) made[static_cast<size_t>(i)] += 1;
    crew.finish();
    // All four indices must run, even those that find no item left.
    EXPECT_EQ(jobs.load(), 4);
    for (int32_t i = 0; i < kItems; ++i) EXPECT_EQ(made[static_cast<size_t>(i)].load(), 1) << i;
    EXPECT_GT(refusal.refused(), 0);
    // An error in an index the caller ran for a refused thread is raised by finish().
    crew.start(3, [](int32_t w) {
      if (w == 3) throw std::runtime_error("helper failed");
    });
    EXPECT_THROW(crew.finish(), std::runtime_error);
  }
}

// A crew that already has its threads keeps them; a new one under the refusal gets none.
TEST(CrewRefused, ThreadsStartedBeforeTheRefusalAreKept) {
  Crew crew;
  // Three workers need two helpers besides the caller; they are started here, while threads can
  // still be had.
  crew.run(3, [](int32_t) {});
  const ScopedThreadRefusal refusal;
  std::atomic<int32_t> sum{0};
  crew.run(3, [&](int32_t w) { sum += w; });
  EXPECT_EQ(sum.load(), 3);
  // No refusal was counted, so the second run asked for no new thread.
  EXPECT_EQ(refusal.refused(), 0);
  std::mutex lock;
  Crew fresh;
  std::set<std::thread::id> fresh_threads;
  fresh.run(3, [&](int32_t) {
    const std::lock_guard<std::mutex> g(lock);
    fresh_threads.insert(std::this_thread::get_id());
  });
  EXPECT_EQ(fresh_threads, std::set<std::thread::id>{std::this_thread::get_id()});
  EXPECT_GT(refusal.refused(), 0);
}

}  // namespace
}  // namespace halvorin
