#include "gridsearch/sova_reader.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "lib/cell/kernel.h"
#include "lib/runtime/console.h"
#include "lib/runtime/numeric.h"
#include "lib/runtime/stop.h"
#include "lib/summary/stamps.h"
#include "lib/runtime/print_clock.h"
#include "lib/zone/cell.h"
#include "lib/zone/reader.h"
#include "lib/zone/reader_texts.h"

namespace halvorin::sova {
namespace {

using halvorin::Layout;
using zone::reader_texts::kVerCard;
using zone::reader_texts::kLineCard;
using zone::reader_texts::kLineCardIntens;
using zone::reader_texts::kLatticeCard;
using zone::reader_texts::kZoneCard;

// Degrees per radian, to the figures the zone programs' conversions have always used.
constexpr float kDeg = cell::kDegreesPerRadian7;

const Layout kVerHead(
    "('Input verification - the data file as read by SOVA',' (excl trailing spaces):',/,/,'Line   Contents',/)");

const Layout kParamLine("(3A1,1X,3I2,2F5.2,F10.5,8I2,2I1,1X,I1,2F10.5,2F5.0)");
const Layout kDichotomyLine("(3F10.0,2I3,F4.0,F10.0,F4.0,2I3)");

const Layout kEndOfRun(
    "(/,'End of ',A,' ',A,' indexing run [',A7,' at ',A8,']',/,'   Total elapsed time for run:',F11.2,' sec')");
const Layout kEndConsole(
    "(/,' For an overview of the results, see the short output file',/,' For fuller details including "
    "level-by-level listings, see the',' main output file',/)");
const Layout kEndOfData("(' ** SOVA: unexpected end of data file SOVA.DAT in ECHO')");

const Layout kIntro(
    "('This program will try to find the unit cell from the ','powder pattern of',/,/,2X,A,/,/,"
    "'by combining the zone-finding section of the zone-indexing program ZEL',/,"
    "'with methods for finding lattice solutions from basis sets: each of the',/,"
    "'best zones is completed to a basis set, and the two remaining powder',/,"
    "'constants are found by a dichotomy search over Alpha* and Beta*.',/,/,"
    "'SOVA is optimised for low-symmetry monoclinic and triclinic ','phases with ',/,"
    "'primitive Bravais lattices.  Programs like ZEL and MERDAN are ','usually better ',/,"
    "'for higher symmetry, but, if they fail, try SOVA using NZ2 ','(param, cols 41-42)')");
const Layout kQualityBox(
    "(/,7X,63('*'),/,7X,'*',61X,'*',/,7X,'*    Are your data calibrate','d?  With an internal standard?    *',/,"
    "7X,'*',61X,'*',/,7X,63('*'),/,/,'Finding the unit cell depends largely on the quality of the',' input data.',/,"
    "/,'Random errors of up to 0.03 degrees 2Theta can',' usually be tolerated, but a ',/,'systematic (2Theta "
    "zero) error',' of 0.02 degrees is likely to be fatal.',/,/,'Check your input ','lines against their "
    "higher orders, for example by using',/,'the ','self-calibration facility in KORV.',/,/,'Don''t',' use a "
    "Debye-Scherrer camera unless a small unit cell ','is expected:',/,/,14X,'\"Would you like to have to "
    "solve a jigsaw ','puzzle',/,15X,'when half the pieces are missing\" - Vornik')");
const Layout kReadingFor("(' Reading input data for:',/,' ',A)");
const Layout kNoDichotomyLine(
    "(/,'The line positions are read from another file (INP =',I3,'), so no dichotomy line is read:',/,"
    "'its defaults are used')");

const Layout kInputCount("(/,'The following',I3,' lines were input:')");
const Layout kInputValues("(5(1X,F8.3,1X,A3))");
const Layout kTooMany("(/,'More than',I4,' line positions given - only the first',I4,' are kept')");
const Layout kTwoTheta("(/,'The pattern was input as 2Theta angles in degrees')");
const Layout kTwoThetaConsole("(' ',I2,' lines read as 2Theta angles in degrees')");
const Layout kWavelength("(/,'The wavelength is ',F8.4)");
const Layout kQValues("(/,'Pattern was input as Q-values in Q-units of 10000/A**2')");
const Layout kQValuesConsole("(' ',I2,' lines read as Q-values in Q-units of 10000/A**2')");
const Layout kDValues("(/,'The pattern was input as d-spacings in Angstroms')");
const Layout kDValuesConsole("(' ',I2,' lines read as d-spacings in Angstroms')");
const Layout kLinesUsed(
    "(/,I2,' lines will be used for zone-finding and evaluating ','solutions',/,3X,'(the first',I3,' for "
    "dichotomy searches)')");
const Layout kLinesUsedConsole(
    "(/,I3,' lines will be used for zone-finding and evaluating ','solutions',/,4X,'(the first',I3,' for "
    "dichotomy searches)')");
const Layout kLeadsTo("(/,'The input line positions lead to the following ','Q-values:',/)");
const Layout kQList("(5(1X,F7.1,2X,A3))");
const Layout kBeyondWavelength(
    "(/,'Line',I3,' (Q =',F10.1,') lies beyond the reach of the wavelength',F8.4,' (d below half the "
    "wavelength)',/,'so this problem cannot be run')");
const Layout kTooFew(
    "(/,'The number of useful lines provided is',I4,/,'Since this is less than the minimum number of lines "
    "that the ','program needs (20), you cannot expect reliable results',/,/,'so this problem cannot be run')");
const Layout kAborted("(A,' ',A,' run aborted on ',A7,' at ',A8,' (Elapsed time:',F11.2,' sec)')");
const Layout kDuplicate(
    "(/,40('X'),/,'The input value ',F10.5,' appears twice',/,'        Please check your input',/,40('X'))");
const Layout kClose(
    "(/,55('X'),/,'The difference in Q-value between line',I3,' and the next is only',F6.2,/,'This is "
    "only',F5.2,' degrees of 2Theta',/,'      PLEASE  CHECK  YOUR  INPUT',/,'The run will continue, but may "
    "not give correct results,',/,'since the limit for \"equal\" values may be too low',/,55('X'))");
const Layout kCriterionPM("(/,'Use the Ishida & Watanabe PM criterion for zone ','evaluation')");
const Layout kCriterionPMConsole("(/,' Use the Ishida & Watanabe PM criterion for zone ','evaluation')");
const Layout kCriterionZel("(/,'Use the original ZEL v6 criterion for zone evaluation')");
const Layout kCriterionZelConsole("(/,' Use the original ZEL v6 criterion for zone evaluation')");
const Layout kTestRun("(/,'Test run: all test results will be printed')");
const Layout kIntermediate(
    "(/,'Intermediate results will be printed out',/,'(Type a 1 in column 50 of the parameter line to get "
    "[lengthy] ','test output)')");
const Layout kAbcmin("(/,'Lower limit for the values of Q(A),Q(B),Q(C) is',F8.2)");
const Layout kQequal("(/,'Q-values will be taken to be equal if they differ by ','less than',F4.1)");
const Layout kTol23(
    "(/,'The tolerance on the trial Q(F) is',F4.1,' (Col 11-15)',/,/,'The tolerance used for finding Q(C) "
    "is',F4.1,' (Col 16-20)')");
const Layout kTolZG(
    "(/,'Indexing tolerance for zone evaluation (TOLZ) is',F6.2,/,/,'Indexing tolerance for lattices (TOLG) "
    "is',F6.2)");
const Layout kLatticeInput("(/,'Input of complete lattices follows (refinement run ','only)',/)");
const Layout kLatticeOverflow("(/,'** Exceeds storage allocated, only the first',I4,' will be processed **',/)");
const Layout kInputLattice("('Input lattice no.',I3,8F10.2)");
const Layout kLatticeRefused(
    "('Input lattice refused - Q(A), Q(B) and Q(C) must be positive:',3F10.2)");
const Layout kLatticeNoCell("('Input lattice refused - these Q-constants give no real cell:',6F10.2)");
const Layout kLatticeEnd("(/,'Lattice input finished - first',I4,' will be processed')");
const Layout kNoLattice("(/,'Every input lattice was refused',/,/,'so this problem cannot be run')");
const Layout kNoLatticeConsole("(/,' Every input lattice was refused')");
const Layout kGivenCombs("(/,'The program will use',I3,' specified line combinations')");
const Layout kInputZone("('Input zone no.',I3,4F8.1)");
const Layout kCombineLines("(/,'The program will combine the first ',I3,'  lines with the first ',I3)");
const Layout kBasisZones(
    "(/,'The program will search for lattices using the first ',I3,'  zones as basis zones',/,/,'First',I3,"
    "'  basis zones will be reprocessed with basis',' line indices up to  0 0',I2)");
const Layout kExtraChance("(/,'Lattices with ',A,' symmetry will get an extra ','chance')");
const Layout kWeight("(/,'The specified molecular weight is',F10.3)");
const Layout kDensity("(/,'The specified observed density is',F10.4)");
const Layout kVolmax("(/,'Eliminate cells with volume greater than',F7.0)");
const Layout kFommin("(/,'Eliminate refined cells with figures of merit below ',F6.2)");
const Layout kWindowsHead("(/,'OBSTOL - Set indexing tolerance to',F7.3,/,' ','Line    QObs      Q-Tol      Q+Tol',/)");
const Layout kWindow("(' ',I2,4F11.3)");

// The system-name table: three names of three 4-character words.
constexpr const char* kSystemNames[4] = {"", "ORTHORHOMBIC", "MONOCLINIC  ", "TRICLINIIC  "};

void both(SovaState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put({kOutUnit, kShtUnit}, layout, items);
}

// ECHO, then the card itself.
std::string next_card(SovaState& st) {
  ECHO(st);
  std::string card;
  st.io->deck.take(card);
  return card;
}

void read_card(SovaState& st, const Layout& layout, const std::string& card,
               std::initializer_list<halvorin::InItem> items) {
  zone::read_card_or_stop(st.io->deck, layout, card, items);
}

// Line positions from another file: a count, then four values per record (the file was
// opened with the deck, open_line_file).
void read_line_file(SovaState& st, int32_t& overflow) {
  SovaIo& io = *st.io;
  if (!io.line_file) open_line_file(io);
  zone::read_line_file(*io.line_file, st.lines, overflow);
}

void apply_parameter_defaults(ParameterLine& p) {
  if (p.TOL2 < 0.1f) p.TOL2 = 3.0f;
  if (p.TOL3 < 0.1f) p.TOL3 = 4.5f;
  if (p.WAVEL < 0.1f) p.WAVEL = 1.5406f;
  if (p.NQ1 == 0) p.NQ1 = 3;
  if (p.NQ2 == 0) p.NQ2 = 6;
  if (p.NZ1 == 0) p.NZ1 = 8;
  if (p.INP == 0) p.INP = 5;
  if (p.NZ2 < 0) p.NZ2 = 0;
  if (p.NZ2 > p.NZ1) p.NZ2 = p.NZ1;
  if (p.TOLZ < 0.1f) p.TOLZ = 3.0f;
  if (p.NR < 0) p.NR = 0;
  if (p.LINCO < 0) p.LINCO = 0;
  if (p.ICRIT != 0) p.ICRIT = 1;
}

void apply_dichotomy_defaults(DichotomyLine& d) {
  if (d.D2THDF < 0.00001f) d.D2THDF = 0.06f;
  if (d.ALPMIN < 0.1f) d.ALPMIN = 30.0f;
  if (d.BETMIN < 0.1f) d.BETMIN = 30.0f;
  if (d.LMIN < 0) d.LMIN = 0;
  if (d.NSPURI < 0) d.NSPURI = 0;
  if (d.FOMMIN < 0.1f) d.FOMMIN = 9.0f;
  if (d.NQCORD <= 0) d.NQCORD = 2;
  // A negative count would leave the dichotomy without lines: it takes the default too.
  if (d.NRTIRN <= 0) d.NRTIRN = 20;
  if (d.NRTIRN > kMaxTirnLines) d.NRTIRN = kMaxTirnLines;
}

// TOLG's default depends on NSPURI, so it is applied after the dichotomy line.
void apply_tolg_default(SovaState& st) {
  if (st.par.TOLG <= 0.1f) st.par.TOLG = st.dich.NSPURI > 0 ? 3.0f : 6.0f;
}

[[noreturn]] void abort_run(SovaState& st) {
  const auto& r = st.run;
  const double elapsed = halvorin::elapsed_seconds(r.START, halvorin::SECNOW());
  st.units.put(kLogUnit, kAborted, {r.PROGNAME, r.VERSION, halvorin::DATENOW(), halvorin::TIMENOW(), elapsed});
  halvorin::error_stop("so this problem cannot be run");  // the normal-end text here would hide why the run failed
}

void list_values(SovaState& st, const Layout& layout, const std::array<float, kMaxInput + 1>& v,
                 const std::array<std::string, kMaxInput + 1>& c, int32_t n) {
  std::vector<halvorin::OutItem> items;
  for (int32_t i = 1; i <= n; ++i) {
    items.emplace_back(v[static_cast<size_t>(i)]);
    items.emplace_back(c[static_cast<size_t>(i)]);
  }
  if (items.empty()) return;
  const auto records = layout.write(items);
  st.units.put({kOutUnit, kShtUnit}, records);
}

void list_q_values(SovaState& st) {
  const auto& ln = st.lines;
  std::vector<halvorin::OutItem> items;
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    items.emplace_back(ln.QOBS[static_cast<size_t>(i)]);
    items.emplace_back(ln.INTCODE[static_cast<size_t>(i)]);
  }
  if (items.empty()) return;
  st.units.put({kOutUnit, kShtUnit}, kQList.write(items));
}

// The given lattices of a refinement run: cards until the first whose first value is 0. Returns
// the number of lattice cards before that one, refused ones included.
int32_t read_lattices(SovaState& st) {
  auto& p = st.par;
  auto& t = st.latt.LATT;
  st.units.put(kOutUnit, kLatticeInput, {});
  int32_t L = 0, cards = 0;
  for (;;) {
    const std::string card = next_card(st);
    auto& w = st.latt.WORK;
    w.fill(0.0f);
    read_card(st, kLatticeCard, card, {&w[1], &w[2], &w[3], &w[4], &w[5], &w[6], &w[7], &w[8]});
    if (w[1] == 0.0f) break;
    ++cards;
    // Axes that are not positive describe no lattice; the refinement could not index it.
    if (!(w[1] > 0.0f && w[2] > 0.0f && w[3] > 0.0f && std::isfinite(w[4]) && std::isfinite(w[5]) &&
          std::isfinite(w[6]))) {
      st.units.put(kOutUnit, kLatticeRefused, {w[1], w[2], w[3]});
      continue;
    }
    // Nor do cross terms that leave no real cell: refined, such a card would be ranked with a
    // volume of 0.
    if (!zone::forms_cell(w.data())) {
      st.units.put(kOutUnit, kLatticeNoCell, {w[1], w[2], w[3], w[4], w[5], w[6]});
      continue;
    }
    ++L;
    if (L <= kSolutionRows) {
      auto& row = t[static_cast<size_t>(L)];
      row.fill(0.0f);
      for (size_t c = 1; c <= 6; ++c) row[c] = w[c];
      row[kColI20] = 99.0f;
      row[kColMerit] = static_cast<float>(L);
    } else if (L == kSolutionRows + 1) {
      st.units.put(kOutUnit, kLatticeOverflow, {kSolutionRows});
    }
    st.units.put(kOutUnit, kInputLattice, {L, w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8]});
  }
  p.NR = L < kSolutionRows ? L : kSolutionRows;
  st.units.put(kOutUnit, kLatticeEnd, {p.NR});
  return cards;
}

// Zone cards or line pairs of the zone search. Without `zone_cards` (lattices were asked for,
// so no zone card follows the lines) the search takes the line pairs.
void read_combinations(SovaState& st, bool zone_cards) {
  auto& p = st.par;
  auto& ln = st.lines;
  st.NCOMB = 0;
  if (zone_cards && p.LINCO > 0) {
    p.NQ1 = ln.NOBS;
    p.NQ2 = ln.NOBS;
    st.units.put(kOutUnit, kGivenCombs, {p.LINCO});
    for (int32_t l = 1; l <= p.LINCO; ++l) {
      const std::string card = next_card(st);
      std::array<float, 4> v{};
      read_card(st, kZoneCard, card, {&v[0], &v[1], &v[2], &v[3]});
      ++st.NCOMB;  // LINCO has two digits: the table's 5000 rows always hold the cards
      auto& row = st.COMB[static_cast<size_t>(st.NCOMB)];
      row = {0.0f, v[0], v[1], v[2], v[3]};
      st.units.put(kOutUnit, kInputZone, {l, v[0], v[1], v[2], v[3]});
    }
  } else {
    zone::for_each_line_pair(ln, p.NQ1, p.NQ2, [&st](float qi, float qj) {
      if (st.NCOMB >= kSolutionRows) return false;
      ++st.NCOMB;
      st.COMB[static_cast<size_t>(st.NCOMB)] = {0.0f, qi, qj, 0.0f, 0.0f};
      return true;
    });
    st.units.put(kOutUnit, kCombineLines, {p.NQ1, p.NQ2});
  }
  both(st, kBasisZones, {p.NZ1, p.NZ2, st.dich.NQCORD});
}

}  // namespace

void ECHO(SovaState& st) {
  const std::string* card = st.io != nullptr ? st.io->deck.peek() : nullptr;
  if (card == nullptr) {
    st.units.put(zone::kConsoleUnit, kEndOfData, {});
    halvorin::error_stop("** Cannot proceed with this run **");
  }
  ++st.lines.NCARD;
  const int32_t number = 100 * (st.lines.NPROB - 1) + st.lines.NCARD;
  if (number == 1) st.units.put(kVerUnit, kVerHead, {});
  const std::string text = card->size() > 80 ? card->substr(0, 80) : *card;
  const int32_t n = halvorin::LASTNB(static_cast<int32_t>(text.size()), text);
  st.units.put(kVerUnit, kVerCard, {number, std::string_view(text).substr(0, static_cast<size_t>(n))});
}

void DUPCHK(SovaState& st, int32_t MODE) {
  zone::sort_and_remove_duplicates(st.lines, MODE, [&st](float v) { st.units.put(kOutUnit, kDuplicate, {v}); });
}

void OBSTOL(SovaState& st, float T) {
  auto& ln = st.lines;
  zone::tolerance_windows(ln, T);
  st.par.TOLCUR = T;
  if (!st.sw.TESTOUT) return;
  st.units.put(kOutUnit, kWindowsHead, {T});
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    const size_t u = static_cast<size_t>(i);
    st.units.put(kOutUnit, kWindow, {i, ln.QOBS[u], ln.QOBS[u] - ln.QLOW[u], ln.QLOW[u], ln.QHIGH[u]});
  }
}

float default_volmax(const zone::LineData& ln) {
  std::array<float, 3> q{};
  float floor = 0.0f;
  for (float& qk : q) {
    float smallest = 1.0e6f;
    for (int32_t i = 1; i <= ln.NOBS; ++i) {
      const float v = ln.QOBS[static_cast<size_t>(i)];
      if (v > floor && v < smallest) smallest = v;
    }
    qk = smallest;
    floor = smallest;
  }
  const float v = 8.0f * std::sqrt(10000.0f / q[0]) * std::sqrt(10000.0f / q[1]) * std::sqrt(10000.0f / q[2]);
  const int32_t steps = halvorin::trunc_clamped(v / 500.0f, 0, 2000000);
  float vd = static_cast<float>(steps + 1) * 500.0f;
  if (vd < 1500.0f) vd = 1500.0f;
  return vd;
}

bool reads_line_file(const zone::Deck& deck) {
  zone::Deck copy = deck;
  std::string title, card;
  if (!copy.take(title) || zone::is_end_title(zone::title_of(title)) || !copy.take(card)) return false;
  std::string man, instr, intens;
  float tol2 = 0, tol3 = 0, wavel = 0, wmol = 0, dobs = 0, tolg = 0, tolz = 0;
  std::array<int32_t, 4> nsyst{};
  int32_t linco = 0, k = 0, nq1 = 0, nq2 = 0, nz1 = 0, nz2 = 0, nr = 0, inp = 0, icrit = 0, lst = 0, j = 0;
  // A parameter line that does not read is reported by the reader in its place.
  if (!kParamLine
           .read_record(card, {&man, &instr, &intens, &nsyst[1], &nsyst[2], &nsyst[3], &tol2, &tol3, &wavel, &linco,
                               &k, &nq1, &nq2, &nz1, &nz2, &nr, &inp, &icrit, &lst, &j, &wmol, &dobs, &tolg, &tolz})
           .ok())
    return false;
  return inp != 0 && inp != 5;
}

void open_line_file(SovaIo& io) {
  if (io.args == nullptr || io.console == nullptr) halvorin::error_stop(halvorin::open_error("line file"));
  zone::LineFile f = zone::open_line_file(*io.args, *io.console, io.own_files);
  io.line_file = std::move(f.file);
  io.line_file_name = f.name;
}

namespace {

// The title card starts the next problem; the END title ends the run with the end lines.
void read_title(SovaState& st) {
  auto& ln = st.lines;
  const auto& r = st.run;
  ++ln.NPROB;
  ln.NCARD = 0;
  const std::string title = zone::title_of(next_card(st));
  if (zone::is_end_title(title)) {
    const double elapsed = halvorin::elapsed_seconds(r.START, halvorin::SECNOW());
    both(st, kEndOfRun, {r.PROGNAME, r.VERSION, halvorin::DATENOW(), halvorin::TIMENOW(), elapsed});
    st.units.put(zone::kConsoleUnit, kEndConsole, {});
    // SOVA reads one problem per run: an END here means the deck holds none, and nothing is run.
    halvorin::refused_stop("** SOVA.DAT holds no problem **");
  }
  st.title.TITLE = title;
  zone::clear_lines(ln);
  st.NCOMB = 0;
}

// The presets, then the parameter line.
void read_parameter_line(SovaState& st) {
  auto& p = st.par;
  auto& d = st.dich;
  p = ParameterLine{};
  d = DichotomyLine{};
  st.sw.MOREOUT = true;
  st.sw.TESTOUT = true;
  st.sw.LSTOUT = false;
  {
    const std::string card = next_card(st);
    std::string man, instr, intens;
    float tol2 = 0, tol3 = 0, wavel = 0, wmol = 0, dobs = 0, tolg = 0, tolz = 0;
    std::array<int32_t, 4> nsyst{};
    int32_t linco = 0, k = 0, nq1 = 0, nq2 = 0, nz1 = 0, nz2 = 0, nr = 0, inp = 0, icrit = 0, lst = 0, j = 0;
    read_card(st, kParamLine, card,
              {&man, &instr, &intens, &nsyst[1], &nsyst[2], &nsyst[3], &tol2, &tol3, &wavel, &linco, &k, &nq1,
               &nq2, &nz1, &nz2, &nr, &inp, &icrit, &lst, &j, &wmol, &dobs, &tolg, &tolz});
    p.MAN = man.empty() ? ' ' : man[0];
    p.INSTR = instr.empty() ? ' ' : instr[0];
    p.INTENS = intens.empty() ? ' ' : intens[0];
    p.NSYST = nsyst;
    p.TOL2 = tol2; p.TOL3 = tol3; p.WAVEL = wavel; p.LINCO = linco; p.K = k;
    p.NQ1 = nq1; p.NQ2 = nq2; p.NZ1 = nz1; p.NZ2 = nz2; p.NR = nr; p.INP = inp;
    p.ICRIT = icrit; p.LST = lst; p.J = j; p.WMOL = wmol; p.DOBS = dobs; p.TOLG = tolg; p.TOLZ = tolz;
  }
}

// The instructions asked for on the parameter line, then the problem's introduction.
void print_instructions_and_introduction(SovaState& st) {
  auto& p = st.par;
  if (p.MAN != '9') PRMANUAL(st);
  if (p.INSTR == '1') INSTSPEC(st);
  both(st, kIntro, {st.title.TITLE});
  both(st, kQualityBox, {});
  st.units.put(zone::kConsoleUnit, kReadingFor, {st.title.TITLE});
}

// The parameter line's defaults, the output switches and the dichotomy line (or its defaults).
void read_dichotomy_line(SovaState& st) {
  auto& p = st.par;
  auto& d = st.dich;
  apply_parameter_defaults(p);
  st.sw.LSTOUT = p.LST == 1;
  if (p.J == 0) st.sw.TESTOUT = false;
  if (p.INP == 5) {
    const std::string card = next_card(st);
    read_card(st, kDichotomyLine, card,
              {&d.D2THDF, &d.ALPMIN, &d.BETMIN, &d.LMIN, &d.NSPURI, &d.DABMAX, &d.VOLMAX, &d.FOMMIN, &d.NQCORD,
               &d.NRTIRN});
  } else {
    // Without the dichotomy line its fields would stay 0: zero error limits and a merit
    // limit of 0, which would report any lattice as a solution. Its defaults apply instead.
    d.D2THDF = 0.0f; d.ALPMIN = 0.0f; d.BETMIN = 0.0f; d.VOLMAX = 0.0f; d.FOMMIN = 0.0f;
    d.NQCORD = 0; d.NRTIRN = 0;
    st.units.put(kOutUnit, kNoDichotomyLine, {p.INP});
  }
  apply_dichotomy_defaults(d);
  apply_tolg_default(st);
}

// The lines in input order, from the deck or from the line file, and the selection of those used.
void read_lines_in_input_order(SovaState& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  int32_t overflow = 0;
  if (p.INP == 5) {
    zone::read_line_cards(
        ln, [&st] { return next_card(st); },
        [&st](const Layout& layout, const std::string& card, std::initializer_list<halvorin::InItem> items) {
          read_card(st, layout, card, items);
        },
        kLineCard, kLineCardIntens, p.INTENS == '1', overflow);
  } else {
    read_line_file(st, overflow);
  }
  both(st, kInputCount, {ln.NINPUT});
  list_values(st, kInputValues, ln.VINPUT, ln.CINPUT, ln.NINPUT);
  if (overflow > 0) both(st, kTooMany, {kMaxInput, kMaxInput});
  zone::select_lines(ln);
}

// The kind of input (2-theta, Q or d) decides the conversion to Q; every line must lie within
// the reach of the wavelength.
void convert_lines_to_q(SovaState& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  auto& d = st.dich;
  bool converted = true;
  if (zone::ascending_input(ln)) {
    DUPCHK(st, 1);
    if (zone::two_theta_input(ln)) {
      both(st, kTwoTheta, {});
      st.units.put(zone::kConsoleUnit, kTwoThetaConsole, {ln.NOBS});
      zone::set_q_from_two_theta(ln, p.WAVEL, 0.0f);
      both(st, kWavelength, {p.WAVEL});
    } else {
      converted = false;
      both(st, kQValues, {});
      st.units.put(zone::kConsoleUnit, kQValuesConsole, {ln.NOBS});
    }
  } else {
    DUPCHK(st, 0);
    both(st, kDValues, {});
    st.units.put(zone::kConsoleUnit, kDValuesConsole, {ln.NOBS});
    zone::set_q_from_d(ln);
  }
  zone::drop_unusable_lines(ln);
  if (d.NRTIRN > ln.NOBS) d.NRTIRN = ln.NOBS;
  both(st, kLinesUsed, {ln.NOBS, d.NRTIRN});
  st.units.put(zone::kConsoleUnit, kLinesUsedConsole, {ln.NOBS, d.NRTIRN});
  if (converted) both(st, kLeadsTo, {});
  list_q_values(st);
  // A line with d below half the wavelength has no Bragg angle: its error of d in the
  // dichotomy search would be the root of a negative number.
  const float qreach = 40000.0f / (p.WAVEL * p.WAVEL);
  for (int32_t i = 1; i <= ln.NOBS; ++i)
    if (!(ln.QOBS[static_cast<size_t>(i)] < qreach)) {
      both(st, kBeyondWavelength, {i, ln.QOBS[static_cast<size_t>(i)], p.WAVEL});
      abort_run(st);
    }
}

// At least 20 lines, the default VOLMAX, the line pairs' limits and the equality limit.
void check_lines_and_set_limits(SovaState& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  auto& d = st.dich;
  // At least 20 lines.
  if (ln.NOBS < kMinLines) {
    both(st, kTooFew, {ln.NOBS});
    abort_run(st);
  }
  // The default VOLMAX.
  if (d.VOLMAX < 0.1f) d.VOLMAX = default_volmax(ln);
  // Line pairs, limits and the equality limit.
  if (p.NQ2 < p.NQ1) std::swap(p.NQ1, p.NQ2);
  // Line-pair counts cannot name lines that are not there.
  if (p.NQ1 > ln.NOBS) p.NQ1 = ln.NOBS;
  if (p.NQ2 > ln.NOBS) p.NQ2 = ln.NOBS;
  ln.ABCMIN = 0.1f * ln.QOBS[1];
  ln.QEQUAL = zone::equality_limit(ln, 0.0f, [&](int32_t i, float dq) {
    const float dtt = cell::two_theta_width_from_q_width(dq, ln.QOBS[static_cast<size_t>(i + 1)], p.WAVEL, kDeg);
    st.units.put(kOutUnit, kClose, {i, dq, dtt});
  });
}

// The zone criterion, the output level and the tolerances, as the listing states them.
void report_criterion_and_tolerances(SovaState& st) {
  auto& ln = st.lines;
  auto& p = st.par;
  // The zone criterion.
  if (p.ICRIT == 0) {
    both(st, kCriterionPM, {});
    st.units.put(zone::kConsoleUnit, kCriterionPMConsole, {});
  } else {
    both(st, kCriterionZel, {});
    st.units.put(zone::kConsoleUnit, kCriterionZelConsole, {});
  }
  // The output level and the tolerances.
  st.units.put(kOutUnit, st.sw.TESTOUT ? kTestRun : kIntermediate, {});
  st.units.put(kOutUnit, kAbcmin, {ln.ABCMIN});
  st.units.put(kOutUnit, kQequal, {ln.QEQUAL});
  st.units.put(kOutUnit, kTol23, {p.TOL2, p.TOL3});
  st.units.put(kOutUnit, kTolZG, {p.TOLZ, p.TOLG});
}

// The system preferences, the cell contents and the limits of the refined cells.
void report_preferences_and_limits(SovaState& st) {
  auto& p = st.par;
  auto& d = st.dich;
  for (size_t i = 1; i <= 3; ++i)
    if (p.NSYST[i] == 1) st.units.put(kOutUnit, kExtraChance, {kSystemNames[i]});
  if (p.WMOL != 0.0f || p.DOBS != 0.0f) {
    st.units.put(kOutUnit, kWeight, {p.WMOL});
    st.units.put(kOutUnit, kDensity, {p.DOBS});
  }
  both(st, kVolmax, {d.VOLMAX});
  both(st, kFommin, {d.FOMMIN});
}

}  // namespace

void READER(SovaState& st, int32_t& NZ1, int32_t& NZ2, int32_t& NR, float& WMOL, float& DOBS) {
  read_title(st);
  read_parameter_line(st);
  print_instructions_and_introduction(st);
  read_dichotomy_line(st);
  read_lines_in_input_order(st);
  convert_lines_to_q(st);
  check_lines_and_set_limits(st);
  report_criterion_and_tolerances(st);
  // Given lattices, or zone cards and line pairs.
  if (st.par.NR <= 0) {
    read_combinations(st, true);
  } else if (read_lattices(st) == 0) {
    // Lattices asked for but no lattice card given: the run searches, and without the line
    // pairs it would search nothing and still end as if it had found nothing.
    read_combinations(st, false);
  } else if (st.par.NR == 0) {
    // Every card refused: there is no lattice to refine, and a search without line pairs
    // would search nothing and end as if it had found nothing.
    both(st, kNoLattice, {});
    st.units.put(zone::kConsoleUnit, kNoLatticeConsole, {});
    abort_run(st);
  }
  report_preferences_and_limits(st);
  const auto& p = st.par;
  NZ1 = p.NZ1;
  NZ2 = p.NZ2;
  NR = p.NR;
  WMOL = p.WMOL;
  DOBS = p.DOBS;
}

}  // namespace halvorin::sova
