// Search subtrees run on copies of the state, on several cores at once.  The subtrees of the
// manager under different entries of its first levels are coupled only through a few shared
// values: the best indexed-line count of the system, the Q limits of the unindexed-line
// counts, the trial statistics and the numbering of the solutions.  A copy logs, in order,
// every record it writes and every test and change of those values; the logs are committed
// in the order of the serial search, and a log whose tests come out otherwise against the
// committed values is thrown away and its subtree searched again on the state itself.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "exhaustive/state.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::pemb {

// The numbers a solution's numbered records carry besides its number and pedigree.
struct SolutionFigures {
  int32_t i20 = 0;
  float m20 = 0.0f;
  float vol = 0.0f;
  char letter = ' ';
  std::array<float, 6> qq{};
  std::array<float, 6> dd{};
};

struct SharedEvent {
  enum class Kind : uint8_t { record, qtab_test, qtab_insert, best_test, best_end, best_raise, solution };
  Kind kind = Kind::record;
  bool outcome = false;
  int32_t n = 0;       // unit; unindexed-line count; indexed-line count; solution slot
  float value = 0.0f;  // the 1/V**2 tested or inserted
  uint32_t length = 0; // record text: its length,
  uint32_t chunk = 0;  // the piece of the log's text that holds it,
  uint32_t at = 0;     // and its start there
};

struct SubtreeLog {
  // A log is cleared and filled again rather than made anew: its buffers keep their room,
  // so that the heap neither grows nor gives pages back to the system for every subtree.
  // The text is held in pieces that never move, so that a growing log copies nothing.
  std::vector<SharedEvent> events;
  std::vector<std::string> chunks;
  size_t chunks_used = 0;
  std::vector<SolutionFigures> solutions;
  TStat stat;           // the statistics the subtree counted
  WorkCounts counts;    // the work it did
  bool found = false;   // it accepted a trial
  bool tests_qtab = false;  // it holds a test of the Q limits

  void record(int32_t unit, std::string_view text);
  std::string_view text(const SharedEvent& e) const { return std::string_view(chunks[e.chunk]).substr(e.at, e.length); }
  size_t held_bytes() const;
  void test(SharedEvent::Kind kind, int32_t n, float value, bool outcome) {
    SharedEvent e;
    e.kind = kind;
    e.n = n;
    e.value = value;
    e.outcome = outcome;
    events.push_back(e);
    tests_qtab |= kind == SharedEvent::Kind::qtab_test;
  }
  // Empties the log; the room of its buffers is kept up to a bound.
  void clear();
};

// A unit whose records go into a subtree log.
class LogUnit : public halvorin::Unit {
 public:
  int32_t number = 0;
  SubtreeLog* log = nullptr;

 protected:
  void emit(std::string_view record) override {
    if (log) log->record(number, record);
  }
};

// The values the subtrees share.
struct SharedValues {
  int32_t NBEST = 0;
  halvorin::OneBased<float, kQtabSize> QTAB{};
  halvorin::OneBased<std::array<float, 10>, kQtabSize> QLIST{};
  halvorin::OneBased<int32_t, kQtabSize> NLIST{};
};
SharedValues shared_values(const PembState& st);
void set_shared_values(PembState& st, const SharedValues& v);

// The shared tests and changes, made on the state and logged when it is a copy.
bool qtab_rejects(PembState& st, int32_t notidx, float v0sq);
void insert_volume(PembState& st, int32_t notidx, float v0sq);
// The test of a rejected trial's indexed lines against the best count decides only whether
// its records are written: a copy writes them always, held on the outcome at the commit,
// from the test to end_best().
bool beats_best(PembState& st, int32_t nidx);
void end_best(PembState& st);
void raise_best(PembState& st, int32_t nindex);

// True when every logged test comes out the same against the values given, or the state's.
bool log_fits(const SubtreeLog& log, SharedValues values);
bool log_fits(const SubtreeLog& log, const PembState& st);
// Writes the log's records to the state's units, numbers its solutions and applies its
// changes to the shared values, statistics and counts; true when the shared values changed.
bool commit_log(PembState& st, const SubtreeLog& log);

// The deepest level that splits the search.
inline constexpr int32_t kMaxSplit = 3;

// The entry and line a level holds on the way down to a subtree.
struct Held {
  int32_t entry = 0;
  int32_t line = 0;
};

// One item of the search in its serial order: the records the walk over the first levels
// wrote, or the subtree under one entry of the split level.
struct PlanItem {
  bool subtree = false;
  int32_t entry = 0;                     // the entry of the split level
  std::array<Held, kMaxSplit> above{};   // levels 1..split-1
  std::unique_ptr<SubtreeLog> log;       // the walk's records, or the subtree's log
};

// The units of a walk over the first levels: the records of a unit open in `like` go to the
// last item of the plan when that holds records, else to a new one.
class PlanUnits {
 public:
  PlanUnits(const halvorin::UnitTable& like, std::deque<PlanItem>& plan);
  const halvorin::UnitTable& table() const { return table_; }

 private:
  class ToPlan : public halvorin::Unit {
   public:
    int32_t number = 0;
    std::deque<PlanItem>* plan = nullptr;

   protected:
    void emit(std::string_view record) override;
  };
  std::unique_ptr<std::array<ToPlan, halvorin::UnitTable::kUnits>> units_;
  halvorin::UnitTable table_;
};

// Searches the subtree of a plan item on the state given.
using SubtreeSearch = std::function<void(PembState&, const PlanItem&)>;

// Searches the subtrees of a plan, on the state itself while the search is small and then on
// copies of `start` on the cores, and commits their logs in the plan's order; the records
// between them are written as they come.  The outputs are those of the serial search.
void search_plan(PembState& st, const PembState& start, std::deque<PlanItem>& plan, const SubtreeSearch& search);

// The numbered records of a solution (number, pedigree, summary lines): written at once, or
// logged in a copy.
void number_solution(PembState& st, const SolutionFigures& s);

// The processor clock of this platform, which reads 0.
int32_t zero_clock();
// The state's clock is that one: no timing line and no suspension can ever come.
bool clock_reads_zero(const PembState& st);

}  // namespace halvorin::pemb
