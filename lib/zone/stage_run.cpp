#include "lib/zone/stage_run.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/runtime/numeric.h"
#include "lib/runtime/print_clock.h"
#include "lib/summary/lister.h"
#include "lib/zone/reader.h"
#include "lib/zone/system_selection.h"
#include "lib/zone/units.h"

namespace halvorin::zone {
namespace {

// Rounded I20 of a ranked lattice needed for its summary lines.
constexpr int32_t kSummaryI20 = 16;
constexpr std::string_view kBravais = "ABCIFP";
// The systems of the selection, in the words of its lines.
constexpr const char* kSystemNames[4] = {"", "Orthorhombic", "Monoclinic  ", "Triclinic   "};

int32_t truncated(float v) { return halvorin::trunc_clamped(v, -99999999, 99999999); }
int32_t rounded_i20(float v) { return halvorin::trunc_clamped(v + 0.5f, -99999999, 99999999); }

void listing(const StageRun& r, const Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
  r.st.units.put(r.units.listing, layout, items);
}

// To the listing and, when the program has one, the short listing.
void listings(const StageRun& r, const Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
  if (r.units.short_listing >= 0)
    r.st.units.put({r.units.listing, r.units.short_listing}, layout, items);
  else
    r.st.units.put(r.units.listing, layout, items);
}

void console(const StageRun& r, const Layout& layout, std::initializer_list<halvorin::OutItem> items = {}) {
  r.st.units.put(kConsoleUnit, layout, items);
}

char letter_of(const StageRun& r, float type) {
  const int32_t t = halvorin::trunc_clamped(type + 0.5f, 0, 7);
  if (t < 1) return r.untyped_letter;
  return t <= 6 ? kBravais[static_cast<size_t>(t - 1)] : 'P';
}

bool qualifies(const StageRun& r, const LatticeRow& row) {
  return truncated(row[kColI20]) >= r.i20min && row[kColMerit] >= r.fommin;
}

// Ranking of position p among rows p..n: the highest rounded I20, then (strictly) the
// higher merit; the chosen row (with its volume) is exchanged into position p.
void rank_position(const StageRun& r, int32_t p, int32_t n) {
  auto& t = r.st.latt.LATT;
  int32_t best = p;
  for (int32_t i = p + 1; i <= n; ++i) {
    const int32_t li = rounded_i20(t[static_cast<size_t>(i)][kColI20]);
    const int32_t lb = rounded_i20(t[static_cast<size_t>(best)][kColI20]);
    if (li > lb || (li == lb && t[static_cast<size_t>(i)][kColMerit] > t[static_cast<size_t>(best)][kColMerit]))
      best = i;
  }
  if (best == p) return;
  std::swap(t[static_cast<size_t>(p)], t[static_cast<size_t>(best)]);
  std::swap(r.st.latt.VOL[static_cast<size_t>(p)], r.st.latt.VOL[static_cast<size_t>(best)]);
}

// Standard form of every active lattice; the kept ones (finite, with Q(A), Q(B), Q(C) at
// least the lower limit) move down to rows 1, 2, ... and the rest of the table is cleared.
int32_t reduce_lattices(const StageRun& r) {
  auto& lt = r.st.latt;
  const bool shown = r.st.sw.MOREOUT;
  if (shown) listing(r, r.texts.reduced_head);
  int32_t kept = 0;
  for (int32_t i = 1; i <= lt.NLATT; ++i) {
    const LatticeRow row = lt.LATT[static_cast<size_t>(i)];
    if (!(row[kColI20] >= 1.0f)) continue;
    lt.WORK = row;
    r.norm3();
    bool ok = true;
    for (size_t c = 1; c <= 6; ++c) ok = ok && std::isfinite(lt.WORK[c]);
    for (size_t c = 1; c <= 3; ++c) ok = ok && lt.WORK[c] >= r.st.lines.ABCMIN;
    if (!ok) continue;
    LatticeRow dest = row;
    for (size_t c = 1; c <= 6; ++c) dest[c] = lt.WORK[c];
    lt.LATT[static_cast<size_t>(++kept)] = dest;
    if (shown) r.reduced_row(kept, dest);
  }
  for (int32_t i = kept + 1; i <= lt.NLATT; ++i) lt.LATT[static_cast<size_t>(i)].fill(0.0f);
  lt.NLATT = kept;
  return kept;
}

// Of two rows whose constants differ in sum by no more than the equality limit, the one
// with less in column 7 is dropped (the later one on a tie); the message names a row the
// first time it is dropped.
void discard_duplicates(const StageRun& r, int32_t n) {
  auto& t = r.st.latt.LATT;
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) {
      auto& ri = t[static_cast<size_t>(i)];
      auto& rj = t[static_cast<size_t>(j)];
      if (!(constants_apart(ri, rj) <= r.st.lines.QEQUAL)) continue;
      if (ri[kColI20] >= rj[kColI20]) {
        const bool was_active = rj[kColI20] >= 1.0f;
        rj[kColI20] = 0.0f;
        if (was_active) {
          const int32_t pj = truncated(rj[kColMerit]), pi = truncated(ri[kColMerit]);
          listings(r, r.texts.discard, {pj, pi});
          console(r, r.texts.discard_console, {pj, pi});
        }
      } else {
        ri[kColI20] = 0.0f;
      }
    }
}

// The table of refined lattices in rank order, the run log's count and the summary lines
// of every ranked lattice that qualifies.
void list_refined_lattices(const StageRun& r, int32_t rows) {
  auto& lt = r.st.latt;
  auto& t = lt.LATT;
  auto& title = r.st.title.TITLE;
  if (halvorin::Unit* u = r.st.units.at(r.units.listing)) halvorin::TITLEPG(*u, title);
  listing(r, r.texts.refined_head);
  if (r.units.short_listing >= 0)
    if (halvorin::Unit* u = r.st.units.at(r.units.short_listing)) halvorin::TITLEPG(*u, title);
  int32_t ngood = 0;
  for (int32_t i = 1; i <= rows; ++i) ngood += qualifies(r, t[static_cast<size_t>(i)]) ? 1 : 0;
  r.count_line(ngood);
  halvorin::Unit* log = r.st.units.at(r.units.log);
  halvorin::Unit* sum = r.st.units.at(r.units.sum);
  int32_t previous = 100;
  for (int32_t p = 1; p <= rows; ++p) {
    rank_position(r, p, rows);
    const LatticeRow row = t[static_cast<size_t>(p)];
    const int32_t i20 = rounded_i20(row[kColI20]);
    if (i20 < previous) r.st.units.put(r.units.listing, " ");
    previous = i20;
    lt.WORK = row;
    const float v = r.untcel(0, p);
    const LatticeRow cell = lt.WORK;
    lt.WORK = row;
    lt.VOL[static_cast<size_t>(p)] = v;
    const float v1 = lt.VOL[1];
    const float ratio = v1 > 0.0f ? v / v1 : 0.0f;
    const char bl = letter_of(r, row[kColType]);
    listing(r, r.texts.refined_row,
            {row[1], row[2], row[3], row[4], row[5], row[6], row[kColI20], row[kColMerit], bl, row[kColPedigree], v});
    if (i20 >= kSummaryI20 && row[kColMerit] >= r.fommin) {
      const std::array<float, 6> q{row[1], row[2], row[3], row[4], row[5], row[6]};
      const std::array<float, 6> d{cell[1], cell[2], cell[3], cell[4], cell[5], cell[6]};
      const int32_t ped = truncated(row[kColPedigree]);
      if (log != nullptr)
        halvorin::LISTER_B(*log, false, false, i20, row[kColMerit], v, ratio, bl, r.indxprog, ped, q, d, title);
      if (sum != nullptr)
        halvorin::LISTER_B(*sum, false, true, i20, row[kColMerit], v, ratio, bl, r.indxprog, ped, q, d, title);
    }
  }
}

// The detail pass over the best rows, then the ranking again. A system selection makes it
// index with doubled windows, held in a copy of the lines, and pass over the lattices of the
// systems it does not print.
void refine_best_in_detail(const StageRun& r, int32_t rows) {
  auto& lt = r.st.latt;
  auto& t = lt.LATT;
  const SystemSelection selection = select_systems(r.card.NSYST, [&](size_t s, bool printed) {
    listing(r, printed ? r.texts.printed : r.texts.not_printed, {kSystemNames[s]});
  });
  const bool prefer = selection.prefer;
  LineData problem_lines = prefer ? doubled_windows(r.st.lines) : LineData{};
  if (prefer) std::swap(r.st.lines, problem_lines);
  int32_t treated = 0;
  for (int32_t p = 1; p <= rows && treated < kStageInDetail; ++p) {
    if (!selection.prints(t[static_cast<size_t>(p)], r.st.lines.QEQUAL)) continue;
    ++treated;
    lt.WORK = t[static_cast<size_t>(p)];
    r.st.sw.ICYCLE = 0;
    r.print_pass(treated);
    t[static_cast<size_t>(p)] = lt.WORK;
  }
  if (prefer) std::swap(r.st.lines, problem_lines);
  const int32_t ranked = r.rerank_all ? rows : std::min(kStageInDetail, rows);
  for (int32_t p = 1; p <= ranked; ++p) rank_position(r, p, ranked);
}

// The most probable solutions, their direct constants and the symmetry hints.
void print_most_probable(const StageRun& r, int32_t rows) {
  auto& lt = r.st.latt;
  auto& t = lt.LATT;
  r.st.units.put(r.units.listing, "");
  r.probable_heads();
  std::vector<int32_t> shown;  // the rows listed, in their order
  int32_t nshow = 0, ncon = kStageConsoleRows;
  if (r.qualified_most_probable) {
    int32_t ngood = 0;
    for (int32_t p = 1; p <= rows; ++p) ngood += qualifies(r, t[static_cast<size_t>(p)]) ? 1 : 0;
    if (ngood < 1) ngood = 1;
    nshow = std::min(ngood, kStageInDetail);
    ncon = std::min(ngood, kStageConsoleRows);
    for (int32_t p = 1; p <= rows && static_cast<int32_t>(shown.size()) < nshow; ++p)
      if (p == 1 || qualifies(r, t[static_cast<size_t>(p)])) shown.push_back(p);
  } else {
    for (int32_t p = 1; p <= std::min(kStageInDetail, rows); ++p) shown.push_back(p);
  }
  for (size_t k = 0; k < shown.size(); ++k) {
    const auto& row = t[static_cast<size_t>(shown[k])];
    const int32_t m = static_cast<int32_t>(k) + 1;
    const char bl = letter_of(r, row[kColType]);
    const int32_t i20 = truncated(row[kColI20]), ped = truncated(row[kColPedigree]);
    listings(r, r.texts.probable_row, {m, row[1], row[2], row[3], row[4], row[5], row[6], i20, row[kColMerit], ped, bl});
    if (m <= ncon)
      console(r, r.texts.probable_row_console,
              {m, row[1], row[2], row[3], row[4], row[5], row[6], i20, row[kColMerit], ped, bl});
  }
  listings(r, r.texts.direct_head);
  console(r, r.texts.direct_head_console);
  for (size_t k = 0; k < shown.size(); ++k) {
    const int32_t p = shown[k];
    lt.WORK = t[static_cast<size_t>(p)];
    lt.VOL[static_cast<size_t>(p)] = r.untcel(1, static_cast<int32_t>(k) + 1);
  }
  if (r.qualified_most_probable) {
    if (nshow < kStageInDetail && r.texts.no_further) listing(r, *r.texts.no_further, {r.i20min, r.fommin});
    if (ncon < kStageConsoleRows && r.texts.no_further_console)
      console(r, *r.texts.no_further_console, {r.i20min, r.fommin});
  }
  const int32_t hinted = r.hints_for_all_rows ? rows : static_cast<int32_t>(shown.size());
  for (int32_t p = 1; p <= hinted; ++p) {
    lt.WORK = t[static_cast<size_t>(p)];
    r.symchk(lt.VOL[static_cast<size_t>(p)]);
  }
}

}  // namespace

LatticeRow refine_held_row(EngineState& st, const LatticeRow& from, const std::function<void()>& cycle) {
  auto& w = st.latt.WORK;
  w = from;
  w[kColI20] = 0.0f;
  w[kColPedigree] = w[kColMerit];
  for (int32_t c = 1; c <= 5; ++c) {
    st.sw.ICYCLE = c;
    cycle();
  }
  st.sw.ICYCLE = 0;
  return w;
}

int32_t refine_rows_in_turn(EngineState& st, int32_t rows, const std::function<void(int32_t N)>& cycle) {
  auto& t = st.latt.LATT;
  int32_t refined = 0;
  for (int32_t i = 1; i <= rows; ++i) {
    if (!(t[static_cast<size_t>(i)][kColI20] >= 1.0f)) continue;
    const int32_t N = refined + 1;
    t[static_cast<size_t>(++refined)] = refine_held_row(st, t[static_cast<size_t>(i)], [&cycle, N] { cycle(N); });
  }
  for (int32_t i = refined + 1; i <= rows; ++i) t[static_cast<size_t>(i)].fill(0.0f);
  return refined;
}

void run_stage(const StageRun& r) {
  r.st.lines.NPROB = 0;
  for (;;) {
    r.st.latt.clear();
    r.st.zones = ZoneTable{};
    if (r.read() < 0) return;
    // Standard form, duplicates, refinement.
    const int32_t kept = reduce_lattices(r);
    if (r.texts.found_console) console(r, *r.texts.found_console, {kept});
    r.st.units.put(r.units.listing, "");
    discard_duplicates(r, kept);
    const int32_t rows = r.refine(kept);
    r.st.latt.NSOL = rows;
    list_refined_lattices(r, rows);
    listing(r, r.texts.notes);
    listing(r, r.texts.best_shown, {kStageInDetail});
    refine_best_in_detail(r, rows);
    print_most_probable(r, rows);
    r.closing();
  }
}

}  // namespace halvorin::zone
