#include "gridsearch/tirn_search.h"

#include <cmath>

#include "gridsearch/grid_dichotomy.h"
#include "gridsearch/grid_trial_cell.h"
#include "gridsearch/tirn_deck.h"
#include "lib/runtime/format.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;

constexpr float kRad = gridsearch::kRadPerDegree;

const Layout kStorageLimit(
    "(/,'** SOLUTION STORAGE LIMIT REACHED **',/,'Storage provided for ',I4,' solutions - attempting to "
    "store ',I4,'-th.  Abandoning any remaining solutions')");
const Layout kNoIndexing("(50X,'Pas d','''','Indexation Possible')");
const Layout kSolution("(/,10X,'Solution ',I4,/,10X,13('*'))");
const Layout kQLine(
    "(/,2X,'Q(A) =',F10.4,4X,'Q(B) =',F10.4,4X,'Q(C) =',F10.4,4X,'Q(D) =',F10.4,4X,'Q(E) =',F10.4,4X,"
    "'Q(F) =',F10.4,2X,'(Q Units)')");
const Layout kReciprocal(
    "(2X,'Parametres Reciproques:',2X,'a*=',F8.6,2X,'b*=',F8.6,2X,'c*=',F8.6,2X,'Alpha*=',F8.3,2X,"
    "'Beta*=',F8.3,2X,'Gamma*=',F8.3,2X,'V*=',F10.8)");
const Layout kDirect(
    "(2X,'Parametres Directs    :',2X,'a =',F8.4,2X,'b =',F8.4,2X,'c =',F8.4,2X,'Alpha =',F8.3,2X,"
    "'Beta =',F8.3,2X,'Gamma =',F8.3,2X,'V =',F10.3)");

using gridsearch::scaled;

// TIRNGAPK keeps every passing level-7 box, as long as the store holds: a cell with the Q(D)
// and Q(E) of the box's centre.
struct Store final : gridsearch::DichotomyProgram {
  TirnState& st;
  explicit Store(TirnState& state) : st(state) {}

  void store(gridsearch::Dichotomy& s, float alo, float ahi, float blo, float bhi) override {
    auto& store = st.store;
    if (store.count + 1 > kMaxSolutions) {
      st.units.put(kOutUnit, kStorageLimit, {kMaxSolutions, store.count + 1});
      store.count = kMaxSolutions;
      s.full = true;
      return;
    }
    ++store.count;
    StoredCell& c = store.cell[static_cast<size_t>(store.count)];
    const float cbh = std::cos(bhi), cbl = std::cos(blo), cah = std::cos(ahi), cal = std::cos(alo);
    // The box passed with the sign of the pass: a pass-2 cell has the negative Q(E) (storing
    // it positive would give the mirror lattice, which the box never tested).
    c.qe = s.efac * (cbh + (cbl - cbh) / 2.0f);
    if (s.pass == 2) c.qe = -c.qe;
    c.qd = s.dfac * (cah + (cal - cah) / 2.0f);
    c.alpha = alo + s.delta1 / 32.0f;
    // The reference angles steer the search; the cell keeps the Beta* of its Q(E), so that
    // its print-out describes the lattice the box tested.
    const float vref = blo + s.delta1 / 32.0f;
    c.beta = gridsearch::pass_beta(vref, s.pass);
    s.u = c.alpha;
    s.v = vref;
  }
};

}  // namespace

void line_windows(TirnState& st) {
  auto& p = st.prob;
  for (int32_t i = 1; i <= p.N; ++i) {
    const size_t u = static_cast<size_t>(i);
    if (p.ERR[u] <= 0.0f) {
      const float theta = std::asin(p.WAVEL / (2.0f * p.D[u]));
      p.ERR[u] = p.WAVEL / (2.0f * std::sin(theta - 0.02f * kRad)) - p.D[u];
    }
    p.QP[u] = 1.0f / (p.D[u] * p.D[u]);
    p.DQP[u] = 2.0f * p.ERR[u] / (p.D[u] * p.D[u] * p.D[u]);
    st.box.IQ[u] = scaled(p.QP[u]);
    st.box.IDQ[u] = scaled(p.DQP[u]);
  }
  st.box.N = p.N;
}

float gamma_star_cosine(const Problem& p) {
  const float qa = p.QA / 10000.0f, qb = p.QB / 10000.0f, qf = p.QF / 10000.0f;
  return qf / (2.0f * std::sqrt(qa) * std::sqrt(qb));
}

void search(TirnState& st) {
  auto& p = st.prob;
  const float qa = p.QA / 10000.0f, qb = p.QB / 10000.0f, qc = p.QC / 10000.0f, qf = p.QF / 10000.0f;
  // The reader refuses a basis set whose cosine lies outside (-1, 1) in this precision.
  st.store.gamma = std::acos(gamma_star_cosine(p));
  st.store.count = 0;
  Store program(st);
  gridsearch::Dichotomy s(st.box, program, qa, qb, qc, qf, p.QP[static_cast<size_t>(p.N)], p.LMIN);
  s.run(p.QF, p.ALPMIN, p.BETMIN, p.NSPURI + 1);
}

void print_trial_cells(TirnState& st) {
  const auto& p = st.prob;
  const auto& store = st.store;
  const float as = std::sqrt(p.QA / 10000.0f), bs = std::sqrt(p.QB / 10000.0f), cs = std::sqrt(p.QC / 10000.0f);
  const float cg = std::cos(store.gamma), sg = std::sin(store.gamma);
  int32_t listed = 0;
  for (int32_t m = 1; m <= store.count; ++m) {
    const StoredCell& c = store.cell[static_cast<size_t>(m)];
    const gridsearch::TrialCellConstants tc =
        gridsearch::trial_cell_constants(as, bs, cs, c.alpha, c.beta, cg, sg, [](float x) { return std::acos(x); });
    // FACTV of 0 or less spans no cell: the stage would refine a lattice that is not there.
    if (!(tc.factv > 0.0f)) continue;
    const std::array<float, 6>& direct = tc.direct;
    const float qd = c.qd / 1.0e-4f, qe = c.qe / 1.0e-4f;
    SOLWRITE(st, {p.QA, p.QB, p.QC, qd, qe, p.QF});
    st.units.put(kOutUnit, kSolution, {++listed});
    st.units.put(kOutUnit, kQLine, {p.QA, p.QB, p.QC, qd, qe, p.QF});
    st.units.put(kOutUnit, kReciprocal,
                 {as, bs, cs, tc.reciprocal_angles[0], tc.reciprocal_angles[1], tc.reciprocal_angles[2], tc.vstar});
    st.units.put(kOutUnit, kDirect,
                 {direct[0], direct[1], direct[2], direct[3], direct[4], direct[5], 1.0f / tc.vstar});
  }
  if (listed == 0) st.units.put(kOutUnit, kNoIndexing, {});
}

}  // namespace halvorin::tirngapk
