#include "lib/runtime/workers.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace halvorin {

int32_t worker_count() {
  // The mask covers every CPU the kernel may number (more than fit in the default cpu_set_t
  // on a large machine); a mask that cannot be read falls back to the machine's count.
  int32_t cpus = 0;
  cpu_set_t fixed;
  CPU_ZERO(&fixed);
  if (sched_getaffinity(0, sizeof fixed, &fixed) == 0) {
    cpus = CPU_COUNT(&fixed);
  } else {
    for (int32_t possible = 2 * CPU_SETSIZE; possible <= (1 << 16) && cpus == 0; possible *= 2) {
      cpu_set_t* mask = CPU_ALLOC(possible);
      if (mask == nullptr) break;
      const size_t bytes = CPU_ALLOC_SIZE(possible);
      CPU_ZERO_S(bytes, mask);
      if (sched_getaffinity(0, bytes, mask) == 0) cpus = CPU_COUNT_S(bytes, mask);
      CPU_FREE(mask);
    }
    if (cpus == 0) cpus = static_cast<int32_t>(std::min(std::thread::hardware_concurrency(), 1024u));
  }
  return std::clamp(cpus, 1, kMaxWorkers);
}

}  // namespace halvorin
