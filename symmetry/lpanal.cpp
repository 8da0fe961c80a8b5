#include "symmetry/lpanal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

#include "lib/cell/kernel.h"
#include "lib/runtime/format.h"
#include "symmetry/cellarith.h"
#include "symmetry/lpclass.h"
#include "symmetry/voskarn_io.h"

namespace halvorin::voskarn {

const std::array<std::array<int32_t, 3>, kRows> ROWIDX = {{
    {0, 0, 1},  {0, 1, -2},  {0, 1, -1}, {0, 1, 0},  {0, 1, 1},   {0, 1, 2},  {0, 2, -1},  {0, 2, 1},
    {1, -2, -1}, {1, -2, 0}, {1, -2, 1}, {1, -1, -2}, {1, -1, -1}, {1, -1, 0}, {1, -1, 1},  {1, -1, 2},
    {1, 0, -2}, {1, 0, -1},  {1, 0, 0},  {1, 0, 1},   {1, 0, 2},   {1, 1, -2}, {1, 1, -1},  {1, 1, 0},
    {1, 1, 1},  {1, 1, 2},   {1, 2, -1}, {1, 2, 0},   {1, 2, 1},   {2, -1, -1}, {2, -1, 0}, {2, -1, 1},
    {2, 0, -1}, {2, 0, 1},   {2, 1, -1}, {2, 1, 0},   {2, 1, 1},
}};

namespace {

Vec3 as_vector(const std::array<int32_t, 3>& r) {
  return {static_cast<float>(r[0]), static_cast<float>(r[1]), static_cast<float>(r[2])};
}

// The transformation next to a metric, as the reduction and the classification list it.
std::vector<std::string> transformation_lines(const Mat3& T, const Mat3& G) {
  static const Layout k1("('  (A'')   (',3F5.2,') (A)',20X,'(A.A,B.B,C.C/B.C,A.C,A.B)')");
  static const Layout k2("('  (B'') = (',3F5.2,') (B).',17X,3F9.3)");
  static const Layout k3("('  (C'')   (',3F5.2,') (C)',18X,3F9.3)");
  return {k1.line({T[0][0], T[0][1], T[0][2]}),
          k2.line({T[1][0], T[1][1], T[1][2], G[0][0], G[1][1], G[2][2]}),
          k3.line({T[2][0], T[2][1], T[2][2], G[1][2], G[0][2], G[0][1]}), ""};
}

// The 37 rows as Cartesian vectors of the reduced cell, ordered by length.
void build_row_table(LpWork& w) {
  for (int32_t k = 0; k < kRows; ++k) {
    LpWork::Row& r = w.ROWTAB[static_cast<size_t>(k)];
    r.V = MATVEC(w.X, as_vector(ROWIDX[static_cast<size_t>(k)]));
    r.xx = r.V[0] * r.V[0];
    r.yy = r.V[1] * r.V[1];
    r.zz = r.V[2] * r.V[2];
    r.xy = r.V[0] * r.V[1];
    r.xz = r.V[0] * r.V[2];
    r.yz = r.V[1] * r.V[2];
    r.length = std::sqrt(std::fabs(r.xx + r.yy + r.zz));
  }
  std::iota(w.PERM.begin(), w.PERM.end(), 0);
  std::stable_sort(w.PERM.begin(), w.PERM.end(), [&](int32_t p, int32_t q) {
    return w.ROWTAB[static_cast<size_t>(p)].length < w.ROWTAB[static_cast<size_t>(q)].length;
  });
}

std::vector<std::string> row_table_listing(const LpWork& w) {
  static const Layout kThree("(3(2X,I2,2X,3(I3),2X,F7.3,3X))");
  static const Layout kLast("(56X,I2,2X,3(I3),2X,F7.3)");
  std::vector<std::string> out = {"", "   SORTED AXIAL LENGTH OF THE REDUCED CELL", "   " + std::string(39, '-'), ""};
  auto rank_items = [&](int32_t rank, std::vector<OutItem>& items) {
    const int32_t k = w.PERM[static_cast<size_t>(rank - 1)];
    const auto& r = ROWIDX[static_cast<size_t>(k)];
    items.insert(items.end(), {rank, r[0], r[1], r[2], w.ROWTAB[static_cast<size_t>(k)].length});
  };
  for (int32_t i = 1; i <= 12; ++i) {
    std::vector<OutItem> items;
    rank_items(i, items);
    rank_items(i + 12, items);
    rank_items(i + 24, items);
    out.push_back(kThree.write(items).front());
  }
  std::vector<OutItem> last;
  rank_items(37, last);
  out.push_back(kLast.write(last).front());
  return out;
}

}  // namespace

void AXSORT(LpWork& w, int KEY, int32_t N) {
  if (N < 2) return;
  std::stable_sort(w.AXTAB.begin() + 1, w.AXTAB.begin() + 1 + N,
                   [KEY](const auto& p, const auto& q) { return p[static_cast<size_t>(KEY)] < q[static_cast<size_t>(KEY)]; });
}

void AXANGLE(LpWork& w, int32_t N, float& AMIN, float& AMAX) {
  AMAX = 0.0f;
  AMIN = 180.0f;
  for (int32_t i = 1; i <= N; ++i) {
    auto& ri = w.AXTAB[static_cast<size_t>(i)];
    ri[13] = 0.0f;
    w.ANGTAB[static_cast<size_t>(i)][static_cast<size_t>(i)] = 0.0f;
    for (int32_t j = 1; j <= N; ++j) {
      if (j == i) continue;
      const auto& rj = w.AXTAB[static_cast<size_t>(j)];
      const float c = ri[10] * rj[10] + ri[11] * rj[11] + ri[12] * rj[12];
      float angle;
      if (std::fabs(c) < 0.00001f) {
        angle = 90.0f;
      } else if (c >= 1.0f) {
        angle = 0.0f;
      } else {
        angle = cell::acos_clamped(c) / w.DTOR;
        if (angle < 90.0f) angle = 180.0f - angle;
      }
      AMIN = std::min(AMIN, angle);
      AMAX = std::max(AMAX, angle);
      w.ANGTAB[static_cast<size_t>(j)][static_cast<size_t>(i)] = angle;
      if (angle - w.CRIT < 90.0f) ri[13] += 1.0f;
    }
  }
}

void find_twofold_axes(LpWork& w) {
  w.NFOUND = 0;
  w.MAXDELTA = 0.0f;
  for (int32_t h = 0; h < kRows; ++h) {
    const auto& hkl = ROWIDX[static_cast<size_t>(h)];
    const Vec3 R = MATVEC(w.RECIP, as_vector(hkl));
    for (int32_t d = 0; d < kRows; ++d) {
      const auto& uvw = ROWIDX[static_cast<size_t>(d)];
      const int32_t N = std::abs(uvw[0] * hkl[0]) + std::abs(uvw[1] * hkl[1]) + std::abs(uvw[2] * hkl[2]);
      if (N != 1 && N != 2) continue;
      const LpWork::Row& r = w.ROWTAB[static_cast<size_t>(d)];
      // |R x V|², the sine part of the angle between the direct and the reciprocal row.  Taken
      // from the cross product in double: the expanded sum of squares cancels to single-precision
      // noise of about 0.02 degrees, more than the metrical limit, for rows that coincide exactly.
      const double cx = static_cast<double>(R[1]) * r.V[2] - static_cast<double>(R[2]) * r.V[1];
      const double cy = static_cast<double>(R[2]) * r.V[0] - static_cast<double>(R[0]) * r.V[2];
      const double cz = static_cast<double>(R[0]) * r.V[1] - static_cast<double>(R[1]) * r.V[0];
      float Q = static_cast<float>(cx * cx + cy * cy + cz * cz);
      if (N == 2) Q /= 4.0f;
      const float delta = std::atan(std::sqrt(std::fabs(Q))) / w.DTOR;
      if (delta > w.CRIT) continue;
      if (w.NFOUND == kAxisRows) {
        // Table full: keep the 8 closest coincidences (ties by length) and go on.
        AXSORT(w, 8, w.NFOUND);
        AXSORT(w, 7, w.NFOUND);
        w.NFOUND = 8;
      }
      ++w.NFOUND;
      auto& row = w.AXTAB[static_cast<size_t>(w.NFOUND)];
      row.fill(0.0f);
      for (int i = 0; i < 3; ++i) {
        row[static_cast<size_t>(1 + i)] = static_cast<float>(uvw[static_cast<size_t>(i)]);
        row[static_cast<size_t>(4 + i)] = static_cast<float>(hkl[static_cast<size_t>(i)]);
        // A row of a cell that spans volume is never of zero length.
        row[static_cast<size_t>(10 + i)] = r.length > 0.0f ? r.V[static_cast<size_t>(i)] / r.length : 0.0f;
      }
      row[7] = delta;
      row[8] = r.length;
      row[9] = static_cast<float>(N);
      w.MAXDELTA = std::max(w.MAXDELTA, delta);
    }
  }
  if (w.NFOUND > kAxisKept) {
    AXSORT(w, 7, w.NFOUND);
    w.NFOUND = kAxisKept;
  }
  w.NFOUND0 = w.NFOUND;
}

void LPANAL(VoskarnState& st, bool SHOWALL, int32_t LATNR) {
  LpWork& w = st.lpwork;
  for (size_t k = 1; k <= 8; ++k) w.MATTAB[k] = w.MATSAVE[k];
  // Lattice numbers outside 1..8 do not come from the driver; P is the safe reading.
  const int32_t lat = (LATNR >= 1 && LATNR <= 8) ? LATNR : 1;
  w.T = matmul(w.MATTAB[static_cast<size_t>(w.DETCUR)], w.MATTAB[static_cast<size_t>(8 + lat)]);

  const cell::UnitCell input = unit_cell_of(w.CELLW, w.DTOR);
  CELLMET(input, w.G);
  w.G0 = w.G;
  w.CELLW[6] = CELLVOL(input);
  to_both(st, {"", ""});
  to_both(st, cell_table_header());
  to_both(st, {cell_table_line("   INPUT CELL", w.input_letter, w.CELLW)});

  MATPROD(w.G, w.T);
  METCELL(w.CELLW, w.G, w.DTOR);
  w.CELLW[6] = CELLVOL(unit_cell_of(w.CELLW, w.DTOR));
  to_both(st, {cell_table_line("   PRIM. CELL", 'P', w.CELLW)});

  // The reduction ends only for a positive-definite metric: refuse the rest here.
  if (!reducible_metric(w.G)) throw SolutionRefused{"CELL VOLUME ZERO!"};
  if (NIGGLRED(SHOWALL, w.G, w.MATTAB, w.T) < 0) throw SolutionRefused{"CELL REDUCTION DOES NOT END!", "its cell reduction does not end"};

  // The steps were decided on the metric rounded to 0.001 Å²; the reduced cell itself is the
  // input metric carried through the steps, so its last printed digit is not off.
  w.G = w.G0;
  MATPROD(w.G, w.T);
  METCELL(w.CELLW, w.G, w.DTOR);
  const cell::UnitCell reduced = unit_cell_of(w.CELLW, w.DTOR);
  w.CELLW[6] = CELLVOL(reduced);
  w.CELLRED = w.CELLW;
  if (st.lpres.SUMMODE) {
    // The reduced cell is this solution's even when no classification succeeds.
    std::copy_n(w.CELLRED.begin(), 6, st.lpres.RCELL.begin());
    st.lpres.RVOL = w.CELLRED[6];
    st.lpres.RLAT = 'P';
  }

  to_both(st, {cell_table_line("   REDUC CELL", 'P', w.CELLW), "", "", "", "",
               "   TRANFORMATION MATRIX:  INPUT TO REDUCED CELL" + std::string(9, ' ') + "NIGGLI MATRIX",
               " " + std::string(75, '=')});
  to_both(st, transformation_lines(w.T, w.G));

  w.TRED = w.T;
  CELLTRAN(reduced, w.CELLW, w.X);
  Mat3 Xt;
  MATTRN(w.X, Xt);
  float det = 0.0f;
  INV3(Xt, w.RECIP, det);
  // The reduced cell spans volume, so det is not 0; guard all the same.
  if (det == 0.0f) throw SolutionRefused{"CELL VOLUME ZERO!"};

  build_row_table(w);
  const auto rows = row_table_listing(w);
  to_listing(st, rows);
  if (w.MOREF == 1) to_screen(st, rows);

  find_twofold_axes(w);

  static const Layout kCount(
      "(/,/,/,2X,75('='),/,8X,'=>  =>  =>',8X,'FOUND ---',I2,' --- POSSIBLE 2-FOLD AXES',/,19X,"
      "' MAX. DELTA:    ',F5.3,/,1X,75('='),/)");
  const auto count = kCount.write({w.NFOUND0, w.MAXDELTA});
  to_screen(st, count);
  if (w.MOREF == 1) to_listing(st, count);

  int32_t NAX = w.NFOUND;
  int32_t NDEL = 0;
  do {
    AXSORT(w, 7, NAX);
    w.T = w.TRED;
    NAX -= NDEL;
    if (NAX >= 3) {
      while (NAX % 2 == 0) --NAX;
      if (NAX > 2) AXSORT(w, 8, NAX);
    }
    if (NAX != 0) AXANGLE(w, NAX, w.AMIN, w.AMAX);
    LPCLASS(st, NAX, w.NFOUND0, w.AMAX, w.AMIN, w.MAXDELTA);
    NDEL = 1;
  } while (NAX != 0 && w.METR < w.MAXDELTA);
}

}  // namespace halvorin::voskarn
