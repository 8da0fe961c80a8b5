// The dichotomy: with Q(A), Q(B), Q(C) and Q(F) fixed, a cell is fixed by the reciprocal
// angles Alpha* and Beta* (Q(D) = 2 b* c* cos Alpha*, Q(E) = 2 c* a* cos Beta*). Boxes of
// 2.5 degrees are tested against the observed lines with the box test and halved while they
// pass; a box that still passes at the seventh level gives a cell at its centre.
#include "gridsearch/sova_dichot.h"

#include <cmath>
#include <string>
#include <vector>

#include "gridsearch/sova_arccos.h"
#include "gridsearch/grid_dichotomy.h"
#include "gridsearch/grid_trial_cell.h"
#include "gridsearch/sova_bsets.h"
#include "lib/runtime/print_clock.h"

namespace halvorin::sova {
namespace {

using halvorin::Layout;

constexpr float kPi = 3.14159265f;
constexpr int32_t kSearchStore = 5000;  // cells one search keeps
constexpr int32_t kMarksPerLine = 70;   // console progress marks per line

const Layout kZoneHead("(33X,'Q(A)',6X,'Q(B)',6X,'Q(F)')");
const Layout kBasisZone("('Zone',I3,'  used as basis zone',3F10.3,4X,'(TOL3 =',F7.3,')')");
const Layout kRerunUser("(/,/,'** Rerunning zone',I3,' with Q(C) Order =',I2,' (requested by user via NZ2) **',/)");
const Layout kRerunCentredRect("(/,/,'** Rerunning zone',I3,' with Q(C) order =',I2,' (it''s centred and Q(F)=0) **',/)");
const Layout kRerunRect("(/,/,'** Rerunning zone',I3,' with Q(C) Order =',I2,' (because Q(F)=0) **',/)");
const Layout kRerunCentred("(/,/,'** Rerunning zone with Q(C) Order =',I2,' (because it''s centred) **',/)");
const Layout kRerunCentredConsole(
    "(/,' ** Rerunning zone',I3,' with Q(C) order =',I2,' (because it''s centred) **')");
const Layout kIndexedHead(
    "(/,'FINDQC indexed the following lines',/,/,12X,'I',6X,'Obs(I)',5X,'H',4X,'K',4X,'L',3X,'QCalc',6X,"
    "'TCrit')");
const Layout kIndexedLine("(10X,I3,5X,F7.3,3X,3(I3,2X),F7.3,2X,F7.3)");
const Layout kNotIndexed("(10X,I3,5X,F7.3,5X,'** Not indexed by basis zone **',/)");
const Layout kBasisLine("('First unmatched Qobs(',I2,') =',F9.3,' taken as basis line, indexed as 0 0',I2)");
const Layout kCompleted("('Hence basis set completed by taking Q(C) =',F9.3,' /',I2,' =',F11.4,' QU.',/)");
const Layout kProcessing("(/,' Processing basis set',I3,16X,'[Basis zone',I3,' with QObs(',I2,') as 0 0',I2,']')");
const Layout kIncomplete("(/,/,10X,'** Basis set incomplete - Q(C) has not been',' found **')");

const Layout kSearchHead(
    "(/,'Basis set',I3,38X,'(Basis zone',I3,'  with  0 0',I2,')',/,/,4X,'2-dimensional search by dichotomy "
    "for Alpha* and Beta*  ','[ Q(D) & Q(E) ]',/,/,14X,'Error limits on observed 2Theta  +-',F6.3,' degrees')");
const Layout kSearchData(
    "(/,'Q(A) =',F9.3,5X,'Q(B) =',F9.3,5X,'Q(C) =',F9.3,5X,'Q(F) =',F9.3,' QU.',/,/,I2,' Obs lines',3X,"
    "'Lmin =',I2,3X,'NSPURI =',I2,3X,'Alpha* min =',F7.3,3X,'Beta* min =',F7.3)");
const Layout kDiscardOut(
    "(/,'Discard this basis set - Smallest cell has volume =',F9.3,', which exceeds VOLMAX (',F8.2,' A(3) )')");
const Layout kDiscardSht(
    "(/,'Discard this basis set, since the smallest cell has ','volume =',F9.3,',',/,'which exceeds VOLMAX [',"
    "F8.2,' A(3) ]')");
const Layout kDiscardConsole(
    "(' Discard this basis set, since the smallest cell has ','volume =',F9.3,',',/,'which exceeds VOLMAX [',"
    "F8.2,' A(3) ]')");
const Layout kStorageLimit(
    "(/,'** SOLUTION STORAGE LIMIT REACHED **',/,/,'Storage provided for',I5,' solutions - attempting to "
    "store',I5,'-th.  Abandon any remaining solutions')");
const Layout kNoSolution(
    "(/,4X,'No indexing solution exists within the specified ','bounds',5X,'[',F9.2,' sec]')");
const Layout kNoSolutionConsole(
    "(4X,'No indexing solution exists within the specified ','bounds',5X,'[',F9.2,' sec]')");
const Layout kCellHead("(/,/,/,10X,'Solution ',I4,'   (',I3,'-th generated)',/,' ',10X,13('*'))");
const Layout kCellQ(
    "(/,4X,'Q(A) =',F10.5,4X,'Q(B) =',F10.5,4X,'Q(C) =',F10.5,4X,'Q(D) =',F10.5,4X,'Q(E) =',F10.5,4X,'Q(F) "
    "=',F10.5,4X,'(QU.)')");
const Layout kCellReciprocal(
    "(/,2X,'Reciprocal cell:',2X,'a*=',F9.5,2X,'b*=',F9.5,2X,'c*=',F9.5,2X,'Alpha*=',F7.3,2X,'Beta*=',F7.3,2X,"
    "'Gamma*=',F7.3,2X,'V*=',F8.5)");
const Layout kCellDirect(
    "(/,2X,'Direct cell:',2X,'a =',F8.4,2X,'b =',F8.4,2X,'c =',F8.4,2X,'Alpha =',F8.3,2X,'Beta =',F8.3,2X,"
    "'Gamma =',F8.3,2X,'V =',F10.3)");
const Layout kNotStored("(11X,'** Not stored: Volume exceeds VOLMAX **')");
const Layout kStoreFull("(' ** Store full - max.',I4,' solutions - this solution has not been stored **')");
const Layout kSavedHead("(/,'Solution      Q(D)        Q(E)      Volume')");
const Layout kSavedLine("(I7,2F12.4,F12.4)");
const Layout kSummary(
    "(/,I5,'  solutions generated for this basis set:',I5,' with V > VOLMAX (',F8.2,' )',/,I5,'  saved for "
    "refinement and evaluation (total now',I5,')',5X,'[',F9.2,' sec]')");
const Layout kSummaryConsole(
    "(I5,'  solutions generated for this basis set:',I5,' with V > VOLMAX (',F8.2,' )',/,I5,'  saved for "
    "refinement and evaluation (total now',I5,')',5X,'[',F9.2,' sec]')");
const Layout kTurnedAway("(I5,'  not stored - solution store full (max.',I4,' solutions)')");

void both(SovaState& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  st.units.put({kOutUnit, kShtUnit}, layout, items);
}

using gridsearch::scaled;

struct Cell {
  float qd = 0.0f, qe = 0.0f;    // Q(D), Q(E) in Q units
  float alpha = 0.0f, beta = 0.0f;  // reference angles, radians
};

// SOVA keeps the cells of one basis set's search apart from one another and marks the search's
// progress on the console.
struct CellsOfOneSearch final : gridsearch::DichotomyProgram {
  SovaState& st;
  std::vector<Cell>& cells;
  int32_t marks = 0;
  CellsOfOneSearch(SovaState& state, std::vector<Cell>& kept) : st(state), cells(kept) {}

  // A passing level-7 box: a cell at its centre, unless an earlier cell of this search
  // lies within 2.1 level-7 widths in both angles. A box of the second sign pass passed
  // with the negative Q(E): its cell has Beta* = 180 degrees less the box's angle (the
  // positive value would be the mirror lattice, which the box never tested), and that is the
  // angle compared, printed and used for the volume.
  void store(gridsearch::Dichotomy& s, float alo, float, float blo, float) override {
    const float ra = alo + s.delta1 / 128.0f, rb = blo + s.delta1 / 128.0f;
    const float beta = gridsearch::pass_beta(rb, s.pass);
    const float near = 2.1f * s.delta1 / 64.0f;
    for (const Cell& c : cells)
      if (std::fabs(c.alpha - ra) < near && std::fabs(c.beta - beta) < near) return;
    if (static_cast<int32_t>(cells.size()) >= kSearchStore) {
      both(st, kStorageLimit, {kSearchStore, kSearchStore + 1});
      s.full = true;
      return;
    }
    Cell c;
    c.alpha = ra;
    c.beta = beta;
    c.qd = s.dfac * std::cos(ra) * 1.0e4f;
    c.qe = s.efac * std::cos(beta) * 1.0e4f;
    cells.push_back(c);
    s.u = ra;
    s.v = rb;
  }

  // The seventh level tests every half and compares with all cells instead.
  bool skips_near_last_at_level7() const override { return false; }

  // One progress mark on the console per level-1 box searched through.
  void level1_searched() override {
    halvorin::Unit* c = st.units.at(zone::kConsoleUnit);
    if (c == nullptr) return;
    c->open_record(marks == 0 ? " +" : "+");
    if (++marks >= kMarksPerLine) end_marks();
  }
  void end_marks() {
    if (marks > 0) st.units.put(zone::kConsoleUnit, "");
    marks = 0;
  }
};

// The lines of the search with their windows: the error of d is the change of d for a change
// of D2THDF/2 in theta, carried into Q' = 1/d^2.
void line_windows(SovaState& st, int32_t n) {
  auto& b = st.box;
  const float lam = st.par.WAVEL;
  const float dtheta = st.dich.D2THDF * kPi / 360.0f;
  b.N = n;
  for (int32_t i = 1; i <= n; ++i) {
    const size_t u = static_cast<size_t>(i);
    const float qp = st.lines.QOBS[u] / 1.0e4f;
    const float d = 1.0f / std::sqrt(qp);
    // Lines with d below lambda/2 were refused when the deck was read.
    const float root = std::sqrt(std::max(4.0f * d * d - lam * lam, 0.0f));
    const float dd = d * dtheta * root / lam;
    b.IQ[u] = scaled(qp);
    b.IDQ[u] = scaled(2.0f * dd / (d * d * d));
  }
}

// The basis set of a search: its constants in Q units, its reciprocal axes and gamma*.
struct BasisSet {
  float QA = 0.0f, QB = 0.0f, QC = 0.0f, QF = 0.0f;
  float as = 0.0f, bs = 0.0f, cs = 0.0f;
  float cg = 0.0f, sg = 0.0f;  // cosine and sine of gamma*
};

struct SavedCount {
  int32_t k = 0;            // cells within VOLMAX
  int32_t over = 0;         // cells beyond it
  int32_t stored = 0;       // cells within VOLMAX the solution table took
  int32_t turned_away = 0;  // cells within VOLMAX that found the table full
};

// The cells in storing order, each printed: those within VOLMAX are counted and saved as rows
// NSOL + 1, ... of the solution table (pedigree 10000 BSNUM + k) while the table has room.
SavedCount save_cells(SovaState& st, const BasisSet& b, const std::vector<Cell>& cells, int32_t BSNUM, int32_t& NSOL) {
  const auto& d = st.dich;
  auto& t = st.latt.LATT;
  SavedCount r;
  const int32_t m_total = static_cast<int32_t>(cells.size());
  for (int32_t m = 1; m <= m_total; ++m) {
    const Cell& c = cells[static_cast<size_t>(m - 1)];
    const gridsearch::TrialCellConstants tc =
        gridsearch::trial_cell_constants(b.as, b.bs, b.cs, c.alpha, c.beta, b.cg, b.sg, gridsearch::ARCCOS);
    const float factv = tc.factv, vstar = tc.vstar;
    const std::array<float, 6>& direct = tc.direct;
    // A cell without a real volume (FACTV of 0 or less) cannot lie within VOLMAX.
    const float volume = factv > 0.0f ? 1.0f / vstar : NAN;
    const bool within = volume > 0.0f && volume <= d.VOLMAX;
    if (within) ++r.k;
    st.units.put(kOutUnit, kCellHead, {r.k, m});
    st.units.put(kOutUnit, kCellQ, {b.QA, b.QB, b.QC, c.qd, c.qe, b.QF});
    st.units.put(kOutUnit, kCellReciprocal,
                 {b.as, b.bs, b.cs, tc.reciprocal_angles[0], tc.reciprocal_angles[1], tc.reciprocal_angles[2], vstar});
    st.units.put(kOutUnit, kCellDirect, {direct[0], direct[1], direct[2], direct[3], direct[4], direct[5], volume});
    if (!within) {
      ++r.over;
      both(st, kNotStored, {});
      continue;
    }
    if (NSOL >= kSolutionRows) {
      both(st, kStoreFull, {kSolutionRows});
      ++r.turned_away;
      continue;
    }
    ++r.stored;
    if (r.k == 1) st.units.put(kOutUnit, kSavedHead, {});
    auto& row = t[static_cast<size_t>(++NSOL)];
    row.fill(0.0f);
    row[1] = b.QA;
    row[2] = b.QB;
    row[3] = b.QC;
    row[4] = c.qd;
    row[5] = c.qe;
    row[6] = b.QF;
    row[kColI20] = 10.0f;
    const int32_t ped = 10000 * BSNUM + r.k;
    row[kColMerit] = static_cast<float>(ped);
    st.units.put(kOutUnit, kSavedLine, {ped, c.qd, c.qe, volume});
  }
  return r;
}

}  // namespace

void FINDQC(SovaState& st, int32_t BSNUM, int32_t ZONE, int32_t L, int32_t NZ2, int32_t CENTRED, int32_t& IFIRST,
            int32_t NSOL) {
  auto& row = st.latt.LATT[static_cast<size_t>(NSOL + 1)];
  const float TOL3 = st.par.TOL3;
  const float W0 = 0.001f * TOL3;
  const float A = row[1], B = row[2], F = row[6];
  row[kColI20] = 0.0f;
  IFIRST = 0;
  // The column header goes to the listing ahead of every case; the short listing gets the
  // zone record alone.
  st.units.put(kOutUnit, kZoneHead, {});
  if (L <= 1) {
    st.units.put(kOutUnit, kBasisZone, {ZONE, A, B, F, TOL3});
    if (halvorin::Unit* u = st.units.at(kShtUnit)) halvorin::TITLEPG(*u, st.title.TITLE);
    st.units.put(kShtUnit, kBasisZone, {ZONE, A, B, F, TOL3});
  } else {
    if (ZONE <= NZ2)
      both(st, kRerunUser, {ZONE, L});
    else if (F <= 0.1f && CENTRED != 0)
      both(st, kRerunCentredRect, {ZONE, L});
    else if (F <= 0.1f)
      both(st, kRerunRect, {ZONE, L});
    else {
      both(st, kRerunCentred, {L});
      st.units.put(zone::kConsoleUnit, kRerunCentredConsole, {ZONE, L});
    }
    both(st, kBasisZone, {ZONE, A, B, F, TOL3});
  }
  st.units.put(kOutUnit, kIndexedHead, {});
  const auto& ln = st.lines;
  for (int32_t i = 1; i <= ln.NOBS; ++i) {
    const float q = ln.QOBS[static_cast<size_t>(i)];
    const float W = q < 1000.0f ? TOL3 : W0 * q;
    bool indexed = false;
    for (int32_t h = -10; h <= 10 && !indexed; ++h)
      for (int32_t k = 0; k <= 10 && !indexed; ++k) {
        if (h == 0 && k == 0) continue;
        const float qc = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B + static_cast<float>(h * k) * F;
        if (std::fabs(q - qc) <= W) {
          st.units.put(kOutUnit, kIndexedLine, {i, q, h, k, 0, qc, std::fabs(q - qc)});
          indexed = true;
        }
      }
    if (indexed) continue;
    st.units.put(kOutUnit, kNotIndexed, {i, q});
    IFIRST = i;
    const int32_t L2 = L * L;
    const float QC = q / static_cast<float>(L2);
    both(st, kBasisLine, {i, q, L});
    both(st, kCompleted, {q, L2, QC});
    row[3] = QC;
    row[kColI20] = 5.0f;
    st.units.put(zone::kConsoleUnit, kProcessing, {BSNUM, ZONE, i, L});
    return;
  }
  both(st, kIncomplete, {});
}

void DICHOT(SovaState& st, int32_t ZONE, int32_t L, int32_t BSNUM, int32_t& NSOL) {
  const double start = halvorin::SECNOW();
  auto seconds = [start] { return halvorin::elapsed_seconds(start, halvorin::SECNOW()); };
  const auto& d = st.dich;
  auto& t = st.latt.LATT;
  const auto basis = t[static_cast<size_t>(NSOL + 1)];  // the first cell stored overwrites the row
  const float QA = basis[1], QB = basis[2], QC = basis[3], QF = basis[6];
  const int32_t n = d.NRTIRN;
  both(st, kSearchHead, {BSNUM, ZONE, L, d.D2THDF});
  both(st, kSearchData, {QA, QB, QC, QF, n, d.LMIN, d.NSPURI, d.ALPMIN, d.BETMIN});
  if (BSNUM >= 1 && BSNUM <= st.bsets.MAXBS) st.bsets.NSAVED[static_cast<size_t>(BSNUM)] = 0;
  const float qa = QA / 1.0e4f, qb = QB / 1.0e4f, qc = QC / 1.0e4f, qf = QF / 1.0e4f;
  const float as = std::sqrt(qa), bs = std::sqrt(qb), cs = std::sqrt(qc);
  const float cg = qf / (2.0f * as * bs);
  // A basis set without a real Gamma* spans no cell: its smallest volume is taken as without bound.
  const float sg = std::fabs(cg) < 1.0f ? std::sqrt(1.0f - cg * cg) : 0.0f;
  const float vmin = sg > 0.0f ? 1.0f / (as * bs * cs * sg) : INFINITY;
  if (!(d.VOLMAX >= vmin)) {
    st.units.put(kOutUnit, kDiscardOut, {vmin, d.VOLMAX});
    st.units.put(kShtUnit, kDiscardSht, {vmin, d.VOLMAX});
    st.units.put(zone::kConsoleUnit, kDiscardConsole, {vmin, d.VOLMAX});
    return;
  }
  // The box test's data.
  line_windows(st, n);
  std::vector<Cell> cells;
  CellsOfOneSearch program(st, cells);
  gridsearch::Dichotomy s(st.box, program, qa, qb, qc, qf, st.lines.QOBS[static_cast<size_t>(n)] / 1.0e4f, d.LMIN);
  s.run(QF, d.ALPMIN, d.BETMIN, d.NSPURI + 1);
  program.end_marks();
  if (cells.empty()) {
    both(st, kNoSolution, {seconds()});
    st.units.put(zone::kConsoleUnit, kNoSolutionConsole, {seconds()});
    return;
  }
  // The cells in storing order: those within VOLMAX are counted (k) and saved.
  const int32_t m_total = static_cast<int32_t>(cells.size());
  const BasisSet b{QA, QB, QC, QF, as, bs, cs, cg, sg};
  const SavedCount saved = save_cells(st, b, cells, BSNUM, NSOL);
  const int32_t k = saved.k, over = saved.over;
  // Saved are the cells the table took: counting those it turned away too would report more
  // cells than go on to refinement.
  both(st, kSummary, {m_total, over, d.VOLMAX, saved.stored, NSOL, seconds()});
  st.units.put(zone::kConsoleUnit, kSummaryConsole, {m_total, over, d.VOLMAX, saved.stored, NSOL, seconds()});
  if (saved.turned_away > 0) {
    both(st, kTurnedAway, {saved.turned_away, kSolutionRows});
    st.units.put(zone::kConsoleUnit, kTurnedAway, {saved.turned_away, kSolutionRows});
  }
  if (BSNUM >= 1 && BSNUM <= st.bsets.MAXBS) st.bsets.NSAVED[static_cast<size_t>(BSNUM)] = saved.stored;
  if (k == 0) {
    both(st, kNoSolution, {seconds()});
    st.units.put(zone::kConsoleUnit, kNoSolutionConsole, {seconds()});
  }
}

}  // namespace halvorin::sova
