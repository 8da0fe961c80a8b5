#include "exhaustive/subtrees.h"

#include <algorithm>
#include <thread>

#include "lib/runtime/workers.h"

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

int32_t Workers::default_workers() {
  return worker_count();
}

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

}  // namespace halvorin::pemb
