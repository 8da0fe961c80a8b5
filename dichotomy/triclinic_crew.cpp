// The scheduling of the triclinic dichotomy: its first-level Q(E) loops run ahead on the
// cores of the run's crew, committed in the order of the search on one core.
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "dichotomy/triclinic_levels.h"
#include "dichotomy/triclinic_scan.h"
#include "lib/runtime/crew.h"

namespace halvorin::merdan {

// The state copy a worker searches on: made once per triclinic search, its search fields
// brought up to date whenever the run's state has moved on (`version`).
struct UnitWorker {
  std::unique_ptr<MerdanState> s;
  TriState t;
  int64_t version = -1;
};

// The worker threads of one triclinic search, waiting between rounds, with their copies of
// the state.
class TriCrew {
 public:
  std::vector<UnitWorker> pool;
  int64_t version = 0;  // raised whenever the run's search fields may have changed
  // Buffers of the batches, kept from one to the next.
  std::vector<TriBox> units;
  std::vector<std::array<std::atomic<int32_t>, 7>> iter;

  // The threads start at the first round: a search that ends early never pays for them.
  explicit TriCrew(int32_t n) : pool(static_cast<size_t>(n)), n_(n) {}
  bool started() const { return started_; }
  int32_t size() const { return n_; }
  // job(k) on every worker k, 0 on the calling thread; returns when all are done.
  void run(const std::function<void(int32_t)>& job) {
    started_ = true;
    crew_.run(n_, job);
  }

 private:
  int32_t n_;
  bool started_ = false;
  halvorin::Crew crew_;
};

void TriCrewDeleter::operator()(TriCrew* crew) const { delete crew; }

std::unique_ptr<TriCrew, TriCrewDeleter> make_tri_crew(int32_t workers) {
  return std::unique_ptr<TriCrew, TriCrewDeleter>(new TriCrew(workers));
}

// The first-level Q(E) loops of one TRIUPPER call, run on the machine's cores.  A loop is a
// unit of its own: its saved part starts anew, and the loops around it depend only on the
// windows.  A unit that builds no level-8 table changes nothing but scratch tables and the
// level counters, so units are run ahead on copies of the state, lowest first, and their
// counters added in order; the lowest unit that reaches level 8 then runs for real on the
// run's state, which its hand-overs may change, and the units after it run again from that
// state.  The listing is that of the units run one after the other.  While a core is idle,
// a unit hands the levels below an accepted first-level box to it, with the box's table.
struct Subtree {
  size_t unit = 0;
  int32_t level = 1;  // of the accepted box and its table
  TriBox box{};
  std::array<std::vector<Triple>, kMaxLines> lists;
};

struct UnitBatch {
  static constexpr size_t kSize = 1 << 16;  // units collected before they are run
  static constexpr size_t kChunk = 16;       // units a worker takes at once
  static constexpr int32_t kPoorRounds = 16;
  MerdanState& s;
  TriState& t;
  std::vector<TriBox>& units;
  std::vector<UnitWorker>& pool;
  int64_t& version;  // raised whenever a unit has run for real

  // One round of speculative work.
  std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::unique_ptr<Subtree>> subtrees;  // offered, not yet taken
  size_t next_unit = 0, end_unit = 0;
  int32_t busy = 0;
  std::atomic<int32_t> idle{0};
  std::atomic<int64_t> first{0};
  std::vector<std::array<std::atomic<int32_t>, 7>>& iter;

  UnitBatch(MerdanState& run, TriState& tri, TriCrew& crew)
      : s(run), t(tri), units(crew.units), pool(crew.pool), version(crew.version), iter(crew.iter) {
    units.clear();
  }

  void add_counts(size_t unit, const CandTab& ct) {
    for (size_t l = 0; l < 7; ++l)
      if (ct.ITER[l] != 0) iter[unit][l].fetch_add(ct.ITER[l], std::memory_order_relaxed);
  }

  void reached(size_t unit) {
    int64_t seen = first.load();
    while (static_cast<int64_t>(unit) < seen && !first.compare_exchange_weak(seen, static_cast<int64_t>(unit))) {
    }
  }

  // Runs `task` on worker w: a unit (subtree null) or the levels below a first-level box.
  void run_task(UnitWorker& w, size_t unit, Subtree* sub) {
    if (static_cast<int64_t>(unit) >= first.load(std::memory_order_relaxed)) return;
    w.s->cand.ITER.fill(0);
    w.t.cores.unit = static_cast<int64_t>(unit);
    Scan q{*w.s, w.t, this};
    try {
      if (sub == nullptr) {
        TriBox box = units[unit];
        scan_param(q, 1, kQE, box, w.t.window);
      } else {
        for (int32_t i = 0; i < s.lt.NLIN; ++i)
          w.s->cand.at(sub->level, i).swap(sub->lists[static_cast<size_t>(i)]);
        TriBox next = sub->box;
        scan_param(q, sub->level + 1, kQA, next, sub->box);
      }
      add_counts(unit, w.s->cand);
    } catch (const TriTrialEnd& end) {
      if (end.reached) reached(unit);
    }
  }

  void work(size_t k) {
    UnitWorker& w = pool[k];
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      std::unique_ptr<Subtree> sub;
      size_t unit = 0, last = 0;
      if (!subtrees.empty()) {
        sub = std::move(subtrees.back());
        subtrees.pop_back();
        unit = sub->unit;
        last = unit + 1;
      } else if (next_unit < end_unit && static_cast<int64_t>(next_unit) < first.load()) {
        // most units end at once: a few at a time keep the lock out of the way
        unit = next_unit;
        last = std::min(next_unit + kChunk, end_unit);
        next_unit = last;
      } else if (busy == 0) {
        wake.notify_all();
        return;
      } else {
        idle.fetch_add(1);
        wake.wait(lock);
        idle.fetch_sub(1);
        continue;
      }
      ++busy;
      lock.unlock();
      for (size_t u = unit; u < last; ++u) run_task(w, u, sub.get());
      lock.lock();
      --busy;
    }
  }

  bool offer(Scan& q, int32_t level, const TriBox& box) {
    if (idle.load(std::memory_order_relaxed) == 0) return false;
    auto sub = std::make_unique<Subtree>();
    sub->unit = static_cast<size_t>(q.t.cores.unit);
    sub->level = level;
    sub->box = box;
    for (int32_t i = 0; i < s.lt.NLIN; ++i) sub->lists[static_cast<size_t>(i)] = q.s.cand.at(level, i);
    {
      std::lock_guard<std::mutex> lock(mutex);
      subtrees.push_back(std::move(sub));
    }
    wake.notify_one();
    return true;
  }

  void flush() {
    const size_t n = units.size();
    size_t from = 0;
    if (from < n && iter.size() < n) iter = std::vector<std::array<std::atomic<int32_t>, 7>>(n);
    while (from < n) {
      for (UnitWorker& w : pool) {
        if (w.version == version) continue;
        if (w.s) w.s->lt = s.lt;
        else w.s = std::make_unique<MerdanState>(s);
        w.t.take_search(t);
        w.t.cores.speculative = true;
        w.version = version;
      }
      for (UnitWorker& w : pool) w.t.cores.first_reached = &first;
      for (size_t i = from; i < n; ++i)
        for (auto& c : iter[i]) c.store(0, std::memory_order_relaxed);
      next_unit = from;
      end_unit = n;
      busy = 0;
      first.store(static_cast<int64_t>(n));
      std::vector<std::exception_ptr> errors(pool.size());
      t.cores.crew->run([&](int32_t w) {
        const auto k = static_cast<size_t>(w);
        try {
          work(k);
        } catch (...) {
          errors[k] = std::current_exception();
          first.store(-1);
          std::lock_guard<std::mutex> lock(mutex);
          --busy;
          wake.notify_all();
        }
      });
      subtrees.clear();
      for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
      const size_t hit = static_cast<size_t>(first.load());
      for (size_t i = from; i < std::min(hit, n); ++i)
        for (size_t l = 0; l < 7; ++l) s.cand.ITER[l] += iter[i][l].load();
      if (hit >= n) break;
      // A round that commits only a few loops before one reaches level 8 wastes the work
      // run ahead; when that keeps happening the search goes on on one core.
      t.cores.poor_rounds = hit - from < 8 * pool.size() ? t.cores.poor_rounds + 1 : 0;
      if (t.cores.poor_rounds >= kPoorRounds) t.cores.one_core = true;
      TriBox box = units[hit];
      Scan q{s, t};
      scan_param(q, 1, kQE, box, t.window);
      ++version;
      from = hit + 1;
      if (t.cores.one_core) {
        for (; from < n; ++from) {
          box = units[from];
          scan_param(q, 1, kQE, box, t.window);
        }
        ++version;
      }
    }
    units.clear();
  }
};

bool crew_due(TriState& t) {
  if (t.cores.crew->started()) return true;
  if (++t.cores.serial_loops % 64 != 0) return false;
  const std::clock_t now = std::clock();
  if (t.cores.serial_mark != 0) t.cores.serial_clock += now - t.cores.serial_mark;
  t.cores.serial_mark = now;
  return t.cores.serial_clock > CLOCKS_PER_SEC / 30;
}

bool offer_subtree(UnitBatch& batch, Scan& q, int32_t level, const TriBox& box) {
  return q.t.cores.speculative && batch.offer(q, level, box);
}

void collect_unit(UnitBatch& batch, const TriBox& box) {
  batch.units.push_back(box);
  if (batch.units.size() >= UnitBatch::kSize) batch.flush();
}

void scan_on_crew(MerdanState& s, TriState& t, TriBox& box) {
  ++t.cores.crew->version;  // new windows, flags or relations
  UnitBatch batch(s, t, *t.cores.crew);
  // The loops run one after the other on the run's state, which is what the crew
  // reproduces, until the search has lasted long enough to pay for starting it.
  Scan q{s, t, t.cores.crew->started() ? &batch : nullptr, &batch};
  scan_param(q, 1, kQA, box, t.window);
  if (q.batch != nullptr) batch.flush();
}

}  // namespace halvorin::merdan
