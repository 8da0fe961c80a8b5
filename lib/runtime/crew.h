// Threads kept for a whole search: work is handed to them without starting a thread each
// time, and between hand-overs they sleep.  The searches share their work among the cores
// through a crew alone, so that the number of cores, the order results are committed in
// and what an error in a worker does are decided in one place.
//
// A crew of one worker runs everything on the caller, in the serial order; a search's
// outputs are the same with any number of workers.  The system may grant fewer threads than
// a crew asks for (a stack that does not fit into the address space, a limit on processes):
// every job index is still run once, by a thread the crew has or on the caller, so no search
// ever waits on a worker it was not granted.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace halvorin {

class Crew {
 public:
  // The cores a search runs on: `asked` when above 0, else every CPU the process may run on
  // (worker_count()).
  static int32_t cores(int32_t asked = 0);

  Crew();
  ~Crew();
  // A copy of the state that holds a crew has threads of its own, started when it first
  // needs them.
  Crew(const Crew&);
  Crew& operator=(const Crew&);

  // job(w) for w = 0..workers-1, w = 0 on the calling thread; returns when every call has
  // returned.  An exception that left a helper's call is raised here once all have ended;
  // the caller's own one is raised rather than a helper's.  One worker: job(0) alone.
  void run(int32_t workers, const std::function<void(int32_t)>& job);

  // work(i) for i = 0..n-1, on up to `workers` threads (the caller one of them) that take
  // `chunk` items at a time.  An exception in any thread stops the others taking further
  // items and is raised here once every thread has ended.
  void for_each(int32_t workers, int32_t n, int32_t chunk, const std::function<void(int32_t)>& work);

  // produce(i, w) for i = 0..n-1 on up to `workers` threads, each taking the next item not
  // yet taken (w as in run); commit(i) on the caller in the order of i, each as soon as its
  // item is produced, the caller producing items itself while it waits.  An exception in a
  // produce or a commit stops the items not yet taken; no commit follows it, and it is
  // raised here once every thread has ended.  One worker: produce(i, 0) and commit(i) in turn.
  void ordered(int32_t workers, int32_t n, const std::function<void(int32_t, int32_t)>& produce,
               const std::function<void(int32_t)>& commit);

  // The parts the calls above are made of, for a search whose own thread does other work
  // (commits) while the helpers run: job(w) for w = 1..helpers, each once.  The indices are
  // taken by the crew's threads; those the system gave no thread for are taken by the
  // threads there are once their own has returned, and with none at all by finish() on the
  // calling thread.  So a caller that waits for work of the helpers before finish() must be
  // able to do that work itself when no helper has taken it.  Every start is followed by
  // finish, which runs the indices not yet taken, waits until every one has returned and
  // raises an exception that left one of them.
  void start(int32_t helpers, std::function<void(int32_t)> job);
  void finish();
  // finish() on a path that is already leaving with an error of its own.
  void finish_quietly() noexcept;

 private:
  struct Shared;
  std::unique_ptr<Shared> s_;
};

// While it lives, the system is taken to refuse the crews of this process every thread
// after `granted` more (tests only): the thread's start fails with std::system_error, as it
// does when the thread's stack does not fit into the address space.  Threads a crew already
// has are kept.
class ScopedThreadRefusal {
 public:
  explicit ScopedThreadRefusal(int32_t granted = 0);
  ~ScopedThreadRefusal();
  ScopedThreadRefusal(const ScopedThreadRefusal&) = delete;
  ScopedThreadRefusal& operator=(const ScopedThreadRefusal&) = delete;
  // The threads refused so far while this object lives.
  int32_t refused() const;

 private:
  bool previous_limited_;
  int32_t previous_left_;
  int32_t previous_refused_;
};

}  // namespace halvorin
