// The CPUs a whole program run in a test may use.  ctest runs several tests at once, and a
// search that starts a worker per CPU in each of them only queues its threads behind the other
// tests' (under the sanitizers every thread also costs its own shadow stacks), so a run gets
// two CPUs: still more than one worker, so the threaded path is the one exercised.
#pragma once

#include <sched.h>

namespace halvorin::testsupport {

inline constexpr int kRunCpus = 2;

// `count` CPUs of the calling thread's mask, starting with the one it is running on, so that
// tests started together land on different CPUs; the whole mask when it has no more.
// count <= 0: the whole mask.
cpu_set_t run_cpus(int count = kRunCpus);

// While it lives, the calling thread, and every thread it starts, runs on run_cpus(count);
// the previous mask comes back however the scope is left.
class NarrowCpus {
 public:
  explicit NarrowCpus(int count = kRunCpus);
  ~NarrowCpus();
  NarrowCpus(const NarrowCpus&) = delete;
  NarrowCpus& operator=(const NarrowCpus&) = delete;

 private:
  cpu_set_t previous_;
  bool narrowed_ = false;
};

}  // namespace halvorin::testsupport
