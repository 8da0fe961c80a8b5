#include "exhaustive/subtrees.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "lib/runtime/crew.h"

namespace halvorin::pemb {

namespace {


using Kind = SharedEvent::Kind;

// The ten largest 1/V**2 per unindexed-line count from NOTIDX on take 0.55*V0SQ; the Q limit
// of a count is the tenth of its list.
void insert_into(halvorin::OneBased<std::array<float, 10>, kQtabSize>& lists, halvorin::OneBased<int32_t, kQtabSize>& counts,
                 halvorin::OneBased<float, kQtabSize>& qtab, int32_t notidx, float v0sq) {
  const float v = 0.55f * v0sq;
  for (int32_t n = std::max(notidx, 1); n <= kQtabSize; ++n) {
    auto& list = lists[n];
    if (v > list[9]) {
      size_t to = 9;
      while (to > 0 && list[to - 1] < v) {
        list[to] = list[to - 1];
        --to;
      }
      list[to] = v;
      if (counts[n] < 10) ++counts[n];
    }
    qtab[n] = list[9];
  }
}

bool below_limit(const halvorin::OneBased<float, kQtabSize>& qtab, int32_t notidx, float v0sq) {
  return v0sq < qtab[std::min(notidx, kQtabSize)];
}

}  // namespace

int32_t zero_clock() { return 0; }

bool clock_reads_zero(const PembState& st) {
  const auto* f = st.processor_clock.target<int32_t (*)()>();
  return f != nullptr && *f == &zero_clock;
}

int32_t Workers::default_workers() { return halvorin::Crew::cores(); }

void SubtreeLog::record(int32_t unit, std::string_view text) {
  SharedEvent e;
  e.kind = Kind::record;
  e.n = unit;
  if (chunks_used == 0 || chunks[chunks_used - 1].size() + text.size() > chunks[chunks_used - 1].capacity()) {
    // The pieces grow from 16 kB to 1 MB, each the size of the one a log filled before.
    constexpr size_t kFirst = size_t{1} << 14, kLargest = size_t{1} << 20;
    const size_t size = std::max(std::min(kFirst << std::min<size_t>(chunks_used, 6), kLargest), text.size());
    if (chunks_used == chunks.size()) chunks.emplace_back();
    chunks[chunks_used].clear();
    chunks[chunks_used].reserve(size);
    ++chunks_used;
  }
  std::string& chunk = chunks[chunks_used - 1];
  e.chunk = static_cast<uint32_t>(chunks_used - 1);
  e.at = static_cast<uint32_t>(chunk.size());
  e.length = static_cast<uint32_t>(text.size());
  chunk.append(text);
  events.push_back(e);
}

size_t SubtreeLog::held_bytes() const {
  size_t bytes = events.capacity() * sizeof(SharedEvent) + solutions.capacity() * sizeof(SolutionFigures);
  for (const auto& c : chunks) bytes += c.capacity();
  return bytes;
}

void SubtreeLog::clear() {
  // A log that once held a large subtree gives its room back; the others keep theirs.
  constexpr size_t kKeptBytes = size_t{2} << 20;
  if (held_bytes() > kKeptBytes) {
    *this = SubtreeLog{};
    return;
  }
  events.clear();
  for (size_t c = 0; c < chunks_used; ++c) chunks[c].clear();
  chunks_used = 0;
  solutions.clear();
  stat = TStat{};
  counts = WorkCounts{};
  found = false;
  tests_qtab = false;
}

SharedValues shared_values(const PembState& st) {
  SharedValues v;
  v.NBEST = st.search.NBEST;
  v.QTAB = st.lines.QTAB;
  v.QLIST = st.lines.QLIST;
  v.NLIST = st.lines.NLIST;
  return v;
}

void set_shared_values(PembState& st, const SharedValues& v) {
  st.search.NBEST = v.NBEST;
  st.lines.QTAB = v.QTAB;
  st.lines.QLIST = v.QLIST;
  st.lines.NLIST = v.NLIST;
}

bool qtab_rejects(PembState& st, int32_t notidx, float v0sq) {
  const bool r = below_limit(st.lines.QTAB, notidx, v0sq);
  if (st.log) st.log->test(Kind::qtab_test, notidx, v0sq, r);
  return r;
}

void insert_volume(PembState& st, int32_t notidx, float v0sq) {
  insert_into(st.lines.QLIST, st.lines.NLIST, st.lines.QTAB, notidx, v0sq);
  if (st.log) st.log->test(Kind::qtab_insert, notidx, v0sq, true);
}

bool beats_best(PembState& st, int32_t nidx) {
  if (st.log) {
    st.log->test(Kind::best_test, nidx, 0.0f, true);
    return true;
  }
  if (nidx <= st.search.NBEST) return false;
  st.search.NBEST = nidx;
  return true;
}

void end_best(PembState& st) {
  if (st.log) st.log->test(Kind::best_end, 0, 0.0f, true);
}

void raise_best(PembState& st, int32_t nindex) {
  if (st.log) {
    st.log->test(Kind::best_raise, nindex, 0.0f, true);
    return;
  }
  st.search.NBEST = std::max(st.search.NBEST, nindex);
}

bool log_fits(const SubtreeLog& log, SharedValues v) {
  for (const SharedEvent& e : log.events) {
    switch (e.kind) {
      case Kind::record:
      case Kind::solution: break;
      case Kind::qtab_test:
        if (below_limit(v.QTAB, e.n, e.value) != e.outcome) return false;
        break;
      case Kind::qtab_insert: insert_into(v.QLIST, v.NLIST, v.QTAB, e.n, e.value); break;
      case Kind::best_test:
      case Kind::best_end:
      case Kind::best_raise: break;
    }
  }
  return true;
}

bool log_fits(const SubtreeLog& log, const PembState& st) {
  // Only the tests of the Q limits can come out otherwise: the best count decides at the
  // commit alone.
  return !log.tests_qtab || log_fits(log, shared_values(st));
}

bool commit_log(PembState& st, const SubtreeLog& log) {
  bool changed = false;
  // The unit of the records before, looked up once per run of records to it.
  int32_t number = -1;
  halvorin::Unit* unit = nullptr;
  bool held = false;  // records of a rejected trial that does not beat the best count
  for (const SharedEvent& e : log.events) {
    if (held && e.kind != Kind::best_end) continue;
    switch (e.kind) {
      case Kind::record:
        if (e.n != number) {
          number = e.n;
          unit = st.io.units.at(number);
        }
        if (unit) unit->put(log.text(e));
        break;
      case Kind::solution: number_solution(st, log.solutions[e.n]); break;
      case Kind::qtab_test: break;
      case Kind::qtab_insert:
        insert_into(st.lines.QLIST, st.lines.NLIST, st.lines.QTAB, e.n, e.value);
        changed = true;
        break;
      case Kind::best_test:
        held = e.n <= st.search.NBEST;
        if (!held) st.search.NBEST = e.n;
        changed |= !held;
        break;
      case Kind::best_end: held = false; break;
      case Kind::best_raise:
        changed |= e.n > st.search.NBEST;
        st.search.NBEST = std::max(st.search.NBEST, e.n);
        break;
    }
  }
  for (int32_t c = 1; c <= kStatCodes; ++c)
    for (int32_t r = 1; r <= kStatRows; ++r) st.tstat.STAT[c][r] += log.stat.STAT[c][r];
  st.search.counts += log.counts;
  if (log.found) st.search.NFOUND = true;
  return changed;
}


PlanUnits::PlanUnits(const halvorin::UnitTable& like, std::deque<PlanItem>& plan)
    : units_(std::make_unique<std::array<ToPlan, halvorin::UnitTable::kUnits>>()) {
  for (int32_t n = 0; n < halvorin::UnitTable::kUnits; ++n) {
    if (!like.at(n)) continue;
    (*units_)[n].number = n;
    (*units_)[n].plan = &plan;
    table_.bind(n, &(*units_)[n]);
  }
}

void PlanUnits::ToPlan::emit(std::string_view record) {
  if (plan->empty() || plan->back().subtree) plan->emplace_back().log = std::make_unique<SubtreeLog>();
  plan->back().log->record(number, record);
}

namespace {

// Searches the subtrees of a plan on several cores and commits their logs in the plan's
// order; the records between them are written as they come.  Neighbouring subtrees go to a
// core together, as one piece of work with one log, so that the small ones do not cost more
// in handing over than in searching.
class SubtreeRunner {
 public:
  SubtreeRunner(PembState& st, const PembState& start, std::deque<PlanItem>& items, const SubtreeSearch& search);
  ~SubtreeRunner() { stop(); }
  void run();

 private:
  enum : char { pending = 0, searched = 1, failed = 2 };
  // Neighbouring subtree items [first, last) of the plan.
  struct Piece {
    size_t first = 0;
    size_t last = 0;
    std::unique_ptr<SubtreeLog> log;
  };
  void work();
  void search_again(const Piece& piece);
  bool serial_still(std::chrono::steady_clock::time_point started, size_t done) const;
  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_wake_.notify_all();
    if (started_) crew_.finish_quietly();
    started_ = false;
  }

  PembState& st_;
  const PembState& start_;
  std::deque<PlanItem>& items_;
  const SubtreeSearch& search_;
  std::vector<Piece> pieces_;
  std::vector<char> done_;
  size_t threads_ = 1;
  // Pieces searched ahead of the commit hold their logs in memory: at most this many ahead,
  // so that the logs come back cleared and their room serves the next ones, and past the
  // size below only as many as there are cores.
  size_t ahead_ = 1;
  static constexpr size_t kHeldBytes = size_t{1} << 30;
  size_t held_ = 0;
  // A core that has gone too far ahead waits until the commit has come half the way, so
  // that the cores wake together rather than one at a time.
  bool too_far(size_t t, size_t reach) const {
    return t >= committed_ + reach || (held_ >= kHeldBytes && t >= committed_ + threads_);
  }
  halvorin::Crew crew_;
  bool started_ = false;
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable work_wake_;  // a core waiting for the commit to come nearer
  std::condition_variable done_wake_;  // the commit waiting for a piece
  size_t committed_ = 0;
  bool stopping_ = false;
  bool waiting_ = false;  // the commit waits for a piece
  size_t waiting_for_ = SIZE_MAX;  // the first piece a core waits to search
  SharedValues shared_;
  // Committed logs, cleared, for the pieces still to search.
  std::vector<std::unique_ptr<SubtreeLog>> spare_;
};

SubtreeRunner::SubtreeRunner(PembState& st, const PembState& start, std::deque<PlanItem>& items,
                             const SubtreeSearch& search)
    : st_(st), start_(start), items_(items), search_(search) {
  threads_ = static_cast<size_t>(std::max(st.workers.count, 1));
  size_t subtrees = 0;
  for (const PlanItem& item : items_) subtrees += item.subtree ? 1 : 0;
  // Pieces small enough that every core gets many of them.
  const size_t per_piece = std::clamp<size_t>(subtrees / (threads_ * 64), 1, 12);
  for (size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].subtree) continue;
    if (pieces_.empty() || pieces_.back().last != i || pieces_.back().last - pieces_.back().first >= per_piece)
      pieces_.push_back(Piece{i, i, nullptr});
    pieces_.back().last = i + 1;
  }
  done_.assign(pieces_.size(), pending);
  threads_ = std::min(threads_, pieces_.size());
  ahead_ = 64 * threads_;
}

void SubtreeRunner::work() {
  // A job of a helper the system gave no thread runs after the pieces are gone (on a thread
  // there is, or on the caller at the end): it has nothing left to search.
  if (next_.load() >= pieces_.size()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
  }
  std::unique_ptr<PembState> copy;
  std::unique_ptr<std::array<LogUnit, halvorin::UnitTable::kUnits>> units;
  try {
    copy = std::make_unique<PembState>(start_);
    units = std::make_unique<std::array<LogUnit, halvorin::UnitTable::kUnits>>();
    halvorin::UnitTable table;
    for (int32_t n = 0; n < halvorin::UnitTable::kUnits; ++n) {
      if (!start_.io.units.at(n)) continue;
      (*units)[n].number = n;
      table.bind(n, &(*units)[n]);
    }
    copy->io.units = table;
  } catch (...) {
    // A core that gets no copy of the state still takes its pieces, as failed: the commit
    // would otherwise wait for them forever.
    copy.reset();
  }
  while (true) {
    const size_t t = next_++;
    if (t >= pieces_.size()) return;
    Piece& piece = pieces_[t];
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (too_far(t, ahead_)) {
        while (!stopping_ && too_far(t, ahead_ / 2)) {
          waiting_for_ = std::min(waiting_for_, t);
          work_wake_.wait(lock);
        }
      }
      if (stopping_) return;
      if (copy) set_shared_values(*copy, shared_);
      if (!spare_.empty()) {
        piece.log = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    char outcome = failed;
    size_t held = 0;
    // Whatever fails here, the allocation of the log included, marks the piece failed, so
    // that the commit searches it again rather than wait for it forever.
    try {
      if (!piece.log) {
        piece.log = std::make_unique<SubtreeLog>();
        piece.log->events.reserve(1024);
      }
      SubtreeLog& log = *piece.log;
      if (copy) {
        for (auto& u : *units) u.log = &log;
        copy->tstat = TStat{};
        copy->search.counts = WorkCounts{};
        copy->search.NFOUND = false;
        copy->log = &log;
        outcome = searched;
        try {
          for (size_t i = piece.first; i < piece.last; ++i) search_(*copy, items_[i]);
        } catch (...) {
          outcome = failed;  // searched again on the state itself, where the failure is the run's
        }
        log.stat = copy->tstat;
        log.counts = copy->search.counts;
        log.found = copy->search.NFOUND;
      }
      held = log.held_bytes();
    } catch (...) {
      outcome = failed;
    }
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_[t] = outcome;
      held_ += held;
      wake = waiting_ && t == committed_;
    }
    if (wake) done_wake_.notify_one();
  }
}

bool SubtreeRunner::serial_still(std::chrono::steady_clock::time_point started, size_t done) const {
  // The search stays on the state itself for its first moments, and after them while the
  // pieces left, at the pace of those done, would take less than a few times as long.
  const double least = st_.workers.serial_seconds;
  const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (spent < least) return true;
  const double left = spent * static_cast<double>(pieces_.size() - done) / static_cast<double>(std::max<size_t>(done, 1));
  return left < 5.0 * least;
}

void SubtreeRunner::search_again(const Piece& piece) {
  for (size_t i = piece.first; i < piece.last; ++i) search_(st_, items_[i]);
}

void SubtreeRunner::run() {
  const auto started = std::chrono::steady_clock::now();
  bool cores = false;
  size_t t = 0;
  for (size_t i = 0; i < items_.size();) {
    PlanItem& item = items_[i];
    if (!item.subtree) {
      commit_log(st_, *item.log);
      item.log.reset();
      ++i;
      continue;
    }
    Piece& piece = pieces_[t];
    if (!cores && serial_still(started, t)) {
      search_again(piece);
      ++t;
      i = piece.last;
      continue;
    }
    if (!cores) {
      cores = true;
      shared_ = shared_values(st_);
      committed_ = t;
      next_ = t;
      crew_.start(static_cast<int32_t>(threads_), [this](int32_t) { work(); });
      started_ = true;
    }
    // A piece no core has taken yet is searched here, on the state itself: the commit never
    // waits for a core that is busy elsewhere or that the system did not grant.
    size_t unclaimed = t;
    const bool own = next_.compare_exchange_strong(unclaimed, t + 1);
    char outcome = pending;
    if (!own) {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      done_wake_.wait(lock, [&] { return done_[t] != pending; });
      waiting_ = false;
      outcome = done_[t];
    }
    const auto subtrees = static_cast<int64_t>(piece.last - piece.first);
    bool changed = false;
    if (own) {
      search_again(piece);
      changed = true;
    } else if (outcome == searched && piece.log && !st_.workers.rerun_all && log_fits(*piece.log, st_)) {
      changed = commit_log(st_, *piece.log);
      st_.workers.subtrees += subtrees;
    } else {
      st_.workers.reruns += subtrees;
      st_.workers.subtrees += subtrees;
      search_again(piece);
      changed = true;
    }
    size_t held = 0;
    if (piece.log) {
      held = piece.log->held_bytes();
      piece.log->clear();
    }
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (piece.log) spare_.push_back(std::move(piece.log));
      held_ -= std::min(held_, held);
      committed_ = ++t;
      if (changed) shared_ = shared_values(st_);
      if (waiting_for_ != SIZE_MAX && !too_far(waiting_for_, ahead_ / 2)) {
        waiting_for_ = SIZE_MAX;
        wake = true;
      }
    }
    if (wake) work_wake_.notify_all();
    i = piece.last;
  }
  stop();
}

}  // namespace

void search_plan(PembState& st, const PembState& start, std::deque<PlanItem>& plan, const SubtreeSearch& search) {
  SubtreeRunner(st, start, plan, search).run();
}

}  // namespace halvorin::pemb
