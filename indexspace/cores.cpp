#include "indexspace/cores.h"

#include <algorithm>

#include "lib/runtime/crew.h"

namespace halvorin::jarv {

namespace {

// Fewest chunks of work that on_workers shares among threads by default.
constexpr int32_t kMinChunksOnWorkers = 4;

}  // namespace

int32_t run_workers(const JarvState& st) { return halvorin::Crew::cores(st.run.EVAL_THREADS); }

void on_workers(const JarvState& st, int32_t n, int32_t chunk, const std::function<void(int32_t)>& work) {
  const int32_t workers = run_workers(st);
  // Waking the workers costs more than a very short batch (the crew's
  // threads wake in some 35 us): with the machine's cores a batch of a few
  // chunks is shared; a worker count given explicitly shares every batch.
  const int32_t min_items = st.run.EVAL_THREADS > 0 ? 2 : kMinChunksOnWorkers * chunk;
  st.workers.crew.for_each(n < min_items ? 1 : workers, n, chunk, work);
}

int32_t eval_workers(const JarvState& st, int32_t NSOL) {
  // A thread costs more than a handful of candidates.
  constexpr int32_t kCandidatesPerWorker = 4;
  return std::max(1, std::min(run_workers(st), NSOL / kCandidatesPerWorker));
}

}  // namespace halvorin::jarv
