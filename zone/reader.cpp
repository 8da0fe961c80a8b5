#include "zone/reader.h"

#include <cmath>
#include <string>
#include <vector>

#include "zone/hurp6_util.h"
#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"
#include "zone/manual.h"
#include "lib/runtime/print_clock.h"
#include "lib/zone/cell.h"
#include "lib/zone/reader.h"
#include "lib/zone/reader_texts.h"

namespace halvorin::hurp6 {
namespace {

using halvorin::Layout;
using namespace zone::reader_texts;  // every shared reader layout is HURP6\'s own

const Layout kVerHead(
    "('Input verification - the data file as read by HURP (excl trailing spaces):',/,/,"
    "'Line   Contents',/)");

const Layout kParamCard("(3A1,1X,3I2,2F5.2,F10.5,10I2,2F10.5,F5.2,F5.3)");

const Layout kIntro(
    "(/,' This program will try to find the unit cell from the powder pattern of',/,/,10X,A,/,/,"
    "' by the zone-indexing method of ZEL v6, with the zones evaluated by the',/,"
    "' PM criterion of Ishida and Watanabe.')");
const Layout kConsoleTitle("(/,1X,A,/)");

const Layout kTwoTheta("('+',23X,' TWO THETAS, PLUS ZERO CORRECTION OF',F7.4)");
const Layout kQValues("('+',23X,' Q-VALUES.')");
const Layout kDValues("('+',23X,' D-VALUES.')");
const Layout kTooFew(
    "(' THE NUMBER OF USEFUL LINES  IS ',I4,/,' SINCE THIS IS LESS THAN THE MINIMUM NUMBER OF "
    "LINES THAT THE PROGRAM NEEDS (20),YOU CANNOT EXPECT RELIABLE  RESULTS.   ',/,/,"
    "' THIS PROBLEM IS SKIPPED')");
const Layout kSkippedConsole(
    "(' PROBLEM',I3,' IS SKIPPED: ONLY',I4,' USEFUL LINES, THE PROGRAM NEEDS AT LEAST',I3)");
const Layout kMinimumOut(
    "(' ONLY A MINIMUM OF INTERMEDIATE RESULTS WILL BE PRINTED',/,"
    "' PUNCH A 1 IN COLUMN 34 OF THE PARAMETER CARD IF YOU WANT   MORE OUTPUT. ')");
const Layout kMoreOut(
    "(' INTERMEDIATE RESULTS ARE PRINTED OUT.',/,"
    "' PUNCH A 1 IN COLUMN 50 OF THE PARAMETER CARD IF YOU WANT  THE TEST OUTPUT. ')");
const Layout kTolerances(
    "(' THE LOWER LIMIT FOR THE VALUES OF A,B,C IS ',F8.2,/,"
    "' VALUES WILL BE CONSIDERED TO BE EQUAL WHEN THEY DIFFER  LESS THAN',F4.1,/,"
    "' (COL 11-15)THE TOLERANCE ON THE TRIAL F IS',F4.1,/,/,"
    "' (COL 16-20) THE TOLERANCE ON THE TRIAL D IS',F4.1)");
const Layout kTolgBox(
    "(1X,47('*'),/,' * THE OVERALL TOLERANCE IS CHANGED INTO',F6.2,' *',/,1X,47('*'))");
const Layout kGivenLattices("(' THE PROGRAM WILL USE',I3,' GIVEN LATTICES')");
const Layout kInputLattice("(' INPUT LATTICE NR.',I3,8F10.2)");
const Layout kLatticeRefused(
    "(' INPUT LATTICE NR.',I3,6F10.2,/,' THESE Q-CONSTANTS GIVE NO REAL CELL (Q(A), Q(B) AND Q(C) MUST BE "
    "POSITIVE); THE CARD IS SKIPPED')");
const Layout kNoLattice("(/,' NONE OF THE GIVEN LATTICES GIVES A REAL CELL',/,/,' THIS PROBLEM IS SKIPPED')");
const Layout kNoLatticeConsole(
    "(' PROBLEM',I3,' IS SKIPPED: NONE OF ITS',I3,' GIVEN LATTICES GIVES A REAL CELL')");
const Layout kGivenCombs("(' THE PROGRAM WILL USE',I3,' GIVEN LINE COMBINATIONS')");
const Layout kInputZone("(' INPUT ZONE NR.',I3,4F8.1)");
const Layout kCombineLines("(' THE PROGRAM WILL COMBINE THE FIRST',I3,' LINES WITH THE FIRST',I3)");
const Layout kCombFull(
    "(' THE TABLE OF LINE COMBINATIONS IS FULL - ONLY THE FIRST',I4,' COMBINATIONS ARE USED')");
const Layout kCombineZones("(' THE PROGRAM WILL TRY TO COMBINE THE FIRST',I3,' ZONES WITH THE FIRST',I3)");
const Layout kExtraChance("(' LATTICES WITH ',A12,' SYMMETRY WILL GET AN EXTRA CHANCE ')");

// The system-name table: three names of three 4-character words.
constexpr const char* kSystemNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};

int32_t card_number(const Hurp6State& st) {
  return 100 * (st.lines.NPROB - 1) + st.lines.NCARD;
}

[[noreturn]] void deck_ends(const Hurp6State& st) {
  halvorin::error_stop(halvorin::eof_error(st.io ? st.io->deck.name() : "HURP6.DAT"));
}

// ECHO, then the card itself; the end of the deck inside a problem stops the run.
std::string next_card(Hurp6State& st) {
  if (!ECHO(st) || st.io == nullptr) deck_ends(st);
  std::string card;
  st.io->deck.take(card);
  return card;
}

void read_card(Hurp6State& st, const Layout& layout, const std::string& card,
               std::initializer_list<halvorin::InItem> items) {
  if (st.io != nullptr) {
    zone::read_card_or_stop(st.io->deck, layout, card, items);
    return;
  }
  if (!layout.read_record(card, items).ok()) halvorin::error_stop(halvorin::read_error("HURP6.DAT"));
}

void read_deck_lines(Hurp6State& st, int32_t& overflow) {
  zone::read_line_cards(
      st.lines, [&st] { return next_card(st); },
      [&st](const Layout& layout, const std::string& card, std::initializer_list<halvorin::InItem> items) {
        read_card(st, layout, card, items);
      },
      kLineCard, kLineCardIntens, st.par.INTENS == '1', overflow);
}

// Line positions from another unit: a count, then four values per record.
// The file is named by the next argument or asked for, and is never one of
// the run's own files.
void read_unit_lines(Hurp6State& st, int32_t unit, int32_t& overflow) {
  if (st.io == nullptr) halvorin::error_stop(halvorin::open_error("line file"));
  auto& files = st.io->line_files;
  auto it = files.find(unit);
  if (it == files.end()) {
    st.io->opening_line_file = true;
    if (st.io->args == nullptr || st.io->console == nullptr)
      halvorin::error_stop(halvorin::open_error("unit " + std::to_string(unit)));
    zone::LineFile f = zone::open_line_file(*st.io->args, *st.io->console, st.io->own_files);
    st.io->opening_line_file = false;
    it = files.emplace(unit, std::move(f.file)).first;
    st.io->line_names.emplace(unit, f.name);
  }
  zone::read_line_file(*it->second, st.lines, overflow);
}

void apply_defaults(ParameterCard& p) {
  if (p.TOL2 < 0.1f) p.TOL2 = 3.0f;
  if (p.TOL3 < 0.1f) p.TOL3 = 4.5f;
  if (p.WAVEL < 0.1f) p.WAVEL = 1.5405f;
  if (p.TOLG < 0.1f) p.TOLG = 3.0f;
  // Counts below 1 mean "not given" (negative ones would only empty loops).
  if (p.NQ1 < 1) p.NQ1 = 3;
  if (p.NQ2 < 1) p.NQ2 = 6;
  if (p.NZ1 < 1) p.NZ1 = 6;
  if (p.NZ2 < 1) p.NZ2 = 6;
  if (p.INP == 0) p.INP = 5;
  if (p.NR < 0) p.NR = 0;
  if (p.LINCO < 0) p.LINCO = 0;
}

}  // namespace

bool is_end_title(const std::string& title) { return zone::is_end_title(title); }

bool ECHO(Hurp6State& st) {
  if (st.io == nullptr) return false;
  const std::string* card = st.io->deck.peek();
  if (card == nullptr) return false;
  ++st.lines.NCARD;
  const int32_t number = card_number(st);
  if (number == 1) st.units.put(Unit::VER, kVerHead, {});
  std::string text = card->size() > 80 ? card->substr(0, 80) : *card;
  const int32_t n = halvorin::LASTNB(static_cast<int32_t>(text.size()), text);
  st.units.put(Unit::VER, kVerCard, {number, std::string_view(text).substr(0, static_cast<size_t>(n))});
  return true;
}

void DUPCHK(Hurp6State& st, int32_t MODE) {
  zone::sort_and_remove_duplicates(st.lines, MODE, [&st](float v) { st.units.put(Unit::OUT, kDuplicate, {v}); });
}

namespace {

// The parameter card, every field of it (switches and defaults come later).
void read_parameter_card(Hurp6State& st) {
  auto& p = st.par;
  p = ParameterCard{};
  const std::string card = next_card(st);
  std::string man, instr, intens;
  std::array<int32_t, 4> nsyst{};
  float tol2 = 0, tol3 = 0, wavel = 0, wmol = 0, dobs = 0, tolg = 0, xcorr = 0;
  int32_t linco = 0, k = 0, nq1 = 0, nq2 = 0, nz1 = 0, nz2 = 0, nr = 0, inp = 0, lst = 0, j = 0;
  read_card(st, kParamCard, card,
            {&man, &instr, &intens, &nsyst[1], &nsyst[2], &nsyst[3], &tol2, &tol3, &wavel, &linco,
             &k, &nq1, &nq2, &nz1, &nz2, &nr, &inp, &lst, &j, &wmol, &dobs, &tolg, &xcorr});
  p.MAN = man.empty() ? ' ' : man[0];
  p.INSTR = instr.empty() ? ' ' : instr[0];
  p.INTENS = intens.empty() ? ' ' : intens[0];
  p.NSYST = nsyst;
  p.TOL2 = tol2; p.TOL3 = tol3; p.WAVEL = wavel; p.LINCO = linco; p.K = k;
  p.NQ1 = nq1; p.NQ2 = nq2; p.NZ1 = nz1; p.NZ2 = nz2; p.NR = nr; p.INP = inp;
  p.LST = lst; p.J = j; p.WMOL = wmol; p.DOBS = dobs; p.TOLG = tolg; p.XCORR = xcorr;
}

// Defaults and the output switches from K, LST and J.
void set_switches(Hurp6State& st) {
  auto& p = st.par;
  apply_defaults(p);
  if (p.K == 0) st.sw.MOREOUT = false;
  st.sw.LSTOUT = p.LST == 1;
  if (p.J == 0) st.sw.TESTOUT = false;
  if (st.sw.TESTOUT) st.sw.MOREOUT = true;
}

// Line positions in input order, from the deck or the unit INP names, listed as read.
void read_and_list_input(Hurp6State& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  int32_t overflow = 0;
  if (p.INP == 5) {
    read_deck_lines(st, overflow);
  } else {
    read_unit_lines(st, p.INP, overflow);
    p.INP = 5;
  }
  st.units.put(Unit::OUT, kInputCount, {ln.NINPUT});
  std::vector<halvorin::OutItem> items;
  for (int32_t i = 1; i <= ln.NINPUT; ++i) {
    items.emplace_back(ln.VINPUT[i]);
    items.emplace_back(ln.CINPUT[i]);
  }
  if (!items.empty())
    for (const auto& rec : kInputValues.write(items)) st.units.put(Unit::OUT, rec);
  if (overflow > 0) st.units.put(Unit::OUT, kTooMany, {kMaxInput, kMaxInput});
}

// The kind of input from the first six values (2-theta, Q or d), converted to Q and listed.
void convert_and_list_q(Hurp6State& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  if (zone::ascending_input(ln)) {
    DUPCHK(st, 1);
    if (zone::two_theta_input(ln)) {
      st.units.put(Unit::OUT, kConsisted, {});
      st.units.put(Unit::OUT, kTwoTheta, {p.XCORR});
      zone::set_q_from_two_theta(ln, p.WAVEL, p.XCORR);
      st.units.put(Unit::OUT, kWavelength, {p.WAVEL});
      st.units.put(Unit::OUT, kLinesUsed, {ln.NOBS});
      st.units.put(Unit::OUT, kLeadsTo, {});
    } else {
      st.units.put(Unit::OUT, kLinesUsed, {ln.NOBS});
      st.units.put(Unit::OUT, kConsisted, {});
      st.units.put(Unit::OUT, kQValues, {});
    }
  } else {
    DUPCHK(st, 0);
    st.units.put(Unit::OUT, kConsisted, {});
    st.units.put(Unit::OUT, kDValues, {});
    zone::set_q_from_d(ln);
    st.units.put(Unit::OUT, kLinesUsed, {ln.NOBS});
    st.units.put(Unit::OUT, kLeadsTo, {});
  }
  zone::drop_unusable_lines(ln);
  std::vector<halvorin::OutItem> items;
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    items.emplace_back(ln.QOBS[i]);
    items.emplace_back(ln.INTCODE[i]);
  }
  if (!items.empty())
    for (const auto& rec : kQList.write(items)) st.units.put(Unit::OUT, rec);
}

// Tolerance windows, the line-pair ranges within the lines there are, and the basis and
// equality limits.
void set_windows_and_limits(Hurp6State& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  zone::tolerance_windows(ln, p.TOLG);
  if (st.sw.TESTOUT) {
    st.units.put(Unit::OUT, kLimitsHead, {});
    for (int32_t i = 1; i <= ln.NOBS; ++i)
      st.units.put(Unit::OUT, kLimits, {ln.QOBS[i], ln.QLOW[i], ln.QHIGH[i]});
  }
  if (p.NQ1 > p.NQ2) std::swap(p.NQ1, p.NQ2);
  if (p.NZ1 > p.NZ2) std::swap(p.NZ1, p.NZ2);
  // Line-pair counts cannot name lines that are not there.
  if (p.NQ1 > ln.NOBS) p.NQ1 = ln.NOBS;
  if (p.NQ2 > ln.NOBS) p.NQ2 = ln.NOBS;
  ln.ABCMIN = 0.1f * ln.QOBS[1];
  ln.QEQUAL = zone::equality_limit(ln, 0.0f, [&](int32_t i, float d) {
    const float dtt = cell::two_theta_width_from_q_width(d, ln.QOBS[static_cast<size_t>(i + 1)], p.WAVEL, kDeg);
    st.units.put(Unit::OUT, kClose, {i, d, dtt});
  });
}

// Output level and tolerances.
void print_output_level(Hurp6State& st) {
  const auto& ln = st.lines;
  const auto& p = st.par;
  if (!st.sw.MOREOUT)
    st.units.put(Unit::OUT, kMinimumOut, {});
  else if (!st.sw.TESTOUT)
    st.units.put(Unit::OUT, kMoreOut, {});
  else
    st.units.put(Unit::OUT, kTestOut, {});
  st.units.put(Unit::OUT, kTolerances, {ln.ABCMIN, ln.QEQUAL, p.TOL2, p.TOL3});
  if (std::fabs(p.TOLG - 3.0f) > 0.01f) st.units.put(Unit::OUT, kTolgBox, {p.TOLG});
}

// The NR trial-lattice cards of the deck into LATT, each under its card number; a card whose
// Q-constants form no real cell is refused. False when every card was refused: nothing is left to refine.
bool read_given_lattices(Hurp6State& st) {
  const auto& p = st.par;
  st.units.put(Unit::OUT, kGivenLattices, {p.NR});
  int32_t stored = 0;
  for (int32_t l = 1; l <= p.NR; ++l) {
    const std::string card = next_card(st);
    std::array<float, 8> v{};
    read_card(st, kLatticeCard, card, {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]});
    if (l > kLattRows) continue;  // NR is at most 99; the table holds 100
    // Refined as it stands, such a card would be listed as a solution with a = b = c = 0.
    const std::array<float, 7> q{0.0f, v[0], v[1], v[2], v[3], v[4], v[5]};
    if (!zone::forms_cell(q.data())) {
      st.units.put(Unit::OUT, kLatticeRefused, {l, v[0], v[1], v[2], v[3], v[4], v[5]});
      continue;
    }
    auto& row = st.latt.LATT[l];
    for (int c = 1; c <= 6; ++c) row[c] = v[c - 1];
    row[7] = 99.0f;
    row[8] = static_cast<float>(l);
    stored = l;
    st.units.put(Unit::OUT, kInputLattice, {l, row[1], row[2], row[3], row[4], row[5], row[6], row[7], row[8]});
  }
  st.latt.NLATT = stored;
  return stored > 0;
}

// The LINCO zone cards of the deck, or the line pairs NQ1..NQ2, as the combinations.
void read_zones_or_pair_lines(Hurp6State& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  auto& cb = st.comb;
  cb.NCOMB = 0;
  if (p.LINCO > 0) {
    p.NQ1 = ln.NOBS;
    p.NQ2 = ln.NOBS;
    st.units.put(Unit::OUT, kGivenCombs, {p.LINCO});
    for (int32_t l = 1; l <= p.LINCO; ++l) {
      const std::string card = next_card(st);
      std::array<float, 4> v{};
      read_card(st, kZoneCard, card, {&v[0], &v[1], &v[2], &v[3]});
      if (cb.NCOMB >= kCombRows) continue;
      ++cb.NCOMB;
      for (int c = 1; c <= 4; ++c) cb.COMB[cb.NCOMB][c] = v[c - 1];
      st.units.put(Unit::OUT, kInputZone, {l, v[0], v[1], v[2], v[3]});
    }
  } else {
    const bool full = zone::build_line_pairs(ln, cb, p.NQ1, p.NQ2);
    st.units.put(Unit::OUT, kCombineLines, {p.NQ1, p.NQ2});
    if (full) st.units.put(Unit::OUT, kCombFull, {kCombRows});
  }
  st.units.put(Unit::OUT, kCombineZones, {p.NZ1, p.NZ2});
}

}  // namespace

bool READER(Hurp6State& st, int32_t& NZ1, int32_t& NZ2, int32_t& NR, float& WMOL, float& DOBS) {
  auto& ln = st.lines;
  auto& p = st.par;
  for (;;) {
    // Title card; the end of the deck here ends the run like "END".
    ++ln.NPROB;
    ln.NCARD = 0;
    if (!ECHO(st)) return false;
    std::string title_card;
    st.io->deck.take(title_card);
    const std::string title = zone::title_of(title_card);
    if (zone::is_end_title(title)) return false;
    st.title.TITLE = title;
    zone::clear_lines(ln);
    st.comb.NCOMB = 0;
    st.sw.MOREOUT = true;
    st.sw.TESTOUT = true;
    st.sw.LSTOUT = false;
    read_parameter_card(st);
    // Instructions with the first problem.
    if (ln.NPROB == 1) {
      if (p.MAN != '9') PRMANUAL(st);
      if (p.INSTR == '1') INSTSPEC(st);
    }
    // Introduction.
    st.units.put(Unit::OUT, kIntro, {st.title.TITLE});
    st.units.put(Unit::SHT, kIntro, {st.title.TITLE});
    st.units.put(Unit::CONSOLE, kConsoleTitle, {st.title.TITLE});
    st.units.put(Unit::OUT, kBestData, {});
    set_switches(st);
    read_and_list_input(st);
    zone::select_lines(ln);
    convert_and_list_q(st);
    // Too few lines: skip the problem with its trial-lattice or zone cards, so that the
    // next title is read from the right card.
    if (ln.NOBS < st.run.NOBSMIN) {
      st.units.put(Unit::OUT, kTooFew, {ln.NOBS});
      // Said on the console too, or a run of skipped problems looks like one that found nothing.
      st.units.put(Unit::CONSOLE, kSkippedConsole, {ln.NPROB, ln.NOBS, st.run.NOBSMIN});
      ++st.problems.skipped;
      const int32_t extra = p.NR > 0 ? p.NR : p.LINCO;
      for (int32_t i = 0; i < extra; ++i) next_card(st);
      continue;
    }
    set_windows_and_limits(st);
    print_output_level(st);
    if (p.NR > 0) {
      if (!read_given_lattices(st)) {
        st.units.put(Unit::OUT, kNoLattice, {});
        st.units.put(Unit::CONSOLE, kNoLatticeConsole, {ln.NPROB, p.NR});
        ++st.problems.skipped;
        continue;
      }
    } else {
      read_zones_or_pair_lines(st);
    }
    // System preferences and the cell-contents data.
    for (int i = 1; i <= 3; ++i)
      if (p.NSYST[i] == 1) st.units.put(Unit::OUT, kExtraChance, {kSystemNames[i]});
    st.units.put(Unit::OUT, kWeight, {p.WMOL});
    st.units.put(Unit::OUT, kDensity, {p.DOBS});
    NZ1 = p.NZ1;
    NZ2 = p.NZ2;
    NR = p.NR;
    WMOL = p.WMOL;
    DOBS = p.DOBS;
    return true;
  }
}

}  // namespace halvorin::hurp6
