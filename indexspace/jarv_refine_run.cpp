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
#include "lib/zone/stage_run.h"
#include "lib/runtime/numeric.h"
#include "lib/summary/lister.h"
#include "lib/summary/runlog.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::jarv {

namespace {

using Row = zone::LatticeRow;

// The slashes at the start give an empty record, then the heading, then another empty record
// before note 1. print_closing_texts relies on this order when it cuts the heading out. A doubled
// apostrophe stands for one in the printed text.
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
// One row takes nine items: the serial number, the six constants with one decimal, then the hits
// and the pedigree as whole numbers.
const Layout kStandardFormRow("(I5,6F8.1,2F8.0)");
const Layout kDiscard("('  Discard solution',I3,' (it duplicates solution',I3,')')");
const Layout kDiscardConsole("('   Discard solution',I3,' (it duplicates solution',I3,')')");
const Layout kRefinedHead(
    "(/,13X,'TRIAL LATTICES AFTER INDEXING AND LS REFINEMENT',/,/,13X,'ONLY THE FIRST 20 LINES ARE "
    "CONSIDERED FOR INDEXING ',/,/,58X,'LINES  FIGURE    BRAVAIS',/,'     A        B        C        D "
    "        E        F    INDEXED  OF MERIT  LATTICE  PEDIGREE  ','VOLUME')");
// The '15' is fixed text and matches kQualifyingI20, which is 16: more than 15 means at least 16.
// If the constant changes, this text and the next one must change too.
const Layout kSolutionsFound("(I4,' solutions found with I20>15 and Merit >',F5.1)");
const Layout kNoSolutionsFound("('** No solutions found with I20>15 and Merit >',F4.1,' **')");
const Layout kRefinedRow("(6F9.1,F9.0,F9.1,8X,A1,F9.0,F8.1)");
const Layout kBestInDetail("(/,'THE ',I2,' BEST SOLUTIONS ARE NOW PRINTED MORE EXTENSIVELY.')");
const Layout kMostProbableHead(
    "(23X,'The ',I2,' Most Probable Solutions',/,/,55X,'Indexed  Fig.  Pedi Brav',/,'     Q(A)     Q(B)  "
    "   Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
// The count has an I1 field, so kStageConsoleRows must stay at 9 or below; Fortran formatting
// fills a field that is too narrow with asterisks. The listing's heading has I2.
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

// A text shorter than the twelve columns of A12 is set to the right, with blanks before it.
const Layout kPrinted("(/,A12,' LATTICES ARE PRINTED. ')");
const Layout kNotPrinted("(/,A12,' LATTICES ARE NOT PRINTED. ')");

// The lines indexed that a qualifying lattice needs.
constexpr int32_t kQualifyingI20 = 16;

void put_records(GapkState& gs, int32_t unit, const std::vector<std::string>& recs) {
  for (const auto& r : recs) gs.units.put(unit, r);
}

// Five refinement cycles of the held row `from` in gs's work area, as
// lattice number N.
Row refine_row(GapkState& gs, const Row& from, int32_t N) {
  // N serves as the solution number in the print-out; the lattice to refine comes from the row.
  return zone::refine_held_row(gs, from, [&gs, N] { REFPAR(gs, N); });
}

// Five refinement cycles for every row still held; the refined rows move up.
// Returns their number. Without the test output a cycle reads the lines and
// writes only its work area, so the rows are refined side by side, each in a
// copy of the stage's engine blocks.
int32_t refine_lattices(const JarvState& st, GapkState& gs, int32_t rows) {
  auto& L = gs.latt.LATT;
  std::vector<int32_t> held;
  // Rows count from 1, and a value below 1 in element 7 marks a row that is no longer held. The
  // numbers are collected in ascending order, so the refined rows keep their relative order.
  for (int32_t i = 1; i <= rows; ++i)
    if (L[i][7] >= 1.0f) held.push_back(i);
  const int32_t n = static_cast<int32_t>(held.size());
  // Results go to a separate array, with one slot for each held row. The source rows stay
  // unchanged while workers read them, and the order of the results does not depend on which
  // worker finishes first.
  std::vector<Row> refined(held.size());
  // Test output is written while a row is refined, so here the rows go one after another through
  // gs itself, which has the units bound. Side by side, their records would be mixed.
  if (gs.sw.TESTOUT) {
    for (int32_t j = 0; j < n; ++j)
      refined[static_cast<size_t>(j)] = refine_row(gs, L[held[static_cast<size_t>(j)]], j + 1);
  } else {
    // The lock guards only the list of spare copies; refining happens outside it, otherwise the
    // workers would wait for each other.
    std::mutex lock;
    std::vector<std::unique_ptr<GapkState>> spare;
    on_workers(st, n, 1, [&](int32_t j) {
      std::unique_ptr<GapkState> own;
      {
        const std::lock_guard<std::mutex> g(lock);
        // A copy left by a finished row is taken again before a new one is made, so there are
        // never more copies than rows being refined at once. A reused copy still carries the
        // previous row's work area, so a refinement must start from its own row alone.
        if (!spare.empty()) {
          own = std::move(spare.back());
          spare.pop_back();
        }
      }
      if (!own) {
        own = std::make_unique<GapkState>();
        // The cast copies only the engine part. The card fields and the deck stay at their
        // defaults, which is why WAVEL and TOL3, the card values REFPAR reads, are set separately
        // below. If REFPAR comes to use another card field, it must be copied here as well.
        static_cast<zone::EngineState&>(*own) = gs;
        // The copied unit table would let several threads write to the same units, so the copy is
        // cut off from them.
        own->units.unbind_all();
        own->WAVEL = gs.WAVEL;
        own->TOL3 = gs.TOL3;
      }
      // Each j has its own slot and the array is not resized, so this store needs no lock.
      refined[static_cast<size_t>(j)] = refine_row(*own, L[held[static_cast<size_t>(j)]], j + 1);
      const std::lock_guard<std::mutex> g(lock);
      spare.push_back(std::move(own));
    });
  }
  // This needs all workers to have finished. With rows 1, 3 and 4 of 5 held, the results fill rows
  // 1 to 3, and the next loop clears rows 4 and 5.
  for (int32_t j = 0; j < n; ++j) L[j + 1] = refined[static_cast<size_t>(j)];
  for (int32_t i = n + 1; i <= rows; ++i) L[i] = Row{};
  // The work area and the counter as the last row left them.
  gs.running = n;
  gs.sw.ICYCLE = 0;
  // Workers refine in their own copies and leave gs's work area alone, so it is set here to what
  // the one-by-one route would leave. With no rows, back() would have no element to return.
  if (n > 0) gs.latt.WORK = refined.back();
  return n;
}

void print_closing_texts(GapkState& gs) {
  put_records(gs, kGOut, kAttention.write({}));
  // The records start with a blank, the heading and a blank. Removing the second and third leaves
  // one blank before note 1, and the size test keeps the erase inside the vector.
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

const zone::StageRunTexts kTexts{.reduced_head = kStandardFormHead,
                                 .found_console = nullptr,
                                 .discard = kDiscard,
                                 .discard_console = kDiscardConsole,
                                 .refined_head = kRefinedHead,
                                 .refined_row = kRefinedRow,
                                 .notes = kNotes,
                                 .best_shown = kBestInDetail,
                                 .printed = kPrinted,
                                 .not_printed = kNotPrinted,
                                 .probable_row = kMostProbableRow,
                                 .probable_row_console = kMostProbableRowConsole,
                                 .direct_head = kDirectHead,
                                 .direct_head_console = kDirectHeadConsole,
                                 .no_further = nullptr,
                                 .no_further_console = nullptr};

}  // namespace

// The stage keeps its working state in the local gs, and the callbacks reach it by reference. They
// are valid only while this function runs, so run_stage has to be done with them when it returns.
void GAPKRUN(JarvState& st, float WLENG) {
  GapkState gs;
  gs.units.unbind_all();
  // Each unit is bound under its own number, so kGOut and the other stage constants must equal
  // JARV's unit numbers. REF is not bound: the stage takes its deck from memory.
  for (UnitNo u : {CON, OUT, SHT, LOG, SUM, TMP}) gs.units.bind(u, st.units.at(u));
  gs.deck = zone::Deck(st.hand.deck, "JARV.REF");
  // The limit from the input replaces the default of 9.0 and serves both the run and the count
  // line in the log.
  gs.FOMMIN = st.opa.FOMMIN;
  gs.INDXPROG = st.id.INDXPROG;
  // The run log's title was written at the start of the run; the most probable solutions
  // are the lattices shown in detail, and only they get symmetry hints.
  const zone::StageRun r{
      .st = gs,
      .card = gs,
      .texts = kTexts,
      .units = {kGOut, kGSht, kGLog, kGSum},
      .i20min = kQualifyingI20,
      .fommin = gs.FOMMIN,
      .indxprog = gs.INDXPROG,
      .untyped_letter = 'A',
      .rerank_all = false,
      .qualified_most_probable = false,
      .hints_for_all_rows = false,
      .read =
          [&gs, WLENG] {
            // The read comes first so that the driver's wavelength is what remains in gs
            // afterwards. A negative WLENG counts by its size, -1.54 as 1.54; when the stage is to
            // end, WAVEL is left as it is.
            const int32_t NR = READER(gs);
            // The deck carries no wavelength: the refinement takes the driver's.
            if (NR >= 0) gs.WAVEL = std::fabs(WLENG);
            return NR;
          },
      .norm3 = [&gs] { NORM3(gs); },
      .reduced_row =
          [&gs](int32_t n, const Row& row) {
            gs.units.put(kGOut, kStandardFormRow, {n, row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8]});
          },
      .refine = [&st, &gs](int32_t rows) { return refine_lattices(st, gs, rows); },
      .print_pass = [&gs](int32_t N) { REFPAR(gs, N); },
      .untcel =
          [&gs](int32_t IPRINT, int32_t I) {
            float V = 0.0f;
            UNTCEL(gs, gs.WMOL, gs.DOBS, V, IPRINT, I);
            return V;
          },
      .symchk = [&gs](float V) { SYMCHK(gs, V); },
      .count_line =
          [&gs](int32_t ngood) {
            // The summary heading is written only when lines can follow it; with no qualifying
            // solution the log gets the single message instead.
            if (ngood > 0) {
              gs.units.put(kGLog, kSolutionsFound, {ngood, gs.FOMMIN});
              gs.units.put(kGLog, summary_heading(false));
            } else {
              gs.units.put(kGLog, kNoSolutionsFound, {gs.FOMMIN});
            }
          },
      .probable_heads =
          [&gs] {
            gs.units.put({kGOut, kGSht}, kMostProbableHead, {zone::kStageInDetail});
            gs.units.put(zone::kConsoleUnit, kMostProbableHeadConsole, {zone::kStageConsoleRows});
          },
      .closing = [&gs] { print_closing_texts(gs); }};
  // Everything r refers to has to be set before this call: the units, the deck, the merit limit
  // and the program name.
  zone::run_stage(r);
}

}  // namespace halvorin::jarv
