// GAPKRUN: the GAPK stage driver. Reads the deck, reduces and de-duplicates the trial
// lattices, refines and scores each, ranks them, writes the run log's and the summary
// file's lines, prints the best in detail with their direct constants and symmetry hints.
#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "gridsearch/grid_listing_texts.h"
#include "gridsearch/tirn_gapk.h"
#include "lib/runtime/numeric.h"
#include "lib/zone/listing_texts.h"
#include "lib/summary/lister.h"
#include "lib/runtime/print_clock.h"
#include "lib/zone/reader.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;

const Layout kReducedHead(
    "(/,13X,'Lattices Reduced and Put into Standard Form',/,/,'         Q(A)    Q(B)    Q(C)    Q(D)    "
    "Q(E)    Q(F)    ','Pedigree')");
const Layout kReducedLine("(I5,6F8.1,I8)");
const Layout kFound("(/,I6,' trial solutions have been found',/)");
const Layout kDiscard("('  Discard solution',I5,' (it duplicates solution',I5,')')");
const Layout kDiscardConsole("(5X,'Discard solution',I5,' (it duplicates solution',I5,')')");
const Layout kRefinedHead(
    "(/,13X,'Trial Lattices after Indexing and LS Refinement',/,/,13X,'Only the first 20 lines are "
    "considered for indexing ',/,/,58X,'Lines    Figure   Bravais  Pedi',/,'     Q(A)     Q(B)     Q(C)  "
    "   Q(D)      Q(E)     Q(F)  ','Indexed  of Merit  Lattice  gree  Volume')");
const Layout kTitleRecord("(A)");
const Layout kCount("(I4,' solutions found with I20>',I2,' and Merit >',F4.1)");
const Layout kNone("('** No solutions found with I20>',I2,' and Merit >',F4.1,' **')");
const Layout kRow("(6F9.1,F9.0,F9.1,8X,A1,F8.0,F8.1)");
const Layout kBestShown("(/,'The ',I2,' best solutions will now be shown in more ','detail')");
const Layout kPrinted("(/,A12,' lattices are printed  ')");
const Layout kNotPrinted("(/,A12,' lattices are not printed  ')");
const Layout kProbableHead(
    "(23X,'The ',I2,' Most Probable Solutions',/,/,55X,'Indexed  Fig.  Pedi Brav',/,'     Q(A)     Q(B)  "
    "   Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
const Layout kProbableConsole(
    "(/,1X,A,/,/,1X,'The ',I1,' Most Probable Solutions',/,56X,'Indexed  Fig.  Pedi Brav',/,'      Q(A)  "
    "   Q(B)     Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
const Layout kProbableLine("(I2,F8.2,5F9.2,I5,F8.1,I6,3X,A1)");
const Layout kProbableLineConsole("(I3,F8.2,5F9.2,I5,F8.1,I6,3X,A1)");
const Layout kDirectHead(
    "(/,20X,'The Direct Constants of these Lattices',/,/,4X,'     a        b        c      alpha    beta "
    "    gamma     ','Volume    V/V1')");
const Layout kDirectConsole(
    "(/,5X,'     a        b        c      alpha    beta     gamma     ','Volume    V/V1')");
const Layout kNoFurther("(/,15X,'(No further solutions with I20 >',I3,' and M20 >',F4.1,')')");
const Layout kNoFurtherConsole("(/,'  (No further solutions with I20 >',I3,' and M20 >',F4.1,')')");

constexpr std::string_view kBravais = "ABCIFP";
constexpr const char* kSystemNames[4] = {"", "Orthorhombic", "Monoclinic  ", "Triclinic   "};

void out(TirnState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(kOutUnit, layout, items);
}
void console(TirnState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(zone::kConsoleUnit, layout, items);
}

int32_t truncated(float v) { return halvorin::trunc_clamped(v, -99999999, 99999999); }
int32_t rounded_i20(float v) { return halvorin::trunc_clamped(v + 0.5f, -99999999, 99999999); }

char letter_of(float type) {
  const int32_t t = halvorin::trunc_clamped(type + 0.5f, 0, 7);
  return (t >= 1 && t <= 6) ? kBravais[static_cast<size_t>(t - 1)] : 'P';
}

bool qualifies(const TirnState& st, const zone::LatticeRow& r) {
  return truncated(r[zone::kColI20]) >= st.run.I20MIN && r[zone::kColMerit] >= st.run.FOMMIN;
}

// Ranking of position p among rows p..n: the highest rounded I20, then (strictly) the
// higher merit; the chosen row (with its volume) is exchanged into position p.
void rank_position(TirnState& st, int32_t p, int32_t n) {
  auto& t = st.latt.LATT;
  int32_t best = p;
  for (int32_t i = p + 1; i <= n; ++i) {
    const int32_t li = rounded_i20(t[static_cast<size_t>(i)][zone::kColI20]);
    const int32_t lb = rounded_i20(t[static_cast<size_t>(best)][zone::kColI20]);
    if (li > lb || (li == lb && t[static_cast<size_t>(i)][zone::kColMerit] > t[static_cast<size_t>(best)][zone::kColMerit]))
      best = i;
  }
  if (best == p) return;
  std::swap(t[static_cast<size_t>(p)], t[static_cast<size_t>(best)]);
  std::swap(st.latt.VOL[static_cast<size_t>(p)], st.latt.VOL[static_cast<size_t>(best)]);
}

// Standard form of every active lattice; the kept ones move down to rows 1, 2, ...
int32_t reduce_lattices(TirnState& st) {
  auto& lt = st.latt;
  if (st.sw.MOREOUT) out(st, kReducedHead, {});
  int32_t kept = 0;
  for (int32_t i = 1; i <= lt.NLATT; ++i) {
    const auto& row = lt.LATT[static_cast<size_t>(i)];
    if (!(row[zone::kColI20] >= 1.0f)) continue;
    for (size_t c = 1; c <= 6; ++c) lt.WORK[c] = row[c];
    NORM3(st);
    bool ok = true;
    for (size_t c = 1; c <= 6; ++c) ok = ok && std::isfinite(lt.WORK[c]);
    for (size_t c = 1; c <= 3; ++c) ok = ok && lt.WORK[c] >= st.lines.ABCMIN;
    if (!ok) continue;
    ++kept;
    auto& dest = lt.LATT[static_cast<size_t>(kept)];
    const float i20 = row[zone::kColI20], ped = row[zone::kColMerit];
    for (size_t c = 1; c <= 6; ++c) dest[c] = lt.WORK[c];
    dest[zone::kColI20] = i20;
    dest[zone::kColMerit] = ped;
    if (st.sw.MOREOUT)
      out(st, kReducedLine, {kept, dest[1], dest[2], dest[3], dest[4], dest[5], dest[6], truncated(ped)});
  }
  for (int32_t i = kept + 1; i <= lt.NLATT; ++i) lt.LATT[static_cast<size_t>(i)].fill(0.0f);
  lt.NLATT = kept;
  return kept;
}

void discard_duplicates(TirnState& st, int32_t n) {
  auto& t = st.latt.LATT;
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) {
      auto& ri = t[static_cast<size_t>(i)];
      auto& rj = t[static_cast<size_t>(j)];
      float sum = 0.0f;
      for (size_t c = 1; c <= 6; ++c) sum += std::fabs(ri[c] - rj[c]);
      if (!(sum <= st.lines.QEQUAL)) continue;
      if (ri[zone::kColI20] >= rj[zone::kColI20]) {
        const bool was_active = rj[zone::kColI20] >= 1.0f;
        rj[zone::kColI20] = 0.0f;
        if (was_active) {
          out(st, kDiscard, {truncated(rj[zone::kColMerit]), truncated(ri[zone::kColMerit])});
          console(st, kDiscardConsole, {truncated(rj[zone::kColMerit]), truncated(ri[zone::kColMerit])});
        }
      } else {
        ri[zone::kColI20] = 0.0f;
      }
    }
}

int32_t refine_lattices(TirnState& st, int32_t n) {
  auto& lt = st.latt;
  int32_t refined = 0;
  for (int32_t i = 1; i <= n; ++i) {
    if (!(lt.LATT[static_cast<size_t>(i)][zone::kColI20] >= 1.0f)) continue;
    lt.WORK = lt.LATT[static_cast<size_t>(i)];
    lt.WORK[zone::kColI20] = 0.0f;
    lt.WORK[zone::kColPedigree] = lt.WORK[zone::kColMerit];
    for (int32_t cycle = 1; cycle <= 5; ++cycle) {
      st.sw.ICYCLE = cycle;
      REFPAR(st);
    }
    st.sw.ICYCLE = 0;
    lt.LATT[static_cast<size_t>(++refined)] = lt.WORK;
  }
  for (int32_t i = refined + 1; i <= n; ++i) lt.LATT[static_cast<size_t>(i)].fill(0.0f);
  lt.NSOL = refined;
  return refined;
}

// The table of refined lattices in rank order, the run log and the summary lines.
void list_refined_lattices(TirnState& st, int32_t rows) {
  auto& lt = st.latt;
  auto& t = lt.LATT;
  const auto& run = st.run;
  if (halvorin::Unit* u = st.units.at(kOutUnit)) halvorin::TITLEPG(*u, st.title.TITLE);
  out(st, kRefinedHead, {});
  int32_t ngood = 0;
  for (int32_t r = 1; r <= rows; ++r) ngood += qualifies(st, t[static_cast<size_t>(r)]) ? 1 : 0;
  st.units.put(kLogUnit, kTitleRecord, {st.title.TITLE});
  halvorin::Unit* log = st.units.at(kLogUnit);
  halvorin::Unit* sum = st.units.at(kSumUnit);
  const std::array<float, 6> none{};
  if (ngood > 0) {
    st.units.put(kLogUnit, kCount, {ngood, run.I20MIN, run.FOMMIN});
    if (log != nullptr)
      halvorin::LISTER_B(*log, true, false, 0, 0.0f, 0.0f, 0.0f, ' ', run.INDXPROG, 0, halvorin::CellSix(none),
                         halvorin::CellSix(none), st.title.TITLE);
  } else {
    st.units.put(kLogUnit, kNone, {run.I20MIN, run.FOMMIN});
  }
  int32_t previous = 100;
  for (int32_t r = 1; r <= rows; ++r) {
    rank_position(st, r, rows);
    const auto& row = t[static_cast<size_t>(r)];
    const int32_t i20 = rounded_i20(row[zone::kColI20]);
    if (i20 < previous) st.units.put(kOutUnit, " ");
    previous = i20;
    lt.WORK = row;
    float v = 0.0f;
    UNTCEL(st, st.card.WMOL, st.card.DOBS, v, 0, r);
    lt.VOL[static_cast<size_t>(r)] = v;
    const float v1 = lt.VOL[1];
    const float ratio = v1 > 0.0f ? v / v1 : 0.0f;
    const char bl = letter_of(row[zone::kColType]);
    out(st, kRow, {row[1], row[2], row[3], row[4], row[5], row[6], row[zone::kColI20], row[zone::kColMerit], bl,
                   row[zone::kColPedigree], v});
    if (i20 >= 16 && row[zone::kColMerit] >= run.FOMMIN) {
      const std::array<float, 6> q{row[1], row[2], row[3], row[4], row[5], row[6]};
      const std::array<float, 6> cell{lt.WORK[1], lt.WORK[2], lt.WORK[3], lt.WORK[4], lt.WORK[5], lt.WORK[6]};
      const int32_t ped = truncated(row[zone::kColPedigree]);
      if (log != nullptr)
        halvorin::LISTER_B(*log, false, false, i20, row[zone::kColMerit], v, ratio, bl, run.INDXPROG, ped,
                           halvorin::CellSix(q), halvorin::CellSix(cell), st.title.TITLE);
      if (sum != nullptr)
        halvorin::LISTER_B(*sum, false, true, i20, row[zone::kColMerit], v, ratio, bl, run.INDXPROG, ped,
                           halvorin::CellSix(q), halvorin::CellSix(cell), st.title.TITLE);
    }
  }
}

// The detail pass over the best rows. A system preference makes it index with doubled windows,
// held in a copy of the lines.
void refine_best_in_detail(TirnState& st, int32_t rows) {
  auto& lt = st.latt;
  auto& t = lt.LATT;
  const auto& ns = st.card.NSYST;
  const bool prefer = ns[1] == 1 || ns[2] == 1 || ns[3] == 1;
  int32_t level = 0;
  if (prefer) {
    for (size_t s = 1; s <= 3; ++s) {
      if (ns[s] == 1) out(st, kPrinted, {kSystemNames[s]});
      if (ns[s] == -1) out(st, kNotPrinted, {kSystemNames[s]});
    }
    level = (ns[1] == -1 || ns[2] == -1 || ns[3] == -1) ? 0 : 1;
  }
  zone::LineData problem_lines = prefer ? zone::doubled_windows(st.lines) : zone::LineData{};
  if (prefer) std::swap(st.lines, problem_lines);
  st.NSHOWN = 0;
  for (int32_t r = 1; r <= rows && st.NSHOWN < kBest; ++r) {
    if (prefer) {
      int32_t sys = 1;
      for (size_t c = 4; c <= 6; ++c)
        if (std::fabs(t[static_cast<size_t>(r)][c]) > st.lines.QEQUAL) ++sys;
      if (sys > 3) sys = 3;
      if (ns[static_cast<size_t>(sys)] < level) continue;
    }
    ++st.NSHOWN;
    lt.WORK = t[static_cast<size_t>(r)];
    st.sw.ICYCLE = 0;
    REFPAR(st);
    t[static_cast<size_t>(r)] = lt.WORK;
  }
  if (prefer) std::swap(st.lines, problem_lines);
  for (int32_t r = 1; r <= rows; ++r) rank_position(st, r, rows);
}

// The most probable solutions, their direct constants and the symmetry hints of every row.
void print_most_probable(TirnState& st, int32_t rows) {
  auto& lt = st.latt;
  auto& t = lt.LATT;
  const auto& run = st.run;
  st.units.put(kOutUnit, "");
  out(st, kProbableHead, {kBest});
  console(st, kProbableConsole, {st.title.TITLE, kConsoleBest});
  int32_t ngood = 0;
  for (int32_t r = 1; r <= rows; ++r) ngood += qualifies(st, t[static_cast<size_t>(r)]) ? 1 : 0;
  if (ngood < 1) ngood = 1;
  const int32_t nshow = ngood < kBest ? ngood : kBest;
  const int32_t ncon = ngood < kConsoleBest ? ngood : kConsoleBest;
  std::array<int32_t, kBest + 1> shown{};  // rows listed, by their number m
  int32_t m = 0;
  for (int32_t r = 1; r <= rows && m < nshow; ++r) {
    const auto& row = t[static_cast<size_t>(r)];
    if (!(r == 1 || qualifies(st, row))) continue;
    shown[static_cast<size_t>(++m)] = r;
    const char bl = letter_of(row[zone::kColType]);
    const int32_t i20 = truncated(row[zone::kColI20]), ped = truncated(row[zone::kColPedigree]);
    out(st, kProbableLine, {m, row[1], row[2], row[3], row[4], row[5], row[6], i20, row[zone::kColMerit], ped, bl});
    if (m <= ncon)
      console(st, kProbableLineConsole,
              {m, row[1], row[2], row[3], row[4], row[5], row[6], i20, row[zone::kColMerit], ped, bl});
  }
  out(st, kDirectHead, {});
  console(st, kDirectConsole, {});
  for (int32_t k = 1; k <= m; ++k) {
    const int32_t r = shown[static_cast<size_t>(k)];
    lt.WORK = t[static_cast<size_t>(r)];
    float v = 0.0f;
    UNTCEL(st, st.card.WMOL, st.card.DOBS, v, 1, k);
    lt.VOL[static_cast<size_t>(r)] = v;
  }
  if (nshow < kBest) out(st, kNoFurther, {run.I20MIN, run.FOMMIN});
  if (ncon < kConsoleBest) console(st, kNoFurtherConsole, {run.I20MIN, run.FOMMIN});
  for (int32_t r = 1; r <= rows; ++r) {
    lt.WORK = t[static_cast<size_t>(r)];
    SYMCHK(st, lt.VOL[static_cast<size_t>(r)]);
  }
}

void solve_problem(TirnState& st) {
  // Standard form, duplicates, refinement.
  const int32_t kept = reduce_lattices(st);
  console(st, kFound, {kept});
  st.units.put(kOutUnit, "");
  discard_duplicates(st, kept);
  const int32_t rows = refine_lattices(st, kept);
  list_refined_lattices(st, rows);
  out(st, gridsearch::kNotes, {});
  out(st, kBestShown, {kBest});
  refine_best_in_detail(st, rows);
  print_most_probable(st, rows);
  out(st, zone::kAttention, {});
  out(st, zone::kBox, {});
}

}  // namespace

void GAPKRUN(TirnState& st) {
  st.lines.NPROB = 0;
  for (;;) {
    st.latt.clear();
    for (auto& row : st.zones.ZONE) row.fill(0.0f);
    st.zones.NZ = 0;
    if (READER(st) < 0) return;
    solve_problem(st);
  }
}

}  // namespace halvorin::tirngapk
