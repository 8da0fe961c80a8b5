/*
 * Runs the indexing program from its argument check to the closing records. Each problem read from
 * the deck passes through a search for trial lattices, reduction to standard form, least-squares
 * refinement and the report; a problem with NR above 0 goes straight to refinement. The stages
 * share one Hurp6State: lattices sit in the rows of LATT, counted from 1, and a stage copies a row
 * into WORK, lets the numerical routines change it there and stores it back if the result is to be
 * kept. Inputs are opened before outputs, so a run that cannot start leaves earlier results alone.
 */
#include "zone/hurp6_driver.h"

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zone/hurp6_io.h"
#include "lib/zone/line_files.h"
#include "lib/zone/reader.h"
#include "zone/hurp6_util.h"
#include "lib/runtime/stop.h"
#include "lib/summary/lister.h"
#include "lib/summary/runlog.h"
#include "lib/summary/stamps.h"
#include "zone/norm3.h"
#include "zone/reader.h"
#include "zone/refpar.h"
#include "zone/untcel.h"
#include "lib/runtime/print_clock.h"
#include "zone/zonesearch.h"

namespace halvorin::hurp6 {
namespace {

using halvorin::Layout;

// Indexed like NSYST, 1 to 3. Each name is padded to the 12 characters that the A12 of the layouts
// prints.
constexpr const char* kSystemNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};
// Type 1 is the first letter, A, and type 6 the last, P; see bravais_of.
constexpr std::string_view kBravais = "ABCIFP";

const Layout kBannerLast("('Version ',A,' of ',A,4X,'[Run on ',A7,' at ',A8,']')");

const Layout kReducedHead(
    "(/,' Lattices reduced and put into standard form',/,"
    "'  No    Q(A)    Q(B)    Q(C)    Q(D)    Q(E)    Q(F)   Pedigree   Volume')");
const Layout kReducedLine("(I4,6F8.1,I9,F12.3)");
// Both numbers are pedigrees and not row numbers, since rows move while the table is compacted.
const Layout kDiscard("('  Discard solution',I4,' (it duplicates solution',I4,')')");

const Layout kOutHead(
    "(16X,'Trial lattices after indexing and LS refinement',/,/,14X,'Only the first 20 lines are "
    "considered for indexing ',/,/,57X,'Lines    Figure   Bravais',/,5X,'Q(A)',5X,'Q(B)',5X,"
    "'Q(C)',5X,'Q(D)',5X,'Q(E)',5X,'Q(F)','  Indexed  of Merit  Lattice  Pedigree  Vol  V/V1')");
const Layout kShtHead(
    "(16X,'Trial lattices after indexing and LS refinement',/,/,14X,'Only the first 20 lines are "
    "considered for indexing ',/,/,45X,'Indexed Fig. Brav Pedi',/,4X,'Q(A)',4X,'Q(B)',4X,'Q(C)',"
    "3X,'Q(D)',3X,'Q(E)',3X,'Q(F)',' Lines Merit Latt gree Volume  V/V1')");
// Takes the same twelve values in the same order as kOutLine, in narrower fields that add up to 80
// characters instead of 104. A change to one argument list has to be made in the other too.
const Layout kShtLine("(3F8.1,3F7.1,I5,F7.1,2X,A1,I7,F7.1,F6.2)");
const Layout kOutLine("(6F9.1,I7,F10.1,7X,A1,I9,F9.1,F7.3)");

const Layout kBestPrinted("(/,' THE ',I2,' BEST SOLUTIONS ARE NOW PRINTED MORE EXTENSIVELY.')");
const Layout kPrinted("(/,A12,' LATTICES ARE PRINTED. ')");
const Layout kNotPrinted("(/,A12,' LATTICES ARE NOT PRINTED. ')");

const Layout kProbableHead(
    "(23X,'The ',I2,' Most Probable Solutions',/,/,55X,'Indexed  Fig.  Pedi Brav',/,"
    "'     Q(A)     Q(B)     Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
// The count prints in I1, so kConsoleBest has to stay a single digit.
const Layout kProbableConsole(
    "(1X,'The ',I1,' Most Probable Solutions',/,56X,'Indexed  Fig.  Pedi Brav',/,"
    "'      Q(A)     Q(B)     Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
// Here the pedigree comes before the Bravais letter, the reverse of the order in kOutLine.
const Layout kProbableLine("(I2,F8.2,5F9.2,I5,F8.1,I5,4X,A1)");
const Layout kProbableLineConsole("(I3,F8.2,5F9.2,I5,F8.1,I5,4X,A1)");
const Layout kDirectHead(
    "(/,20X,'The Direct Constants of these Lattices',/,/,4X,'     a        b        c      alpha    "
    "beta     gamma     ','Volume    V/V1')");
const Layout kDirectConsole(
    "(/,5X,'     a        b        c      alpha    beta     gamma     ','Volume    V/V1')");
const Layout kTitleLine("(/,1X,A)");

// The leading slash makes this layout give an empty record first, so it needs write(), which
// returns several records; kElapsed gives one and can use line().
const Layout kEndLine("(/,'End of ',A,' ',A,' indexing run [',A7,' at ',A8,']')");
const Layout kElapsed("('   Total elapsed time for run:',F11.2,' sec')");

// Goes to the listing right after the table of refined lattices, but to the short listing only
// near the end of the report.
constexpr std::array<std::string_view, 9> kNotes = {
    " * Notes *",
    " \"Lines Indexed\" is the number of lines among the first 20 observed lines that the lattice",
    "   indexes; 20 means complete success.",
    " \"Figure of Merit\" is QOBS(20)/(2*MEANDIFF*NCALC), where MEANDIFF is the mean difference",
    "   between observed and calculated Q over the indexed lines only, and NCALC the number of",
    "   lines generated up to Q=1.03*Q(20) without the absences of the Bravais lattice.",
    "   It is close to the M20 figure of merit, but allows fewer than 20 lines to be indexed.",
    "",
    "",
};

constexpr std::array<std::string_view, 8> kAttention = {
    " ****   Attention   ****",
    " 1. A solution with a figure of merit below 7.0 is worthless.",
    " 2. A solution that leaves more than two very weak lines unexplained is probably worthless",
    "    too, but with a figure of merit above 10 it deserves a closer look.",
    " 3. Even a solution that indexes all lines with a figure of merit above 10 must not be",
    "    accepted without further investigation.",
    "",
    "",
};

void to_both(Hurp6State& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(Unit::OUT, layout, items);
  st.units.put(Unit::SHT, layout, items);
}

// The responsibility box: 70 asterisks wide, an inner frame of 58 W.
std::vector<std::string> responsibility_box() {
  // Pads the text to 68 characters between the asterisks, which gives the full 70; anything longer
  // would be cut off.
  auto row = [](std::string inner) {
    inner.resize(68, ' ');
    return "    *" + inner + "*";
  };
  // Centres a text in the 56 characters between the two W. A text of 50 starts at (56 - 50) / 2 =
  // 3. The text must not exceed 56 characters, because the unsigned subtraction would wrap round.
  auto wrow = [&row](std::string_view text) {
    std::string inner(56, ' ');
    const size_t at = (56 - text.size()) / 2;
    inner.replace(at, text.size(), text);
    return row("     W" + inner + "W");
  };
  std::vector<std::string> r;
  r.push_back("    " + std::string(70, '*'));
  r.push_back(row(""));
  r.push_back(row("  This program gives a number of suggestions that may help you to"));
  r.push_back(row("  find the unit cell that explains your experimental data.  But..."));
  r.push_back(row(""));
  r.push_back(row("     " + std::string(58, 'W')));
  r.push_back(wrow(""));
  r.push_back(wrow("IT IS ENTIRELY THE USER'S RESPONSIBILITY TO DECIDE"));
  r.push_back(wrow("WHETHER ANY OF THE SUGGESTED UNIT CELLS IS THE"));
  r.push_back(wrow("CORRECT CELL."));
  r.push_back(wrow(""));
  r.push_back(row("     " + std::string(58, 'W')));
  r.push_back(row(""));
  r.push_back("    " + std::string(70, '*'));
  return r;
}

// The table stores counts as floats. Rounding them here lets ranking and the 16-line limit compare
// whole lines.
int32_t lines_of(const std::array<float, kLattCols + 1>& row) {
  return round_clamped(row[kColI20], -99999, 99999);
}

int32_t pedigree_of(float value) { return round_clamped(value, -99999999, 99999999); }

// Types outside 1 to 6 give 'P', the unset 0 included; type 3 gives 'C'. Clamping to 0..7 first
// keeps a wild value outside that range instead of letting it become an index.
char bravais_of(float type) {
  const int32_t t = round_clamped(type, 0, 7);
  return (t >= 1 && t <= 6) ? kBravais[static_cast<size_t>(t - 1)] : 'P';
}

// Ranks rows 1..n: most lines indexed, then highest merit; a later row must
// be strictly better to move ahead.
void rank_rows(Hurp6State& st, int32_t p, int32_t n) {
  // One step of a selection sort: the best of rows p to n is brought to row p. A caller gets the
  // whole order by calling it for p = 1, 2, ... in turn.
  auto& t = st.latt.LATT;
  int32_t best = p;
  for (int32_t i = p + 1; i <= n; ++i) {
    const int32_t li = lines_of(t[i]), lb = lines_of(t[best]);
    if (li > lb || (li == lb && t[i][kColMerit] > t[best][kColMerit])) best = i;
  }
  // Only the LATT row moves. VOL is stored by position and has to be computed again after a later
  // ranking.
  if (best != p) std::swap(t[p], t[best]);
}

// The numerical routines work on WORK, so the table row stays as it is until a caller copies WORK
// back.
void load(Hurp6State& st, int32_t row) { st.latt.WORK = st.latt.LATT[row]; }

// Direct cell and volume of a table row without touching the row.
float direct_cell(Hurp6State& st, int32_t row, std::array<float, 6>& cell) {
  // UNTCEL replaces the six constants in WORK by the direct cell and returns the volume through v.
  // Since it works on the copy, the Q constants in the table survive.
  load(st, row);
  float v = 0.0f;
  UNTCEL(st, st.par.WMOL, st.par.DOBS, v, 0, row);
  for (int i = 0; i < 6; ++i) cell[static_cast<size_t>(i)] = st.latt.WORK[i + 1];
  return v;
}

}  // namespace

// Has to run before READER and not after it: a problem with NR above 0 skips the search, and its
// refinement starts from the rows that are in the table by then.
void clear_problem_tables(Hurp6State& st) {
  st.latt.clear();
  for (auto& row : st.zones.ZONE) row.fill(0.0f);
  st.zones.NZ = 0;
  st.zones.NRESTART = 0;
}

void start_records(Hurp6State& st) {
  const auto& r = st.run;
  std::vector<std::string> banner = {
      "HURP6 - ZEL v6, the author's zone-indexing program,",
      "with the zones evaluated by the PM criterion of Ishida and Watanabe",
      "",
      "Based on ZEL version v6.20",
      "",
  };
  banner.push_back(kBannerLast.line({r.VERSION, r.BUILDDATE, halvorin::DATENOW(), halvorin::TIMENOW()}));
  st.units.put(Unit::CONSOLE, "");
  for (const auto& rec : banner) {
    st.units.put(Unit::OUT, rec);
    st.units.put(Unit::SHT, rec);
    // Console records get a blank in front; the two listings take the banner as it is.
    st.units.put(Unit::CONSOLE, " " + rec);
  }
  for (const auto& rec : halvorin::run_start_records(r.PROGNAME, r.VERSION)) st.units.put(Unit::LOG, rec);
  // finish_run subtracts this from the closing time to give the elapsed seconds.
  st.run.START = halvorin::SECNOW();
}

// Normalises each lattice and compacts the table in place. Since kept never exceeds i, a stored
// row cannot overwrite one that is still to be read. At this stage the merit column still holds
// the pedigree.
void reduce_lattices(Hurp6State& st) {
  auto& lt = st.latt;
  const auto& ln = st.lines;
  if (st.sw.MOREOUT) st.units.put(Unit::OUT, kReducedHead, {});
  int32_t kept = 0;
  for (int32_t i = 1; i <= lt.NLATT && i <= kLattRows; ++i) {
    load(st, i);
    NORM3(st);
    const auto& w = lt.WORK;
    bool ok = true;
    // Reduction can leave a constant that is not finite or an axis constant below ABCMIN. Such a
    // lattice is dropped here, before its volume is computed.
    for (int c = 1; c <= 6; ++c) ok = ok && std::isfinite(w[c]);
    for (int c = 1; c <= 3; ++c) ok = ok && w[c] >= ln.ABCMIN && w[c] > 0.0f;
    if (!ok) continue;
    ++kept;
    lt.LATT[kept] = w;
    const float v = QVOLUME(st, kept);
    if (st.sw.MOREOUT)
      st.units.put(Unit::OUT, kReducedLine,
               {kept, w[1], w[2], w[3], w[4], w[5], w[6], pedigree_of(w[kColMerit]), v});
  }
  // Clears the rows behind the last kept one, so that no lattice from before the compaction is
  // left there.
  for (int32_t i = kept + 1; i <= lt.NLATT && i <= kLattRows; ++i) lt.LATT[i].fill(0.0f);
  lt.NLATT = kept;
  st.units.put(Unit::OUT, "");
  auto& t = lt.LATT;
  for (int32_t i = 1; i < kept; ++i)
    for (int32_t m = i + 1; m <= kept; ++m) {
      // Written as a negated <= so that a NaN distance counts as "apart" and discards nothing.
      if (!(constants_apart(t[i], t[m]) <= ln.QEQUAL)) continue;
      // Of two equal lattices the one with fewer lines is marked by a count of 0, and
      // refine_lattices then passes over it. With 14 lines in row i and 17 in row m, row i goes
      // without a note; with 17 and 14, or 15 and 15, row m goes and is reported. A row m that is
      // already 0 is not reported again.
      if (t[i][kColI20] < t[m][kColI20]) {
        t[i][kColI20] = 0.0f;
      } else if (t[m][kColI20] >= 1.0f) {
        t[m][kColI20] = 0.0f;
        st.units.put(Unit::OUT, kDiscard, {pedigree_of(t[m][kColMerit]), pedigree_of(t[i][kColMerit])});
      }
    }
}

// Refines the rows that still have a line count and closes the gaps left by marked duplicates. The
// number of survivors goes into NSOL, which the report uses from here on.
void refine_lattices(Hurp6State& st) {
  auto& lt = st.latt;
  int32_t n = 0;
  for (int32_t i = 1; i <= lt.NLATT && i <= kLattRows; ++i) {
    if (!(lt.LATT[i][kColI20] >= 1.0f)) continue;
    ++n;
    load(st, i);
    lt.WORK[kColI20] = 0.0f;
    // The search keeps the pedigree in the merit column. It is moved to its own column before the
    // cycles, because after refinement the merit column is read as the figure of merit.
    lt.WORK[kColPedigree] = lt.WORK[kColMerit];
    // WORK is not reloaded between cycles, so each one starts from the constants the last one
    // left. REFPAR learns the cycle number from ICYCLE.
    for (int32_t cycle = 1; cycle <= 5; ++cycle) {
      st.sw.ICYCLE = cycle;
      REFPAR(st, n);
    }
    lt.LATT[n] = lt.WORK;
  }
  for (int32_t i = n + 1; i <= lt.NLATT && i <= kLattRows; ++i) lt.LATT[i].fill(0.0f);
  lt.NSOL = n;
}

// Writes the results of one problem in a fixed order: ranked tables, detailed print of the best
// solutions, the most probable solutions, their direct constants and symmetry hints, then the
// closing advice. It needs NSOL from refine_lattices and reorders LATT as it goes.
void report_solutions(Hurp6State& st) {
  auto& lt = st.latt;
  auto& t = lt.LATT;
  const auto& run = st.run;
  const int32_t nsol = lt.NSOL;
  // Headings of the refined lattices.
  if (halvorin::Unit* out = st.units.at(Unit::OUT)) halvorin::NEWPAGE(*out);
  st.units.put(Unit::OUT, kOutHead, {});
  if (halvorin::Unit* sht = st.units.at(Unit::SHT)) halvorin::TITLEPG(*sht, st.title.TITLE);
  st.units.put(Unit::SHT, kShtHead, {});
  // Run log: title, count line, heading.
  int32_t count = 0;
  // Counted ahead of the ranking because the log states the number before it lists the solutions.
  // The test must stay the same as the one that later sends a row to the log.
  for (int32_t i = 1; i <= nsol; ++i)
    if (lines_of(t[i]) >= 16 && t[i][kColMerit] >= run.MERLIM) ++count;
  st.units.put(Unit::LOG, st.title.TITLE);
  st.units.put(Unit::LOG, halvorin::count_record(count, run.MERLIM));
  halvorin::Unit* log = st.units.at(Unit::LOG);
  halvorin::Unit* sum = st.units.at(Unit::SUM);
  const std::array<float, 6> none{};
  if (count > 0 && log != nullptr)
    halvorin::LISTER_B(*log, true, false, 0, 0.0f, 0.0f, 0.0f, ' ', run.INDXPROG, 0,
                       halvorin::CellSpan(none), halvorin::CellSpan(none), st.title.TITLE);
  // Ranking and the tables.
  int32_t previous_lines = -1;
  for (int32_t p = 1; p <= nsol; ++p) {
    // Row p is final after this call, so ranking and printing can share one loop.
    rank_rows(st, p, nsol);
    const int32_t lines = lines_of(t[p]);
    // Rows are ordered by line count, so a drop starts a new group: counts of 20, 20, 18 get a
    // blank record before the first row and before the third.
    if (p == 1 || lines < previous_lines) {
      st.units.put(Unit::OUT, " ");
      st.units.put(Unit::SHT, " ");
    }
    previous_lines = lines;
    std::array<float, 6> cell{};
    const float v = direct_cell(st, p, cell);
    // The top-ranked lattice sets the reference volume for every ratio in the table. If that
    // volume is not positive, the ratios are printed as 0.
    if (p == 1) lt.V1 = v;
    const float ratio = lt.V1 > 0.0f ? v / lt.V1 : 0.0f;
    lt.VOL[p] = v;
    lt.VRATIO[p] = ratio;
    const auto& r = t[p];
    const char bl = bravais_of(r[kColType]);
    const int32_t ped = pedigree_of(r[kColPedigree]);
    const float merit = r[kColMerit];
    // The outputs differ in how much they take: the listing gets every row, the short listing
    // those with enough merit, and the log and summary only those that also index at least 16
    // lines.
    if (merit >= run.MERLIM)
      st.units.put(Unit::SHT, kShtLine, {r[1], r[2], r[3], r[4], r[5], r[6], lines, merit, bl, ped, v, ratio});
    st.units.put(Unit::OUT, kOutLine, {r[1], r[2], r[3], r[4], r[5], r[6], lines, merit, bl, ped, v, ratio});
    if (lines >= 16 && merit >= run.MERLIM) {
      const std::array<float, 6> q{r[1], r[2], r[3], r[4], r[5], r[6]};
      if (log != nullptr)
        halvorin::LISTER_B(*log, false, false, lines, merit, v, ratio, bl, run.INDXPROG, ped,
                           halvorin::CellSpan(q), halvorin::CellSpan(cell), st.title.TITLE);
      if (sum != nullptr)
        halvorin::LISTER_B(*sum, false, true, lines, merit, v, ratio, bl, run.INDXPROG, ped,
                           halvorin::CellSpan(q), halvorin::CellSpan(cell), st.title.TITLE);
    }
  }
  // Notes.
  for (std::string_view rec : kNotes) st.units.put(Unit::OUT, rec);
  st.units.put(Unit::OUT, kBestPrinted, {run.NBEST});
  // Crystal-system preference.
  const auto& ns = st.par.NSYST;
  // NSYST holds 1 for a wanted system and -1 for an unwanted one. A preference applies only if at
  // least one system is wanted.
  const bool prefer = ns[1] == 1 || ns[2] == 1 || ns[3] == 1;
  int32_t level = 0;
  if (prefer) {
    for (int i = 1; i <= 3; ++i) {
      if (ns[i] == 1) st.units.put(Unit::OUT, kPrinted, {kSystemNames[i]});
      if (ns[i] == -1) st.units.put(Unit::OUT, kNotPrinted, {kSystemNames[i]});
    }
    // The lowest NSYST value that still gets printed. For (1, 0, 0) the level is 1 and only the
    // first system passes; for (1, 0, -1) it is 0, so the second passes too and only the third is
    // left out.
    level = (ns[1] == -1 || ns[2] == -1 || ns[3] == -1) ? 0 : 1;
  }
  // The print pass of the best solutions; with a preference it indexes with doubled
  // windows, held in a copy so that the problem's own windows stay as they are.
  zone::LineData problem_lines = prefer ? zone::doubled_windows(st.lines) : zone::LineData{};
  // REFPAR finds its windows in st.lines, so the doubled ones are swapped in for this pass. The
  // matching swap after the loop must always be reached, or the problem would go on with doubled
  // windows.
  if (prefer) std::swap(st.lines, problem_lines);
  int32_t printed = 0;
  // Skipped systems do not count towards NBEST, so the loop may go far down the ranking to find
  // enough solutions.
  for (int32_t p = 1; p <= nsol && printed < run.NBEST; ++p) {
    if (prefer) {
      // The system follows from how many of the cross terms D, E and F differ from zero: none
      // gives 1 (orthorhombic), one gives 2 (monoclinic), and two or three give 3 (triclinic).
      int32_t sys = 1;
      for (int c = 4; c <= 6; ++c)
        if (std::fabs(t[p][c]) > st.lines.QEQUAL) ++sys;
      if (sys > 3) sys = 3;
      if (ns[sys] < level) continue;
    }
    ++printed;
    load(st, p);
    // Cycle 0 sets this print pass apart from the refinement cycles 1 to 5.
    st.sw.ICYCLE = 0;
    REFPAR(st, p);
    // The pass can change the line count and merit of a row, which is why the first n rows are
    // ranked once more below.
    t[p] = lt.WORK;
  }
  if (prefer) std::swap(st.lines, problem_lines);
  // The most probable solutions.
  const int32_t n = nsol < run.NBEST ? nsol : run.NBEST;
  for (int32_t p = 1; p <= n; ++p) rank_rows(st, p, n);
  st.units.put(Unit::OUT, "");
  to_both(st, kProbableHead, {run.NBEST});
  st.units.put(Unit::CONSOLE, kProbableConsole, {kConsoleBest});
  for (int32_t p = 1; p <= n; ++p) {
    const auto& r = t[p];
    const int32_t lines = lines_of(r);
    const char bl = bravais_of(r[kColType]);
    const int32_t ped = pedigree_of(r[kColPedigree]);
    to_both(st, kProbableLine, {p, r[1], r[2], r[3], r[4], r[5], r[6], lines, r[kColMerit], ped, bl});
    if (p <= kConsoleBest)
      st.units.put(Unit::CONSOLE, kProbableLineConsole,
               {p, r[1], r[2], r[3], r[4], r[5], r[6], lines, r[kColMerit], ped, bl});
  }
  // Direct constants and symmetry hints.
  to_both(st, kDirectHead, {});
  st.units.put(Unit::CONSOLE, kDirectConsole, {});
  for (int32_t p = 1; p <= n; ++p) {
    // UNTCEL overwrites WORK, so SYMCHK needs the row loaded again in the next loop. The volumes
    // are computed anew because the second ranking may have moved the rows.
    load(st, p);
    float v = 0.0f;
    UNTCEL(st, st.par.WMOL, st.par.DOBS, v, 1, p);
    lt.VOL[p] = v;
  }
  for (int32_t p = 1; p <= n; ++p) {
    load(st, p);
    SYMCHK(st, lt.VOL[p]);
  }
  // Attention.
  for (std::string_view rec : kAttention) st.units.put(Unit::OUT, rec);
  for (std::string_view rec : kNotes) st.units.put(Unit::SHT, rec);
  for (std::string_view rec : kAttention) st.units.put(Unit::SHT, rec);
  for (const auto& rec : responsibility_box()) {
    st.units.put(Unit::OUT, rec);
    st.units.put(Unit::SHT, rec);
  }
  st.units.put(Unit::OUT, kTitleLine, {st.title.TITLE});
}

void solve_problem(Hurp6State& st) {
  if (st.par.NR <= 0) {
    find_trial_lattices(st);
    reduce_lattices(st);
  }
  refine_lattices(st);
  report_solutions(st);
}

void finish_run(Hurp6State& st) {
  const auto& r = st.run;
  const double elapsed = halvorin::elapsed_seconds(r.START, halvorin::SECNOW());
  // Date and time are taken once, so that the listings and the console show the same moment.
  const std::string date = halvorin::DATENOW(), time = halvorin::TIMENOW();
  for (Unit u : {Unit::OUT, Unit::SHT}) {
    st.units.put(u, kEndLine, {r.PROGNAME, r.VERSION, date, time});
    st.units.put(u, kElapsed, {elapsed});
  }
  for (const auto& rec : kEndLine.write({r.PROGNAME, r.VERSION, date, time})) st.units.put(Unit::CONSOLE, " " + rec);
  st.units.put(Unit::CONSOLE, " " + kElapsed.line({elapsed}));
  st.units.put(Unit::CONSOLE, "");
  st.units.put(Unit::LOG, halvorin::run_finish_record(r.PROGNAME, r.VERSION, elapsed));
}

namespace {

// The line files that the deck's problems name (INP other than 5), asked for and opened
// before any output is touched: the deck is read through once by the problem reader alone,
// with every output unbound. A line file that is missing (or a name refused, or the end of
// the answers) stops the run here with the outputs as they were; the end of the deck or a
// card that does not read end this reading only, the run itself meets them in their place.
std::map<int32_t, std::string> name_line_files(halvorin::Arguments& args, halvorin::Console& console,
                                               const std::vector<std::string>& own_files) {
  // This reading has its own file, state and io, so the run itself later starts at the first card
  // with nothing left over. The new state has no units bound, and whatever READER prints is
  // dropped.
  halvorin::InputFile dat;
  dat.open_or_stop("HURP6.DAT");
  auto st = std::make_unique<Hurp6State>();
  Hurp6Io io;
  io.deck = zone::Deck(dat, "HURP6.DAT");
  io.console = &console;
  io.args = &args;
  io.own_files = own_files;
  st->io = &io;
  // Each call reads one problem with the tables cleared first, just as run_problems does, so both
  // readings treat a problem alike.
  zone::read_deck_for_line_files(console, io.opening_line_file, [&st] {
    clear_problem_tables(*st);
    int32_t nz1 = 0, nz2 = 0, nr = 0;
    float wmol = 0.0f, dobs = 0.0f;
    return READER(*st, nz1, nz2, nr, wmol, dobs);
  });
  return io.line_names;
}

}  // namespace

// Solves the problems one after another until READER returns false. The closing records are
// written before the check for an empty run, so the outputs are complete even when the run is then
// refused.
void run_problems(Hurp6State& st) {
  for (;;) {
    clear_problem_tables(st);
    int32_t nz1 = 0, nz2 = 0, nr = 0;
    float wmol = 0.0f, dobs = 0.0f;
    if (!READER(st, nz1, nz2, nr, wmol, dobs)) break;
    ++st.problems.searched;
    solve_problem(st);
  }
  finish_run(st);
  // A deck whose every problem was skipped, or that holds none, searched nothing: no normal end.
  if (st.problems.searched == 0) {
    if (st.problems.skipped > 0) halvorin::refused_stop("** Every problem of HURP6.DAT was skipped **");
    halvorin::refused_stop("** HURP6.DAT holds no problem **");
  }
}

// Sets up and takes down one run. The order matters: arguments, lock, deck, line files, and only
// then the outputs, so that a failure in an early step happens before any output is opened.
void hurp6_run(Hurp6State& st, halvorin::Arguments& args, halvorin::Console& console) {
  // The dataset name is required (and not otherwise used).
  const std::optional<std::string> dataset = args.take();
  if (!dataset || !halvorin::valid_dataset_name(*dataset))
    halvorin::error_stop("No valid dataset name supplied as arg %1");
  // Flag file, held locked for the whole run: a second run in this folder is refused
  // before it touches an output.
  halvorin::FlagFile flag;
  flag.acquire_or_stop("HPLOG.LNK", "HURP6", "** " + st.run.INDXPROG + " unable to open flagfile");
  // The deck first, read-only, then the outputs as one checked set, so that a missing
  // deck or an output that cannot be opened leaves every earlier output as it was.
  halvorin::InputFile dat;
  dat.open_or_stop("HURP6.DAT");
  const std::vector<std::string> own_files = {"HURP6.DAT", "HURP6.OUT", "HURP6.SHT", "HURP6.VER",
                                              "HURP6.LOG", "HURP6.SUM", "HPLOG.LNK"};
  // Every input before any output: the line files the problems name are opened now.
  const std::map<int32_t, std::string> line_names = name_line_files(args, console, own_files);
  std::map<int32_t, std::unique_ptr<halvorin::InputFile>> line_files = zone::open_line_files(line_names);
  halvorin::OutputSet files;
  files.input("HURP6.DAT");
  files.input("HPLOG.LNK");
  for (const auto& [unit, name] : line_names) files.input(name);
  // These references are taken while more files are still being added, so the set must not move
  // its entries when it grows.
  halvorin::OutputFile& out = files.add("HURP6.OUT");
  halvorin::OutputFile& sht = files.add("HURP6.SHT");
  halvorin::OutputFile& ver = files.add("HURP6.VER");
  halvorin::OutputFile& log = files.add("HURP6.LOG");
  halvorin::OutputFile& sum = files.add("HURP6.SUM");
  files.open_or_stop();
  Hurp6Io io;
  // Built on the file opened above, which the reading for names did not touch, so it still stands
  // at the first card.
  io.deck = zone::Deck(dat, "HURP6.DAT");
  bind_units(st, console, out, sht, ver, log, sum);
  io.console = &console;
  io.args = &args;
  io.own_files = own_files;
  // From here on io owns the open line files and has to outlive the problem loop.
  io.line_files = std::move(line_files);
  io.line_names = line_names;
  st.io = &io;
  // Banners, run-log start line, run constants (set in the state).
  start_records(st);
  run_problems(st);
  // io and the output files are local to this function, while the state belongs to the caller.
  // Both links are cut here so that the state is not left pointing at objects that are gone.
  st.io = nullptr;
  st.units.unbind_all();
  // Checked close: a write error in the last buffered records is an error stop.
  files.close();
}

}  // namespace halvorin::hurp6
