// How many worker threads a search may start: the CPUs this process may run on, so that a
// cpuset, a container's CPU limit or `taskset` is honoured rather than the machine's count.
// A search asks Crew::cores, which decides its count from this one.
#pragma once

#include <cstdint>

namespace halvorin {

// The CPUs in the calling thread's affinity mask, at least 1 and at most kMaxWorkers.
int32_t worker_count();

inline constexpr int32_t kMaxWorkers = 64;

}  // namespace halvorin
