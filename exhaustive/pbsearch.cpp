// The search sequence of PEMB: the search tables, the resumption of a suspended search from
// the restart file, the volume windows of the density constraint, the six crystal-system
// searches in their fixed order with their timing lines, and the suspension of a run into
// the restart file.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "exhaustive/pbcards.h"
#include "exhaustive/pbdriver.h"
#include "exhaustive/pbmain.h"
#include "exhaustive/pbsearch.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"
#include "lib/runtime/stop.h"
#include "lib/summary/stamps.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::pemb {

using halvorin::Layout;
using halvorin::OutItem;

namespace {


constexpr std::string_view kRestartName = "PEMB.RST";
// Levels whose positions the first restart record holds; further positions continue on
// records of their own.
constexpr int32_t kFirstRecordLevels = 11;

const Layout kRecord1("(6A1,12I5)");
const Layout kMoreLevels("(12I5)");
const Layout kStatRecord("(7I10)");
const Layout kReals("(6E12.4)");
// After the Q limits: the observed line of every level, and the Q limits again to the last
// bit together with the lists of the ten smallest cells behind them.  Without the lines a
// resumed level would take its entry from the first line again, and limits rounded to four
// digits would let a resumed run keep or drop a trial at the margin that the whole run did not.
constexpr std::string_view kLinesTag = "LINES";
const Layout kLinesRecord("(A5,21I5)");
const Layout kExactReals("(4E16.9)");

const Layout& unfit_note() {
  static const Layout kUnfit(
      "('*** RESTART FILE ',A,' DOES NOT FIT THIS DECK: IGNORED, THE SEARCH STARTS AFRESH ***',/)");
  return kUnfit;
}

// The Q limits the restart file holds: QLIM and QTAB(1..NEXTR+1), the table ending at 100.
int32_t saved_limits(const PembState& st) { return std::min(st.params.NEXTR + 1, kQtabSize); }

void init_tables(PembState& st) {
  Lines& L = st.lines;
  const Params& P = st.params;
  for (int32_t n = 1; n <= kQtabSize; ++n) {
    L.QTAB[n] = L.QLIM;
    L.QLIST[n].fill(L.QLIM);
    L.NLIST[n] = 1;
  }
  L.QOBS[0] = 0.0f;
  L.QOBS[P.NLINE + 1] = L.QOBS[P.NLINE] + L.ER[P.NLINE];
  // QEND: the first sure line among the last lines but two, or the last one examined.
  for (int32_t k = 1; k <= P.NEXTR + 1; ++k) {
    const int32_t j = std::max(P.NLINE - k - 1, 1);
    L.QEND = L.QOBS[j];
    if (L.SURE[j] || j == 1) break;
  }
  for (auto& row : st.tstat.STAT) row.fill(0);
  L.JSTART.fill(1);
}

void volume_windows(PembState& st) {
  const Params& P = st.params;
  VolWin& W = st.volwin;
  W.NZ = 0;
  if (!P.FLAG[kFlagV] || !(P.MOLVOL > 0.0f) || !(st.lines.QLIM > 0.0f)) return;
  const double nz = std::sqrt(1.0 / static_cast<double>(st.lines.QLIM)) / static_cast<double>(P.MOLVOL);
  W.NZ = std::min(halvorin::trunc_clamped(nz, 0, kMaxWindows) + 1, kMaxWindows);
  const float t = 3.0f * st.lines.ER[2] / P.MOLVOL + 2.0f * st.deck.PVAL[10];
  for (int32_t k = 1; k <= W.NZ; ++k) {
    const float zv = static_cast<float>(k) * P.MOLVOL;
    W.QV1[k] = (1.0f - t) / (zv * zv);
    W.QV2[k] = (1.0f + t) / (zv * zv);
  }
}

struct SystemRun {
  Flag flag;
  void (*search)(PembState&);
  std::vector<std::string> start;
  const char* done;
};

const std::vector<SystemRun>& systems() {
  static const std::vector<SystemRun> kSystems = {
      {kCubic, SRCUBIC, {" Starting search in cubic system"}, "Cubic search completed             ["},
      {kTetragonal, SRTETRA, {" Starting search in tetragonal system"}, "Tetragonal search completed        ["},
      {kHexagonal, SRHEXA, {" Starting search in hexagonal system"}, "Hexagonal search completed         ["},
      {kOrthorhombic, SRORTHO, {" Starting search in orthorhombic system"}, "Orthorhombic search completed      ["},
      {kMonoclinic,
       SRMONO,
       {" Starting search in monoclinic system", " (Typically this will take over 100 times",
        " longer than searching down to orthorhombic)"},
       "Monoclinic search completed        ["},
      {kTriclinic,
       SRTRIC,
       {" Starting search in triclinic system", " ** Warning - this might take more than 100 **",
        " ** times longer than the monoclinic search **", " ** i.e. at least hours and probably days   **"},
       "Triclinic search completed         ["},
  };
  return kSystems;
}

// The solutions a suspended run wrote go on in the files of the resumed run, and their
// numbering with them.
void carry_over(PembState& st) {
  CarryOver& c = st.carry;
  const RunLog& log = st.runlog;
  st.io.units.put(st.units.LUCEL, c.cel);
  st.io.units.put(st.units.LUAPL, c.apl);
  st.io.units.put(log.LUBODY, c.body);
  st.io.units.put(log.LUSUM, c.sum);
  static constexpr std::string_view kCodes = "CubTetHexOrtMonTri";
  for (const auto& line : c.body) {
    if (line.size() < 66) continue;
    ++st.runlog.NSOL;
    const size_t at = kCodes.find(line.substr(60, 3));
    if (at == std::string_view::npos || at % 3 != 0) continue;
    int32_t number = 0;
    for (char ch : line.substr(63, 3)) number = number * 10 + (ch >= '0' && ch <= '9' ? ch - '0' : 0);
    auto& n = st.sysno.NSOLSYS[at / 3 + 1];
    n = std::max(n, number);
  }
}

}  // namespace

std::vector<std::string> restart_records(const PembState& st, bool after_trial) {
  const Search& S = st.search;
  const auto& F = st.params.FLAG;
  std::vector<OutItem> first;
  for (int32_t k = kCubic; k <= kTriclinic; ++k) first.emplace_back(F[k] ? '1' : '0');
  const int32_t n = std::clamp(S.N, 0, kMaxLevels);
  first.emplace_back(n);
  // Where each level resumes: the entry and line it holds, the deepest level on its first
  // line (it has not taken one yet).  After a finished trial the deepest level resumes
  // where the search goes on: the same entry on the next line while its line may be
  // extraneous, else the next entry.
  std::array<int32_t, kMaxLevels + 1> jn{};
  std::array<int32_t, kMaxLevels + 1> lp{};
  for (int32_t k = 1; k <= n; ++k) {
    jn[k] = S.JN[k];
    lp[k] = S.LP[k];
  }
  if (n >= 1) {
    lp[n] = 0;
    if (after_trial) {
      lp[n] = next_line_of_entry(st, n);
      if (lp[n] == 0) ++jn[n];
    }
  }
  std::vector<OutItem> more;
  for (int32_t k = 1; k <= n; ++k) (k <= kFirstRecordLevels ? first : more).emplace_back(jn[k]);
  std::vector<std::string> records = kRecord1.write(first);
  if (!more.empty()) {
    const auto r = kMoreLevels.write(more);
    records.insert(records.end(), r.begin(), r.end());
  }
  for (int32_t row = 1; row <= kStatRows; ++row) {
    std::vector<OutItem> counts;
    for (int32_t c = 1; c <= kStatCodes; ++c) counts.emplace_back(st.tstat.STAT[c][row]);
    records.push_back(kStatRecord.write(counts).front());
  }
  std::vector<OutItem> reals = {st.lines.QLIM};
  for (int32_t k = 1; k <= saved_limits(st); ++k) reals.emplace_back(st.lines.QTAB[k]);
  const auto r = kReals.write(reals);
  records.insert(records.end(), r.begin(), r.end());
  // the tag, the arrangement of the given indices being searched, the line of every level
  std::vector<OutItem> lines = {kLinesTag, st.passes.CURRENT};
  for (int32_t k = 1; k <= n; ++k) lines.emplace_back(lp[k]);
  records.push_back(kLinesRecord.write(lines).front());
  for (int32_t k = 1; k <= saved_limits(st); ++k)
    for (float v : st.lines.QLIST[k]) reals.emplace_back(v);
  const auto exact = kExactReals.write(reals);
  records.insert(records.end(), exact.begin(), exact.end());
  return records;
}

RestartOutcome read_restart(PembState& st, const std::vector<std::string>& records) {
  if (records.empty()) return RestartOutcome::none;
  halvorin::TextSource src(records, std::string(kRestartName));
  auto unfit = [&st] {
    st.io.units.put(st.listu.LUOUT, unfit_note().write({kRestartName}));
    return RestartOutcome::unfit;
  };
  // A record that is there but does not read is damage: the run stops on it.
  auto read_or_stop = [&src](const Layout& layout, std::span<const halvorin::InItem> items) {
    const halvorin::ReadResult r = layout.read(src, items);
    if (!r.ok()) halvorin::stop_on(r);
  };
  std::array<std::string, 6> flags;
  int32_t n = 0;
  std::array<int32_t, kMaxLevels + 1> jn{};
  {
    std::vector<halvorin::InItem> items;
    for (auto& f : flags) items.emplace_back(&f);
    items.emplace_back(&n);
    for (int32_t k = 1; k <= kFirstRecordLevels; ++k) items.emplace_back(&jn[k]);
    // A first record that does not read starts no restart; the listing says it was ignored.
    if (!kRecord1.read(src, std::span<const halvorin::InItem>(items)).ok()) return unfit();
  }
  // A flag is set unless it is a blank, a zero byte or the digit 0.
  std::array<bool, 7> set{};
  bool any = false;
  for (int32_t k = 1; k <= 6; ++k) {
    const char c = flags[k - 1].empty() ? ' ' : flags[k - 1][0];
    set[k] = !(c == ' ' || c == '\0' || c == '0');
    any = any || set[k];
  }
  if (!any) return RestartOutcome::none;
  const int32_t allowed = std::min(kMaxLevels, st.params.NLINE);
  if (n < 0 || n > allowed) return unfit();
  std::vector<std::string> read_back = {records[0]};
  if (n > kFirstRecordLevels) {
    std::vector<halvorin::InItem> items;
    for (int32_t k = kFirstRecordLevels + 1; k <= n; ++k) items.emplace_back(&jn[k]);
    read_or_stop(kMoreLevels, items);
    for (int32_t i = 1; i < src.record_number(); ++i) read_back.push_back(records[i]);
  }
  for (int32_t k = 1; k <= n; ++k)
    if (jn[k] < 1 || jn[k] > kMaxTable) return unfit();
  TStat stat;
  for (int32_t row = 1; row <= kStatRows; ++row) {
    std::vector<halvorin::InItem> items;
    for (int32_t c = 1; c <= kStatCodes; ++c) items.emplace_back(&stat.STAT[c][row]);
    read_or_stop(kStatRecord, items);
  }
  const int32_t saved = saved_limits(st);
  std::vector<float> limits(saved + 1, 0.0f);
  {
    std::vector<halvorin::InItem> items;
    for (auto& v : limits) items.emplace_back(&v);
    read_or_stop(kReals, items);
  }
  for (float v : limits)
    if (!(v > 0.0f) || !std::isfinite(v)) return unfit();
  // The line of every level: a file without it (one that holds only the records above, or
  // the Q limits of another deck) cannot resume the search where it stopped.
  std::string tag;
  int32_t pass = 0;
  std::array<int32_t, kMaxLevels + 1> lp{};
  {
    std::vector<halvorin::InItem> items = {&tag, &pass};
    for (int32_t k = 1; k <= n; ++k) items.emplace_back(&lp[k]);
    const halvorin::ReadResult r = kLinesRecord.read(src, std::span<const halvorin::InItem>(items));
    if (r.status == halvorin::ReadStatus::end_of_file) return unfit();
    if (tag != kLinesTag) return unfit();
    if (!r.ok()) halvorin::stop_on(r);
  }
  // 24 arrangements at most (the triclinic system's)
  if (pass < 1 || pass > 24) return unfit();
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t lowest = k == n ? 0 : 1;
    const int32_t highest = k == n ? st.params.NLINE + 1 : st.params.NLINE;
    if (lp[k] < lowest || lp[k] > highest) return unfit();
  }
  std::vector<float> exact((saved + 1) + 10 * saved, 0.0f);
  {
    std::vector<halvorin::InItem> items;
    for (auto& v : exact) items.emplace_back(&v);
    read_or_stop(kExactReals, items);
  }
  for (float v : exact)
    if (!(v > 0.0f) || !std::isfinite(v)) return unfit();
  // Accepted: the pending systems, the level positions, the statistics and the Q limits.
  for (int32_t k = 1; k <= 6; ++k) st.params.FLAG[k] = set[k];
  for (int32_t k = 1; k <= n; ++k) {
    st.lines.JSTART[k] = jn[k];
    st.lines.LPSTART[k] = lp[k];
  }
  st.lines.PASSSTART = pass;
  st.tstat = stat;
  st.lines.QLIM = exact[0];
  for (int32_t k = 1; k <= saved; ++k) {
    st.lines.QTAB[k] = exact[k];
    for (size_t i = 0; i < 10; ++i) st.lines.QLIST[k][i] = exact[(saved + 1) + (k - 1) * 10 + i];
  }
  static const Layout kRestarted("('*** JOB RESTARTED USING THE FOLLOWING DATA FROM UNIT NO.',I3,' ***',/)");
  st.io.units.put(st.listu.LUOUT, kRestarted.write({st.units.LURSTR}));
  st.io.units.put(st.listu.LUOUT, read_back);
  for (int32_t row = 1; row <= kStatRows; ++row) {
    std::vector<OutItem> counts;
    for (int32_t c = 1; c <= kStatCodes; ++c) counts.emplace_back(stat.STAT[c][row]);
    st.io.units.put(st.listu.LUOUT, kStatRecord.write(counts));
  }
  return RestartOutcome::resumed;
}

void check_restart(const std::vector<std::string>& records, halvorin::RecordSource& deck,
                   const std::function<void()>& rewind_deck) {
  if (records.empty()) return;
  auto dry = std::make_unique<PembState>();
  dry->io.deck = &deck;
  dry->io.rewind_deck = rewind_deck;
  try {
    rewind_deck();
    list_deck(*dry);
    if (read_dataset(*dry) != DataOutcome::read || dry->deck.NERR > 0 || dry->params.NEXTR > 100) return;
  } catch (const halvorin::ProgramStop&) {
    return;  // the run itself meets the same stop, in its place
  }
  read_restart(*dry, records);
}

void SUSPND(PembState& st, bool after_trial) {
  int32_t ticks = 0;
  CPUZERO(st, ticks);
  // Whole processor seconds; a limit that truncated to 0 suspends at the first check.
  const int32_t seconds = halvorin::trunc_clamped(static_cast<double>(st.units.TICK) * ticks, INT32_MIN, INT32_MAX);
  if (st.params.TLIM > seconds) return;
  CPUTIME(st);
  static const Layout kSuspended("(/,'ROUTINE SUSPENDED. ',/)");
  st.io.units.put(st.listu.LUOUT, kSuspended.write({}));
  const std::vector<std::string> records = restart_records(st, after_trial);
  st.io.units.put(st.listu.LUOUT, records);
  if (st.io.write_restart) st.io.write_restart(records);
  halvorin::stop_run();
}

void search_sequence(PembState& st) {
  init_tables(st);
  const RestartOutcome restart = read_restart(st, st.carry.restart);
  st.restart.resumed = restart == RestartOutcome::resumed;
  if (st.restart.resumed) carry_over(st);
  st.search.NL20 = std::min(20, st.params.NLINE);
  volume_windows(st);
  static const Layout kDoneListing("(/,4X,A,F10.2,' sec]',/)");
  static const Layout kDoneConsole("(4X,A,F10.2,' sec]',/)");
  for (size_t s = 0; s < systems().size(); ++s) {
    const SystemRun& sys = systems()[s];
    if (!st.params.FLAG[sys.flag]) continue;
    const double start = halvorin::SECNOW();
    st.io.units.put(kConsole, sys.start);
    st.sysno.ISYS = static_cast<int32_t>(s) + 1;
    sys.search(st);
    const double elapsed = halvorin::elapsed_seconds(start, halvorin::SECNOW());
    st.io.units.put(st.listu.LUOUT, kDoneListing.write({sys.done, elapsed}));
    st.io.units.put(kConsole, kDoneConsole.write({sys.done, elapsed}));
  }
  CPUTIME(st);
  if (st.io.write_restart) st.io.write_restart({std::string(80, ' ')});
}

}  // namespace halvorin::pemb
