// The deck reader of JARV's refinement stage: the engine's stage reader with this
// program's texts, routing and pieces. Its own listing (the title page,
// the line echo, the limits) goes to the scratch file after the solution
// records; only the list of cells to be refined and the end of the stage go to
// the main listing.
#include <cmath>
#include <string>
#include <vector>

#include "indexspace/jarv_refine.h"
#include "lib/zone/reader.h"
#include "lib/zone/stage_reader.h"

namespace halvorin::jarv {

namespace {

// Where the reader's own listing goes.
constexpr int32_t kOwn = kGTmp;

// ---------------------------------------------------------------- card layouts
const Layout kLineValues("(8F10.5)");
// Seven columns of value and three of code make ten per line, so a card holds eight lines in 80
// columns, as it does without codes.
const Layout kLineValuesWithCodes("(8(F7.3,A3))");
const Layout kLatticeCard("(8F10.2)");

// ---------------------------------------------------------------- the end of the stage
const Layout kEndOfProgram("('END OF PROGRAM ')");
const Layout kNothingToRefine("(/,'NO SOLUTIONS TO BE REFINED',/)");

// ---------------------------------------------------------------- title page
const Layout kTitlePage(
    "(/,'THIS PROGRAM TRIES TO FIND THE UNITCELL FROM THE ',' POWDER PATTERN OF',/,/,19X,20A4,/,/,"
    "'ZONE-INDEXING METHOD WITH THE PM CRITERION OF ISHIDA AND WATANABE (GAPK STAGE)',/,"
    "'REFINEMENT AND EVALUATION ADAPTED FROM THE ZEL PROGRAM, VERSION 6')");

// ---------------------------------------------------------------- the lines
const Layout kInputCount("(/,'THE INPUT CONSISTED OF THE FOLLOWING',I4,' LINES ')");
// Ten pairs fill a record, and the format starts again for the rest: 23 lines give records of 10,
// 10 and 3.
const Layout kInputList("(10(1X,F8.3,1X,A3))");
const Layout kAppearsTwice(
    "(/,'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX',/,' THE INPUT VALUE ',F10.5,' APPEARS TWICE ',/,"
    "'           CHECK YOUR INPUT',/,' XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX')");
const Layout kInputKind("(/,'THE INPUT CONSISTED OF')");
// The leading '+' is the Fortran carriage control for no line advance. The 22 blanks step over the
// 22 characters of kInputKind, so the kind of input completes that sentence. Changing the
// heading's length means changing the 22X here and in the two layouts for Q and d values.
const Layout kTwoThetas("('+',22X,' TWO THETAS.')");
const Layout kWavelength("('THE WAVELENGTH IS  ',F8.4)");
const Layout kQValues("('+',22X,' Q-VALUES.')");
const Layout kDValues("('+',22X,' D-VALUES.')");
const Layout kLinesUsed("('THE NUMBER OF LINES THAT WILL BE USED IS',I4)");
const Layout kQHeading("('THE INPUT LEADS TO THE FOLLOWING Q-VALUES   ')");
// Each pair takes 13 columns, the same as in kInputList, so the Q values stand in the same columns
// as the input values they come from.
const Layout kQList("(10(1X,F7.1,2X,A3))");
// This layout is not in kTexts: READER writes it through its skipped callback. The 20 in the
// wording is fixed text and has to agree with min_lines there.
const Layout kTooFewLines(
    "('THE NUMBER OF USEFUL LINES  IS ',I4,/,'SINCE THIS IS LESS THAN THE MINIMUM NUMBER OF LINES "
    "THAT THE PROGRAM NEEDS (20),YOU CANNOT EXPECT RELIABLE  RESULTS.   ',/,/,"
    "'THIS PROBLEM IS SKIPPED')");

// ---------------------------------------------------------------- limits and tolerances
const Layout kLinesTooClose(
    "(/,'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX',/,'THE DIFFERENCE IN Q-VALUES BETWEEN LINE ',I3,"
    "' AND THE NEXT IS ONLY ',F6.2,/,'THIS IS ONLY ',F5.2,' DEGREES TWO THETA',/,"
    "'           PLEASE  CHECK  YOUR  INPUT  ',/,'THE PROGRAM WILL CONTINUE, BUT MAY NOT GIVE THE CORRECT "
    "ANSWERS SINCE THE LIMIT FOR  ''EQUAL'' VALUES CAN BE TOO LOW',/,'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX')");
const Layout kMinimumOutput(
    "(/,'ONLY A MINIMUM OF INTERMEDIATE RESULTS WILL BE PRINTED',/,'PUNCH A 1 IN COLUMN 34 OF THE "
    "PARAMETER CARD IF YOU WANT  ',' MORE OUTPUT. ')");
const Layout kIntermediateOutput(
    "(/,'INTERMEDIATE RESULTS ARE PRINTED OUT.',/,'PUNCH A 1 IN COLUMN 50 OF THE PARAMETER CARD IF "
    "YOU WANT ',' THE TEST OUTPUT. ')");
const Layout kTestOutput("(/,'TESTRUN, ALL TEST RESULTS ARE PRINTED.')");
const Layout kLowerLimit("(/,'THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ',F8.2)");
const Layout kEqualityLimit("(/,'VALUES WILL BE CONSIDERED TO BE EQUAL WHEN THEY DIFFER  LESS THAN',F4.1)");
// The two values are TOL2 and then TOL3, in the order in which print_tolerances passes them.
const Layout kTrialTolerances(
    "(/,'(COL 11-15)THE TOLERANCE ON THE TRIAL F IS',F4.1,/,/,'(COL 16-20) THE TOLERANCE ON THE "
    "TRIAL D IS',F4.1)");
const Layout kOverallTolerance(
    "('***********************************************',/,'* THE OVERALL TOLERANCE IS CHANGED "
    "INTO',F6.2,' *',/,'***********************************************')");

// ---------------------------------------------------------------- the lattices
const Layout kLatticesFollow("(/,'INPUT OF COMPLETE LATTICES FOLLOWS (REFINEMENT RUN ONLY)',/)");
const Layout kCellsToRefine("(/,'** LIST OF CELLS TO BE REFINED AND EVALUATED **',/,/)");
const Layout kExceedsStorage("(/,'** EXCEEDS STORAGE ALLOCATED, ONLY FIRST',I4,' WILL BE PROCESSED **',/)");
// The format has room for eight values, but echo_values in kTexts is 6, so a lattice shows its six
// constants and the two remaining fields stay unused.
const Layout kLatticeEcho("('INPUT LATTICE NR.',I3,8F10.2)");
const Layout kLatticesFinished("(/,'LATTICE INPUT FINISHED: FIRST',I4,' WILL BE PROCESSED')");
// An A without a width takes the length of its item, so the symmetry name is printed without
// padding.
const Layout kExtraChance("(/,'LATTICES WITH ',A,' SYMMETRY WILL GET AN EXTRA CHANCE ')");
const Layout kMolecularWeight("(/,'THE GIVEN MOLECULAR WEIGHT IS',F10.3)");
const Layout kObservedDensity("('THE GIVEN OBSERVED DENSITY IS',F10.4)");

// The entries must follow the order in which StageReaderTexts declares its members, as designated
// initializers require. The table stands after the layouts because objects of one source file are
// initialized in order of definition, so each layout exists before it is used here. A nullptr
// marks a text for which this stage supplies no layout. The equality limit and the tolerances are
// absent because print_tolerances writes them.
const zone::StageReaderTexts kTexts{.end = kEndOfProgram,
                                    .no_solutions = kNothingToRefine,
                                    .line_card = kLineValues,
                                    .line_card_intens = kLineValuesWithCodes,
                                    .lattice_card = kLatticeCard,
                                    .input_count = kInputCount,
                                    .input_values = kInputList,
                                    .too_many = nullptr,
                                    .duplicate = kAppearsTwice,
                                    .input_kind = kInputKind,
                                    .two_thetas = kTwoThetas,
                                    .q_values = kQValues,
                                    .d_values = kDValues,
                                    .wavelength = kWavelength,
                                    .lines_used = kLinesUsed,
                                    .leads_to = kQHeading,
                                    .q_list = kQList,
                                    .lines_used_at = zone::LinesUsedAt::q_list,
                                    .limits_head = nullptr,
                                    .limits = nullptr,
                                    .close_lines = kLinesTooClose,
                                    .minimum_output = kMinimumOutput,
                                    .intermediate_output = kIntermediateOutput,
                                    .test_output = kTestOutput,
                                    .lower_limit = kLowerLimit,
                                    .lattices_follow = kLatticesFollow,
                                    .to_be_refined = kCellsToRefine,
                                    .exceeds = kExceedsStorage,
                                    .echo = kLatticeEcho,
                                    .echo_values = 6,
                                    .finished = kLatticesFinished,
                                    .extra_chance = kExtraChance,
                                    .weight = kMolecularWeight,
                                    .density = kObservedDensity};

void print_title_page(GapkState& gs) {
  // The title is cut into twenty words of four characters, one for each A4 field of the 20A4 in
  // kTitlePage; another count or width would shift the text.
  const std::vector<std::string> title_words = words(zone::title_of(gs.title.TITLE), 20, 4);
  gs.units.put(kOwn, kTitlePage.write(std::vector<OutItem>(title_words.begin(), title_words.end())));
  const std::string stars(64, '*');
  // One star, 62 blanks and one star make 64 columns, the width of the full star row. A change to
  // one of the two lengths has to be made in the other.
  const std::string side = "*" + std::string(62, ' ') + "*";
  // Each string is one record, and the empty strings give the blank lines around the box and
  // between the paragraphs.
  gs.units.put(
      kOwn,
      std::vector<std::string>{
          "", stars, side, "*  ARE YOUR INPUT DATA REALLY THE BEST THAT CAN BE OBTAINED   *", side, stars, "",
          "FINDING THE UNIT CELL  DEPENDS FOR 95 PERCENT ON THE QUALITY OF THE INPUT DATA.",
          "A RANDOM ERROR OF 0.03 DEGREES TWOTHETA CAN USUALLY BE TOLERATED, BUT A SYSTEMATIC "
          "(ZERO POINT) ERROR OF 0.02 DEGREES",
          "IS PROBABLY DISASTROUS.  CHECK YOUR INPUT LINES AGAINST THEIR HIGHER ORDERS.", "",
          "DO NOT USE A DEBIJE-SCHERRER CAMERA  UNLESS THE UNIT CELL TO BE EXPECTED IS SMALL.",
          "WOULD YOU LIKE TO SOLVE A JIGSAW PUZZLE WHEN HALF THE PIECES ARE MISSING---"});
}

// The equality limit and the tolerances go to the own listing too; the overall tolerance
// only when it is not the usual 3.0.
void print_tolerances(GapkState& gs) {
  gs.units.put(kOwn, kEqualityLimit, {gs.lines.QEQUAL});
  gs.units.put(kOwn, kTrialTolerances, {gs.TOL2, gs.TOL3});
  // The margin of 0.01 keeps float rounding from counting as a change: 3.005 prints nothing, 2.5
  // prints the box. A blank TOLG becomes 3.0 through tolg_blank in READER, so it prints nothing
  // either.
  if (std::fabs(gs.TOLG - 3.0f) > 0.01f) gs.units.put(kOwn, kOverallTolerance, {gs.TOLG});
}

}  // namespace

// gs is handed over twice, as the engine state and as the stage card, because GapkState derives
// from both. Card values therefore land in the fields that REFPAR, UNTCEL and the tolerance
// print-out read, with no copying afterwards. The callbacks hold gs by reference and write to the
// scratch unit, while listing names the main one.
int32_t READER(GapkState& gs) {
  // A blank TOLG is 3.0 (0.1 itself stays); the equality limit has no override.
  const zone::StageReader r{.st = gs,
                            .deck = gs.deck,
                            .card = gs,
                            .texts = kTexts,
                            .listing = kGOut,
                            .own = kOwn,
                            .min_lines = 20,
                            .tolg_blank = 3.0f,
                            .tolg_tenth_blank = false,
                            .e0_override = 0.0f,
                            .title_page = [&gs] { print_title_page(gs); },
                            .skipped = [&gs](int32_t nobs) { gs.units.put(kOwn, kTooFewLines, {nobs}); },
                            .tolerances = [&gs] { print_tolerances(gs); }};
  return zone::read_stage_problem(r);
}

}  // namespace halvorin::jarv
