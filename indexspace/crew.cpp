/*
 * Runs one job at a time on numbered helper threads, with a mutex guarding what callers and
 * helpers share. start adds threads as needed, stores the job and raises a generation counter.
 * Each helper in serve compares that counter with the last one it saw, runs the job outside the
 * lock and counts itself off. finish waits for that count to reach zero, so it must come between
 * one start and the next.
 */
#include "indexspace/crew.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace halvorin::jarv {

struct WorkerCrew::Shared {
  std::mutex lock;
  std::condition_variable wake;  // a new job or the end
  std::condition_variable done;  // a helper returned from its job
  std::vector<std::thread> threads;
  std::function<void(int32_t)> job;
  uint64_t generation = 0;  // counts the jobs handed out
  int32_t wanted = 0;       // helpers 1..wanted take the current job
  int32_t running = 0;      // helpers still in the current job
  bool quit = false;
  std::exception_ptr error;

  void serve(int32_t w) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
      wake.wait(g, [&] { return quit || generation != seen; });
      if (quit) return;
      seen = generation;
      // A new thread begins with seen at 0 and may wake on an old generation, but its number lies
      // above that job's wanted: helper 4, created after a job for one helper, skips it.
      if (w > wanted) continue;
      g.unlock();
      try {
        job(w);
      } catch (...) {
        // g was released before the job ran, so taking the same mutex here cannot deadlock.
        const std::lock_guard<std::mutex> e(lock);
        if (!error) error = std::current_exception();
      }
      g.lock();
      if (--running == 0) done.notify_all();
    }
  }

  void end() {
    {
      const std::lock_guard<std::mutex> g(lock);
      quit = true;
    }
    wake.notify_all();
    for (auto& t : threads) t.join();
    threads.clear();
  }
};

WorkerCrew::WorkerCrew() : s_(std::make_unique<Shared>()) {}

WorkerCrew::~WorkerCrew() { s_->end(); }

WorkerCrew::WorkerCrew(const WorkerCrew&) : s_(std::make_unique<Shared>()) {}

WorkerCrew& WorkerCrew::operator=(const WorkerCrew&) { return *this; }

int32_t WorkerCrew::start(int32_t helpers, std::function<void(int32_t)> job) {
  Shared& s = *s_;
  while (static_cast<int32_t>(s.threads.size()) < helpers) {
    const int32_t w = static_cast<int32_t>(s.threads.size()) + 1;
    try {
      s.threads.emplace_back([&s, w] { s.serve(w); });
    } catch (const std::system_error&) {
      break;  // no further thread: the ones there share the work
    }
  }
  const int32_t taken = std::min(helpers, static_cast<int32_t>(s.threads.size()));
  // Nothing has been published yet, so running is still 0 and a following finish returns at once.
  if (taken <= 0) return 0;
  {
    const std::lock_guard<std::mutex> g(s.lock);
    s.job = std::move(job);
    s.wanted = taken;
    s.running = taken;
    s.error = nullptr;
    ++s.generation;
  }
  s.wake.notify_all();
  return taken;
}

void WorkerCrew::finish() {
  Shared& s = *s_;
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> g(s.lock);
    s.done.wait(g, [&] { return s.running == 0; });
    s.job = nullptr;
    error = std::exchange(s.error, nullptr);
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace halvorin::jarv
