// The GAPK deck reader: the engine's stage reader with this program's texts, routing and
// pieces. The reader's own listing goes to the scratch file's unit (after
// the solution records); the equality limit, the tolerance and the lattice echo go to the
// listing.
#include "gridsearch/tirn_gapk.h"
#include "lib/zone/reader_texts.h"
#include "lib/zone/stage_reader.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;
using zone::reader_texts::kLineCardIntens;
using zone::reader_texts::kBestData;
using zone::reader_texts::kInputCount;
using zone::reader_texts::kInputValues;
using zone::reader_texts::kTooMany;
using zone::reader_texts::kConsisted;
using zone::reader_texts::kWavelength;
using zone::reader_texts::kLinesUsed;
using zone::reader_texts::kLeadsTo;
using zone::reader_texts::kQList;
using zone::reader_texts::kDuplicate;
using zone::reader_texts::kLimitsHead;
using zone::reader_texts::kLimits;
using zone::reader_texts::kClose;
using zone::reader_texts::kTestOut;
using zone::reader_texts::kWeight;
using zone::reader_texts::kDensity;

// This is unit 8, the scratch file that also receives the solution records. Texts sent to kOwn
// therefore do not appear in the listing on unit 6 unless they are written there as well, as
// kTooFew is.
constexpr int32_t kOwn = kTmpUnit;  // the reader's own listing

const Layout kEnd("(/,'End of GAPK refinement and evaluation')");
const Layout kNoSolutions("(/,'No solutions to be refined',/)");
const Layout kLineCard("(8F10.6)");
// Eight fields of 13 columns make a card of 104 columns, longer than the 80 of a line card (eight
// fields of 10). The deck writer has to keep to these widths, because values are found by column
// and not by separators.
const Layout kLatticeCard("(8F13.5)");

const Layout kTitlePage(
    "(/,'THIS PROGRAM TRIES TO FIND THE UNITCELL FROM THE ',' POWDER PATTERN OF',/,/,19X,A,/,/,"
    "'ZONE-INDEXING METHOD OF VORNIK, ZONES EVALUATED BY THE PM CRITERION OF ISHIDA AND WATANABE "
    "(J.APPL.CRYST.)',/,"
    "'REFINEMENT AND EVALUATION OF THE ZONE-INDEXING PROGRAM, VERSION 6')");
// The leading '+' is the Fortran carriage control for staying on the same line. Together with 22X
// it leaves the text already on that line readable and adds the kind of input after it; the two
// layouts below work the same way and must keep the same offset.
const Layout kTwoTheta("('+',22X,' TWO THETAS.')");
const Layout kQValues("('+',22X,' Q-VALUES.')");
const Layout kDValues("('+',22X,' D-VALUES.')");
// The 20 in this text is fixed wording, while the test itself uses NOBSMIN from the run constants.
// If that limit changes, this sentence has to change with it.
const Layout kTooFew(
    "('THE NUMBER OF USEFUL LINES  IS ',I4,/,' SINCE THIS IS LESS THAN THE MINIMUM NUMBER OF "
    "LINES THAT THE PROGRAM NEEDS (20),YOU CANNOT EXPECT RELIABLE  RESULTS.   ',/,/,"
    "' THIS PROBLEM IS SKIPPED')");
const Layout kMinimumOut(
    "(/,'Only a minimum of intermediate results will be printed',/,'(Type a 1 in column 34 of the "
    "parameter line for more ','detailed output)')");
const Layout kMoreOut(
    "(/,'INTERMEDIATE RESULTS ARE PRINTED OUT.',/,'PUNCH A 1 IN COLUMN 50 OF THE PARAMETER CARD IF "
    "YOU WANT ',' THE TEST OUTPUT. ')");
const Layout kLowerLimit("(/,'THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ',F8.2)");
// F4.1 has room for limits up to 99.9.
const Layout kEqual("(/,'Q-values will be taken to be equal if they differ by ','less than',F4.1)");
const Layout kTolg("('Indexing tolerance for lattices (TOLG) is',F6.2)");
const Layout kLatticesFollow("(/,'INPUT OF COMPLETE LATTICES FOLLOWS (REFINEMENT RUN ONLY)',/)");
const Layout kToBeRefined("(/,'Solutions to be Refined and Evaluated by GAPK:',/)");
const Layout kExceeds("(/,'** EXCEEDS STORAGE ALLOCATED, ONLY FIRST',I5,' WILL BE PROCESSED **',/)");
// The eight F10.2 fields belong to echo_values = 8 in the table below; change both together. I4 is
// wide enough for each row number up to the 5000 that the lattice table holds.
const Layout kEcho("('Solution',I4,': ',8F10.2)");
const Layout kFinished("(/,'Lattice input finished:  First',I5,' will be processed')");
const Layout kExtraChance("(/,'LATTICES WITH ',A12,' SYMMETRY WILL GET AN EXTRA CHANCE ')");

// Joins the texts shared through reader_texts with the ones defined above, which must come first
// because objects in one file are initialized in order of definition. Besides layouts it carries
// two settings: where the lines-used message is given, and how many values of a lattice are
// echoed.
const zone::StageReaderTexts kTexts{.end = kEnd,
                                    .no_solutions = kNoSolutions,
                                    .line_card = kLineCard,
                                    .line_card_intens = kLineCardIntens,
                                    .lattice_card = kLatticeCard,
                                    .input_count = kInputCount,
                                    .input_values = kInputValues,
                                    .too_many = &kTooMany,
                                    .duplicate = kDuplicate,
                                    .input_kind = kConsisted,
                                    .two_thetas = kTwoTheta,
                                    .q_values = kQValues,
                                    .d_values = kDValues,
                                    .wavelength = kWavelength,
                                    .lines_used = kLinesUsed,
                                    .leads_to = kLeadsTo,
                                    .q_list = kQList,
                                    .lines_used_at = zone::LinesUsedAt::conversion,
                                    .limits_head = &kLimitsHead,
                                    .limits = &kLimits,
                                    .close_lines = kClose,
                                    .minimum_output = kMinimumOut,
                                    .intermediate_output = kMoreOut,
                                    .test_output = kTestOut,
                                    .lower_limit = kLowerLimit,
                                    .lattices_follow = kLatticesFollow,
                                    .to_be_refined = kToBeRefined,
                                    .exceeds = kExceeds,
                                    .echo = kEcho,
                                    .echo_values = 8,
                                    .finished = kFinished,
                                    .extra_chance = kExtraChance,
                                    .weight = kWeight,
                                    .density = kDensity};

}  // namespace

// The description is built anew for each problem because the tolerance default and the e0 override
// are taken from the state. The result of the shared reader is passed back unchanged, so a count
// of lattices or the closing -1 reaches the stage driver directly.
int32_t READER(TirnState& st) {
  // The reader works on st.gapk_deck, the deck as read back, and not on the card texts in st.deck.
  // With min_lines at 20, a problem with 19 useful lines is skipped and one with 20 is kept. The
  // override is FMINEQ0 from TIRN.DAT, which is 0 unless the problem sets it.
  const zone::StageReader r{
      .st = st,
      .deck = st.gapk_deck,
      .card = st.card,
      .texts = kTexts,
      .listing = kOutUnit,
      .own = kOwn,
      .min_lines = st.run.NOBSMIN,
      // A blank TOLG is 6.0, or 3.0 when the problem has spurious lines.
      .tolg_blank = st.prob.NSPURI > 0 ? 3.0f : 6.0f,
      .tolg_tenth_blank = true,
      .e0_override = st.prob.FMINEQ0,
      .title_page =
          [&st] {
            // The title is looked up when the page is written, not when r is built, so it is the
            // one that stands in the state at that moment.
            st.units.put(kOwn, kTitlePage, {st.title.TITLE});
            st.units.put(kOwn, kBestData, {});
          },
      .skipped =
          [&st](int32_t nobs) {
            // Said in the scratch listing and the listing alike (the stage adds the console).
            st.units.put(kOwn, kTooFew, {nobs});
            st.units.put(kOutUnit, kTooFew, {nobs});
          },
      .tolerances =
          [&st] {
            // Both values are taken from the state when the callback runs, so the listing shows
            // the tolerances in force. Printing tolg_blank instead would be wrong for a card that
            // gives its own TOLG.
            st.units.put(kOutUnit, kEqual, {st.lines.QEQUAL});
            st.units.put(kOutUnit, kTolg, {st.card.TOLG});
          }};
  // The callbacks refer to st and r is a local object, so the reading has to be finished when this
  // call returns.
  return zone::read_stage_problem(r);
}

}  // namespace halvorin::tirngapk
