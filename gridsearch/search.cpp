/*
 * Finds trial cells for a basis set with Q(A), Q(B), Q(C) and Q(F) fixed by bisecting boxes of the
 * two free reciprocal angles, then prints them. `line_windows` must run first, since it fills the
 * line data that `search` and the box test read; `search` fills st.store, and `print_trial_cells`
 * lists it. Within `search`, the local Search object recurses from coarse boxes to level 7, and
 * each stored cell moves the reference angles that make nearby later boxes be skipped. The three
 * functions share the TirnState, in which lines and cells are numbered from 1.
 */
#include "gridsearch/search.h"

#include <cmath>

#include "gridsearch/dictest.h"
#include "gridsearch/deck.h"
#include "gridsearch/trial_cell.h"
#include "lib/runtime/format.h"
#include "lib/runtime/numeric.h"

namespace halvorin::tirngapk {
namespace {

using halvorin::Layout;

constexpr float kRad = 3.14159265f / 180.0f;  // radians per degree
// A level-1 box is 2.5 degrees wide and each further level halves it, so level 7 is 2.5 / 64,
// about 0.039 degrees.
constexpr int32_t kLevels = 7;

const Layout kStorageLimit(
    "(/,'** SOLUTION STORAGE LIMIT REACHED **',/,'Storage provided for ',I4,' solutions - attempting to "
    "store ',I4,'-th.  Abandoning any remaining solutions')");
const Layout kNoIndexing("(50X,'Pas d','''','Indexation Possible')");
const Layout kSolution("(/,10X,'Solution ',I4,/,10X,13('*'))");
const Layout kQLine(
    "(/,2X,'Q(A) =',F10.4,4X,'Q(B) =',F10.4,4X,'Q(C) =',F10.4,4X,'Q(D) =',F10.4,4X,'Q(E) =',F10.4,4X,"
    "'Q(F) =',F10.4,2X,'(Q Units)')");
// The V* field also carries FACTV when the cell has no real volume, which the line from kImaginary
// then explains.
const Layout kReciprocal(
    "(2X,'Parametres Reciproques:',2X,'a*=',F8.6,2X,'b*=',F8.6,2X,'c*=',F8.6,2X,'Alpha*=',F8.3,2X,"
    "'Beta*=',F8.3,2X,'Gamma*=',F8.3,2X,'V*=',F10.8)");
const Layout kDirect(
    "(2X,'Parametres Directs    :',2X,'a =',F8.4,2X,'b =',F8.4,2X,'c =',F8.4,2X,'Alpha =',F8.3,2X,"
    "'Beta =',F8.3,2X,'Gamma =',F8.3,2X,'V =',F10.3)");
const Layout kImaginary(
    "(/,'Cell volume is imaginary - FACTV printed instead. ','direct cell parameters cannot be "
    "calculated','  ** FALSE SOLUTION **')");

// trunc(10^8 x) as a 32-bit integer; the input checks keep x within range.
int32_t scaled(float x) { return halvorin::trunc_clamped(1.0e8f * x, -2147483647, 2147483647); }

struct Search {
  TirnState& st;
  float efac = 0.0f, dfac = 0.0f;
  float delta1 = 2.5f * kRad;
  // 3 radians is about 172 degrees, far above the Alpha* boxes, which stop at 90, so nothing is
  // skipped before the first cell is stored.
  float u = 3.0f, v = 3.0f;
  int32_t pass = 1;
  bool full = false;

  int32_t e_of(float beta) const {
    const int32_t e = scaled(efac * std::cos(beta));
    return pass == 2 ? -e : e;
  }
  int32_t d_of(float alpha) const { return scaled(dfac * std::cos(alpha)); }

  // One line more than NSPURI may stay unmatched: with NSPURI = 2 a box passes with 3 and fails at
  // the fourth, where counting stops.
  bool passes(int32_t e1, int32_t e2, int32_t d1, int32_t d2) {
    gridsearch::DICTEST(st.box, e1, e2, d1, d2, pass);
    return gridsearch::unmatched_lines(st.box, st.prob.NSPURI + 1) <= st.prob.NSPURI + 1;
  }

  void store(float alo, float ahi, float blo, float bhi) {
    auto& s = st.store;
    // A full table is noticed only when one more cell arrives; that cell is dropped, the stored
    // ones stay, and `full` ends all the loops.
    if (s.count + 1 > kMaxSolutions) {
      zone::put(st.units, kOutUnit, kStorageLimit, {kMaxSolutions, s.count + 1});
      s.count = kMaxSolutions;
      full = true;
      return;
    }
    ++s.count;
    StoredCell& c = s.cell[static_cast<size_t>(s.count)];
    // Q(D) and Q(E) are linear in the cosines, so the middle of the box is the mean of the edge
    // cosines, not the cosine of the mean angle.
    const float cbh = std::cos(bhi), cbl = std::cos(blo), cah = std::cos(ahi), cal = std::cos(alo);
    // The box passed with the sign of the pass: a pass-2 cell has the negative Q(E) (storing
    // it positive would give the mirror lattice, which the box never tested).
    c.qe = efac * (cbh + (cbl - cbh) / 2.0f);
    if (pass == 2) c.qe = -c.qe;
    c.qd = dfac * (cah + (cal - cah) / 2.0f);
    c.alpha = alo + delta1 / 32.0f;
    // The reference angles steer the search; the cell keeps the Beta* of its Q(E), so that
    // its print-out describes the lattice the box tested.
    const float vref = blo + delta1 / 32.0f;
    c.beta = gridsearch::pass_beta(vref, pass);
    u = c.alpha;
    v = vref;
  }

  // The four half-boxes of a passing box of level `level - 1` with top corner (ahi, bhi).
  void subdivide(int32_t level, float ahi, float bhi) {
    const float width = delta1 / static_cast<float>(1 << (level - 1));
    for (int32_t i = 1; i <= 2 && !full; ++i) {
      const float bh = bhi - static_cast<float>(i - 1) * width, bl = bh - width;
      const int32_t e1 = e_of(bl), e2 = e_of(bh);
      for (int32_t j = 1; j <= 2 && !full; ++j) {
        const float ah = ahi - static_cast<float>(j - 1) * width, al = ah - width;
        // Near the cell stored last: its neighbours would only give the same cell again.
        if (std::fabs(al - u) < 0.035f && std::fabs(bl - v) < 0.035f) continue;
        if (!passes(e1, e2, d_of(al), d_of(ah))) continue;
        if (level < kLevels)
          subdivide(level + 1, ah, bh);
        else
          store(al, ah, bl, bh);
      }
    }
  }
};

}  // namespace

// Puts each line on the scale of the box test. With D = 2 and ERR = 0.004, Q' is 0.25 and its half
// window 2 * 0.004 / 8 = 0.001, about 25000000 and 100000 when scaled.
void line_windows(TirnState& st) {
  auto& p = st.prob;
  for (int32_t i = 1; i <= p.N; ++i) {
    const size_t u = static_cast<size_t>(i);
    // An ERR of 0 or less is replaced by the growth in d when theta drops by 0.02 degrees (Bragg's
    // law), and the result stays in `p.ERR`. WAVEL must not exceed 2 D here, or asin gives NaN.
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

void search(TirnState& st) {
  auto& p = st.prob;
  auto& b = st.box;
  const float qa = p.QA / 10000.0f, qb = p.QB / 10000.0f, qc = p.QC / 10000.0f, qf = p.QF / 10000.0f;
  const float as = std::sqrt(qa), bs = std::sqrt(qb), cs = std::sqrt(qc);
  // Q(F) = 2 a* b* cos Gamma*, so Gamma* is the same for every cell and is kept once, in radians;
  // |qf| above 2 a* b* would make it NaN.
  st.store.gamma = std::acos(qf / (2.0f * as * bs));
  st.store.count = 0;
  Search s{st};
  s.dfac = 2.0f * bs * cs;
  s.efac = 2.0f * as * cs;
  b.IQA = scaled(qa);
  b.IQB = scaled(qb);
  b.IQC = scaled(qc);
  b.IQF = scaled(qf);
  const float qn = p.QP[static_cast<size_t>(p.N)];
  b.HMAX = halvorin::trunc_clamped(std::sqrt(qn / qa), 0, 1000);
  b.KMAX = halvorin::trunc_clamped(std::sqrt(qn / qb), 0, 1000);
  b.LMAX = halvorin::trunc_clamped(std::sqrt(qn / qc), 0, 1000);
  b.LMIN = p.LMIN;
  const float alpmin = (p.ALPMIN > 90.0f ? 180.0f - p.ALPMIN : p.ALPMIN) * kRad;
  const float betmin = (p.BETMIN > 90.0f ? 180.0f - p.BETMIN : p.BETMIN) * kRad;
  const float right = 90.0f * kRad;
  const float btop = std::fabs(p.QF) < 0.01f ? right : 180.0f * kRad - betmin;
  const int32_t na = halvorin::trunc_clamped((right - alpmin) / s.delta1 + 1.0f, 0, 1000);
  const int32_t nb = halvorin::trunc_clamped((btop - betmin) / s.delta1 + 1.0f, 0, 1000);
  // With Q(F) = 0, reversing a* changes only the sign of Q(E) and leaves the lattice, so one sign
  // is enough.
  const int32_t ns = b.IQF != 0 ? 2 : 1;
  for (int32_t i = 1; i <= nb && !s.full; ++i) {
    const float bh = btop - static_cast<float>(i - 1) * s.delta1, bl = bh - s.delta1;
    for (s.pass = 1; s.pass <= ns && !s.full; ++s.pass) {
      const int32_t e1 = s.e_of(bl), e2 = s.e_of(bh);
      for (int32_t j = 1; j <= na && !s.full; ++j) {
        const float ah = right - static_cast<float>(j - 1) * s.delta1, al = ah - s.delta1;
        if (s.passes(e1, e2, s.d_of(al), s.d_of(ah))) s.subdivide(2, ah, bh);
      }
    }
  }
}

void print_trial_cells(TirnState& st) {
  const auto& p = st.prob;
  const auto& store = st.store;
  if (store.count == 0) {
    zone::put(st.units, kOutUnit, kNoIndexing, {});
    return;
  }
  const float as = std::sqrt(p.QA / 10000.0f), bs = std::sqrt(p.QB / 10000.0f), cs = std::sqrt(p.QC / 10000.0f);
  const float cg = std::cos(store.gamma), sg = std::sin(store.gamma);
  for (int32_t m = 1; m <= store.count; ++m) {
    const StoredCell& c = store.cell[static_cast<size_t>(m)];
    const gridsearch::TrialCellConstants tc =
        gridsearch::trial_cell_constants(as, bs, cs, c.alpha, c.beta, cg, sg, [](float x) { return std::acos(x); });
    const float factv = tc.factv, vstar = tc.vstar;
    const std::array<float, 6>& direct = tc.direct;
    // FACTV of 0 or less: a false solution, reported without a volume.
    const float volume = factv > 0.0f ? 1.0f / vstar : 0.0f;
    // Back from Q' to Q units: 0.0123 becomes 123.
    const float qd = c.qd / 1.0e-4f, qe = c.qe / 1.0e-4f;
    // Called before FACTV is looked at, so false solutions are passed on too.
    SOLWRITE(st, {p.QA, p.QB, p.QC, qd, qe, p.QF});
    zone::put(st.units, kOutUnit, kSolution, {m});
    zone::put(st.units, kOutUnit, kQLine, {p.QA, p.QB, p.QC, qd, qe, p.QF});
    zone::put(st.units, kOutUnit, kReciprocal,
              {as, bs, cs, tc.reciprocal_angles[0], tc.reciprocal_angles[1], tc.reciprocal_angles[2], vstar});
    if (factv > 0.0f)
      zone::put(st.units, kOutUnit, kDirect,
                {direct[0], direct[1], direct[2], direct[3], direct[4], direct[5], volume});
    else
      zone::put(st.units, kOutUnit, kImaginary, {});
  }
}

}  // namespace halvorin::tirngapk
