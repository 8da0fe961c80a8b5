#include "lib/runtime/crew.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "lib/runtime/workers.h"

namespace halvorin {

namespace {

// Whether the system grants a crew's thread; only ScopedThreadRefusal limits it.
struct ThreadGate {
  std::mutex lock;
  bool limited = false;
  int32_t left = 0;     // threads still granted while limited
  int32_t refused = 0;  // threads refused while limited
};

ThreadGate& gate() {
  static ThreadGate g;
  return g;
}

template <class Body>
std::thread start_thread(Body&& body) {
  {
    ThreadGate& g = gate();
    const std::lock_guard<std::mutex> l(g.lock);
    if (g.limited) {
      if (g.left <= 0) {
        ++g.refused;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread refused");
      }
      --g.left;
    }
  }
  return std::thread(std::forward<Body>(body));
}

}  // namespace

struct Crew::Shared {
  std::mutex lock;
  std::condition_variable wake;  // a new job or the end
  std::condition_variable done;  // an index of the job returned
  std::vector<std::thread> threads;
  std::function<void(int32_t)> job;
  uint64_t generation = 0;  // counts the jobs handed out
  int32_t wanted = 0;       // the job's indices are 1..wanted
  int32_t next = 1;         // the first index no thread has taken
  int32_t running = 0;      // indices not yet returned, those not yet taken included
  bool quit = false;
  std::exception_ptr error;

  // The next index of the job, 0 when every one is taken; under the lock.
  int32_t take() { return next <= wanted ? next++ : 0; }

  // Runs index w of the job with the lock released; the lock is held again on return.
  void run_index(std::unique_lock<std::mutex>& g, int32_t w) {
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

  void serve() {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
      wake.wait(g, [&] { return quit || generation != seen; });
      if (quit) return;
      seen = generation;
      // A thread the system refused leaves its index to the threads there are.
      while (const int32_t w = take()) run_index(g, w);
    }
  }

  // Runs the indices no thread has taken on the calling thread, then waits for the others.
  std::exception_ptr end_job() {
    std::unique_lock<std::mutex> g(lock);
    while (const int32_t w = take()) run_index(g, w);
    done.wait(g, [&] { return running == 0; });
    job = nullptr;
    return std::exchange(error, nullptr);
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

void Crew::start(int32_t helpers, std::function<void(int32_t)> job) {
  Shared& s = *s_;
  helpers = std::max(helpers, 0);
  try {
    // Room first, so that a thread once started always finds its place.
    s.threads.reserve(static_cast<size_t>(helpers));
    while (static_cast<int32_t>(s.threads.size()) < helpers) s.threads.emplace_back(start_thread([&s] { s.serve(); }));
  } catch (const std::system_error&) {
    // no further thread: the ones there are, or the caller, take the indices left
  } catch (const std::bad_alloc&) {
  }
  {
    const std::lock_guard<std::mutex> g(s.lock);
    s.job = std::move(job);
    s.wanted = helpers;
    s.next = 1;
    s.running = helpers;
    s.error = nullptr;
    ++s.generation;
  }
  s.wake.notify_all();
}

void Crew::finish() {
  const std::exception_ptr error = s_->end_job();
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

ScopedThreadRefusal::ScopedThreadRefusal(int32_t granted) {
  ThreadGate& g = gate();
  const std::lock_guard<std::mutex> l(g.lock);
  previous_limited_ = g.limited;
  previous_left_ = g.left;
  previous_refused_ = g.refused;
  g.limited = true;
  g.left = std::max(granted, 0);
  g.refused = 0;
}

ScopedThreadRefusal::~ScopedThreadRefusal() {
  ThreadGate& g = gate();
  const std::lock_guard<std::mutex> l(g.lock);
  g.limited = previous_limited_;
  g.left = previous_left_;
  g.refused = previous_refused_;
}

int32_t ScopedThreadRefusal::refused() const {
  ThreadGate& g = gate();
  const std::lock_guard<std::mutex> l(g.lock);
  return g.refused;
}

}  // namespace halvorin
