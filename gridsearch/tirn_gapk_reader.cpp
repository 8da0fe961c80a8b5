// The GAPK deck reader: the zone-family reader's stages with this program's parameter
// card, texts and routing. The reader's own listing goes to the scratch file's unit (after
// the solution records); the equality limit, the tolerance and the lattice echo go to the
// listing.
#include <cmath>
#include <string>
#include <vector>

#include "gridsearch/tirn_gapk.h"
#include "lib/cell/kernel.h"
#include "lib/runtime/stop.h"
#include "lib/zone/reader.h"
#include "lib/zone/reader_texts.h"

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

constexpr float kDeg = cell::kDegreesPerRadian7;
constexpr int32_t kOwn = kTmpUnit;  // the reader's own listing

const Layout kEnd("(/,'End of GAPK refinement and evaluation')");
const Layout kNoSolutions("(/,'No solutions to be refined',/)");
const Layout kParamCard("(3A1,1X,3I2,2F5.2,F10.5,4I2,2I1,I4,3I2,3F10.5)");
const Layout kLineCard("(8F10.6)");
const Layout kLatticeCard("(8F13.5)");

const Layout kTitlePage(
    "(/,'THIS PROGRAM TRIES TO FIND THE UNITCELL FROM THE ',' POWDER PATTERN OF',/,/,19X,A,/,/,"
    "'ZONE-INDEXING METHOD OF VORNIK, ZONES EVALUATED BY THE PM CRITERION OF ISHIDA AND WATANABE "
    "(J.APPL.CRYST.)',/,"
    "'REFINEMENT AND EVALUATION OF THE ZONE-INDEXING PROGRAM, VERSION 6')");
const Layout kTwoTheta("('+',22X,' TWO THETAS.')");
const Layout kQValues("('+',22X,' Q-VALUES.')");
const Layout kDValues("('+',22X,' D-VALUES.')");
const Layout kTooFew(
    "('THE NUMBER OF USEFUL LINES  IS ',I4,/,' SINCE THIS IS LESS THAN THE MINIMUM NUMBER OF "
    "LINES THAT THE PROGRAM NEEDS (20),YOU CANNOT EXPECT RELIABLE  RESULTS.   ',/,/,"
    "' THIS PROBLEM IS SKIPPED')");
const Layout kTooFewConsole("(/,' Only',I4,' useful lines: the problem is skipped, nothing is refined')");
const Layout kMinimumOut(
    "(/,'Only a minimum of intermediate results will be printed',/,'(Type a 1 in column 34 of the "
    "parameter line for more ','detailed output)')");
const Layout kMoreOut(
    "(/,'INTERMEDIATE RESULTS ARE PRINTED OUT.',/,'PUNCH A 1 IN COLUMN 50 OF THE PARAMETER CARD IF "
    "YOU WANT ',' THE TEST OUTPUT. ')");
const Layout kLowerLimit("(/,'THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ',F8.2)");
const Layout kEqual("(/,'Q-values will be taken to be equal if they differ by ','less than',F4.1)");
const Layout kTolg("('Indexing tolerance for lattices (TOLG) is',F6.2)");
const Layout kLatticesFollow("(/,'INPUT OF COMPLETE LATTICES FOLLOWS (REFINEMENT RUN ONLY)',/)");
const Layout kToBeRefined("(/,'Solutions to be Refined and Evaluated by GAPK:',/)");
const Layout kExceeds("(/,'** EXCEEDS STORAGE ALLOCATED, ONLY FIRST',I5,' WILL BE PROCESSED **',/)");
const Layout kEcho("('Solution',I4,': ',8F10.2)");
const Layout kFinished("(/,'Lattice input finished:  First',I5,' will be processed')");
const Layout kExtraChance("(/,'LATTICES WITH ',A12,' SYMMETRY WILL GET AN EXTRA CHANCE ')");

constexpr const char* kSystemNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};

std::string next_card(zone::Deck& deck) {
  std::string card;
  if (!deck.take(card)) halvorin::error_stop(halvorin::eof_error(deck.name()));
  return card;
}

void own(TirnState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(kOwn, layout, items);
}

void listing(TirnState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put(kOutUnit, layout, items);
}

void list_values(TirnState& st, const Layout& layout, bool q_values) {
  const auto& ln = st.lines;
  std::vector<halvorin::OutItem> items;
  const int32_t n = q_values ? ln.NOBS : ln.NINPUT;
  for (int32_t i = 1; i <= n; ++i) {
    items.emplace_back(q_values ? ln.QOBS[static_cast<size_t>(i)] : ln.VINPUT[static_cast<size_t>(i)]);
    items.emplace_back(q_values ? ln.INTCODE[static_cast<size_t>(i)] : ln.CINPUT[static_cast<size_t>(i)]);
  }
  if (items.empty()) return;
  for (const auto& rec : layout.write(items)) st.units.put(kOwn, rec);
}

// Lattice cards up to the card whose first value is exactly 0; returns the cards read.
int32_t read_lattices(TirnState& st, zone::Deck& deck, bool store) {
  int32_t cards = 0;
  for (;;) {
    const std::string card = next_card(deck);
    std::array<float, 8> v{};
    zone::read_card_or_stop(deck, kLatticeCard, card, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]});
    if (v[0] == 0.0f) return cards;
    ++cards;
    if (!store) continue;
    if (cards <= st.latt.rows()) {
      auto& row = st.latt.LATT[static_cast<size_t>(cards)];
      for (size_t c = 1; c <= 6; ++c) row[c] = v[c - 1];
      row[zone::kColI20] = 99.0f;
      row[zone::kColMerit] = static_cast<float>(cards);
    } else if (cards == st.latt.rows() + 1) {
      listing(st, kExceeds, {st.latt.rows()});
    }
    listing(st, kEcho, {cards, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
  }
}

// The title card; false at the end of the deck or at the END title, which end the stage.
bool read_title(TirnState& st) {
  zone::Deck& deck = st.gapk_deck;
  auto& ln = st.lines;
  ++ln.NPROB;
  ln.NCARD = 0;
  std::string title_card;
  if (!deck.take(title_card) || zone::is_end_title(zone::title_of(title_card))) return false;
  st.title.TITLE = zone::title_of(title_card);
  zone::clear_lines(ln);
  return true;
}

// The parameter card, with its defaults, after the presets of the switches.
void read_parameter_card(TirnState& st) {
  zone::Deck& deck = st.gapk_deck;
  auto& p = st.card;
  p = GapkCard{};
  st.sw.MOREOUT = true;
  st.sw.TESTOUT = true;
  st.sw.LSTOUT = false;
  {
    const std::string card = next_card(deck);
    std::string man, instr, intens;
    std::array<int32_t, 4> nsyst{};
    float tol2 = 0, tol3 = 0, wavel = 0, wmol = 0, dobs = 0, tolg = 0;
    int32_t linco = 0, k = 0, nq1 = 0, nq2 = 0, nz1 = 0, nz2 = 0, nr = 0, inp = 0, lst = 0, j = 0;
    zone::read_card_or_stop(deck, kParamCard, card,
                            {&man, &instr, &intens, &nsyst[1], &nsyst[2], &nsyst[3], &tol2, &tol3, &wavel, &linco,
                             &k, &nq1, &nq2, &nz1, &nz2, &nr, &inp, &lst, &j, &wmol, &dobs, &tolg});
    p.MAN = man.empty() ? ' ' : man[0];
    p.INSTR = instr.empty() ? ' ' : instr[0];
    p.INTENS = intens.empty() ? ' ' : intens[0];
    p.NSYST = nsyst;
    p.TOL2 = tol2 < 0.1f ? 3.0f : tol2;
    p.TOL3 = tol3 < 0.1f ? 4.5f : tol3;
    p.WAVEL = wavel < 0.1f ? 1.5405f : wavel;
    p.LINCO = linco;
    p.K = k;
    p.NQ1 = nq1 < 1 ? 3 : nq1;
    p.NQ2 = nq2 < 1 ? 6 : nq2;
    p.NZ1 = nz1 < 1 ? 6 : nz1;
    p.NZ2 = nz2 < 1 ? 6 : nz2;
    p.NR = nr;
    p.INP = inp;
    p.LST = lst;
    p.J = j;
    p.WMOL = wmol;
    p.DOBS = dobs;
    p.TOLG = tolg <= 0.1f ? (st.prob.NSPURI > 0 ? 3.0f : 6.0f) : tolg;
  }
}

// The title page and the warning box, and the output switches the parameter card sets.
void print_title_page(TirnState& st) {
  const auto& p = st.card;
  own(st, kTitlePage, {st.title.TITLE});
  own(st, kBestData, {});
  if (p.K == 0) st.sw.MOREOUT = false;
  st.sw.LSTOUT = p.LST == 1;
  if (p.J == 0) st.sw.TESTOUT = false;
  if (st.sw.TESTOUT) st.sw.MOREOUT = true;
}

// The lines in input order, the selection of those used and their conversion to Q by the kind
// of input (2-theta, Q or d).
void read_and_convert_lines(TirnState& st) {
  zone::Deck& deck = st.gapk_deck;
  auto& ln = st.lines;
  const auto& p = st.card;
  int32_t overflow = 0;
  zone::read_line_cards(
      ln, [&] { return next_card(deck); },
      [&deck](const Layout& layout, const std::string& card, std::initializer_list<halvorin::InItem> items) {
        zone::read_card_or_stop(deck, layout, card, items);
      },
      kLineCard, kLineCardIntens, p.INTENS == '1', overflow);
  own(st, kInputCount, {ln.NINPUT});
  list_values(st, kInputValues, false);
  if (overflow > 0) own(st, kTooMany, {zone::kMaxInput, zone::kMaxInput});
  zone::select_lines(ln);
  auto duplicate = [&st](float v) { own(st, kDuplicate, {v}); };
  if (zone::ascending_input(ln)) {
    zone::sort_and_remove_duplicates(ln, 1, duplicate);
    if (zone::two_theta_input(ln)) {
      own(st, kConsisted, {});
      own(st, kTwoTheta, {});
      zone::two_theta_to_q(ln, p.WAVEL, 0.0f);
      own(st, kWavelength, {p.WAVEL});
      own(st, kLinesUsed, {ln.NOBS});
      own(st, kLeadsTo, {});
    } else {
      own(st, kLinesUsed, {ln.NOBS});
      own(st, kConsisted, {});
      own(st, kQValues, {});
    }
  } else {
    zone::sort_and_remove_duplicates(ln, 0, duplicate);
    own(st, kConsisted, {});
    own(st, kDValues, {});
    zone::d_to_q(ln);
    own(st, kLinesUsed, {ln.NOBS});
    own(st, kLeadsTo, {});
  }
  zone::drop_unusable_lines(ln);
  list_values(st, kQList, true);
}

// The lines' windows and the equality limit, with the output level and limits as the listing
// states them.
void set_windows_and_equality_limit(TirnState& st) {
  auto& ln = st.lines;
  const auto& p = st.card;
  zone::tolerance_windows(ln, p.TOLG);
  if (st.sw.TESTOUT) {
    own(st, kLimitsHead, {});
    for (int32_t i = 1; i <= ln.NOBS; ++i)
      own(st, kLimits, {ln.QOBS[static_cast<size_t>(i)], ln.QLOW[static_cast<size_t>(i)], ln.QHIGH[static_cast<size_t>(i)]});
  }
  ln.ABCMIN = 1.0f;
  ln.QEQUAL = zone::equality_limit(ln, st.prob.FMINEQ0, [&](int32_t i, float d) {
    const float dtt = cell::two_theta_width_at_q(d, ln.QOBS[static_cast<size_t>(i + 1)], p.WAVEL, kDeg);
    own(st, kClose, {i, d, dtt});
  });
  if (!st.sw.MOREOUT)
    own(st, kMinimumOut, {});
  else if (!st.sw.TESTOUT)
    own(st, kMoreOut, {});
  else
    own(st, kTestOut, {});
  own(st, kLowerLimit, {ln.ABCMIN});
  listing(st, kEqual, {ln.QEQUAL});
  listing(st, kTolg, {p.TOLG});
}

// The trial lattices, up to the card whose first value is 0, then the preferences and the cell
// contents; the number of lattices kept.
int32_t read_trial_lattices(TirnState& st) {
  zone::Deck& deck = st.gapk_deck;
  const auto& p = st.card;
  own(st, kLatticesFollow, {});
  listing(st, kToBeRefined, {});
  const int32_t cards = read_lattices(st, deck, true);
  const int32_t nr = cards < st.latt.rows() ? cards : st.latt.rows();
  st.latt.NLATT = nr;
  listing(st, kFinished, {nr});
  for (int i = 1; i <= 3; ++i)
    if (p.NSYST[static_cast<size_t>(i)] == 1) own(st, kExtraChance, {kSystemNames[i]});
  own(st, kWeight, {p.WMOL});
  own(st, kDensity, {p.DOBS});
  return nr;
}

}  // namespace

int32_t READER(TirnState& st) {
  for (;;) {
    if (!read_title(st)) {
      listing(st, kEnd, {});
      return -1;
    }
    read_parameter_card(st);
    if (st.card.NR == 0) {
      listing(st, kNoSolutions, {});
      listing(st, kEnd, {});
      return -1;
    }
    print_title_page(st);
    read_and_convert_lines(st);
    if (st.lines.NOBS < st.run.NOBSMIN) {
      // Said in the listing and on the console too, or the user sees trial cells and no
      // refinement without a reason.
      const int32_t nobs = st.lines.NOBS;
      own(st, kTooFew, {nobs});
      listing(st, kTooFew, {nobs});
      st.units.put(zone::kConsoleUnit, kTooFewConsole, {nobs});
      read_lattices(st, st.gapk_deck, false);  // the problem's lattice cards, up to its "0" card
      continue;
    }
    set_windows_and_equality_limit(st);
    return read_trial_lattices(st);
  }
}

}  // namespace halvorin::tirngapk
