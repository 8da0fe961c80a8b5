// The index-assignment manager: table entries are assigned to the basic lines level by level,
// depth first.  Each assignment adds one linear equation in the system's powder constants,
// reduced to row-echelon form as it comes; an interval is kept for every constant and an
// assignment is pruned as soon as the equations, the intervals, the reduced-cell ordering of
// the constants or the largest reasonable volume rule it out.  Complete constants go to the
// trial-cell test.  Every pruned or failed trial is counted by level and reason.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "exhaustive/pbsearch.h"
#include "exhaustive/subtrees.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

namespace {

constexpr float kUpperStart = 1.0e8f;
constexpr float kNonZero = 1.0e-4f;

// Rejection codes of the statistics.
enum Code : int32_t { kImpossible = 1, kSym1 = 2, kVol1 = 3, kSym2 = 4, kVol2 = 5, kTrial = 6, kMerit = 7 };


// INT of a quotient of data values, held to the index-sum range.
int32_t int_of(float v) { return halvorin::trunc_clamped(static_cast<double>(v), -1, kMaxIndexSum + 1); }

class Manager {
 public:
  explicit Manager(PembState& st) : st_(st), P_(st.params), S_(st.search), L_(st.lines) {}
  void run();
  // Searches the subtree of PLAN (an item of the split level SPLIT) on this state.
  void subtree(const PlanItem& item, int32_t split);

 private:
  enum class Step { descend, new_entry, line, advance, next_entry, up, done };

  bool given_level(int32_t n) const { return n >= 1 && n <= ng_; }
  bool given_line(int32_t i) const {
    for (int32_t g = 1; g <= ng_; ++g)
      if (S_.LP[g] == i) return true;
    return false;
  }
  int32_t next_free_line(int32_t from) const {
    int32_t i = from;
    while (i <= P_.NLINE && given_line(i)) ++i;
    return i;
  }
  const halvorin::OneBased<int32_t, 6>& terms(int32_t m) const { return S_.ITAB[m]; }

  void header();
  bool repeated_pass();
  void start_intervals();
  Step descend();
  Step new_entry();
  Step process_line();
  Step advance();
  Step trial();
  // Runs the search from STEP until it ends, or, with FLOOR above 0, until it leaves the
  // entry it holds at level FLOOR.
  // With PLAN, the walk stops at every entry of the SPLIT level: the subtrees under them
  // become items of the plan, the records the walk writes in between items of their own.
  void walk(Step step, int32_t floor, std::deque<PlanItem>* plan = nullptr, int32_t split = 0);
  bool can_split() const;
  void split_search();
  void count(int32_t code, int32_t n);
  bool tighten(int32_t n);
  void statistics();

  PembState& st_;
  Params& P_;
  Search& S_;
  Lines& L_;
  int32_t ng_ = 0;     // given-index levels
  int32_t n_ = 0;      // current level
  // The line a resumed level takes for the entry it resumes at (0: its first line), used
  // once, by that entry.
  std::array<int32_t, kMaxLevels + 1> resume_entry_{};
  std::array<int32_t, kMaxLevels + 1> resume_line_{};
  std::array<float, kMaxLevels + 1> sum_{};   // the level's sum of earlier residuals
  std::array<float, kMaxLevels + 1> esum_{};  // and of their errors
  std::array<float, kMaxLevels + 1> pivot_{};
};

void Manager::header() {
  static const Layout kHead("(20A3,/,'SYSTEM   ',5A3,'. UPPER LIM. FOR INDEX INT. REFERENCES ')");
  static const Layout kLimits("(10I7)");
  const std::vector<std::string> title = halvorin::words(st_.deck.TITLE, 20, 3);
  const std::vector<std::string> name = halvorin::words(P_.SYSNAM, 5, 3);
  std::vector<OutItem> items(title.begin(), title.end());
  items.insert(items.end(), name.begin(), name.end());
  st_.io.units.put(st_.listu.LUOUT, kHead.write(items));
  std::vector<OutItem> jt;
  for (int32_t j = 1; j <= S_.NMAX; ++j) jt.emplace_back(S_.JT[j]);
  st_.io.units.put(st_.listu.LUOUT, kLimits.write(jt));
  st_.io.units.put(st_.listu.LUOUT, "");
}

bool Manager::repeated_pass() {
  halvorin::OneBased<int32_t, kMaxBas> now{};
  for (int32_t g = 1; g <= ng_; ++g) now[g] = S_.GENT[g];
  for (const auto& earlier : st_.passes.entries)
    if (earlier == now) return true;
  if (st_.passes.NPASS >= 1) header();
  st_.passes.entries.push_back(now);
  ++st_.passes.NPASS;
  return false;
}

void Manager::start_intervals() {
  for (int32_t j = 1; j <= P_.NPAR; ++j) {
    S_.QLOW[0][j] = cross_term(st_, j) ? -L_.ER[2] : L_.ER[1];
    S_.QUPP[0][j] = kUpperStart;
  }
  S_.NRANK[0] = 0;
  S_.LP[0] = 0;
  S_.IPIV[0] = 0;
}

void Manager::run() {
  S_.NMAX = std::min({kMaxLevels, P_.NLINE, P_.NPAR + P_.NDEG});
  ng_ = std::min(st_.given.NGIV, S_.NMAX);
  if (st_.passes.NPASS == 0 && st_.passes.entries.empty()) header();
  start_intervals();
  if (ng_ > 0) {
    if (repeated_pass()) return;
    static const Layout kGiven("('---------',3I4)");
    st_.io.units.put(st_.listu.LUOUT, " SOME LINE(S) HAVE KNOWN INDICES");
    const Given& G = st_.given;
    for (int32_t g = 1; g <= G.NGIV; ++g)
      st_.io.units.put(st_.listu.LUOUT, kGiven.write({G.GH[g], G.GK[g], G.GL[g]}));
    for (int32_t g = 1; g <= ng_; ++g) S_.LP[g] = st_.given.IGPOS[g];
  } else if (st_.passes.NPASS == 0) {
    ++st_.passes.NPASS;
  }
  n_ = 0;
  if (can_split()) {
    split_search();
  } else {
    walk(Step::descend, 0);
  }
  statistics();
}

void Manager::walk(Step step, int32_t floor, std::deque<PlanItem>* plan, int32_t split) {
  while (step != Step::done) {
    switch (step) {
      case Step::descend:
        step = descend();
        if (plan && step == Step::new_entry && n_ == split) {
          for (int32_t m = S_.JN[split]; m >= 1 && m <= S_.JNMAX[split] && m <= S_.NTAB; ++m) {
            PlanItem& item = plan->emplace_back();
            item.subtree = true;
            item.entry = m;
            for (int32_t k = 1; k < split; ++k) item.above[k] = {S_.JN[k], S_.LP[k]};
          }
          // the split level is done here as it is after its last entry
          step = Step::up;
        }
        break;
      case Step::new_entry: step = new_entry(); break;
      case Step::line: step = process_line(); break;
      case Step::advance: step = advance(); break;
      case Step::next_entry:
        if (floor > 0 && n_ == floor) {
          step = Step::done;
        } else if (given_level(n_)) {
          step = Step::up;
        } else {
          ++S_.JN[n_];
          step = Step::new_entry;
        }
        break;
      case Step::up:
        if (floor > 0 && n_ == floor) {
          step = Step::done;
          break;
        }
        S_.N = --n_;
        step = n_ <= 0 ? Step::done : Step::advance;
        break;
      case Step::done: break;
    }
  }
}

// The level whose entries split the search: the third, or the last before the constants are
// complete, so that the walk above it never makes a trial (nothing shared) and the subtrees
// are many and small.
int32_t split_level(int32_t npar) { return std::min(npar, kMaxSplit); }

// The state's units replaced for a while; the old ones come back on every exit.
class UnitsInstead {
 public:
  UnitsInstead(PembState& st, const halvorin::UnitTable& units) : st_(st), saved_(st.io.units) { st_.io.units = units; }
  ~UnitsInstead() { st_.io.units = saved_; }
  UnitsInstead(const UnitsInstead&) = delete;
  UnitsInstead& operator=(const UnitsInstead&) = delete;

 private:
  PembState& st_;
  halvorin::UnitTable saved_;
};

bool Manager::can_split() const {
  const auto& F = P_.FLAG;
  const bool several = st_.workers.count > 1 || st_.workers.rerun_all;
  // Suspension, the restart file, the trace and the given levels stay with the serial search.
  return several && st_.log == nullptr && ng_ == 0 && !F[kFlagZ] && clock_reads_zero(st_) && P_.TLIM > 0 &&
         !st_.restart.resumed && P_.NPAR >= 2 && S_.NMAX >= split_level(P_.NPAR);
}

void Manager::subtree(const PlanItem& item, int32_t split) {
  // The way down to the subtree wrote its records and counts in the walk above: here it is
  // silent and counts nothing.
  const TStat counted = st_.tstat;
  {
    const UnitsInstead silent(st_, halvorin::UnitTable{});
    n_ = 0;
    Step step = descend();
    for (int32_t k = 1; k < split && step == Step::new_entry; ++k) {
      S_.JN[k] = item.above[k].entry;
      if (new_entry() != Step::line) break;
      S_.LP[k] = item.above[k].line;
      if (process_line() != Step::descend) break;
      step = descend();
    }
  }
  st_.tstat = counted;
  if (n_ != split) throw std::logic_error("PEMB: the way down to a subtree does not reach its level");
  S_.JN[split] = item.entry;
  walk(Step::new_entry, split);
}

void Manager::split_search() {
  // The subtrees start from the state as it is before the first level.
  // What the run carried over was read at its start; a subtree never looks at it.
  CarryOver carry = std::move(st_.carry);
  st_.carry = CarryOver{};
  const auto start = std::make_unique<PembState>(st_);
  st_.carry = std::move(carry);
  const int32_t split = split_level(P_.NPAR);
  std::deque<PlanItem> plan;
  {
    const PlanUnits units(st_.io.units, plan);
    const UnitsInstead instead(st_, units.table());
    walk(Step::descend, 0, &plan, split);
  }
  search_plan(st_, *start, plan, [split](PembState& st, const PlanItem& item) { Manager(st).subtree(item, split); });
  S_.N = n_ = 0;
}

Manager::Step Manager::descend() {
  if (n_ >= S_.NMAX) return Step::advance;
  const int32_t N = ++n_;
  S_.N = N;
  if (given_level(N)) {
    S_.JN[N] = S_.GENT[N];
    S_.JNMAX[N] = S_.GENT[N];
    return Step::new_entry;
  }
  S_.JN[N] = std::max(L_.JSTART[N], 1);
  resume_entry_[N] = S_.JN[N];
  resume_line_[N] = L_.LPSTART[N];
  L_.JSTART[N] = 1;  // a restart position is used once
  L_.LPSTART[N] = 0;
  // Unit bounds: the smallest and the largest constant the intervals allow.
  const auto& lo = S_.QLOW[N - 1];
  const auto& up = S_.QUPP[N - 1];
  float c = 0.0f, cmax = 0.0f;
  switch (st_.sysno.ISYS) {
    case 1: c = lo[1]; cmax = up[1]; break;
    case 2:
    case 3: c = std::min(lo[1], lo[2]); cmax = std::max(up[1], up[2]); break;
    case 4: c = lo[3]; cmax = up[1]; break;
    case 5:
      c = std::max(L_.ER[1], std::min(lo[2] - up[4], lo[3]));
      cmax = std::max(up[2] + up[4], up[3]);
      break;
    default: {
      const float m = std::max({up[4], 2.0f * up[5], 2.0f * up[6]});
      c = std::max(L_.ER[1], lo[3] - m);
      cmax = up[1] + m;
    }
  }
  // Both bounds are at least ER(1) > 0 by construction; a value that is not is a level
  // that cannot be searched.
  if (!(c > 0.0f) || !(cmax > 0.0f) || L_.QEND / cmax > static_cast<float>(kMaxIndexSum)) {
    count(kVol1, N);
    // Straight up: no entry of this level can reach the last line, and advancing here would
    // walk a window of entries not yet bounded for this level (left from an earlier visit).
    S_.N = --n_;
    return n_ <= 0 ? Step::done : Step::advance;
  }
  // QOBS(NLINE+1) is the guard above the last line; further on there is no line to bound by.
  const int32_t k = std::clamp(N + P_.NEXTR, 1, P_.NLINE + 1);
  const int32_t ihkmax = std::clamp(int_of((L_.QOBS[k] + 2.0f * L_.ER[k]) / c) + 1, 1, kMaxIndexSum);
  S_.JNMAX[N] = std::min(S_.JT[N], S_.IFIRST[ihkmax]);
  const int32_t k2 = std::clamp(N - ng_, 1, P_.NLINE);
  const int32_t ihkmin = std::clamp(int_of((L_.QOBS[k2] - 2.0f * L_.ER[k2]) / cmax) - 1, 1, kMaxIndexSum);
  S_.JN[N] = std::max(S_.JN[N], S_.IFIRST[ihkmin]);
  const auto& F = P_.FLAG;
  if (F[kFlagF]) {
    OVERPR(st_);
    SUSPND(st_);
  } else if (N < P_.NPAR || F[kFlagZ]) {
    static const Layout kTrace(
        "('N= ',I1,' JN= ',I3,' JN(MAX)= ',I4,' IHKMIN= ',I4,' IHKMAX= ',I4,' JT  ',10I4)");
    std::vector<OutItem> items = {N, S_.JN[N], S_.JNMAX[N], ihkmin, ihkmax};
    for (int32_t j = 1; j <= N; ++j) items.emplace_back(S_.JN[j]);
    st_.io.units.put(st_.listu.LUOUT, kTrace.write(items));
    OVERPR(st_);
    SUSPND(st_);
  }
  return Step::new_entry;
}

Manager::Step Manager::new_entry() {
  const int32_t N = n_;
  const int32_t m = S_.JN[N];
  int32_t resume_line = 0;
  std::swap(resume_line, resume_line_[N]);
  if (m != resume_entry_[N]) resume_line = 0;
  if (m > S_.JNMAX[N] || m > S_.NTAB || m < 1) return Step::up;
  if (!given_level(N)) {
    if (S_.IDUP[m] == 2) return Step::next_entry;
    for (int32_t k = ng_ + 1; k < N; ++k) {
      const int32_t e = S_.JN[k];
      if (e == m) return Step::next_entry;
      if (m < e) {
        bool exceeds = false;
        for (int32_t j = 1; j <= P_.NPAR && !exceeds; ++j) exceeds = terms(m)[j] > terms(e)[j];
        if (!exceeds) return Step::next_entry;
      }
    }
  }
  // The row, reduced against the earlier pivots.
  auto& row = S_.AROW[N];
  for (int32_t j = 1; j <= P_.NPAR; ++j) row[j] = static_cast<float>(terms(m)[j]);
  float sum = 0.0f, esum = 0.0f;
  for (int32_t k = 1; k < N; ++k) {
    const int32_t p = S_.IPIV[k];
    if (p == 0) continue;
    const float t = row[p];
    if (t == 0.0f) continue;
    for (int32_t j = 1; j <= P_.NPAR; ++j) row[j] -= S_.AROW[k][j] * t;
    sum += S_.RES[k] * t;
    esum += std::fabs(S_.ERES[k] * t);
  }
  int32_t pivot = 0;
  for (int32_t j = 1; j <= P_.NPAR; ++j)
    if (std::fabs(row[j]) > kNonZero) pivot = j;
  S_.IPIV[N] = pivot;
  S_.NRANK[N] = S_.NRANK[N - 1] + (pivot > 0 ? 1 : 0);
  pivot_[N] = pivot > 0 ? row[pivot] : 0.0f;
  if (pivot > 0) {
    const float pv = row[pivot];
    for (int32_t j = 1; j <= P_.NPAR; ++j) row[j] /= pv;
  }
  sum_[N] = sum;
  esum_[N] = esum;
  if (!given_level(N))
    S_.LP[N] = resume_line > 0 ? resume_line : next_free_line(N == ng_ + 1 ? 1 : S_.LP[N - 1] + 1);
  return Step::line;
}

Manager::Step Manager::process_line() {
  const int32_t N = n_;
  const int32_t i = S_.LP[N];
  if (i < 1 || i > P_.NLINE) return Step::next_entry;
  const int32_t m = S_.JN[N];
  const auto& lo = S_.QLOW[N - 1];
  const auto& up = S_.QUPP[N - 1];
  // The range of Q the entry can take under the intervals of the level above.
  float qmin = 0.0f, qmax = 0.0f;
  for (int32_t j = 1; j <= P_.NPAR; ++j) {
    const auto t = static_cast<float>(terms(m)[j]);
    if (t > 0.0f) {
      qmin += t * lo[j];
      qmax += t * up[j];
    } else if (t < 0.0f) {
      qmin += t * up[j];
      qmax += t * lo[j];
    }
  }
  const float q = L_.QOBS[i];
  const float e = L_.ER[i];
  if (qmax < q - 2.0f * e || qmin > q + 2.0f * e) {
    count(kImpossible, N);
    return Step::advance;
  }
  const float pv = pivot_[N];
  if (S_.IPIV[N] > 0) {
    S_.RES[N] = (q - sum_[N]) / pv;
    S_.ERES[N] = (e + esum_[N]) / std::fabs(pv);
  } else {
    S_.RES[N] = q - sum_[N];
    S_.ERES[N] = e + esum_[N];
    if (std::fabs(S_.RES[N]) > S_.ERES[N]) {
      count(kImpossible, N);
      return Step::advance;
    }
  }
  if (P_.NPAR - S_.NRANK[N] > S_.NMAX - N) return Step::advance;
  if (!tighten(N)) {
    count(kSym1, N);
    return Step::advance;
  }
  // The largest 1/V**2 the intervals allow.
  const auto& U = S_.QUPP[N];
  float vmax = 0.0f;
  switch (st_.sysno.ISYS) {
    case 1: vmax = U[1] * U[1] * U[1]; break;
    case 2: vmax = U[1] * U[1] * U[2]; break;
    case 3: vmax = 0.75f * U[1] * U[1] * U[2]; break;
    case 5: vmax = U[1] * (U[2] * U[3] - S_.QLOW[N][4] * S_.QLOW[N][4]); break;
    default: vmax = U[1] * U[2] * U[3]; break;
  }
  if (!(vmax > L_.QLIM)) {
    count(kVol1, N);
    return Step::advance;
  }
  if (S_.NRANK[N] == P_.NPAR) return trial();
  return N < S_.NMAX ? Step::descend : Step::advance;
}

bool Manager::tighten(int32_t N) {
  auto& L = S_.QLOW[N];
  auto& U = S_.QUPP[N];
  L = S_.QLOW[N - 1];
  U = S_.QUPP[N - 1];
  const auto& a = S_.AROW[N];
  const float hi = S_.RES[N] + S_.ERES[N];
  const float lo = S_.RES[N] - S_.ERES[N];
  const int32_t sys = st_.sysno.ISYS;
  for (int32_t j = 1; j <= P_.NPAR; ++j) {
    // Only an exact zero leaves a constant out here; a term the pivot search took as zero
    // still bounds its constant (by a wide interval).
    if (a[j] == 0.0f) continue;
    float upper = hi, lower = lo;
    for (int32_t i = 1; i <= P_.NPAR; ++i) {
      if (i == j || a[i] == 0.0f) continue;
      if (a[i] > 0.0f) {
        upper -= a[i] * L[i];
        lower -= a[i] * U[i];
      } else {
        upper -= a[i] * U[i];
        lower -= a[i] * L[i];
      }
    }
    upper /= a[j];
    lower /= a[j];
    U[j] = std::min(U[j], std::max(upper, lower));
    L[j] = std::max(L[j], std::min(upper, lower));
    if (!(L[j] <= U[j])) return false;
    // The ordering rules of the reduced cell.
    if (sys == 4) {
      if (j == 1) U[2] = std::min(U[2], U[1]);
      if (j == 2) {
        U[3] = std::min(U[3], U[2]);
        U[2] = std::min(U[2], U[1]);
        L[1] = std::max(L[1], L[2]);
      }
      if (j == 3) {
        L[2] = std::max(L[2], L[3]);
        L[1] = std::max(L[1], L[2]);
      }
    } else if (sys == 5) {
      if (j == 1) {
        U[2] = std::min(U[2], U[1]);
        U[4] = std::min(U[4], U[2] / 2.0f);
      }
      if (j == 2) {
        U[4] = std::min(U[4], U[2] / 2.0f);
        L[1] = std::max(L[1], L[2]);
      }
      if (j == 4) {
        L[2] = std::max(L[2], 2.0f * L[4]);
        L[1] = std::max(L[1], L[2]);
      }
    } else if (sys == 6) {
      if (j == 1) {
        U[2] = std::min(U[2], U[1]);
        U[3] = std::min(U[3], U[2]);
        U[4] = std::min(U[4], U[2] / 2.0f);
        U[5] = std::min(U[5], U[3]);
        U[6] = std::min(U[6], U[3]);
      }
      if (j == 2) {
        U[3] = std::min(U[3], U[2]);
        U[4] = std::min(U[4], U[2] / 2.0f);
        U[5] = std::min(U[5], U[3]);
        U[6] = std::min(U[6], U[3]);
        L[1] = std::max(L[1], L[2]);
      }
      if (j == 3) {
        U[5] = std::min(U[5], U[3]);
        U[6] = std::min(U[6], U[3]);
        L[2] = std::max(L[2], L[3]);
        L[1] = std::max(L[1], L[2]);
      }
      if (j >= 4) {
        if (j == 6) L[3] = std::max(L[3], 2.0f * L[6]);
        if (j >= 5) L[3] = std::max(L[3], 2.0f * L[5]);
        L[2] = std::max(L[2], 2.0f * L[4]);
        L[2] = std::max(L[2], L[3]);
        L[1] = std::max(L[1], L[2]);
      }
    }
  }
  for (int32_t i = 1; i <= P_.NPAR; ++i)
    if (L[i] > U[i]) return false;
  return true;
}

Manager::Step Manager::trial() {
  const int32_t N = n_;
  auto& Q = S_.QCON;
  auto& DQ = S_.DQCON;
  Q.fill(0.0f);
  DQ.fill(0.0f);
  halvorin::OneBased<bool, 6> known{};
  for (int32_t i = N; i >= 1; --i) {
    const int32_t p = S_.IPIV[i];
    if (p == 0) continue;
    float q = S_.RES[i], dq = S_.ERES[i];
    for (int32_t j = 1; j <= P_.NPAR; ++j) {
      if (j == p || S_.AROW[i][j] == 0.0f) continue;
      q -= S_.AROW[i][j] * Q[j];
      dq += std::fabs(S_.AROW[i][j] * DQ[j]);
    }
    Q[p] = q;
    DQ[p] = dq;
    known[p] = true;
  }
  for (int32_t j = 1; j <= P_.NPAR; ++j) {
    if (known[j]) continue;
    static const Layout kDump("('ROUTINE ERROR, DUMP ',/,(12E11.4))");
    std::vector<OutItem> items;
    for (int32_t k = 1; k <= N; ++k) {
      for (int32_t c = 1; c <= P_.NPAR; ++c) items.emplace_back(S_.AROW[k][c]);
      items.emplace_back(static_cast<float>(S_.NRANK[k]));
      items.emplace_back(S_.RES[k]);
    }
    st_.io.units.put(st_.listu.LUOUT, kDump.write(items));
    count(kTrial, N);
    return Step::advance;
  }
  // Positivity and the ordering of the reduced cell at the solution.
  for (int32_t j = 1; j <= P_.NPAR; ++j) {
    const bool ok = cross_term(st_, j) ? Q[j] >= -DQ[j] : Q[j] >= DQ[j];
    if (!ok) {
      count(kSym2, N);
      return Step::advance;
    }
  }
  bool ordered = true;
  const int32_t sys = st_.sysno.ISYS;
  if (sys == 6) ordered = Q[3] >= Q[6] && Q[3] >= Q[5] && Q[2] >= 2.0f * Q[4];
  if (ordered && (sys == 6 || sys == 4)) ordered = Q[2] >= Q[3] && Q[1] >= Q[2];
  if (sys == 5) ordered = Q[2] >= 2.0f * Q[4] && Q[1] >= Q[2];
  if (!ordered) {
    if (P_.FLAG[kFlagZ]) {
      static const Layout kRecip("('RECIP. ',6E12.5)");
      st_.io.units.put(st_.listu.LUOUT, kRecip.write({Q[1], Q[2], Q[3], Q[4], Q[5], Q[6]}));
    }
    count(kSym2, N);
    return Step::advance;
  }
  S_.V0SQ = volume_term(st_, Q);
  if (!(S_.V0SQ >= L_.QLIM)) {
    count(kVol2, N);
    return Step::advance;
  }
  int32_t ires = 0;
  CONTRL(st_, ires);
  if (ires == 2) {
    count(kMerit, N);
  } else if (ires == 3) {
    count(kTrial, N);
  } else if (ires == 4) {
    count(kVol2, N);
  } else {
    S_.NFOUND = true;
  }
  return Step::advance;
}

Manager::Step Manager::advance() {
  const int32_t N = n_;
  if (N < 1) return Step::done;
  const int32_t next = next_line_of_entry(st_, N);
  if (next == 0) return Step::next_entry;
  S_.LP[N] = next;
  return Step::line;
}

void Manager::count(int32_t code, int32_t n) {
  if (n >= 1 && n <= kStatRows) ++st_.tstat.STAT[code][n];
  if (given_level(n) && code < kTrial) {
    static const Layout kWarning(
        "('WARNING   GIVEN INDICES LEAD TO DISAGREEMENT WITH',' STATED OR COMPUTED CONDITIONS. N=',I3,"
        "' ELIM.CODE=',I2)");
    st_.io.units.put(st_.listu.LUOUT, kWarning.write({n, code}));
  }
  if (P_.FLAG[kFlagZ]) {
    static const Layout kTrace("(12F8.5,I2,(T100,I3,I2,I3,I2,I3,I2,I3,I2,I3,I2,I3,I2))");
    std::vector<OutItem> items;
    const int32_t lvl = std::clamp(n, 0, kMaxLevels);
    for (int32_t j = 1; j <= 6; ++j) {
      items.emplace_back(S_.QLOW[lvl][j]);
      items.emplace_back(S_.QUPP[lvl][j]);
    }
    items.emplace_back(code);
    for (int32_t k = 1; k <= std::min(n, kMaxLevels); ++k) {
      items.emplace_back(S_.JN[k]);
      items.emplace_back(S_.LP[k]);
    }
    st_.io.units.put(st_.listu.LUOUT, kTrace.write(items));
  }
}

void Manager::statistics() {
  static const Layout kStats(
      "('STATISTICS FOR UNIT CELL TRIALS',/,/,'           --------NOT TRIED BECAUSE--------------  UNSUCC. BAD',/,"
      "6X,'     IMPOSS.  SYM(1)  VOL(1)  SYM(2)  VOL(2)  TRIAL  MERIT',/,/,('N=',I2,4X,7I8))");
  std::vector<OutItem> items;
  auto& STAT = st_.tstat.STAT;
  for (int32_t n = 1; n <= S_.NMAX; ++n) {
    items.emplace_back(n);
    for (int32_t c = 1; c <= kStatCodes; ++c) items.emplace_back(STAT[c][n]);
  }
  st_.io.units.put(st_.listu.LUOUT, kStats.write(items));
  for (auto& row : STAT) row.fill(0);
}

}  // namespace

int32_t next_line_of_entry(const PembState& st, int32_t N) {
  const Search& S = st.search;
  const Params& P = st.params;
  const int32_t ng = std::min(st.given.NGIV, S.NMAX);
  if (N <= ng || N > kMaxLevels) return 0;
  const int32_t i = S.LP[N];
  // The line may be extraneous: the same entry goes on to the next line no given level uses.
  if (i < 1 || i > P.NLINE || st.lines.SURE[i] || i >= N + P.NEXTR) return 0;
  int32_t next = i + 1;
  auto given = [&](int32_t line) {
    for (int32_t g = 1; g <= ng; ++g)
      if (S.LP[g] == line) return true;
    return false;
  };
  while (next <= P.NLINE && given(next)) ++next;
  return next;
}

bool cross_term(const PembState& st, int32_t j) {
  const int32_t sys = st.sysno.ISYS;
  return (sys == 5 || sys == 6) && j >= 4;
}

float volume_term(const PembState& st, const halvorin::OneBased<float, 6>& c) {
  switch (st.sysno.ISYS) {
    case 1: return c[1] * c[1] * c[1];
    case 2: return c[1] * c[1] * c[2];
    case 3: return 0.75f * c[1] * c[1] * c[2];
    case 4: return c[1] * c[2] * c[3];
    case 5: return (c[1] * c[2] - c[4] * c[4]) * c[3];
    default:
      return c[1] * c[2] * c[3] + 2.0f * c[4] * c[5] * c[6] - c[3] * c[4] * c[4] - c[1] * c[5] * c[5] -
             c[2] * c[6] * c[6];
  }
}

void record_pass(PembState& st) {
  Passes& passes = st.passes;
  const int32_t nmax = std::min({kMaxLevels, st.params.NLINE, st.params.NPAR + st.params.NDEG});
  const int32_t ng = std::min(st.given.NGIV, nmax);
  if (ng <= 0) {
    if (passes.NPASS == 0) ++passes.NPASS;
    return;
  }
  halvorin::OneBased<int32_t, kMaxBas> now{};
  for (int32_t g = 1; g <= ng; ++g) now[g] = st.search.GENT[g];
  for (const auto& earlier : passes.entries)
    if (earlier == now) return;
  passes.entries.push_back(now);
  ++passes.NPASS;
}

void MANAGE(PembState& st) {
  Manager m(st);
  m.run();
}

}  // namespace halvorin::pemb
