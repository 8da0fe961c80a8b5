// The deck reader of JARV's refinement stage. Its own listing (the title page,
// the line echo, the limits) goes to the scratch file after the solution
// records; only the list of cells to be refined and the end of the stage go to
// the main listing.
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "indexspace/jarv_refine.h"
#include "lib/cell/kernel.h"
#include "lib/runtime/stop.h"
#include "lib/zone/reader.h"

namespace halvorin::jarv {

namespace {

// Where the reader's own listing goes.
constexpr int32_t kOwn = kGTmp;

// ---------------------------------------------------------------- card layouts
const Layout kParamCard("(3A1,1X,3I2,2F5.2,F10.5,4I2,2I1,I4,3I2,3F10.5)");
const Layout kLineValues("(8F10.5)");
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
const Layout kInputList("(10(1X,F8.3,1X,A3))");
const Layout kAppearsTwice(
    "(/,'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX',/,' THE INPUT VALUE ',F10.5,' APPEARS TWICE ',/,"
    "'           CHECK YOUR INPUT',/,' XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX')");
const Layout kInputKind("(/,'THE INPUT CONSISTED OF')");
const Layout kTwoThetas("('+',22X,' TWO THETAS.')");
const Layout kWavelength("('THE WAVELENGTH IS  ',F8.4)");
const Layout kQValues("('+',22X,' Q-VALUES.')");
const Layout kDValues("('+',22X,' D-VALUES.')");
const Layout kLinesUsed("('THE NUMBER OF LINES THAT WILL BE USED IS',I4)");
const Layout kQHeading("('THE INPUT LEADS TO THE FOLLOWING Q-VALUES   ')");
const Layout kQList("(10(1X,F7.1,2X,A3))");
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
const Layout kLatticeEcho("('INPUT LATTICE NR.',I3,8F10.2)");
const Layout kLatticesFinished("(/,'LATTICE INPUT FINISHED: FIRST',I4,' WILL BE PROCESSED')");
const Layout kExtraChance("(/,'LATTICES WITH ',A,' SYMMETRY WILL GET AN EXTRA CHANCE ')");
const Layout kMolecularWeight("(/,'THE GIVEN MOLECULAR WEIGHT IS',F10.3)");
const Layout kObservedDensity("('THE GIVEN OBSERVED DENSITY IS',F10.4)");

// Takes the next card of the deck; the end of the deck where a card is due stops the run.
std::string next_card(GapkState& gs) {
  std::string card;
  if (!gs.deck.take(card)) error_stop(eof_error(gs.deck.name()));
  return card;
}

// The end of the stage, said in the main listing.
int32_t end_of_stage(GapkState& gs) {
  gs.units.put(kGOut, kEndOfProgram);
  return -1;
}

// A value and its code for each line, in a layout of ten pairs per record.
void put_value_list(GapkState& gs, const Layout& layout, const float* values, const std::string* codes, int32_t n) {
  std::vector<OutItem> items;
  for (int32_t i = 1; i <= n; ++i) {
    items.emplace_back(values[i]);
    items.emplace_back(codes[i]);
  }
  if (!items.empty()) gs.units.put(kOwn, layout.write(items));
}

// The title card: false at the end of the deck or at its "END" title.
bool read_title(GapkState& gs) {
  ++gs.lines.NPROB;
  gs.lines.NCARD = 0;
  std::string card;
  if (!gs.deck.take(card)) return false;
  gs.title.TITLE = zone::title_of(card);
  return !zone::is_end_title(gs.title.TITLE);
}

// The parameter card: false when it asks for no lattice at all.
bool read_parameter_card(GapkState& gs) {
  gs.sw.MOREOUT = gs.sw.TESTOUT = true;
  gs.sw.LSTOUT = false;
  std::string man, instr, intens;
  const std::string card = next_card(gs);
  gs.TOLG = 0.0f;
  zone::read_card_or_stop(gs.deck, kParamCard, card,
                          {&man, &instr, &intens, &gs.NSYST[1], &gs.NSYST[2], &gs.NSYST[3], &gs.TOL2, &gs.TOL3,
                           &gs.WAVEL, &gs.LINCO, &gs.K, &gs.NQ1, &gs.NQ2, &gs.NZ1, &gs.NZ2, &gs.NR, &gs.INP, &gs.LST,
                           &gs.J, &gs.WMOL, &gs.DOBS, &gs.TOLG});
  gs.INTENS = intens.empty() ? ' ' : intens[0];
  return gs.NR != 0;
}

void print_title_page(GapkState& gs) {
  const std::vector<std::string> title_words = words(zone::title_of(gs.title.TITLE), 20, 4);
  gs.units.put(kOwn, kTitlePage.write(std::vector<OutItem>(title_words.begin(), title_words.end())));
  const std::string stars(64, '*');
  const std::string side = "*" + std::string(62, ' ') + "*";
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

// Blank fields of the parameter card take their defaults; the output switches follow it.
void take_parameter_defaults(GapkState& gs) {
  if (gs.TOL2 < 0.1f) gs.TOL2 = 3.0f;
  if (gs.TOL3 < 0.1f) gs.TOL3 = 4.5f;
  if (gs.WAVEL < 0.1f) gs.WAVEL = 1.5405f;
  if (gs.TOLG < 0.1f) gs.TOLG = 3.0f;
  if (gs.NQ1 == 0) gs.NQ1 = 3;
  if (gs.NQ2 == 0) gs.NQ2 = 6;
  if (gs.NZ1 == 0) gs.NZ1 = 6;
  if (gs.NZ2 == 0) gs.NZ2 = 6;
  gs.sw.MOREOUT = gs.K != 0;
  gs.sw.LSTOUT = gs.LST == 1;
  gs.sw.TESTOUT = gs.J != 0;
  if (gs.sw.TESTOUT) gs.sw.MOREOUT = true;
}

void read_lines(GapkState& gs) {
  auto& ln = gs.lines;
  zone::clear_lines(ln);
  int32_t overflow = 0;
  zone::read_line_cards(
      ln, [&] { return next_card(gs); },
      [&](const Layout& l, const std::string& c, std::initializer_list<InItem> items) {
        zone::read_card_or_stop(gs.deck, l, c, items);
      },
      kLineValues, kLineValuesWithCodes, gs.INTENS == '1', overflow);
  gs.units.put(kOwn, kInputCount, {ln.NINPUT});
  put_value_list(gs, kInputList, ln.VINPUT.data(), ln.CINPUT.data(), ln.NINPUT);
}

// Sorted, without repeats, as Q in 10^4/d^2 whatever the input was.
void convert_lines_to_q(GapkState& gs) {
  auto& ln = gs.lines;
  zone::select_lines(ln);
  auto duplicate = [&](float v) { gs.units.put(kOwn, kAppearsTwice, {v}); };
  if (zone::ascending_input(ln)) {
    zone::sort_and_remove_duplicates(ln, 1, duplicate);
    gs.units.put(kOwn, kInputKind);
    if (zone::two_theta_input(ln)) {
      gs.units.put(kOwn, kTwoThetas);
      zone::two_theta_to_q(ln, gs.WAVEL, 0.0f);
      gs.units.put(kOwn, kWavelength, {gs.WAVEL});
    } else {
      gs.units.put(kOwn, kQValues);
    }
  } else {
    zone::sort_and_remove_duplicates(ln, 0, duplicate);
    gs.units.put(kOwn, kInputKind);
    gs.units.put(kOwn, kDValues);
    zone::d_to_q(ln);
  }
  zone::drop_unusable_lines(ln);
  gs.units.put(kOwn, kLinesUsed, {ln.NOBS});
  gs.units.put(kOwn, kQHeading);
  put_value_list(gs, kQList, ln.QOBS.data(), ln.INTCODE.data(), ln.NOBS);
}

// Passes over the lattice cards of a skipped problem up to their "0" card, so
// that the next title read is the card after them.
void skip_lattice_cards(GapkState& gs) {
  std::string card;
  while (gs.deck.peek() != nullptr) {
    gs.deck.take(card);
    float first = 0.0f;
    zone::read_card_or_stop(gs.deck, kLatticeCard, card, {&first});
    if (first == 0.0f) return;
  }
}

void set_windows_and_equality_limit(GapkState& gs) {
  auto& ln = gs.lines;
  zone::tolerance_windows(ln, gs.TOLG);
  ln.ABCMIN = 1.0f;
  ln.QEQUAL = zone::equality_limit(ln, 0.0f, [&](int32_t i, float d) {
    const float q = ln.QOBS[i + 1];
    gs.units.put(kOwn, kLinesTooClose, {i, d, gs.WAVEL * halvorin::cell::kDegreesPerRadian7 * d / (200.0f * std::sqrt(q))});
  });
}

void print_output_level_and_limits(GapkState& gs) {
  if (!gs.sw.MOREOUT) {
    gs.units.put(kOwn, kMinimumOutput);
  } else if (!gs.sw.TESTOUT) {
    gs.units.put(kOwn, kIntermediateOutput);
  } else {
    gs.units.put(kOwn, kTestOutput);
  }
  gs.units.put(kOwn, kLowerLimit, {gs.lines.ABCMIN});
  gs.units.put(kOwn, kEqualityLimit, {gs.lines.QEQUAL});
  gs.units.put(kOwn, kTrialTolerances, {gs.TOL2, gs.TOL3});
  if (std::fabs(gs.TOLG - 3.0f) > 0.01f) gs.units.put(kOwn, kOverallTolerance, {gs.TOLG});
}

// The lattice cards up to the "0" card into the table (the first kGapkRows of
// them), each echoed in the main listing. Returns the number of rows filled.
int32_t read_lattices(GapkState& gs) {
  gs.units.put(kOwn, kLatticesFollow);
  gs.units.put(kGOut, kCellsToRefine);
  int32_t count = 0;
  for (;;) {
    const std::string card = next_card(gs);
    std::array<float, 9> v{};
    zone::read_card_or_stop(gs.deck, kLatticeCard, card, {&v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]});
    if (v[1] == 0.0f) break;
    ++count;
    if (count <= kGapkRows) {
      auto& row = gs.latt.LATT[count];
      for (int i = 1; i <= 6; ++i) row[i] = v[i];
      row[7] = 99.0f;
      row[8] = static_cast<float>(count);
    } else if (count == kGapkRows + 1) {
      gs.units.put(kGOut, kExceedsStorage, {kGapkRows});
    }
    gs.units.put(kGOut, kLatticeEcho, {count, v[1], v[2], v[3], v[4], v[5], v[6]});
  }
  const int32_t NR = count < kGapkRows ? count : kGapkRows;
  gs.latt.NLATT = NR;
  gs.units.put(kGOut, kLatticesFinished, {NR});
  return NR;
}

void print_extra_chances_and_density(GapkState& gs) {
  static const char* kNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};
  for (int32_t s = 1; s <= 3; ++s)
    if (gs.NSYST[s] == 1) gs.units.put(kOwn, kExtraChance, {kNames[s]});
  gs.units.put(kOwn, kMolecularWeight, {gs.WMOL});
  gs.units.put(kOwn, kObservedDensity, {gs.DOBS});
}

}  // namespace

int32_t READER(GapkState& gs) {
  for (;;) {
    if (!read_title(gs)) return end_of_stage(gs);
    if (!read_parameter_card(gs)) {
      gs.units.put(kGOut, kNothingToRefine);
      return end_of_stage(gs);
    }
    print_title_page(gs);
    take_parameter_defaults(gs);
    read_lines(gs);
    convert_lines_to_q(gs);
    if (gs.lines.NOBS < 20) {
      gs.units.put(kOwn, kTooFewLines, {gs.lines.NOBS});
      skip_lattice_cards(gs);
      continue;
    }
    set_windows_and_equality_limit(gs);
    print_output_level_and_limits(gs);
    const int32_t NR = read_lattices(gs);
    print_extra_chances_and_density(gs);
    return NR;
  }
}

}  // namespace halvorin::jarv
