#include "lib/runtime/crew.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/runtime/workers.h"

namespace halvorin {

struct Crew::Shared {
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
      if (w > wanted) continue;
      g.unlock();
      try {
        job(w);
      } catch (...) {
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

int32_t Crew::cores(int32_t asked) { return asked > 0 ? asked : worker_count(); }

Crew::Crew() : s_(std::make_unique<Shared>()) {}

Crew::~Crew() { s_->end(); }

Crew::Crew(const Crew&) : s_(std::make_unique<Shared>()) {}

Crew& Crew::operator=(const Crew&) { return *this; }

int32_t Crew::start(int32_t helpers, std::function<void(int32_t)> job) {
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

void Crew::finish() {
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

void Crew::finish_quietly() noexcept {
  try {
    finish();
  } catch (...) {
    // The caller's own error is the one raised.
  }
}

void Crew::run(int32_t workers, const std::function<void(int32_t)>& job) {
  if (workers <= 1) {
    job(0);
    return;
  }
  start(workers - 1, job);
  try {
    job(0);
  } catch (...) {
    finish_quietly();
    throw;
  }
  finish();
}

void Crew::for_each(int32_t workers, int32_t n, int32_t chunk, const std::function<void(int32_t)>& work) {
  if (workers <= 1) {
    for (int32_t i = 0; i < n; ++i) work(i);
    return;
  }
  chunk = std::max(chunk, 1);
  std::atomic<int32_t> next{0};
  run(workers, [&](int32_t) {
    try {
      for (;;) {
        const int32_t from = next.fetch_add(chunk);
        if (from >= n) return;
        const int32_t to = std::min(n, from + chunk);
        for (int32_t i = from; i < to; ++i) work(i);
      }
    } catch (...) {
      next = n;
      throw;
    }
  });
}

void Crew::ordered(int32_t workers, int32_t n, const std::function<void(int32_t, int32_t)>& produce,
                   const std::function<void(int32_t)>& commit) {
  if (workers <= 1) {
    for (int32_t i = 0; i < n; ++i) {
      produce(i, 0);
      commit(i);
    }
    return;
  }
  if (n <= 0) return;
  const auto ready = std::make_unique<std::atomic<bool>[]>(static_cast<size_t>(n));
  std::atomic<int32_t> next{0};
  std::atomic<bool> stop{false};
  // Takes and produces one item; false when none is left.
  auto take = [&](int32_t w) -> bool {
    if (stop) return false;
    const int32_t i = next++;
    if (i >= n) return false;
    std::atomic<bool>& r = ready[static_cast<size_t>(i)];
    try {
      produce(i, w);
    } catch (...) {
      stop = true;
      r.store(true, std::memory_order_release);
      r.notify_all();
      throw;
    }
    r.store(true, std::memory_order_release);
    r.notify_all();
    return true;
  };
  start(workers - 1, [&](int32_t w) {
    while (take(w)) {
    }
  });
  // Every exit, an error in a commit included, waits for the helpers first.
  try {
    for (int32_t i = 0; i < n; ++i) {
      std::atomic<bool>& r = ready[static_cast<size_t>(i)];
      while (!r.load(std::memory_order_acquire)) {
        if (take(0)) continue;
        if (next.load() <= i || stop) break;  // never taken, or stopped on an error
        r.wait(false, std::memory_order_acquire);
      }
      if (stop) break;  // set only by an error
      commit(i);
    }
  } catch (...) {
    stop = true;
    finish_quietly();
    throw;
  }
  finish();
}

}  // namespace halvorin
