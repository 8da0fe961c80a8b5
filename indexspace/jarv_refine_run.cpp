// The driver of JARV's refinement stage: standard form, duplicates,
// refinement, ranking, summary lines and the best lattices in detail.
#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "indexspace/celleval.h"
#include "indexspace/jarv_refine.h"
#include "indexspace/jarv_state.h"
#include "lib/zone/listing_texts.h"
#include "lib/runtime/numeric.h"
#include "lib/summary/lister.h"
#include "lib/summary/runlog.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::jarv {

namespace {

using Row = zone::LatticeRow;

int32_t rounded_i20(const Row& r) { return trunc_clamped(static_cast<double>(r[zone::kColI20]) + 0.5, -1000, 1000); }

const Layout kNotes(
    "(/,32X,'* Notes *',/,/,'1.  \"Lines Indexed\" refers to the number of lines from the ','first 20 observed',/,"
    "'    lines that have been classified as ','indexed by this lattice, up to a maximum',/,'    of 20, which ',"
    "'would represent complete success by this criterion.',/,/,'2.  \"Figure of Merit\" is defined as "
    "QOBS(20)/(2*MEANDIFF*NCALC','), where ',/,'    differences are taken for indexed lines only ','and \"NCALC\" "
    "is the number',/,'    of lines generated up to Q=1.','03*Q(20), regardless of whether or not',/,'    they "
    "contribute ','to the indexings, but excluding systematic absences ',/,'    due to the Bravais lattice type.',/,"
    "/,'    It is related to de Wolff''s M20 figure of merit, and allows for fewer than 20',/,'    successful "
    "indexings (de Wolff, J. Appl. Cryst. 1 (1968) 108).')");

using zone::kAttention;
using zone::kBox;

// Table layouts of the stage.
const Layout kStandardFormHead(
    "('      LATTICES REDUCED AND PUT INTO STANDARD FORM',/,/,'SERIAL   A       B       C        D       "
    "E       F       H','ITS   PEDIGREE      ')");
const Layout kStandardFormRow("(I5,6F8.1,2F8.0)");
const Layout kDiscard("('  Discard solution',I3,' (it duplicates solution',I3,')')");
const Layout kDiscardConsole("('   Discard solution',I3,' (it duplicates solution',I3,')')");
const Layout kRefinedHead(
    "(/,13X,'TRIAL LATTICES AFTER INDEXING AND LS REFINEMENT',/,/,13X,'ONLY THE FIRST 20 LINES ARE "
    "CONSIDERED FOR INDEXING ',/,/,58X,'LINES  FIGURE    BRAVAIS',/,'     A        B        C        D "
    "        E        F    INDEXED  OF MERIT  LATTICE  PEDIGREE  ','VOLUME')");
const Layout kSolutionsFound("(I4,' solutions found with I20>15 and Merit >',F5.1)");
const Layout kNoSolutionsFound("('** No solutions found with I20>15 and Merit >',F4.1,' **')");
const Layout kRefinedRow("(6F9.1,F9.0,F9.1,8X,A1,F9.0,F8.1)");
const Layout kBestInDetail("(/,'THE ',I2,' BEST SOLUTIONS ARE NOW PRINTED MORE EXTENSIVELY.')");
const Layout kMostProbableHead(
    "(23X,'The ',I2,' Most Probable Solutions',/,/,55X,'Indexed  Fig.  Pedi Brav',/,'     Q(A)     Q(B)  "
    "   Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
const Layout kMostProbableHeadConsole(
    "(/,1X,'The ',I1,' Most Probable Solutions',/,56X,'Indexed  Fig.  Pedi Brav',/,'      Q(A)     Q(B)   "
    "  Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
const Layout kMostProbableRow("(I2,F8.2,5F9.2,I5,F8.1,I5,4X,A1)");
const Layout kMostProbableRowConsole("(I3,F8.2,5F9.2,I5,F8.1,I5,4X,A1)");
const Layout kDirectHead(
    "(/,20X,'The Direct Constants of these Lattices',/,/,4X,'     a        b        c      alpha    beta     "
    "gamma     ','Volume    V/V1')");
const Layout kDirectHeadConsole("(/,5X,'     a        b        c      alpha    beta     gamma     ','Volume    V/V1')");
const Layout kTitleAtTheEnd("(/,20A4)");

// Fixed counts of the stage.
constexpr int32_t kCycles = 5;         // refinement cycles per lattice
constexpr int32_t kInDetail = 10;      // lattices refined again and printed in detail
constexpr int32_t kConsoleRows = 5;    // most probable solutions on the console
constexpr int32_t kSummaryI20 = 16;    // rounded I20 a summary line needs

void put_records(GapkState& gs, int32_t unit, const std::vector<std::string>& recs) {
  for (const auto& r : recs) gs.units.put(unit, r);
}

char lattice_letter(const Row& row) { return "ABCIFP"[trunc_clamped(static_cast<double>(row[9]) + 0.5, 1, 6) - 1]; }

// Ranks positions 1..n: the highest rounded I20, then (strictly) the higher merit.
template <class OnRow>
void rank(GapkState& gs, int32_t n, OnRow on_row) {
  auto& L = gs.latt.LATT;
  for (int32_t r = 1; r <= n; ++r) {
    int32_t best = r;
    for (int32_t j = r + 1; j <= n; ++j) {
      const int32_t ij = rounded_i20(L[j]), ib = rounded_i20(L[best]);
      if (ij > ib || (ij == ib && L[j][8] > L[best][8])) best = j;
    }
    std::swap(L[r], L[best]);
    on_row(r);
  }
}

// Brings rows 1..NR to standard form and keeps those whose A, B and C reach
// the lower limit, moved up; the rest of the table is cleared. Returns the rows kept.
int32_t reduce_to_standard_form(GapkState& gs, int32_t NR) {
  auto& L = gs.latt.LATT;
  auto& W = gs.latt.WORK;
  gs.units.put(kGOut, kStandardFormHead);
  int32_t rows = 0;
  for (int32_t i = 1; i <= NR; ++i) {
    const Row row = L[i];
    if (row[7] < 1.0f) continue;
    W = row;
    NORM3(gs);
    if (!(W[1] >= gs.lines.ABCMIN && W[2] >= gs.lines.ABCMIN && W[3] >= gs.lines.ABCMIN)) continue;
    ++rows;
    Row kept = row;
    for (int c = 1; c <= 6; ++c) kept[c] = W[c];
    L[rows] = kept;
    gs.units.put(kGOut, kStandardFormRow, {rows, kept[1], kept[2], kept[3], kept[4], kept[5], kept[6], kept[7], kept[8]});
  }
  for (int32_t i = rows + 1; i <= NR; ++i) L[i] = Row{};
  gs.units.put(kGOut, "");
  return rows;
}

// Of two rows whose constants differ in sum by no more than the equality
// limit, the one with less in column 7 is dropped (the later one on a tie);
// the message names a row the first time it is dropped.
void discard_duplicates(GapkState& gs, int32_t rows) {
  auto& L = gs.latt.LATT;
  for (int32_t i = 1; i <= rows; ++i)
    for (int32_t j = i + 1; j <= rows; ++j) {
      float S = 0.0f;
      for (int c = 1; c <= 6; ++c)
        S += std::fabs(L[i][c] - L[j][c]);
      if (!(S <= gs.lines.QEQUAL)) continue;
      if (L[i][7] >= L[j][7]) {
        const bool was_dropped = L[j][7] < 1.0f;
        L[j][7] = 0.0f;
        if (!was_dropped) {
          const int32_t pj = trunc_clamped(L[j][8], -999, 9999);
          const int32_t pi = trunc_clamped(L[i][8], -999, 9999);
          gs.units.put({kGOut, kGSht}, kDiscard, {pj, pi});
          gs.units.put(zone::kConsoleUnit, kDiscardConsole, {pj, pi});
        }
      } else {
        L[i][7] = 0.0f;
      }
    }
}

// Five refinement cycles of the held row `from` in gs's work area, as
// lattice number N.
Row refine_row(GapkState& gs, const Row& from, int32_t N) {
  auto& W = gs.latt.WORK;
  W = from;
  W[7] = 0.0f;
  W[10] = W[8];
  for (int32_t c = 1; c <= kCycles; ++c) {
    gs.sw.ICYCLE = c;
    REFPAR(gs, N);
  }
  gs.sw.ICYCLE = 0;
  return W;
}

// Five refinement cycles for every row still held; the refined rows move up.
// Returns their number. Without the test output a cycle reads the lines and
// writes only its work area, so the rows are refined side by side, each in a
// copy of the stage's engine blocks.
int32_t refine_lattices(const JarvState& st, GapkState& gs, int32_t rows) {
  auto& L = gs.latt.LATT;
  std::vector<int32_t> held;
  for (int32_t i = 1; i <= rows; ++i)
    if (L[i][7] >= 1.0f) held.push_back(i);
  const int32_t n = static_cast<int32_t>(held.size());
  std::vector<Row> refined(held.size());
  if (gs.sw.TESTOUT) {
    for (int32_t j = 0; j < n; ++j)
      refined[static_cast<size_t>(j)] = refine_row(gs, L[held[static_cast<size_t>(j)]], j + 1);
  } else {
    std::mutex lock;
    std::vector<std::unique_ptr<GapkState>> spare;
    on_workers(st, n, 1, [&](int32_t j) {
      std::unique_ptr<GapkState> own;
      {
        const std::lock_guard<std::mutex> g(lock);
        if (!spare.empty()) {
          own = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (!own) {
        own = std::make_unique<GapkState>();
        static_cast<zone::EngineState&>(*own) = gs;
        own->units.unbind_all();
        own->WAVEL = gs.WAVEL;
        own->TOL3 = gs.TOL3;
      }
      refined[static_cast<size_t>(j)] = refine_row(*own, L[held[static_cast<size_t>(j)]], j + 1);
      const std::lock_guard<std::mutex> g(lock);
      spare.push_back(std::move(own));
    });
  }
  for (int32_t j = 0; j < n; ++j) L[j + 1] = refined[static_cast<size_t>(j)];
  for (int32_t i = n + 1; i <= rows; ++i) L[i] = Row{};
  // The work area and the counter as the last row left them.
  gs.running = n;
  gs.sw.ICYCLE = 0;
  if (n > 0) gs.latt.WORK = refined.back();
  return n;
}

// The table of refined lattices in rank order, with the count line and a
// summary line (run log and summary file) for every row that qualifies.
void rank_and_list_refined(GapkState& gs, int32_t rows) {
  auto& L = gs.latt.LATT;
  auto& W = gs.latt.WORK;
  if (Unit* out = gs.units.at(kGOut)) TITLEPG(*out, gs.title.TITLE);
  gs.units.put(kGOut, kRefinedHead);
  if (Unit* sht = gs.units.at(kGSht)) TITLEPG(*sht, gs.title.TITLE);
  auto qualifies = [&](const Row& r) { return rounded_i20(r) >= kSummaryI20 && r[8] >= gs.FOMMIN; };
  int32_t ngood = 0;
  for (int32_t i = 1; i <= rows; ++i) ngood += qualifies(L[i]) ? 1 : 0;
  if (ngood > 0) {
    gs.units.put(kGLog, kSolutionsFound, {ngood, gs.FOMMIN});
    gs.units.put(kGLog, summary_heading(false));
  } else {
    gs.units.put(kGLog, kNoSolutionsFound, {gs.FOMMIN});
  }
  int32_t prev_i20 = 100;
  std::string description = gs.title.TITLE;
  rank(gs, rows, [&](int32_t r) {
    Row& row = L[r];
    const int32_t i20 = rounded_i20(row);
    if (i20 < prev_i20) gs.units.put(kGOut, " ");
    prev_i20 = i20;
    W = row;
    float V = 0.0f;
    UNTCEL(gs, gs.WMOL, gs.DOBS, V, 0, r);
    gs.latt.VOL[r] = V;
    const Row cell = W;
    W = row;
    const float V1 = gs.latt.VOL[1];
    const float ratio = V1 > 0.0f ? V / V1 : 0.0f;
    const char letter = lattice_letter(row);
    gs.units.put(kGOut, kRefinedRow, {row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8], letter, row[10], V});
    if (!qualifies(row)) return;
    const int32_t ped = trunc_clamped(row[10], -999999, 9999999);
    const std::array<float, 6> q{row[1], row[2], row[3], row[4], row[5], row[6]};
    const std::array<float, 6> d{cell[1], cell[2], cell[3], cell[4], cell[5], cell[6]};
    if (Unit* log = gs.units.at(kGLog))
      LISTER_B(*log, false, false, i20, row[8], V, ratio, letter, gs.INDXPROG, ped, q, d, description);
    if (Unit* sum = gs.units.at(kGSum))
      LISTER_B(*sum, false, true, i20, row[8], V, ratio, letter, gs.INDXPROG, ped, q, d, description);
  });
  put_records(gs, kGOut, kNotes.write({}));
}

// The first kInDetail rows through the print pass, then ranked again among
// themselves. Returns their number.
int32_t refine_best_in_detail(GapkState& gs, int32_t rows) {
  auto& L = gs.latt.LATT;
  auto& W = gs.latt.WORK;
  gs.units.put(kGOut, kBestInDetail, {kInDetail});
  int32_t treated = 0;
  for (int32_t r = 1; r <= rows && treated < kInDetail; ++r) {
    ++treated;
    W = L[r];
    gs.sw.ICYCLE = 0;
    REFPAR(gs, treated);
    L[r] = W;
  }
  const int32_t nbest = std::min(kInDetail, rows);
  rank(gs, nbest, [](int32_t) {});
  return nbest;
}

void print_most_probable(GapkState& gs, int32_t nbest) {
  auto& L = gs.latt.LATT;
  gs.units.put(kGOut, "");
  gs.units.put({kGOut, kGSht}, kMostProbableHead, {kInDetail});
  gs.units.put(zone::kConsoleUnit, kMostProbableHeadConsole, {kConsoleRows});
  for (int32_t r = 1; r <= nbest; ++r) {
    const Row& row = L[r];
    const char letter = lattice_letter(row);
    const int32_t i20 = trunc_clamped(row[7], -999, 9999);
    const int32_t ped = trunc_clamped(row[10], -9999, 99999);
    gs.units.put({kGOut, kGSht}, kMostProbableRow,
                 {r, row[1], row[2], row[3], row[4], row[5], row[6], i20, row[8], ped, letter});
    if (r <= kConsoleRows)
      gs.units.put(zone::kConsoleUnit, kMostProbableRowConsole,
                   {r, row[1], row[2], row[3], row[4], row[5], row[6], i20, row[8], ped, letter});
  }
}

// The direct cells of the most probable rows (which sets their volumes), then
// the symmetry hints of each.
void print_direct_constants_and_hints(GapkState& gs, int32_t nbest) {
  auto& L = gs.latt.LATT;
  auto& W = gs.latt.WORK;
  gs.units.put({kGOut, kGSht}, kDirectHead);
  gs.units.put(zone::kConsoleUnit, kDirectHeadConsole);
  for (int32_t r = 1; r <= nbest; ++r) {
    W = L[r];
    float V = 0.0f;
    UNTCEL(gs, gs.WMOL, gs.DOBS, V, 1, r);
    gs.latt.VOL[r] = V;
  }
  for (int32_t r = 1; r <= nbest; ++r) {
    W = L[r];
    SYMCHK(gs, gs.latt.VOL[r]);
  }
}

void print_closing_texts(GapkState& gs) {
  put_records(gs, kGOut, kAttention.write({}));
  std::vector<std::string> notes = kNotes.write({});
  // The short listing takes the notes without their heading.
  if (notes.size() >= 3) notes.erase(notes.begin() + 1, notes.begin() + 3);
  put_records(gs, kGSht, notes);
  put_records(gs, kGSht, kAttention.write({}));
  put_records(gs, kGOut, kBox.write({}));
  put_records(gs, kGSht, kBox.write({}));
  const std::vector<std::string> tw = words(gs.title.TITLE, 20, 4);
  put_records(gs, kGOut, kTitleAtTheEnd.write(std::vector<OutItem>(tw.begin(), tw.end())));
}

}  // namespace

void GAPKRUN(JarvState& st, float WLENG) {
  GapkState gs;
  gs.units.unbind_all();
  for (UnitNo u : {CON, OUT, SHT, LOG, SUM, TMP}) gs.units.bind(u, st.units.at(u));
  gs.deck = zone::Deck(st.hand.deck, "JARV.REF");
  gs.FOMMIN = st.opa.FOMMIN;
  gs.INDXPROG = st.id.INDXPROG;
  for (;;) {
    gs.latt.clear();
    gs.zones = zone::ZoneTable{};
    const int32_t NR = READER(gs);
    if (NR < 0) return;
    // The deck carries no wavelength: the refinement takes the driver's.
    gs.WAVEL = std::fabs(WLENG);
    int32_t rows = reduce_to_standard_form(gs, NR);
    discard_duplicates(gs, rows);
    rows = refine_lattices(st, gs, rows);
    rank_and_list_refined(gs, rows);
    const int32_t nbest = refine_best_in_detail(gs, rows);
    print_most_probable(gs, nbest);
    print_direct_constants_and_hints(gs, nbest);
    print_closing_texts(gs);
  }
}

}  // namespace halvorin::jarv
