// The deck reader of JARV's refinement stage.
#include <cmath>
#include <string>
#include <vector>

#include "indexspace/jarv_refine.h"
#include "lib/runtime/stop.h"
#include "lib/zone/reader.h"

namespace halvorin::jarv {

namespace {


std::vector<OutItem> title_items(const std::vector<std::string>& w) { return {w.begin(), w.end()}; }

// Takes the next card of the deck; the end of the deck where a card is due stops the run.
std::string next_card(GapkState& gs) {
  std::string card;
  if (!gs.deck.take(card)) error_stop(eof_error(gs.deck.name()));
  return card;
}

// Passes over the lattice cards of a skipped problem up to their "0" card.
void skip_lattice_cards(GapkState& gs) {
  static const Layout kCard("(8F10.2)");
  std::string card;
  while (gs.deck.peek() != nullptr) {
    gs.deck.take(card);
    float first = 0.0f;
    zone::read_card_or_stop(gs.deck, kCard, card, {&first});
    if (first == 0.0f) return;
  }
}

}  // namespace

int32_t READER(GapkState& gs) {
  auto& ln = gs.lines;
  const int32_t listing = kGOut;
  for (;;) {
    gs.listing_unit = kGTmp;
    ++ln.NPROB;
    ln.NCARD = 0;
    std::string card;
    if (!gs.deck.take(card)) {
      gs.listing_unit = listing;
      gs.units.put(listing, Layout("('END OF PROGRAM ')"), {});
      return -1;
    }
    gs.title.TITLE = zone::title_of(card);
    if (zone::is_end_title(gs.title.TITLE)) {
      gs.listing_unit = listing;
      gs.units.put(listing, Layout("('END OF PROGRAM ')"), {});
      return -1;
    }
    gs.sw.MOREOUT = gs.sw.TESTOUT = true;
    gs.sw.LSTOUT = false;
    static const Layout kParam("(3A1,1X,3I2,2F5.2,F10.5,4I2,2I1,I4,3I2,3F10.5)");
    std::string man, instr, intens;
    card = next_card(gs);
    gs.TOLG = 0.0f;
    zone::read_card_or_stop(gs.deck, kParam, card,
                            {&man, &instr, &intens, &gs.NSYST[1], &gs.NSYST[2], &gs.NSYST[3], &gs.TOL2, &gs.TOL3,
                             &gs.WAVEL, &gs.LINCO, &gs.K, &gs.NQ1, &gs.NQ2, &gs.NZ1, &gs.NZ2, &gs.NR, &gs.INP,
                             &gs.LST, &gs.J, &gs.WMOL, &gs.DOBS, &gs.TOLG});
    gs.INTENS = intens.empty() ? ' ' : intens[0];
    if (gs.NR == 0) {
      gs.listing_unit = listing;
      gs.units.put(listing, Layout("(/,'NO SOLUTIONS TO BE REFINED',/)"), {});
      gs.units.put(listing, Layout("('END OF PROGRAM ')"), {});
      return -1;
    }
    const int32_t u = gs.listing_unit;
    // Title page and the warning box.
    const auto tw = zone::title_of(gs.title.TITLE);
    const std::vector<std::string> words20 = words(tw, 20, 4);
    for (const auto& r :
         Layout("(/,'THIS PROGRAM TRIES TO FIND THE UNITCELL FROM THE ',' POWDER PATTERN OF',/,/,19X,20A4,/,/,"
                "'ZONE-INDEXING METHOD WITH THE PM CRITERION OF ISHIDA AND WATANABE (GAPK STAGE)',/,"
                "'REFINEMENT AND EVALUATION ADAPTED FROM THE ZEL PROGRAM, VERSION 6')")
             .write(title_items(words20)))
      gs.units.put(u, r);
    const std::string stars(64, '*');
    const std::string side = "*" + std::string(62, ' ') + "*";
    for (const std::string& r :
         {std::string(""), stars, side, std::string("*  ARE YOUR INPUT DATA REALLY THE BEST THAT CAN BE OBTAINED   *"),
          side, stars, std::string(""),
          std::string("FINDING THE UNIT CELL  DEPENDS FOR 95 PERCENT ON THE QUALITY OF THE INPUT DATA."),
          std::string("A RANDOM ERROR OF 0.03 DEGREES TWOTHETA CAN USUALLY BE TOLERATED, BUT A SYSTEMATIC "
                      "(ZERO POINT) ERROR OF 0.02 DEGREES"),
          std::string("IS PROBABLY DISASTROUS.  CHECK YOUR INPUT LINES AGAINST THEIR HIGHER ORDERS."),
          std::string(""),
          std::string("DO NOT USE A DEBIJE-SCHERRER CAMERA  UNLESS THE UNIT CELL TO BE EXPECTED IS SMALL."),
          std::string("WOULD YOU LIKE TO SOLVE A JIGSAW PUZZLE WHEN HALF THE PIECES ARE MISSING---")})
      gs.units.put(u, r);

    // Defaults of the parameter card.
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

    // The line cards.
    zone::clear_lines(ln);
    int32_t overflow = 0;
    static const Layout kValues("(8F10.5)");
    static const Layout kCodes("(8(F7.3,A3))");
    zone::read_line_cards(
        ln, [&] { return next_card(gs); },
        [&](const Layout& l, const std::string& c, std::initializer_list<InItem> items) {
          zone::read_card_or_stop(gs.deck, l, c, items);
        },
        kValues, kCodes, gs.INTENS == '1', overflow);
    gs.units.put(u, Layout("(/,'THE INPUT CONSISTED OF THE FOLLOWING',I4,' LINES ')"), {ln.NINPUT});
    {
      static const Layout kList("(10(1X,F8.3,1X,A3))");
      std::vector<OutItem> items;
      for (int32_t i = 1; i <= ln.NINPUT; ++i) {
        items.emplace_back(ln.VINPUT[static_cast<size_t>(i)]);
        items.emplace_back(ln.CINPUT[static_cast<size_t>(i)]);
      }
      if (!items.empty())
        for (const auto& r : kList.write(items)) gs.units.put(u, r);
    }
    zone::select_lines(ln);
    static const Layout kTwice(
        "(/,'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX',/,' THE INPUT VALUE ',F10.5,' APPEARS TWICE ',/,"
        "'           CHECK YOUR INPUT',/,' XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX')");
    auto duplicate = [&](float v) { gs.units.put(u, kTwice, {v}); };
    static const Layout kKind("(/,'THE INPUT CONSISTED OF')");
    if (zone::ascending_input(ln)) {
      zone::sort_and_remove_duplicates(ln, 1, duplicate);
      gs.units.put(u, kKind, {});
      if (zone::two_theta_input(ln)) {
        gs.units.put(u, Layout("('+',22X,' TWO THETAS.')"), {});
        zone::two_theta_to_q(ln, gs.WAVEL, 0.0f);
        gs.units.put(u, Layout("('THE WAVELENGTH IS  ',F8.4)"), {gs.WAVEL});
      } else {
        gs.units.put(u, Layout("('+',22X,' Q-VALUES.')"), {});
      }
    } else {
      zone::sort_and_remove_duplicates(ln, 0, duplicate);
      gs.units.put(u, kKind, {});
      gs.units.put(u, Layout("('+',22X,' D-VALUES.')"), {});
      zone::d_to_q(ln);
    }
    zone::drop_unusable_lines(ln);
    gs.units.put(u, Layout("('THE NUMBER OF LINES THAT WILL BE USED IS',I4)"), {ln.NOBS});
    gs.units.put(u, Layout("('THE INPUT LEADS TO THE FOLLOWING Q-VALUES   ')"), {});
    {
      static const Layout kQ("(10(1X,F7.1,2X,A3))");
      std::vector<OutItem> items;
      for (int32_t i = 1; i <= ln.NOBS; ++i) {
        items.emplace_back(ln.QOBS[static_cast<size_t>(i)]);
        items.emplace_back(ln.INTCODE[static_cast<size_t>(i)]);
      }
      if (!items.empty())
        for (const auto& r : kQ.write(items)) gs.units.put(u, r);
    }
    if (ln.NOBS < 20) {
      gs.units.put(u,
          Layout("('THE NUMBER OF USEFUL LINES  IS ',I4,/,'SINCE THIS IS LESS THAN THE MINIMUM NUMBER OF LINES "
                 "THAT THE PROGRAM NEEDS (20),YOU CANNOT EXPECT RELIABLE  RESULTS.   ',/,/,"
                 "'THIS PROBLEM IS SKIPPED')"),
          {ln.NOBS});
      skip_lattice_cards(gs);
      continue;
    }

    // Windows and the equality limit.
    zone::tolerance_windows(ln, gs.TOLG);
    ln.ABCMIN = 1.0f;
    static const Layout kClose(
        "(/,'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX',/,'THE DIFFERENCE IN Q-VALUES BETWEEN LINE ',I3,"
        "' AND THE NEXT IS ONLY ',F6.2,/,'THIS IS ONLY ',F5.2,' DEGREES TWO THETA',/,"
        "'           PLEASE  CHECK  YOUR  INPUT  ',/,'THE PROGRAM WILL CONTINUE, BUT MAY NOT GIVE THE CORRECT "
        "ANSWERS SINCE THE LIMIT FOR  ''EQUAL'' VALUES CAN BE TOO LOW',/,'XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX')");
    ln.QEQUAL = zone::equality_limit(ln, 0.0f, [&](int32_t i, float d) {
      const float q = ln.QOBS[static_cast<size_t>(i + 1)];
      gs.units.put(u, kClose, {i, d, gs.WAVEL * 57.29578f * d / (200.0f * std::sqrt(q))});
    });
    if (!gs.sw.MOREOUT) {
      gs.units.put(u,
          Layout("(/,'ONLY A MINIMUM OF INTERMEDIATE RESULTS WILL BE PRINTED',/,'PUNCH A 1 IN COLUMN 34 OF THE "
                 "PARAMETER CARD IF YOU WANT  ',' MORE OUTPUT. ')"),
          {});
    } else if (!gs.sw.TESTOUT) {
      gs.units.put(u,
          Layout("(/,'INTERMEDIATE RESULTS ARE PRINTED OUT.',/,'PUNCH A 1 IN COLUMN 50 OF THE PARAMETER CARD IF "
                 "YOU WANT ',' THE TEST OUTPUT. ')"),
          {});
    } else {
      gs.units.put(u, Layout("(/,'TESTRUN, ALL TEST RESULTS ARE PRINTED.')"), {});
    }
    gs.units.put(u, Layout("(/,'THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ',F8.2)"), {ln.ABCMIN});
    gs.units.put(u, Layout("(/,'VALUES WILL BE CONSIDERED TO BE EQUAL WHEN THEY DIFFER  LESS THAN',F4.1)"),
        {ln.QEQUAL});
    gs.units.put(u,
        Layout("(/,'(COL 11-15)THE TOLERANCE ON THE TRIAL F IS',F4.1,/,/,'(COL 16-20) THE TOLERANCE ON THE "
               "TRIAL D IS',F4.1)"),
        {gs.TOL2, gs.TOL3});
    if (std::fabs(gs.TOLG - 3.0f) > 0.01f)
      gs.units.put(u,
          Layout("('***********************************************',/,'* THE OVERALL TOLERANCE IS CHANGED "
                 "INTO',F6.2,' *',/,'***********************************************')"),
          {gs.TOLG});

    // The lattices.
    gs.units.put(u, Layout("(/,'INPUT OF COMPLETE LATTICES FOLLOWS (REFINEMENT RUN ONLY)',/)"), {});
    gs.listing_unit = listing;
    gs.units.put(listing, Layout("(/,'** LIST OF CELLS TO BE REFINED AND EVALUATED **',/,/)"), {});
    static const Layout kLattice("(8F10.2)");
    static const Layout kEchoLattice("('INPUT LATTICE NR.',I3,8F10.2)");
    int32_t count = 0;
    for (;;) {
      card = next_card(gs);
      std::array<float, 9> v{};
      zone::read_card_or_stop(gs.deck, kLattice, card, {&v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]});
      if (v[1] == 0.0f) break;
      ++count;
      if (count <= kGapkRows) {
        auto& row = gs.latt.LATT[static_cast<size_t>(count)];
        for (int i = 1; i <= 6; ++i) row[static_cast<size_t>(i)] = v[static_cast<size_t>(i)];
        row[7] = 99.0f;
        row[8] = static_cast<float>(count);
      } else if (count == kGapkRows + 1) {
        gs.units.put(listing, Layout("(/,'** EXCEEDS STORAGE ALLOCATED, ONLY FIRST',I4,' WILL BE PROCESSED **',/)"),
            {kGapkRows});
      }
      gs.units.put(listing, kEchoLattice, {count, v[1], v[2], v[3], v[4], v[5], v[6]});
    }
    const int32_t NR = count < kGapkRows ? count : kGapkRows;
    gs.latt.NLATT = NR;
    gs.units.put(listing, Layout("(/,'LATTICE INPUT FINISHED: FIRST',I4,' WILL BE PROCESSED')"), {NR});
    gs.listing_unit = kGTmp;
    static const char* kNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};
    for (int32_t s = 1; s <= 3; ++s)
      if (gs.NSYST[static_cast<size_t>(s)] == 1)
        gs.units.put(kGTmp, Layout("(/,'LATTICES WITH ',A,' SYMMETRY WILL GET AN EXTRA CHANCE ')"), {kNames[s]});
    gs.units.put(kGTmp, Layout("(/,'THE GIVEN MOLECULAR WEIGHT IS',F10.3)"), {gs.WMOL});
    gs.units.put(kGTmp, Layout("('THE GIVEN OBSERVED DENSITY IS',F10.4)"), {gs.DOBS});
    gs.listing_unit = listing;
    return NR;
  }
}

}  // namespace halvorin::jarv
