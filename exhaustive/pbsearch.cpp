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

// Last, the observed lines of the deck: their number, then per line its 1/d**2 and error to
// the last bit, whether it is sure, and its given indices.  A suspension at the first check
// saves nothing else that another deck of the same systems, extraneous lines and volume
// limit would not save alike: without the lines such a deck would resume this one's search.
constexpr std::string_view kDeckTag = "QOBS ";
const Layout kDeckRecord("(A5,I5)");
const Layout kObservedLine("(2E16.9,I2,3I4)");

const Layout& unfit_note() {
  static const Layout kUnfit(
      "('*** RESTART FILE ',A,' DOES NOT FIT THIS DECK: IGNORED, THE SEARCH STARTS AFRESH ***',/)");
  return kUnfit;
}

// The Q limits the restart file holds: QLIM and QTAB(1..NEXTR+1), the table ending at 100.
int32_t saved_limits(const PembState& st) { return std::min(st.params.NEXTR + 1, kQtabSize); }

constexpr size_t kRealWidth = 12, kRealsPerRecord = 6;    // (6E12.4)
constexpr size_t kExactWidth = 16, kExactPerRecord = 4;   // (4E16.9)

// The records from AT on that hold COUNT values of fields WIDTH wide, PER to a record, have
// the length their values give them: full records, the last one holding the rest.  A
// record not there is left to the reading, which reports the end of the file.
bool holds_fields(const std::vector<std::string>& records, size_t at, int32_t count, size_t width, size_t per) {
  for (size_t left = static_cast<size_t>(std::max(count, 0)); left > 0 && at < records.size(); ++at) {
    const size_t here = std::min(left, per);
    if (records[at].size() != here * width) return false;
    left -= here;
  }
  return true;
}

// A record of Q limits: up to six fields, each a number.
bool reads_as_reals(const std::string& record) {
  if (record.empty() || record.size() % kRealWidth != 0 || record.size() > kRealWidth * kRealsPerRecord) return false;
  const std::vector<std::string> one = {record};
  halvorin::TextSource src(one, std::string(kRestartName));
  std::vector<float> values(record.size() / kRealWidth, 0.0f);
  std::vector<halvorin::InItem> items;
  for (auto& v : values) items.emplace_back(&v);
  return kReals.read(src, std::span<const halvorin::InItem>(items)).ok();
}

// The records from AT up to the lines of the levels (or the end) are Q limits, one at least.
bool only_limits_from(const std::vector<std::string>& records, size_t at) {
  if (at >= records.size()) return false;
  for (; at < records.size() && records[at].rfind(kLinesTag, 0) != 0; ++at)
    if (!reads_as_reals(records[at])) return false;
  return true;
}

// The exact Q limits (QLIM, QTAB(1..SAVED), the ten largest cells of every count) are what
// this deck's search can have made of its QLIM: the lists start at QLIM and only take larger
// values, largest first, each Q limit the tenth of its list and never below that of fewer
// unindexed lines; without the letter X the search never changes them.
bool limits_of_deck(const PembState& st, const std::vector<float>& exact, int32_t saved) {
  const float qlim = st.lines.QLIM;
  if (exact[0] != qlim) return false;
  for (int32_t k = 1; k <= saved; ++k) {
    const float qtab = exact[static_cast<size_t>(k)];
    const size_t list = static_cast<size_t>((saved + 1) + (k - 1) * 10);
    if (qtab != exact[list + 9]) return false;
    if (k > 1 && qtab < exact[static_cast<size_t>(k - 1)]) return false;
    for (size_t i = 0; i < 10; ++i) {
      const float v = exact[list + i];
      if (v < qlim || (i > 0 && v > exact[list + i - 1])) return false;
      if (!st.params.FLAG[kFlagX] && v != qlim) return false;
    }
  }
  return true;
}

// A restart file whose search is not this deck's: resumed, it would mix that search with
// these lines.  Refused before any output is touched, so it can still be resumed with its
// own deck.
[[noreturn]] void refuse_restart() {
  halvorin::error_stop("*** PEMB.RST DOES NOT FIT THIS DECK: RESUME ITS SEARCH WITH ITS OWN DECK, "
                       "OR REMOVE PEMB.RST TO START AFRESH ***");
}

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

// The given indices of observed line I, or 0 0 0.
std::array<int32_t, 3> given_indices(const PembState& st, int32_t i) {
  const int32_t g = st.lines.IGIV[i];
  if (g < 1 || g > std::min(st.given.NGIV, kMaxBas)) return {0, 0, 0};
  return {st.given.GH[g], st.given.GK[g], st.given.GL[g]};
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
  const Lines& L = st.lines;
  const int32_t nline = std::clamp(st.params.NLINE, 0, kMaxLine);
  records.push_back(kDeckRecord.write({kDeckTag, nline}).front());
  for (int32_t i = 1; i <= nline; ++i) {
    const std::array<int32_t, 3> hkl = given_indices(st, i);
    records.push_back(kObservedLine.write({L.QOBS[i], L.ER[i], L.SURE[i] ? 1 : 0, hkl[0], hkl[1], hkl[2]}).front());
  }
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
  int32_t pending = 0;  // the system the search was suspended in
  for (int32_t k = 6; k >= 1; --k) {
    const char c = flags[k - 1].empty() ? ' ' : flags[k - 1][0];
    set[k] = !(c == ' ' || c == '\0' || c == '0');
    if (set[k]) pending = k;
  }
  if (pending == 0) return RestartOutcome::none;
  // From here on every value the deck decides must be the deck's: the systems still to
  // search are the deck's own from the one suspended on, the levels and arrangements fit
  // that system, and the Q limits are this deck's QLIM and what its search can make of it.
  for (int32_t k = 1; k <= 6; ++k)
    if (set[k] != (k >= pending && st.params.FLAG[k])) refuse_restart();
  const int32_t levels = system_levels(st, pending);
  if (n < 0 || n > levels) refuse_restart();
  std::vector<std::string> read_back = {records[0]};
  if (n > kFirstRecordLevels) {
    std::vector<halvorin::InItem> items;
    for (int32_t k = kFirstRecordLevels + 1; k <= n; ++k) items.emplace_back(&jn[k]);
    read_or_stop(kMoreLevels, items);
    for (int32_t i = 1; i < src.record_number(); ++i) read_back.push_back(records[i]);
  }
  for (int32_t k = 1; k <= n; ++k)
    if (jn[k] < 1 || jn[k] > kMaxTable) refuse_restart();
  TStat stat;
  for (int32_t row = 1; row <= kStatRows; ++row) {
    std::vector<halvorin::InItem> items;
    for (int32_t c = 1; c <= kStatCodes; ++c) items.emplace_back(&stat.STAT[c][row]);
    read_or_stop(kStatRecord, items);
    // Only the levels of the suspended system count; the rows past them were zeroed.
    for (int32_t c = 1; c <= kStatCodes; ++c)
      if (stat.STAT[c][row] < 0 || (row > levels && stat.STAT[c][row] != 0)) refuse_restart();
  }
  // QLIM and QTAB(1..NEXTR+1) of this deck's NEXTR: as many values as that, no more.
  const int32_t saved = saved_limits(st);
  // Records of other lengths that all read as Q limits are those of another NEXTR; others
  // are damage, which the reading reports.
  const auto limits_at = static_cast<size_t>(src.record_number());
  const bool limits_fit = holds_fields(records, limits_at, saved + 1, kRealWidth, kRealsPerRecord);
  if (!limits_fit && only_limits_from(records, limits_at)) refuse_restart();
  std::vector<float> limits(saved + 1, 0.0f);
  {
    std::vector<halvorin::InItem> items;
    for (auto& v : limits) items.emplace_back(&v);
    read_or_stop(kReals, items);
  }
  if (!limits_fit) refuse_restart();
  for (float v : limits)
    if (!(v > 0.0f) || !std::isfinite(v)) refuse_restart();
  if (records[limits_at].compare(0, kRealWidth, kReals.write({st.lines.QLIM}).front()) != 0) refuse_restart();
  // The line of every level: a file without it (one that holds only the records above, or
  // the Q limits of another deck) cannot resume the search where it stopped.
  const auto lines_at = static_cast<size_t>(src.record_number());
  if (lines_at < records.size() && records[lines_at].rfind(kLinesTag, 0) != 0 && reads_as_reals(records[lines_at]))
    refuse_restart();  // more Q limits than this deck keeps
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
  if (pass < 1 || pass > system_passes(st, pending)) refuse_restart();
  for (int32_t k = 1; k <= n; ++k) {
    const int32_t lowest = k == n ? 0 : 1;
    const int32_t highest = k == n ? st.params.NLINE + 1 : st.params.NLINE;
    if (lp[k] < lowest || lp[k] > highest) refuse_restart();
  }
  const int32_t exact_count = (saved + 1) + 10 * saved;
  if (!holds_fields(records, static_cast<size_t>(src.record_number()), exact_count, kExactWidth, kExactPerRecord))
    refuse_restart();
  std::vector<float> exact(exact_count, 0.0f);
  {
    std::vector<halvorin::InItem> items;
    for (auto& v : exact) items.emplace_back(&v);
    read_or_stop(kExactReals, items);
  }
  for (float v : exact)
    if (!(v > 0.0f) || !std::isfinite(v)) refuse_restart();
  if (!limits_of_deck(st, exact, saved)) refuse_restart();
  // The rounded limits are the exact ones rounded.
  {
    const std::vector<OutItem> rounded(exact.begin(), exact.begin() + (saved + 1));
    const std::vector<std::string> written = kReals.write(rounded);
    for (size_t i = 0; i < written.size(); ++i)
      if (records[limits_at + i] != written[i]) refuse_restart();
  }
  // The observed lines: a file that ends before them cannot tell this deck from another and
  // starts no restart; one that holds another deck's lines is refused.
  {
    std::string deck_tag;
    int32_t count = 0;
    const halvorin::ReadResult r = kDeckRecord.read(src, {&deck_tag, &count});
    if (r.status == halvorin::ReadStatus::end_of_file || deck_tag != kDeckTag) return unfit();
    if (!r.ok()) halvorin::stop_on(r);
    if (count != st.params.NLINE) refuse_restart();
  }
  for (int32_t i = 1; i <= st.params.NLINE; ++i) {
    float q = 0.0f, er = 0.0f;
    int32_t sure = 0;
    std::array<int32_t, 3> hkl{};
    read_or_stop(kObservedLine, std::vector<halvorin::InItem>{&q, &er, &sure, &hkl[0], &hkl[1], &hkl[2]});
    if (q != st.lines.QOBS[i] || er != st.lines.ER[i] || sure != (st.lines.SURE[i] ? 1 : 0) ||
        hkl != given_indices(st, i))
      refuse_restart();
  }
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
  // The same deck with the same limit would stop again at this very check: the limit is what
  // the user changes to resume.
  st.io.units.put(kConsole,
                  " *** SEARCH SUSPENDED INTO PEMB.RST: TO RESUME IT, RUN PEMB AGAIN ON THIS DECK WITH A LONGER TIME LIMIT ***");
  halvorin::stop_run();
}

void search_sequence(PembState& st) {
  init_tables(st);
  const RestartOutcome restart = read_restart(st, st.carry.restart);
  st.restart.resumed = restart == RestartOutcome::resumed;
  if (st.restart.resumed) {
    st.io.units.put(kConsole, " *** SUSPENDED SEARCH RESUMED FROM PEMB.RST ***");
    carry_over(st);
  }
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
