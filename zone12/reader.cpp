// The problem reader: title, parameter card 1, the line reader, and the trial lattices or
// zone cards or line pairs that start the search.
#include "zone12/reader.h"

#include <cmath>
#include <string>

#include "lib/cell/kernel.h"
#include "lib/zone/cell.h"
#include "lib/zone/reader.h"
#include "zone12/driver.h"
#include "zone12/listing_layouts.h"
#include "zone12/zel12_io.h"
#include "zone12/zerchk.h"
#include "zone12/zonpart.h"

namespace halvorin::zel12 {

namespace {

const Layout kTitle("(A80)");
const Layout kParameterCard1("(3A1,I1,3I2,2F5.2,F10.5,I2,2I1,8I2,2F10.5,F8.4,I2)");
const Layout kLatticeCard("(8F10.2)");
const Layout kZoneCard("(3F10.2,F10.1)");

const Layout kTitlePage{std::string(listing::kTitlePage)};
const Layout kQualityBox(
    "('0',64('*'),/,' *',62X,'*',/,' *   ARE YOUR INPUT DATA REALLY THE BEST THAT CAN BE OBTAINED   *',"
    "/,' *',62X,'*',/,' ',64('*'),/,"
    "' FINDING THE UNIT CELL  DEPENDS FOR 95 PERCENT ON THE QUALITY OF THE INPUT DATA.',/,"
    "' A RANDOM ERROR OF 0.03 DEGREES TWOTHETA CAN USUALLY BE TOLERATED, BUT A SYSTEMATIC (ZERO "
    "POINT) ERROR OF 0.02 DEGREES',/,"
    "' IS PROBABLY DISASTROUS.  CHECK YOUR INPUT LINES AGAINST THEIR HIGHER ORDERS.',/,/,"
    "' DO NOT USE A DEBIJE-SCHERRER CAMERA  UNLESS THE UNIT CELL TO BE EXPECTED IS SMALL.',/,"
    "' WOULD YOU LIKE TO SOLVE A JIGSAW PUZZLE WHEN HALF THE PIECES ARE MISSING---')");

const Layout kMinimumOutput(
    "('0ONLY A MINIMUM OF INTERMEDIATE RESULTS WILL BE PRINTED',/,' PUNCH A 1 IN COLUMN 34 OF THE "
    "PARAMETER CARD IF YOU WANT  ',' MORE OUTPUT. ')");
const Layout kIntermediateOutput(
    "('0INTERMEDIATE RESULTS ARE PRINTED OUT.',/,' PUNCH A 1 IN COLUMN 50 OF THE PARAMETER CARD IF "
    "YOU WANT ',' THE TEST OUTPUT. ')");
const Layout kTestRun("('0TESTRUN, ALL TEST RESULTS ARE PRINTED.')");
const Layout kTolerances(
    "('0(COL 11-15) TOL2, THE TOLERANCE ON THE TRIAL F IS',F4.1,/,/,' (COL 16-20) TOL3, THE "
    "TOLERANCE ON THE TRIAL D IS',F4.1,/,/,' (COL 71-78) TOLG, THE TOLERANCE ON TWO THETA IS',F6.3,"
    "'  DEGREES.')");
const Layout kToleranceChanged(
    "(' ************************************************',/,' * THE OVERALL TOLERANCE IS CHANGED "
    "INTO',F6.3,' *',/,' ************************************************')");

const Layout kLatticesFollow("('0INPUT OF COMPLETE LATTICES FOLLOWS (REFINEMENT RUN ONLY)',/)");
const Layout kLatticeShort("(/,' LATTICE NR',I3,6F9.3)");
const Layout kExceedsStorage("('0** EXCEEDS STORAGE ALLOCATED, ONLY FIRST',I4,' WILL BE PROCESSED **',/)");
const Layout kInputLattice("(' INPUT LATTICE NR.',I3,8F10.2)");
const Layout kImpossibleCell(
    "(' INPUT LATTICE NR.',I3,' IS NOT A POSSIBLE DIRECT CELL; THE CARD IS SKIPPED')");
const Layout kNoRealCell("(' INPUT LATTICE NR.',I3,' GIVES NO REAL CELL; THE CARD IS SKIPPED')");
const Layout kLatticesDone("('0LATTICE INPUT FINISHED, FIRST',I4,' WILL BE PROCESSED')");
const Layout kNoLattice("('0NO POSSIBLE TRIAL LATTICE WAS GIVEN.  THIS PROBLEM IS SKIPPED.')");
const Layout kNoLatticeConsole("(' PROBLEM',I3,' IS SKIPPED: NO POSSIBLE TRIAL LATTICE WAS GIVEN')");
const Layout kDirectCell("(' INPUT LATTICE OF DIRECT CELL ',6F10.4)");

const Layout kOneZone(
    "('0',53('*'),/,' **  ERROR,  THE INPUT CONSISTED OF ONLY',' ONE ZONE.  **',/,' **  THE "
    "PROGRAM NEEDS MORE ZONES TO FIND',' A LATTICE.**',/,' **            PLEASE ENTER MORE ZONES. ',"
    "'            **',/,' ',53('*'))");
const Layout kFewZones(
    "('0',54('*'),/,' ** THE INPUT CONSISTED OF ONLY ',I1,' ZONES.             **',/,' ** THESE "
    "MUST HAVE AT LEAST ONE COMMON Q-VALUE      **',/,' ** CLOSE TO THE ORIGIN ,IN ORDER TO FIND A "
    "LATTICE. **',/,' ** PROGRAM CONTINUES, BUT MIGHT NEED MORE ZONES.    **',/,"
    "' ******************************************************')");
const Layout kOneZoneConsole("(' PROBLEM',I3,' IS SKIPPED: THE INPUT CONSISTED OF ONLY ONE ZONE')");
const Layout kGivenZones("('0THE PROGRAM WILL USE',I3,' GIVEN LINE COMBINATIONS')");
const Layout kInputZone("(' INPUT ZONE NR.',I3,4F8.1)");
const Layout kCombineLines("('0THE PROGRAM WILL COMBINE THE FIRST',I3,' LINES WITH THE FIRST',I3)");
const Layout kCombineZones(
    "('0THE PROGRAM WILL TRY TO COMBINE THE FIRST',I3,' ZONES WITH THE FIRST',I3)");
const Layout kExtraChance[4] = {
    Layout("(' ')"),
    Layout("(' ORTHORHOMBIC LATTICES ARE GIVEN AN EXTRA CHANCE  ')"),
    Layout("(' MONOCLINIC   LATTICES ARE GIVEN AN EXTRA CHANCE  ')"),
    Layout("(' TRICLINIC    LATTICES ARE GIVEN AN EXTRA CHANCE  ')")};
const Layout kMolecularWeight("('0THE GIVEN MOLECULAR WEIGHT IS',F10.3)");
const Layout kDensity("('0THE GIVEN OBSERVED DENSITY IS',F10.4)");

const Layout kAppearsTwice(
    "('0XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX',/,' THE INPUT VALUE ',F10.5,' APPEARS TWICE ',/,"
    "'           CHECK YOUR INPUT',/,' XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX')");

// Parameter card 1 as punched.
struct Card1 {
  std::string MAN, INSTR, INTENS;
  int32_t NSOLMX = 0;
  int32_t NSYST[4] = {0, 0, 0, 0};
  float TOL2 = 0, TOL3 = 0, WAVEL = 0;
  int32_t LINCO = 0, LZERCK = 0, K = 0, NQ1 = 0, NQ2 = 0, NZ1 = 0, NZ2 = 0, NR = 0, INDAT = 0,
          LIST = 0, J = 0;
  float WMOL = 0, DOBS = 0, TOLG = 0;
  int32_t NTST = 0;
};

char first_char(const std::string& s) { return s.empty() ? ' ' : s[0]; }

// The cards that a skipped problem still holds are read past, so that none of them is
// taken for the next problem's title.
void skip_problem_cards(Zel12State& st, int32_t NR, int32_t LINCO) {
  if (NR > 0) {
    for (;;) {
      float v = 0.0f;
      CARDIN(st);
      read_card(st, kLatticeCard, {&v});
      if (v < 0.01f) return;
    }
  }
  if (LINCO > 0) {
    for (int32_t i = 1; i <= kZoneCards; ++i) {
      float v = 0.0f;
      CARDIN(st);
      read_card(st, kZoneCard, {&v});
      if (v < 0.1f) return;
    }
  }
}

// False when no lattice is left to refine (every card refused, or none given): without one the
// problem would go to a zone search over an empty table and search nothing.
bool read_lattices(Zel12State& st, ProblemArgs& pa) {
  st.units.put({Out::LISTING, Out::SHORT}, kLatticesFollow, {});
  auto& T = st.trial.TRIAL;
  int32_t L = 0;
  bool told = false;
  for (;;) {
    float v[7] = {0, 0, 0, 0, 0, 0, 0};
    CARDIN(st);
    read_card(st, kLatticeCard, {&v[1], &v[2], &v[3], &v[4], &v[5], &v[6]});
    if (v[1] < 0.01f) break;
    ++L;
    st.units.put(Out::SHORT, kLatticeShort, {L, v[1], v[2], v[3], v[4], v[5], v[6]});
    if (L > kTrialRows) {
      if (!told) st.units.put(Out::LISTING, kExceedsStorage, {kTrialRows});
      told = true;
      continue;
    }
    auto& row = T[L];
    row = {};
    for (int c = 1; c <= 6; ++c) row[c] = v[c];
    row[7] = 99.0f;
    row[8] = static_cast<float>(L);
    st.trial.NCOMB = L;
    DIRREC(st);
    // No cell has these constants: the card is dropped and its place taken by the next. Powder
    // constants that close no cell would otherwise be refined as they stand.
    const bool direct_refused = row[1] < 0.0f;
    if (direct_refused || !zone::forms_cell(&row[0])) {
      st.units.put(Out::LISTING, direct_refused ? kImpossibleCell : kNoRealCell, {L});
      row = {};
      --L;
      st.trial.NCOMB = L;
      continue;
    }
    if (std::fabs(row[1] - v[1]) > 0.1f) {
      st.units.put(Out::LISTING, kInputLattice, {L, row[1], row[2], row[3], row[4], row[5], row[6]});
      st.units.put(Out::SHORT, kLatticeShort, {L, row[1], row[2], row[3], row[4], row[5], row[6]});
    }
  }
  pa.NR = L < kTrialRows ? L : kTrialRows;
  st.units.put(Out::LISTING, kLatticesDone, {pa.NR});
  if (pa.NR == 0) {
    st.units.put(Out::LISTING, kNoLattice, {});
    st.units.put(Out::CONSOLE, kNoLatticeConsole, {st.problems.number});
    return false;
  }
  if (st.par.LIST == 1) st.par.LIST = pa.NR;
  return true;
}

// False after the one-zone error.
bool read_zones(Zel12State& st, int32_t& NQ1) {
  NQ1 = st.lines.NLINE;
  st.trial.NQ2 = st.lines.NLINE;
  auto& T = st.trial.TRIAL;
  int32_t n = 0;
  for (int32_t i = 1; i <= kZoneCards; ++i) {
    auto& row = T[i];
    CARDIN(st);
    float v[4] = {0, 0, 0, 0};
    read_card(st, kZoneCard, {&v[0], &v[1], &v[2], &v[3]});
    if (v[0] < 0.1f) break;
    row = {};
    for (int c = 0; c < 4; ++c) row[c + 1] = v[c];
    n = i;
  }
  st.trial.NCOMB = n;
  if (n == 1) {
    st.units.put(Out::LISTING, kOneZone, {});
    st.units.put(Out::CONSOLE, kOneZoneConsole, {st.problems.number});
    return false;
  }
  if (n < 4)
    st.units.put(Out::LISTING, kFewZones, {n});
  else
    st.units.put(Out::LISTING, kGivenZones, {n});
  for (int32_t i = 1; i <= n; ++i) {
    const auto& row = T[i];
    st.units.put(Out::LISTING, kInputZone, {i, row[1], row[2], row[3], row[4]});
  }
  return true;
}

void make_line_pairs(Zel12State& st, int32_t NQ1) {
  const int32_t NQ2 = st.trial.NQ2;
  st.units.put(Out::LISTING, kCombineLines, {NQ1, NQ2});
  const auto& Q = st.lines.QOBS;
  bool full = false;
  for (int32_t i = 1; i <= NQ1 && !full; ++i) {
    for (int32_t j = i; j <= NQ2; ++j) {
      if (std::fabs(4.0f * Q[i] - Q[j]) < 6.0f) continue;
      if (!append_trial(st, Q[i], Q[j], 0.0f, 0.0f)) {
        // The trial table is full: the pairs found so far are searched.
        st.units.put(Out::LISTING, kExceedsStorage, {kTrialRows});
        full = true;
        break;
      }
    }
  }
}

}  // namespace

float TETCAL(Zel12State& st, float Q) {
  static const Layout kTooBig("(' Q-VALUE TOO BIG FOR TETCAL, Q=',F10.2)");
  if (!(Q > 0.0f)) return 0.0f;  // no line below the origin: theta 0
  // sin(theta) with the program's own lambda x 0.005 (the kernel's sqrt(Q) x lambda/200 rounds otherwise).
  float s = std::sqrt(Q) * st.par.WL200;
  if (s > 1.0f) {
    s = 1.0f;
    st.units.put(Out::CONSOLE, kTooBig, {Q});
  }
  return std::asin(s);
}

void DIRREC(Zel12State& st) {
  auto& row = st.trial.TRIAL[st.trial.NCOMB];
  const float x1 = row[1], x2 = row[2], x3 = row[3], x4 = row[4], x5 = row[5], x6 = row[6];
  if (x4 == 0.0f && x6 == 0.0f) return;
  const float prod = x1 * x3;
  if (!(prod >= 0.0f) || std::fabs(x5) < 2.0f * std::sqrt(prod)) return;
  st.units.put(Out::LISTING, kDirectCell, {x1, x2, x3, x4, x5, x6});
  auto cosd = [](float deg) { return cell::cos_degrees(deg, cell::kDegreesPerRadian7); };
  const float ca = cosd(x4), cb = cosd(x5), cg = cosd(x6);
  const float sa2 = 1.0f - ca * ca, sb2 = 1.0f - cb * cb, sg2 = 1.0f - cg * cg;
  const float G = 1.0f - ca * ca - cb * cb - cg * cg + 2.0f * ca * cb * cg;
  if (!(G > 1e-6f) || !(x1 > 0.0f) || !(x2 > 0.0f) || !(x3 > 0.0f)) {
    row[1] = -1.0f;  // marks the card for the reader: not a cell
    return;
  }
  // Q(A)..Q(F) straight from the direct cell in the program's order: the kernel's
  // powder_constants_from_cell goes through the reciprocal edges and rounds otherwise.
  row[1] = 1e4f * sa2 / (x1 * x1 * G);
  row[2] = 1e4f * sb2 / (x2 * x2 * G);
  row[3] = 1e4f * sg2 / (x3 * x3 * G);
  row[4] = 2e4f * (cb * cg - ca) / (x2 * x3 * G);
  row[5] = 2e4f * (ca * cg - cb) / (x1 * x3 * G);
  row[6] = 2e4f * (ca * cb - cg) / (x1 * x2 * G);
}

void DUPCHK(Zel12State& st, int32_t MODE) {
  LineData& ln = st.lines;
  zone::sort_and_remove_duplicates(&ln.QOBS[0], &ln.INTCODE[0], ln.NLINE, MODE, false,
                                   [&st](float v) { st.units.put(Out::LISTING, kAppearsTwice, {v}); });
}

namespace {

// Parameter card 1, with the intensity codes cleared and both output switches on until the
// card has been read.
Card1 read_parameter_card1(Zel12State& st) {
  st.lines.INTCODE.fill("  ");
  st.sw.MOREOUT = true;
  st.sw.TESTOUT = true;
  CARDIN(st);
  Card1 c;
  read_card(st, kParameterCard1,
            {&c.MAN, &c.INSTR, &c.INTENS, &c.NSOLMX, &c.NSYST[1], &c.NSYST[2], &c.NSYST[3], &c.TOL2,
             &c.TOL3, &c.WAVEL, &c.LINCO, &c.LZERCK, &c.K, &c.NQ1, &c.NQ2, &c.NZ1, &c.NZ2, &c.NR,
             &c.INDAT, &c.LIST, &c.J, &c.WMOL, &c.DOBS, &c.TOLG, &c.NTST});
  Parameters& p = st.par;
  p.MAN = first_char(c.MAN);
  p.INSTR = first_char(c.INSTR);
  p.INTENS = first_char(c.INTENS);
  return c;
}

// The manual and the instructions with the first problem, then the title page.
void print_title_page(Zel12State& st) {
  const Parameters& p = st.par;
  if (st.card.FIRST_PROBLEM) {
    if (p.MAN != '9') PRMANUAL(st);
    if (p.INSTR == '1') INSTSPEC(st);
  }
  st.units.put(Out::LISTING, kTitlePage, {st.card.TITLE});
  BIBLIO(st);
  st.units.put(Out::LISTING, kQualityBox, {});
}

// The values of card 1 with their defaults (an unpunched INDAT is the unit the problem
// started on); the line orders NQ1, NQ2 go to the caller.  Returns the tolerance as punched.
float apply_card1_defaults(Zel12State& st, const Card1& c, ProblemArgs& pa, int32_t start_unit, int32_t& NQ1,
                           int32_t& NQ2) {
  Parameters& p = st.par;
  pa = ProblemArgs{};
  pa.NSOLMX = c.NSOLMX == 0 ? 4 : c.NSOLMX;
  for (int i = 1; i <= 3; ++i) p.NSYST[i] = c.NSYST[i];
  p.TOL2 = c.TOL2 < 0.1f ? 3.0f : c.TOL2;
  p.TOL3 = c.TOL3 < 0.1f ? 4.5f : c.TOL3;
  p.WAVEL = c.WAVEL < 0.1f ? 1.5406f : c.WAVEL;
  p.LINCO = c.LINCO;
  p.LZERCK = c.LZERCK;
  p.K = c.K;
  NQ1 = c.NQ1 == 0 ? 3 : c.NQ1;
  NQ2 = c.NQ2 == 0 ? 6 : c.NQ2;
  pa.NZ1 = c.NZ1 == 0 ? 6 : c.NZ1;
  pa.NZ2 = c.NZ2 == 0 ? 6 : c.NZ2;
  pa.NR = c.NR;
  p.INDAT = c.INDAT == 0 ? start_unit : c.INDAT;
  p.LIST = c.LIST == 0 ? 1 : c.LIST;
  p.J = c.J;
  pa.WMOL = c.WMOL;
  pa.DOBS = c.DOBS;
  pa.NTST = c.NTST;
  if (c.K == 0) st.sw.MOREOUT = false;
  if (c.J == 0) st.sw.TESTOUT = false;
  p.TOLG = c.TOLG < 0.1f ? 6.0f : c.TOLG;
  if (pa.NTST == 0 && st.sw.TESTOUT) pa.NTST = 99;
  return c.TOLG;
}

// The constants of the problem's angles and wavelength.
void set_problem_constants(Parameters& p) {
  const float pi = 3.14159265f;
  p.ZSFAC = 360.0f / pi;
  p.RAD = pi / 180.0f;
  p.DEG = 180.0f / pi;
  p.WL200 = p.WAVEL * 0.005f;
  p.WL2SQ = (p.WAVEL * 0.5f) * (p.WAVEL * 0.5f);
}

// Each line's theta and its window of half the 2-theta tolerance.
void theta_windows(Zel12State& st) {
  LineData& ln = st.lines;
  const float w = st.par.TOLG * st.par.RAD * 0.5f;
  for (int32_t l = 1; l <= ln.NLINE; ++l) {
    ln.TOBS[l] = TETCAL(st, ln.QOBS[l]);
    ln.THIGH[l] = ln.TOBS[l] + w;
    ln.TLOW[l] = ln.TOBS[l] - w;
  }
}

// NQ1 <= NQ2 and NZ1 <= NZ2; the line counts of the zone search never exceed the lines
// there are.
void order_search_counts(Zel12State& st, ProblemArgs& pa, int32_t& NQ1, int32_t& NQ2) {
  const int32_t n = st.lines.NLINE;
  if (NQ1 > NQ2) std::swap(NQ1, NQ2);
  if (pa.NZ1 > pa.NZ2) std::swap(pa.NZ1, pa.NZ2);
  NQ1 = std::min(std::max(NQ1, 1), n);
  NQ2 = std::min(std::max(NQ2, 1), n);
  pa.NZ1 = std::max(pa.NZ1, 1);
  pa.NZ2 = std::max(pa.NZ2, 1);
  st.trial.NQ2 = NQ2;
}

// The output level (test output brings intermediate output with it) and the tolerances.
void print_output_level(Zel12State& st) {
  const Parameters& p = st.par;
  if (st.sw.TESTOUT) st.sw.MOREOUT = true;
  if (!st.sw.MOREOUT)
    st.units.put(Out::LISTING, kMinimumOutput, {});
  else if (!st.sw.TESTOUT)
    st.units.put(Out::LISTING, kIntermediateOutput, {});
  else
    st.units.put(Out::LISTING, kTestRun, {});
  st.units.put(Out::LISTING, kTolerances, {p.TOL2, p.TOL3, p.TOLG});
  if (std::fabs(p.TOLG - 0.06f) > 0.0001f) st.units.put(Out::LISTING, kToleranceChanged, {p.TOLG});
}

// What the search starts from: the trial lattices, the zone cards or the line pairs.  False
// after the one-zone error or when no trial lattice is left.
bool read_search_start(Zel12State& st, ProblemArgs& pa, int32_t NQ1) {
  if (pa.NR > 0) return read_lattices(st, pa);
  if (st.par.LINCO > 0) {
    if (!read_zones(st, NQ1)) return false;
  } else {
    make_line_pairs(st, NQ1);
  }
  st.units.put(Out::LISTING, kCombineZones, {pa.NZ1, pa.NZ2});
  return true;
}

// The preferred crystal systems, the molecular weight and the density.
void print_preferences(Zel12State& st, const ProblemArgs& pa) {
  for (int i = 1; i <= 3; ++i)
    if (st.par.NSYST[i] == 1) st.units.put(Out::LISTING, kExtraChance[i], {});
  st.units.put(Out::LISTING, kMolecularWeight, {pa.WMOL});
  st.units.put(Out::LISTING, kDensity, {pa.DOBS});
}

}  // namespace

void READER(Zel12State& st, ProblemArgs& pa) {
  const int32_t keep = st.card.INUNIT;
  Parameters& p = st.par;
  LineData& ln = st.lines;
  for (;;) {
    CARDIN(st);
    ++st.problems.number;
    st.card.TITLE = st.card.CARD;
    st.lat.WINDOWS_DOUBLED = false;
    const Card1 c = read_parameter_card1(st);
    print_title_page(st);
    int32_t NQ1 = 0, NQ2 = 0;
    float TOLGIN = apply_card1_defaults(st, c, pa, keep, NQ1, NQ2);
    TESTON(st, pa.NTST, 1);
    st.card.FIRST_PROBLEM = false;
    p.TOLG *= 0.01f;
    TOLGIN *= 0.01f;
    set_problem_constants(p);
    // The rest of the problem comes from its own unit.
    st.card.INUNIT = p.INDAT;
    LINEIN(st, pa.PRNTMR, pa.PRNTLN, p.INDAT, p.INTENS, TOLGIN);
    if (ln.NLINE < 20 || ln.ABCMIN <= 2.0f) {
      ++st.problems.skipped;
      skip_problem_cards(st, pa.NR, p.LINCO);
      st.card.INUNIT = keep;
      continue;
    }
    theta_windows(st);
    if (p.LZERCK != 0) ZERCHK(st);
    order_search_counts(st, pa, NQ1, NQ2);
    print_output_level(st);
    if (!read_search_start(st, pa, NQ1)) {
      ++st.problems.skipped;
      ln.NLINE = 10;
      st.card.INUNIT = keep;
      return;
    }
    print_preferences(st, pa);
    st.card.INUNIT = keep;
    return;
  }
}

}  // namespace halvorin::zel12
