/*
 * Picks a few CPUs out of the calling thread's affinity mask and, for the lifetime of a
 * NarrowCpus, confines the thread to them.
 */
#include "testsupport/cpus.h"

namespace halvorin::testsupport {

cpu_set_t run_cpus(int count) {
  cpu_set_t all;
  CPU_ZERO(&all);
  if (sched_getaffinity(0, sizeof all, &all) != 0 || count <= 0 || CPU_COUNT(&all) <= count) return all;
  const int here = sched_getcpu();
  const int start = here >= 0 && here < CPU_SETSIZE ? here : 0;
  cpu_set_t some;
  CPU_ZERO(&some);
  int taken = 0;
  for (int step = 0; step < CPU_SETSIZE && taken < count; ++step) {
    // Wraps past the top: with CPUs 0 to 7 allowed and a count of 2, a thread on 7 gets 7, then 0.
    const int cpu = (start + step) % CPU_SETSIZE;
    if (CPU_ISSET(cpu, &all)) {
      CPU_SET(cpu, &some);
      ++taken;
    }
  }
  return some;
}

NarrowCpus::NarrowCpus(int count) {
  CPU_ZERO(&previous_);
  if (sched_getaffinity(0, sizeof previous_, &previous_) != 0) return;
  const cpu_set_t some = run_cpus(count);
  narrowed_ = sched_setaffinity(0, sizeof some, &some) == 0;
}

NarrowCpus::~NarrowCpus() {
  if (narrowed_) sched_setaffinity(0, sizeof previous_, &previous_);
}

}  // namespace halvorin::testsupport
