/*
 * Carries one indexing problem from the locked flag file to the closing records. SVMAIN opens the
 * files and binds them to units; run resets the state, reads the deck and hands either given trial
 * lattices or the cells from search_solutions to refine_and_report. The steps share the solution
 * table LATT, with WORK as the row on which the called routines operate. Until refinement kColI20
 * holds a status and kColMerit the pedigree; refine_solutions moves the pedigree to its own
 * column, after which the two hold indexed lines and merit. Unwanted rows are first marked or
 * tested and closed up later, so the order of the steps matters.
 */
#include "gridsearch/sova_driver.h"

#include <array>
#include <cmath>
#include <string>
#include <utility>

#include "gridsearch/grid_listing_texts.h"
#include "gridsearch/sova_bsets.h"
#include "gridsearch/sova_dichot.h"
#include "gridsearch/sova_reader.h"
#include "gridsearch/sova_refine.h"
#include "gridsearch/sova_zones.h"
#include "lib/runtime/numeric.h"
#include "lib/zone/listing_texts.h"
#include "lib/zone/system_selection.h"
#include "lib/runtime/stop.h"
#include "lib/summary/lister.h"
#include "lib/summary/runlog.h"
#include "lib/summary/stamps.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::sova {
namespace {

using halvorin::Layout;

// The type number picks a letter by position, so the order of this string is part of the meaning
// of the type column: 1 is A, 5 is F and 6 is P.
constexpr std::string_view kBravais = "ABCIFP";
// Entry 0 is blank so that the names start at index 1; they are padded to twelve characters to
// keep the messages equally long.
constexpr const char* kSystemNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};

const Layout kBanner(
    "('****  Powder-Indexing Program SOVA - Automatic ','Grid-Search by Dichotomy  ****',/,/,"
    "'Combines: basis sets from zones found with a dominant-zone heuristic,',/,"
    "'          the search by dichotomy for Q(D,E) over Alpha* and Beta* (TIRN),',/,"
    "'          refinement and evaluation from the zone-indexing program ZEL v6.',/,/,"
    "'After the grid search of Darbel and Keshwin and the zone indexing of Vornik.',/,/,"
    "'Version ',A,' of ',A,4X,'[Run on ',A7,' at ',A8,']')");

const Layout kNoSolutions("(/,'** No acceptable solutions found - terminate run **')");
const Layout kStoreFull(
    "(/,'** Solution store full - max.',I4,' solutions **',/,'Proceeding to normalisation and refinement')");
const Layout kReducedHead(
    "(16X,'Lattices reduced and put into standard form',/,/,'  No    Q(A)    Q(B)    Q(C)    Q(D)    Q(E)    "
    "Q(F)   ','Pedigree   Volume',/)");
const Layout kReducedConsole("(/,' Putting these solutions into standard form')");
const Layout kReducedLine("(I4,6F8.1,I9,F12.3,3X,A)");
const Layout kRemoving("(/,'Removing duplicate solutions, refining and evaluating',/)");
const Layout kRemovingConsole("(/,' Removing duplicate solutions, refining and evaluating')");
const Layout kDiscard("(' Discard solution',I7,' (it duplicates solution',I7,')')");
const Layout kDiscardedOut("(/,I4,' duplicate solutions discarded')");
const Layout kDiscardedSht("(I4,' duplicate solutions discarded')");
const Layout kDiscardedConsole("(I5,' duplicate solutions discarded')");
const Layout kNoDuplicates("('  No duplicate solutions to be discarded')");
const Layout kNoDuplicatesConsole("('   No duplicate solutions to be discarded')");

const Layout kOutHead(
    "(16X,'Trial lattices after indexing and LS refinement',/,/,14X,'Only the first 20 lines are considered "
    "for indexing ',/,/,57X,'Lines    Figure   Bravais',/,5X,'Q(A)',5X,'Q(B)',5X,'Q(C)',5X,'Q(D)',5X,"
    "'Q(E)',5X,'Q(F)','  Indexed  of Merit  Lattice  Pedigree  Vol  V/V1')");
const Layout kShtHead(
    "(16X,'Trial lattices after indexing and LS refinement',/,/,14X,'Only the first 20 lines are considered "
    "for indexing ',/,/,45X,'Indexed Fig. Brav Pedi',/,4X,'Q(A)',4X,'Q(B)',4X,'Q(C)',3X,'Q(D)',3X,'Q(E)',"
    "3X,'Q(F)',' Lines Merit Latt gree Volume  V/V1')");
const Layout kTitleRecord("(A)");
const Layout kFurther(
    "('   plus a further',I5,' indexing',I3,' lines with ','figures of merit below',F5.1)");
// The fields must match the thirteen items passed by rank_and_list in number and order. Here the
// Bravais letter stands before the pedigree, while in the lines of the most probable solutions the
// pedigree comes first.
const Layout kOutLine("(6F9.1,I7,F10.1,7X,A1,I9,F9.1,F7.3,1X,A)");
const Layout kShtLine("(3F8.1,3F7.1,I5,F7.1,2X,A1,I7,F7.1,F6.2,1X,A)");
const Layout kBestShown("(/,'The',I3,' best solutions are now displayed in more ','detail')");
const Layout kPrinted("(/,A,' lattices are printed  ')");
const Layout kNotPrinted("(/,A,' lattices are not printed  ')");
const Layout kProbableOut(
    "(/,20X,'The ',I2,' most probable solutions found',/,/,59X,'Lines   Figure of          Bravais',/,'      "
    "Q(A)     Q(B)     Q(C)     Q(D)     Q(E)     Q(F)   Ind','exed    Merit  Pedigree  Lattice',/)");
const Layout kProbableSht(
    "(/,20X,'The ',I2,' most probable solutions found',/,/,55X,'Indexed  Fig.  Pedi Brav',/,'      Q(A)     "
    "Q(B)     Q(C)     Q(D)     Q(E)     Q(F) Lines','  Merit  gree Latt',/)");
const Layout kProbableConsole(
    "(/,1X,20X,'The ',I2,' most probable solutions found',/,/,56X,'Indexed  Fig.  Pedi Brav',/,'      Q(A)     "
    "Q(B)     Q(C)     Q(D)     Q(E)     Q(F) Lines','  Merit  gree Latt',/)");
const Layout kProbableLineOut("(I2,6F9.2,I8,F10.1,I9,6X,A1)");
const Layout kProbableLineSht("(I2,F8.2,5F9.2,I5,F8.1,I7,2X,A1)");
const Layout kProbableLineConsole("(I3,F8.2,5F9.2,I5,F8.1,I7,2X,A1)");
const Layout kDirectHead(
    "(/,20X,'The direct constants of these lattices',/,/,4X,'     a        b        c      alpha    beta     "
    "gamma     ','Volume    V/V1',/)");
const Layout kDirectConsole(
    "(/,5X,'     a        b        c      alpha    beta     gamma     ','Volume    V/V1',/)");
const Layout kProblemElapsed("(4X,'Total elapsed time for this problem:',F11.2,' sec')");
const Layout kEndConsole(
    "(/,' End of ',A,' ',A,' run [',A7,' at ',A8,'] - ','elapsed time:',F11.2,' sec')");
const Layout kTitleLine("(/,A)");

// The limits keep a large value within int32_t and within eight digits. The fraction is dropped
// here but rounded in nearest, so 19.7 gives 19 from this function and 20 from the next; listings
// print the truncated line count, while ranking and grouping use the rounded one.
int32_t truncated(float v) { return halvorin::trunc_clamped(v, -99999999, 99999999); }
int32_t nearest(float v) { return halvorin::round_clamped(v, -99999999, 99999999); }

// A type outside 1 to 6 falls back to P, which also protects the index: 5.2 rounds to 5 and gives
// kBravais[4], F, while 0 or 7 gives P.
char letter_of(float type) {
  const int32_t t = nearest(type);
  return (t >= 1 && t <= 6) ? kBravais[static_cast<size_t>(t - 1)] : 'P';
}

void both(SovaState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put({kOutUnit, kShtUnit}, layout, items);
}

// When there is no unit under this number the title page is skipped rather than written through a
// null pointer.
void title_page(SovaState& st, int32_t unit) {
  if (halvorin::Unit* u = st.units.at(unit)) halvorin::TITLEPG(*u, st.title.TITLE);
}

// The best row among K..N (largest nint(I20), then largest merit, the first of equal ones)
// exchanged into row K.
void rank_position(SovaState& st, int32_t K, int32_t N) {
  auto& t = st.latt.LATT;
  // Starting from zero means that a row with no indexed lines and no positive merit is not picked;
  // if no row qualifies, best stays 0 and nothing moves. With (18, 12.0), (20, 9.5) and (20, 14.0)
  // in rows 1 to 3 and K = 1, best goes from 1 to 2 to 3, and rows 1 and 3 change places.
  int32_t best = 0, best_i20 = 0;
  float best_merit = 0.0f;
  for (int32_t i = K; i <= N; ++i) {
    const auto& r = t[static_cast<size_t>(i)];
    const int32_t li = nearest(r[kColI20]);
    if (li > best_i20 || (li == best_i20 && r[kColMerit] > best_merit)) {
      best = i;
      best_i20 = li;
      best_merit = r[kColMerit];
    }
  }
  if (best > K) std::swap(t[static_cast<size_t>(K)], t[static_cast<size_t>(best)]);
}

void banner(SovaState& st) {
  const auto& r = st.run;
  // The records are built once, so both listings and the console show the same date and time; the
  // console copy gets a leading blank.
  const auto records = kBanner.write({r.VERSION, r.VERDATE, halvorin::DATENOW(), halvorin::TIMENOW()});
  st.units.put({kOutUnit, kShtUnit}, records);
  for (const auto& rec : records) st.units.put(zone::kConsoleUnit, " " + rec);
  for (const auto& rec : halvorin::run_start_records(r.PROGNAME, r.VERSION)) st.units.put(kLogUnit, rec);
}

// The five refinement cycles of every solution still in the table.
int32_t refine_solutions(SovaState& st, int32_t N) {
  auto& lt = st.latt;
  int32_t M = 0;
  for (int32_t i = 1; i <= N; ++i) {
    // Rows rejected on volume or discarded as duplicates carry 0 here and are passed over. Writing
    // the test as a negated comparison also drops a value that is not a number.
    if (!(lt.LATT[static_cast<size_t>(i)][kColI20] >= 1.0f)) continue;
    lt.WORK = lt.LATT[static_cast<size_t>(i)];
    // The status has done its work and is cleared. The pedigree must be saved from the merit
    // column before the cycles, because from here on that column stands for the figure of merit.
    lt.WORK[kColI20] = 0.0f;
    lt.WORK[kColPedigree] = lt.WORK[kColMerit];
    ++M;
    for (int32_t cycle = 1; cycle <= 5; ++cycle) {
      // REFPAR takes the cycle number from the shared switch, not from an argument, so ICYCLE has
      // to be set before the call and put back to 0 after the last cycle.
      st.sw.ICYCLE = cycle;
      REFPAR(st, M);
    }
    st.sw.ICYCLE = 0;
    // M is at most i, so closing up the table cannot overwrite a row that is still to be read.
    // With rows 1 and 3 of three alive, row 3 ends up in row 2 and M is 2.
    lt.LATT[static_cast<size_t>(M)] = lt.WORK;
  }
  return M;
}

// The ranked table, the run log and the summary lines.
void rank_and_list(SovaState& st, int32_t N) {
  auto& lt = st.latt;
  auto& t = lt.LATT;
  const auto& d = st.dich;
  const auto& run = st.run;
  title_page(st, kOutUnit);
  st.units.put(kOutUnit, kOutHead, {});
  title_page(st, kShtUnit);
  // The count is needed before the listing loop because the log announces it first. Its two
  // conditions are the same as those that let a solution through to LISTER_B below, so both must
  // be changed together.
  int32_t count = 0;
  for (int32_t i = 1; i <= N; ++i)
    if (nearest(t[static_cast<size_t>(i)][kColI20]) >= 16 && t[static_cast<size_t>(i)][kColMerit] >= d.FOMMIN) ++count;
  st.units.put(kLogUnit, kTitleRecord, {st.title.TITLE});
  st.units.put(kLogUnit, halvorin::count_record(count, d.FOMMIN));
  halvorin::Unit* log = st.units.at(kLogUnit);
  halvorin::Unit* sum = st.units.at(kSumUnit);
  // The opening call of LISTER_B has no solution to describe, so it gets zero constants; it is
  // made only when at least one solution will follow.
  const std::array<float, 6> none{};
  if (count > 0 && log != nullptr)
    halvorin::LISTER_B(*log, true, false, 0, 0.0f, 0.0f, 0.0f, ' ', run.INDXPROG, 0, halvorin::CellSpan(none),
                       halvorin::CellSpan(none), st.title.TITLE);
  st.units.put(kShtUnit, kShtHead, {});
  // Starting above any possible count of the first 20 lines makes the first solution open a group.
  // The variable passed counts solutions rejected on merit since the last accepted one.
  int32_t group = 100, passed = 0;
  for (int32_t K = 1; K <= N; ++K) {
    // One step of a selection sort: row K is final from here on, while the rows after it are still
    // unordered. The reference r must be taken after this exchange.
    rank_position(st, K, N);
    const auto& r = t[static_cast<size_t>(K)];
    const int32_t i20 = nearest(r[kColI20]);
    if (i20 < group) {
      st.units.put(kOutUnit, " ");
      // This closes the previous group, so it has to use group before the new value is stored.
      // Within a group the merit falls, so the rejected solutions come after the accepted ones and
      // passed holds their number.
      if (passed > 0) st.units.put(kShtUnit, kFurther, {passed, group, d.FOMMIN});
      st.units.put(kShtUnit, " ");
      passed = 0;
      group = i20;
    }
    // UNTCEL works on a copy, so that r keeps the Q constants while WORK supplies the direct cell;
    // both sets are handed to the log and summary further down.
    lt.WORK = r;
    float V = 0.0f;
    UNTCEL(st, st.par.WMOL, st.par.DOBS, V, 0, K);
    // Without a positive V1 the ratio is given as 0 instead of dividing by zero.
    const float ratio = lt.V1 > 0.0f ? V / lt.V1 : 0.0f;
    const char bl = letter_of(r[kColType]);
    const float merit = r[kColMerit];
    const int32_t ped = truncated(r[kColPedigree]);
    const bool accepted = merit >= d.FOMMIN;
    st.units.put(kOutUnit, kOutLine,
                 {r[1], r[2], r[3], r[4], r[5], r[6], truncated(r[kColI20]), merit, bl, ped, V, ratio,
                  accepted ? "               " : "REJECT ON MERIT"});
    // A solution below FOMMIN is shown in the full listing, marked as rejected, but goes no
    // further: not to the short listing, the log, the summary or the pedigree tally.
    if (!accepted) {
      ++passed;
      continue;
    }
    st.units.put(kShtUnit, kShtLine,
                 {r[1], r[2], r[3], r[4], r[5], r[6], truncated(r[kColI20]), merit, bl, ped, V, ratio,
                  "               "});
    passed = 0;
    // Solutions with fewer than 16 indexed lines stay in the two listings but are kept out of the
    // log, the summary and the tally.
    if (i20 < 16) continue;
    const std::array<float, 6> q{r[1], r[2], r[3], r[4], r[5], r[6]};
    const std::array<float, 6> cell{lt.WORK[1], lt.WORK[2], lt.WORK[3], lt.WORK[4], lt.WORK[5], lt.WORK[6]};
    if (log != nullptr)
      halvorin::LISTER_B(*log, false, false, i20, merit, V, ratio, bl, run.INDXPROG, ped, halvorin::CellSpan(q),
                         halvorin::CellSpan(cell), st.title.TITLE);
    if (sum != nullptr)
      halvorin::LISTER_B(*sum, false, true, i20, merit, V, ratio, bl, run.INDXPROG, ped, halvorin::CellSpan(q),
                         halvorin::CellSpan(cell), st.title.TITLE);
    PEDTALLY(st, ped, i20, merit);
  }
  st.units.put(kOutUnit, gridsearch::kNotes, {});
}

// The system preference and the detailed pass.
void detailed_pass(SovaState& st, int32_t N, int32_t nbest) {
  auto& t = st.latt.LATT;
  auto& ln = st.lines;
  const zone::SystemSelection selection = zone::select_systems(st.par.NSYST, [&](size_t s, bool printed) {
    st.units.put(kOutUnit, printed ? kPrinted : kNotPrinted, {kSystemNames[s]});
  });
  if (selection.prefer) {
    for (int32_t i = 1; i <= ln.NOBS; ++i) {
      const size_t u = static_cast<size_t>(i);
      // The window grows on both sides by its lower half-width: QOBS 500 with limits 497 and 503
      // gives dq = 3 and new limits 494 and 506. The change is made in the shared line table and
      // is not undone here, so running this twice would widen it again.
      const float dq = ln.QOBS[u] - ln.QLOW[u];
      ln.QLOW[u] -= dq;
      ln.QHIGH[u] += dq;
    }
  }
  int32_t shown = 0;
  for (int32_t i = 1; i <= N && shown < nbest; ++i) {
    auto& r = t[static_cast<size_t>(i)];
    // A row that the system selection refuses does not use up one of the nbest places, so the loop
    // may look well beyond row nbest.
    if (!selection.prints(r, ln.QEQUAL)) continue;
    ++shown;
    st.latt.WORK = r;
    st.sw.ICYCLE = 0;
    REFPAR(st, shown);
    // The row takes over the result of this further REFPAR call, so its line count and merit may
    // no longer fit its rank; most_probable therefore ranks again.
    r = st.latt.WORK;
  }
}

// The most probable solutions, their direct constants and hints.
void most_probable(SovaState& st, int32_t N, int32_t nbest) {
  auto& lt = st.latt;
  auto& t = lt.LATT;
  const int32_t nshow = nbest < N ? nbest : N;
  // Only the leading nshow places are put in order, since no later row is shown.
  for (int32_t K = 1; K <= nshow; ++K) rank_position(st, K, N);
  title_page(st, kOutUnit);
  st.units.put(kOutUnit, kProbableOut, {kShortBest});
  title_page(st, kShtUnit);
  st.units.put(kShtUnit, kProbableSht, {kShortBest});
  st.units.put(zone::kConsoleUnit, kProbableConsole, {kShortBest});
  for (int32_t i = 1; i <= nshow; ++i) {
    const auto& r = t[static_cast<size_t>(i)];
    const int32_t i20 = truncated(r[kColI20]), ped = truncated(r[kColPedigree]);
    const char bl = letter_of(r[kColType]);
    // The short listing and the console stop after kShortBest solutions, while the main listing
    // takes all nshow.
    if (i <= kShortBest) {
      st.units.put(kShtUnit, kProbableLineSht, {i, r[1], r[2], r[3], r[4], r[5], r[6], i20, r[kColMerit], ped, bl});
      st.units.put(zone::kConsoleUnit, kProbableLineConsole,
                   {i, r[1], r[2], r[3], r[4], r[5], r[6], i20, r[kColMerit], ped, bl});
    }
    st.units.put(kOutUnit, kProbableLineOut, {i, r[1], r[2], r[3], r[4], r[5], r[6], i20, r[kColMerit], ped, bl});
  }
  both(st, kDirectHead, {});
  st.units.put(zone::kConsoleUnit, kDirectConsole, {});
  for (int32_t i = 1; i <= nshow; ++i) {
    lt.WORK = t[static_cast<size_t>(i)];
    float V = 0.0f;
    UNTCEL(st, st.par.WMOL, st.par.DOBS, V, 1, i);
    // The volume is stored per row because SYMCHK needs it in the next loop, which starts after
    // the last direct cell has been worked out.
    lt.VOL[static_cast<size_t>(i)] = V;
  }
  for (int32_t i = 1; i <= nshow; ++i) {
    // WORK still holds what UNTCEL left for the last solution, so the row is loaded afresh from
    // the table.
    lt.WORK = t[static_cast<size_t>(i)];
    SYMCHK(st, lt.VOL[static_cast<size_t>(i)]);
  }
  both(st, zone::kAttention, {});
}

}  // namespace

void refine_and_report(SovaState& st, int32_t N) {
  // The row count changes here: refinement closes up the table, and the steps below must use the
  // new N.
  N = refine_solutions(st, N);
  rank_and_list(st, N);
  // Only the solutions of acceptable merit stay.
  int32_t kept = 0;
  auto& t = st.latt.LATT;
  for (int32_t i = 1; i <= N; ++i) {
    // Rows were ranked by rank_and_list and are closed up in the same order, so the survivors stay
    // ranked. A merit that is not a number fails the test and is dropped.
    if (!(t[static_cast<size_t>(i)][kColMerit] >= st.dich.FOMMIN)) continue;
    ++kept;
    if (kept != i) t[static_cast<size_t>(kept)] = t[static_cast<size_t>(i)];
  }
  N = kept;
  if (N == 0) {
    st.units.put(kOutUnit, kNoSolutions, {});
    return;
  }
  const int32_t nbest = N < kBest ? N : kBest;
  st.units.put(kOutUnit, kBestShown, {nbest});
  detailed_pass(st, N, nbest);
  most_probable(st, N, nbest);
}

namespace {

// The basis sets from the basis zones, each completed by FINDQC and searched by dichotomy;
// the number of cells the searches saved.
int32_t search_basis_sets(SovaState& st, int32_t nz1) {
  auto& p = st.par;
  auto& t = st.latt.LATT;
  int32_t nsol = 0, nbset = 0;
  bool full = false;
  for (int32_t iz = 1; iz <= nz1 && !full; ++iz) {
    const auto& z = st.zones.ZONE[static_cast<size_t>(iz)];
    // Orders above 1 are tried for the first NZ2 zones and also for zones with practically no F
    // constant or with a centring code. With eight zones, NQCORD = 2, NZ2 = 0 and three such
    // zones, the loops form 3 x 2 + 5 = 11 basis sets.
    const bool more_orders = iz <= p.NZ2 || z[kZoneF] <= 0.01f || z[kZoneCenter] > 0.5f;
    const int32_t nord = more_orders ? st.dich.NQCORD : 1;
    for (int32_t l = 1; l <= nord; ++l) {
      // The number advances before any test, so incomplete sets use up a number too and later sets
      // keep theirs whether or not earlier ones succeeded.
      ++nbset;
      // The basis set is built in row nsol + 1, so a free row must exist before it is touched. The
      // flag full ends the outer loop as well.
      if (nsol >= kSolutionRows) {
        st.units.put(kOutUnit, kStoreFull, {kSolutionRows});
        full = true;
        break;
      }
      auto& row = t[static_cast<size_t>(nsol + 1)];
      // The row may hold remains of an earlier incomplete set. Its status must be 0 beforehand,
      // since FINDQC leaves it so when it finds no Q(C), and the test below relies on that.
      row.fill(0.0f);
      row[1] = z[kZoneA];
      row[2] = z[kZoneB];
      row[6] = z[kZoneF];
      const int32_t icent = halvorin::round_clamped(z[kZoneCenter], -1000, 1000);
      int32_t ifirst = 0;
      FINDQC(st, nbset, iz, l, p.NZ2, icent, ifirst, nsol);
      if (!(row[kColI20] >= 1.0f)) continue;  // no Q(C): the basis set is incomplete
      // The set must be recorded before DICHOT, which writes its cells from this same row on. Sets
      // numbered beyond kMaxBasisSets are still searched but not recorded.
      if (nbset <= kMaxBasisSets) BSETREC(st, nbset, nsol + 1);
      DICHOT(st, iz, l, nbset, nsol);
    }
  }
  return nsol;
}

// The saved cells in standard form within the volume limit, and the duplicates discarded; the
// number of cells left.
int32_t reduce_and_discard_duplicates(SovaState& st, int32_t nsol) {
  auto& p = st.par;
  auto& t = st.latt.LATT;
  auto& ln = st.lines;
  // The search ran with line windows made from TOLZ; from here on those for TOLG apply. Equal
  // tolerances need no new windows.
  if (p.TOLG != p.TOLZ) OBSTOL(st, p.TOLG);
  title_page(st, kOutUnit);
  st.units.put(kOutUnit, kReducedHead, {});
  st.units.put(zone::kConsoleUnit, kReducedConsole, {});
  int32_t n = 0;
  for (int32_t i = 1; i <= nsol; ++i) {
    auto& r = t[static_cast<size_t>(i)];
    // Finished cells carry status 10, so 9 separates them from a basis set left at 5.
    if (!(r[kColI20] >= 9.0f)) continue;
    auto& w = st.latt.WORK;
    // NORM3 reads and writes the six constants in WORK; the pedigree and status stay behind in the
    // table row and need no copying.
    for (size_t c = 1; c <= 6; ++c) w[c] = r[c];
    NORM3(st);
    for (size_t c = 1; c <= 6; ++c) r[c] = w[c];
    if (!(r[1] >= ln.ABCMIN && r[2] >= ln.ABCMIN && r[3] >= ln.ABCMIN)) continue;
    ++n;
    auto& dest = t[static_cast<size_t>(n)];
    // Since n is at most i, dest is either the row itself or one already dealt with. Columns 9 and
    // 10 are cleared so that nothing from before the refinement is carried along.
    for (size_t c = 1; c <= 8; ++c) dest[c] = r[c];
    dest[9] = 0.0f;
    dest[10] = 0.0f;
    const float V = QVOLUME(st, n);
    // A volume that is not a positive number describes no cell: it is rejected like one too
    // large, rather than kept by a comparison that fails.
    const bool reject = !(V > 0.0f && V <= st.dich.VOLMAX);
    st.units.put(kOutUnit, kReducedLine,
                 {n, dest[1], dest[2], dest[3], dest[4], dest[5], dest[6], nearest(dest[kColMerit]), V,
                  reject ? "REJECT ON VOLUME" : "                "});
    // The row keeps its place and its number in the listing; the zero status makes
    // refine_solutions skip it.
    if (reject) dest[kColI20] = 0.0f;
  }
  st.units.put({kOutUnit, kShtUnit}, kRemoving, {});
  st.units.put(zone::kConsoleUnit, kRemovingConsole, {});
  int32_t discarded = 0;
  for (int32_t i = 1; i < n; ++i)
    for (int32_t j = i + 1; j <= n; ++j) {
      auto& ri = t[static_cast<size_t>(i)];
      auto& rj = t[static_cast<size_t>(j)];
      if (!(zone::constants_apart(ri, rj) <= ln.QEQUAL)) continue;
      // A row at 0 cannot remove a live one: with 0 against 10 this branch leaves the later row
      // alone, and with 10 against 0 nothing is counted. With 10 against 10 the later row is
      // discarded, so the first of a set of equal cells survives.
      if (ri[kColI20] < rj[kColI20]) {
        ri[kColI20] = 0.0f;
      } else if (rj[kColI20] != 0.0f) {
        rj[kColI20] = 0.0f;
        ++discarded;
        // The merit column still holds the pedigree at this stage, so these are the pedigrees of
        // the two solutions.
        st.units.put(kOutUnit, kDiscard, {nearest(rj[kColMerit]), nearest(ri[kColMerit])});
      }
    }
  if (discarded > 0) {
    st.units.put(kOutUnit, kDiscardedOut, {discarded});
    st.units.put(kShtUnit, kDiscardedSht, {discarded});
    st.units.put(zone::kConsoleUnit, kDiscardedConsole, {discarded});
  } else {
    st.units.put({kOutUnit, kShtUnit}, kNoDuplicates, {});
    st.units.put(zone::kConsoleUnit, kNoDuplicatesConsole, {});
  }
  // This is the last row in use, with rejected and discarded rows included; refine_solutions finds
  // the live ones by their status.
  return n;
}

}  // namespace

int32_t search_solutions(SovaState& st) {
  // The coincidence table, the zones, their evaluation and selection.
  coincidence_table(st);
  find_zones(st);
  int32_t nz1 = st.par.NZ1;
  evaluate_zones(st, nz1);
  const int32_t nsol = search_basis_sets(st, nz1);
  st.NSOL = nsol;
  if (nsol == 0) {
    st.units.put(kOutUnit, kNoSolutions, {});
    // The negative value differs from 0 on purpose: it tells run to skip refinement because the
    // message is already out, whereas 0 still goes through refine_and_report.
    return -1;
  }
  return reduce_and_discard_duplicates(st, nsol);
}

void end_problem(SovaState& st) {
  auto& r = st.run;
  BSLWRITE(st);
  // The time counts from START, which run sets after the banner, so this function depends on run
  // having begun the problem.
  r.ELAPSED = halvorin::elapsed_seconds(r.START, halvorin::SECNOW());
  both(st, kProblemElapsed, {r.ELAPSED});
  const std::string date = halvorin::DATENOW(), time = halvorin::TIMENOW();
  st.units.put(zone::kConsoleUnit, kEndConsole, {r.PROGNAME, r.VERSION, date, time, r.ELAPSED});
  st.units.put(kLogUnit, halvorin::run_finish_record(r.PROGNAME, r.VERSION, r.ELAPSED));
  both(st, zone::kBox, {});
  st.units.put(kOutUnit, kTitleLine, {st.title.TITLE});
}

void run(SovaState& st) {
  banner(st);
  st.run.START = halvorin::SECNOW();
  // The state may not be fresh, so the tables and counters are emptied before READER fills them.
  st.latt.clear();
  for (auto& row : st.zones.ZONE) row.fill(0.0f);
  st.zones.NZ = 0;
  st.bsets.NBS = 0;
  st.bsets.NUSED = 0;
  st.bsets.MAXBS = kMaxBasisSets;
  BSETCLR(st);
  // The problem.
  int32_t nz1 = 0, nz2 = 0, nr = 0;
  float wmol = 0.0f, dobs = 0.0f;
  READER(st, nz1, nz2, nr, wmol, dobs);
  // Lattices were given only when a card held one: a parameter line asking for lattices
  // without any lattice card is a search run (with no zone cards read).
  if (nr > 0) {
    OBSTOL(st, st.par.TOLG);
    refine_and_report(st, nr);
  } else {
    OBSTOL(st, st.par.TOLZ);
    const int32_t n = search_solutions(st);
    if (n >= 0) refine_and_report(st, n);
  }
  end_problem(st);
}

void SVMAIN(SovaState& st, halvorin::Arguments& args, halvorin::Console& console) {
  // The dataset name is required (and not otherwise used).
  const std::optional<std::string> dataset = args.take();
  // The name is checked before the flag file and the outputs are touched, so a bad argument leaves
  // the folder unchanged.
  if (!dataset || !halvorin::valid_dataset_name(*dataset))
    halvorin::error_stop("No valid dataset name supplied as arg %1");
  // Flag file, held locked for the whole run: a second run in this folder is refused before
  // it touches an output.
  const std::string flag_name = st.run.CODE + "LOG.LNK";
  halvorin::FlagFile flag;
  flag.acquire_or_stop(flag_name, "SOVA", "** " + st.run.PROGNAME + " unable to open flagfile");
  // The deck first, read-only, then the outputs as one checked set, so that a missing deck
  // or an output that cannot be opened leaves every earlier output as it was.
  halvorin::InputFile dat;
  dat.open_or_stop("SOVA.DAT");
  SovaIo io;
  io.deck = zone::Deck(dat.records(), "SOVA.DAT");
  io.console = &console;
  io.args = &args;
  io.own_files = {"SOVA.DAT", "SOVA.OUT", "SOVA.SHT", "SOVA.VER", "SOVA.LOG", "SOVA.SUM", "SOVA.BSL", flag_name};
  // A second line file is an input too: opened and checked before any output is truncated.
  if (reads_line_file(io.deck)) open_line_file(io);
  halvorin::OutputSet files;
  files.input("SOVA.DAT");
  files.input(flag_name);
  if (io.line_file) files.input(io.line_file_name);
  halvorin::OutputFile& out = files.add("SOVA.OUT");
  halvorin::OutputFile& sht = files.add("SOVA.SHT");
  halvorin::OutputFile& ver = files.add("SOVA.VER");
  halvorin::OutputFile& log = files.add("SOVA.LOG");
  halvorin::OutputFile& sum = files.add("SOVA.SUM");
  halvorin::OutputFile& bsl = files.add("SOVA.BSL");
  files.open_or_stop();
  // The state now points to objects local to this function, including the units bound below; the
  // links are therefore cut after run and before those objects go out of scope.
  st.io = &io;
  st.units.bind(zone::kConsoleUnit, console);
  st.units.bind(kOutUnit, out);
  st.units.bind(kShtUnit, sht);
  st.units.bind(kVerUnit, ver);
  st.units.bind(kLogUnit, log);
  st.units.bind(kSumUnit, sum);
  st.units.bind(kBslUnit, bsl);
  run(st);
  st.io = nullptr;
  st.units.unbind_all();
  files.close();
}

}  // namespace halvorin::sova
