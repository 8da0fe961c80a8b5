// Threads kept for the whole run: a batch of work is handed to them without
// starting a thread per batch, and between batches they sleep.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace halvorin::jarv {

class WorkerCrew {
 public:
  WorkerCrew();
  ~WorkerCrew();
  // A copy of the state has threads of its own, started when it first needs them.
  WorkerCrew(const WorkerCrew&);
  WorkerCrew& operator=(const WorkerCrew&);

  // Runs job(w) for w = 1..helpers on the crew's threads while the caller goes
  // on with its own share; returns how many helpers took the job (fewer when
  // the system gives no further thread). Every start is followed by finish.
  int32_t start(int32_t helpers, std::function<void(int32_t)> job);
  // Waits until every helper of the last start has returned; an exception
  // that left a helper's job is raised here.
  void finish();

 private:
  struct Shared;
  std::unique_ptr<Shared> s_;
};

}  // namespace halvorin::jarv
