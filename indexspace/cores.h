// How JARV's searches share their batches among the run's crew: how many workers, and when a
// batch is too short to be worth waking them.
#pragma once

#include <cstdint>
#include <functional>

#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

// Workers of the run: RunState::EVAL_THREADS when set, else the machine's cores.
int32_t run_workers(const JarvState& st);

// Calls work(i) for i = 0..n-1 on up to run_workers(st) threads (the caller
// one of them), each taking `chunk` indices at a time; serially with one
// worker, and on the machine's cores also when n holds fewer than 4 chunks.
// work must only read shared state and write what belongs to its i.
void on_workers(const JarvState& st, int32_t n, int32_t chunk, const std::function<void(int32_t)>& work);

// Workers that evaluate a batch of NSOL candidates: the machine's cores (or
// RunState::EVAL_THREADS when set), one when the batch is small.
int32_t eval_workers(const JarvState& st, int32_t NSOL);

}  // namespace halvorin::jarv
