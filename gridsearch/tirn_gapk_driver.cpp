// GAPKRUN: the GAPK stage driver, the engine's stage with this program's texts, units,
// limits and routines: the deck read, the trial lattices reduced and de-duplicated, refined
// and scored, ranked, the run log's and the summary file's lines, the best in detail with
// their direct constants and symmetry hints.
#include <array>

#include "gridsearch/grid_listing_texts.h"
#include "gridsearch/tirn_gapk.h"
#include "lib/runtime/numeric.h"
#include "lib/summary/lister.h"
#include "lib/zone/listing_texts.h"
#include "lib/zone/stage_run.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;

const Layout kReducedHead(
    "(/,13X,'Lattices Reduced and Put into Standard Form',/,/,'         Q(A)    Q(B)    Q(C)    Q(D)    "
    "Q(E)    Q(F)    ','Pedigree')");
// The number, six constants and pedigree take 5 + 48 + 8 = 61 columns, and the heading above is
// spaced to match: its Q(A) ends in column 13, like the first F8.1. Change the two together.
const Layout kReducedLine("(I5,6F8.1,I8)");
const Layout kFound("(/,I6,' trial solutions have been found',/)");
const Layout kDiscard("('  Discard solution',I5,' (it duplicates solution',I5,')')");
const Layout kDiscardConsole("(5X,'Discard solution',I5,' (it duplicates solution',I5,')')");
const Layout kRefinedHead(
    "(/,13X,'Trial Lattices after Indexing and LS Refinement',/,/,13X,'Only the first 20 lines are "
    "considered for indexing ',/,/,58X,'Lines    Figure   Bravais  Pedi',/,'     Q(A)     Q(B)     Q(C)  "
    "   Q(D)      Q(E)     Q(F)  ','Indexed  of Merit  Lattice  gree  Volume')");
const Layout kTitleRecord("(A)");
// With three good solutions and the default limits this reads "   3 solutions found with I20>16
// and Merit > 7.0". F4.1 has room for a merit limit up to 99.9.
const Layout kCount("(I4,' solutions found with I20>',I2,' and Merit >',F4.1)");
const Layout kNone("('** No solutions found with I20>',I2,' and Merit >',F4.1,' **')");
const Layout kRow("(6F9.1,F9.0,F9.1,8X,A1,F8.0,F8.1)");
const Layout kBestShown("(/,'The ',I2,' best solutions will now be shown in more ','detail')");
const Layout kPrinted("(/,A12,' lattices are printed  ')");
const Layout kNotPrinted("(/,A12,' lattices are not printed  ')");
const Layout kProbableHead(
    "(23X,'The ',I2,' Most Probable Solutions',/,/,55X,'Indexed  Fig.  Pedi Brav',/,'     Q(A)     Q(B)  "
    "   Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
// The count has one digit here (I1), which fits kConsoleBest = 5; a console limit of 10 or more
// would need I2, as the listing's heading has for kBest.
const Layout kProbableConsole(
    "(/,1X,A,/,/,1X,'The ',I1,' Most Probable Solutions',/,56X,'Indexed  Fig.  Pedi Brav',/,'      Q(A)  "
    "   Q(B)     Q(C)     Q(D)     Q(E)     Q(F)  Lines','  Merit  gree Latt')");
const Layout kProbableLine("(I2,F8.2,5F9.2,I5,F8.1,I6,3X,A1)");
// One column wider than the listing's row (I3 for I2), so the console heading is shifted by one as
// well: 56X there against 55X in kProbableHead.
const Layout kProbableLineConsole("(I3,F8.2,5F9.2,I5,F8.1,I6,3X,A1)");
const Layout kDirectHead(
    "(/,20X,'The Direct Constants of these Lattices',/,/,4X,'     a        b        c      alpha    beta "
    "    gamma     ','Volume    V/V1')");
const Layout kDirectConsole(
    "(/,5X,'     a        b        c      alpha    beta     gamma     ','Volume    V/V1')");
const Layout kNoFurther("(/,15X,'(No further solutions with I20 >',I3,' and M20 >',F4.1,')')");
const Layout kNoFurtherConsole("(/,'  (No further solutions with I20 >',I3,' and M20 >',F4.1,')')");

// Must stay below the layouts it uses: objects at namespace scope in one file are initialized in
// the order of their definition. Texts given by address point at those layouts, which live as long
// as the program.
const zone::StageRunTexts kTexts{.reduced_head = kReducedHead,
                                 .found_console = &kFound,
                                 .discard = kDiscard,
                                 .discard_console = kDiscardConsole,
                                 .refined_head = kRefinedHead,
                                 .refined_row = kRow,
                                 .notes = gridsearch::kNotes,
                                 .best_shown = kBestShown,
                                 .printed = kPrinted,
                                 .not_printed = kNotPrinted,
                                 .probable_row = kProbableLine,
                                 .probable_row_console = kProbableLineConsole,
                                 .direct_head = kDirectHead,
                                 .direct_head_console = kDirectConsole,
                                 .no_further = &kNoFurther,
                                 .no_further_console = &kNoFurtherConsole};

}  // namespace

// Describes the stage to the shared engine as data plus callbacks, then hands over control once.
// The callbacks reach the lattice, card and title through st at the moment they are called, so
// they see what READER and the earlier steps have left there and not the values at the time of
// building.
void GAPKRUN(TirnState& st) {
  const RunConstants& run = st.run;
  // The limits are copied from the run constants here, so I20MIN and FOMMIN must have their final
  // values before the stage starts. The count line reads the same constants through run, which
  // keeps the limits applied and the limits printed in step.
  const zone::StageRun r{
      .st = st,
      .card = st.card,
      .texts = kTexts,
      .units = {kOutUnit, -1, kLogUnit, kSumUnit},
      .i20min = run.I20MIN,
      .fommin = run.FOMMIN,
      .indxprog = run.INDXPROG,
      .untyped_letter = 'P',
      .rerank_all = true,
      .qualified_most_probable = true,
      .hints_for_all_rows = true,
      .read = [&st] { return READER(st); },
      .norm3 = [&st] { NORM3(st); },
      .reduced_row =
          [&st](int32_t n, const zone::LatticeRow& row) {
            // The column headed Pedigree is filled from the row's merit column. That value is a
            // float, and converting one outside the integer range is undefined in C++, so it is
            // cut and limited first: 12.9 prints as 12, and anything above 99999999 prints as that
            // number, which just fills I8.
            st.units.put(kOutUnit, kReducedLine,
                         {n, row[1], row[2], row[3], row[4], row[5], row[6],
                          halvorin::trunc_clamped(row[zone::kColMerit], -99999999, 99999999)});
          },
      // The refinement cycles use the solution number of the detail pass (no heading of
      // theirs shows it).
      .refine = [&st](int32_t rows) { return zone::refine_rows_in_turn(st, rows, [&st](int32_t) { REFPAR(st); }); },
      .print_pass =
          [&st](int32_t N) {
            // REFPAR has no parameter for the solution number and copies NSHOWN on entry, so the
            // number must be set before the call; the other order would print the number of the
            // previous lattice.
            st.NSHOWN = N;
            REFPAR(st);
          },
      .untcel =
          [&st](int32_t IPRINT, int32_t I) {
            // UNTCEL gives the volume through a reference while the engine expects it as the
            // result, hence the local variable. The weight and density come from the deck's card,
            // not from the problem record.
            float v = 0.0f;
            UNTCEL(st, st.card.WMOL, st.card.DOBS, v, IPRINT, I);
            return v;
          },
      .symchk = [&st](float V) { SYMCHK(st, V); },
      // The run log gets the title, then the count line and the summary heading.
      .count_line =
          [&st, &run](int32_t ngood) {
            st.units.put(kLogUnit, kTitleRecord, {st.title.TITLE});
            if (ngood > 0) {
              st.units.put(kLogUnit, kCount, {ngood, run.I20MIN, run.FOMMIN});
              // Six zeros stand in for both cells, since this call is there for the heading and
              // has no solution to show. It needs the log unit itself, not a layout sent through
              // put, so it is left out when the unit lookup gives null.
              const std::array<float, 6> none{};
              if (halvorin::Unit* log = st.units.at(kLogUnit))
                halvorin::LISTER_B(*log, true, false, 0, 0.0f, 0.0f, 0.0f, ' ', run.INDXPROG, 0,
                                   halvorin::CellSpan(none), halvorin::CellSpan(none), st.title.TITLE);
            } else {
              // With no good solution the log ends with this line after the title, and no summary
              // heading is written because no rows would follow it.
              st.units.put(kLogUnit, kNone, {run.I20MIN, run.FOMMIN});
            }
          },
      .probable_heads =
          [&st] {
            // The two headings announce different counts: 10 rows in the listing and 5 on the
            // console. The console version also carries the title.
            st.units.put(kOutUnit, kProbableHead, {kBest});
            st.units.put(zone::kConsoleUnit, kProbableConsole, {st.title.TITLE, kConsoleBest});
          },
      .closing =
          [&st] {
            st.units.put(kOutUnit, zone::kAttention, {});
            st.units.put(kOutUnit, zone::kBox, {});
          }};
  // The callbacks hold references to st and run, so r may be used only while this function is
  // active. The engine keeps calling READER for the next problem until it returns -1.
  zone::run_stage(r);
}

}  // namespace halvorin::tirngapk
