// Zone refinement: the model Q = h^2 A + k^2 B + hk F is linear in the constants, so one
// least-squares step over the current assignment of points to lines gives the fit; the grid
// it leaves is what the zone score is computed on.
#include "lib/zone/zone_grid.h"

#include <algorithm>
#include <cmath>

#include "lib/runtime/numeric.h"

namespace halvorin::zone {

namespace {

const halvorin::Layout kHeading(
    "('0 ZONE NR ',I2,' PRINTED OUT FOR INSPECTION',/,'   *A*  UP THE PAGE,  *B* ACROSS THE  PAGE')");
const halvorin::Layout kNotRefined("(' NOT REFINED')");
const halvorin::Layout kRefined("(' ZONE',I3,' AFTER REFINEMENT ',3F10.2)");
const halvorin::Layout kIndexed("('0',I3,' LINES FROM THE FIRST',I3,' ARE INDEXED BY THIS ZONE ')");

float det3(const float m[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

void picture_init(ZoneGrid& g) {
  g.PICTURE.assign(kPictureWidth, ' ');
  g.PICTURE[0] = '0';
  g.PICTURE_INIT = true;
}

}  // namespace

// The row being built stays in st.grid between calls, so two pictures cannot be built at once.
// Write a cell with MODE 0 before marking it with MODE 1, and close the row with MODE 2.
void GRIDROW(EngineState& st, int32_t unit, int32_t& IROW, float QC, int32_t MODE) {
  ZoneGrid& g = st.grid;
  if (!g.PICTURE_INIT) picture_init(g);
  if (MODE == 1) {
    const int32_t pos = 9 * IROW;  // last character of the cell
    if (pos >= 1 && pos <= kPictureWidth) g.PICTURE[pos - 1] = 'X';
    return;
  }
  if (MODE == 2) {
    st.units.put(unit, g.PICTURE);
    IROW = 1;
    picture_init(g);
    return;
  }
  // A row holds fourteen cells of nine characters. The fifteenth prints it and sets the caller's
  // IROW back to 1, so a MODE 1 call that follows marks the cell just written.
  if (IROW > 14) {
    // Continuation line: no blank line before it.
    st.units.put(unit, g.PICTURE);
    IROW = 1;
    g.PICTURE.assign(kPictureWidth, ' ');
  }
  if (IROW < 1) return;
  const int32_t base = 9 * (IROW - 1);
  auto set = [&g](int32_t pos, char c) {
    if (pos >= 1 && pos <= kPictureWidth) g.PICTURE[pos - 1] = c;
  };
  if (QC <= 0.1f) {
    for (int32_t p = base + 3; p <= base + 9; ++p) set(p, '*');
    set(base + 6, '0');
    return;
  }
  // Tenths of the value; a value beyond the cell keeps its last six digits.
  const double scaled = std::floor(10.0 * static_cast<double>(QC) + 0.5);
  // For QC = 123.46 IQ is 1235: the 5 goes to base+8 and 123 to base+4..base+6. A value too large
  // for the conversion shows as 0.0.
  int64_t IQ = scaled < 9.0e15 ? static_cast<int64_t>(scaled) : 0;
  set(base + 8, static_cast<char>('0' + IQ % 10));
  set(base + 7, '.');
  IQ /= 10;
  for (int32_t p = base + 6; p >= base + 1; --p) {
    set(p, static_cast<char>('0' + IQ % 10));
    IQ /= 10;
    if (IQ == 0) break;
  }
}

void ZONREF(EngineState& st, int32_t unit, int32_t nq2, bool P, float& A, float& B, float& F, float QMAX,
            int32_t J) {
  const ZoneRefTexts texts{&kHeading, true, &kRefined, &kNotRefined, &kIndexed};
  ZONREF(st, unit, nq2, P, A, B, F, QMAX, J, texts);
}

// Every point inside a line's window adds to the normal equations N, with QOBS - QC as its
// residual, and their solution is added to A, B and F. The grid, LINDX and NINDX still describe
// the constants from before that step; another call is needed to get them for the refined ones.
void ZONREF(EngineState& st, int32_t unit, int32_t nq2, bool P, float& A, float& B, float& F, float QMAX,
            int32_t J, const ZoneRefTexts& texts) {
  ZoneGrid& g = st.grid;
  const LineData& ln = st.lines;
  float N[4][3] = {};  // rows 0..2 parameters, row 3 the right-hand side
  for (auto& row : g.ZGRID) row.fill(0.0f);
  for (auto& row : g.ZLINE) row.fill(0);
  g.LINDX.fill(0);
  g.NINDX = 0;

  // A zone constant that is not positive has no net to lay over the lines.
  if (!(A > 0.0f) || !(B > 0.0f)) {
    g.NHT = 0;
    g.MKT = 0;
    g.ZRECT = F <= 0.1f;
    return;
  }
  const int32_t MH = std::min(kGridH, halvorin::trunc_clamped(std::sqrt(std::max(QMAX, 0.0f) / A), 0, kGridH));
  const int32_t MK = std::min(kGridK, halvorin::trunc_clamped(std::sqrt(std::max(QMAX, 0.0f) / B), 0, kGridK));

  int32_t npar = 3;
  int32_t hlow = -MH;
  // Without a cross term (h,k) and (-h,k) have the same Q, so negative rows are left out and F is
  // not fitted. A negative F is taken as 0 too.
  if (F <= 0.1f) {
    F = 0.0f;
    g.ZRECT = true;
    npar = 2;
    hlow = 0;
    g.NHT = MH + 1;
  } else {
    g.ZRECT = false;
    g.NHT = 2 * MH + 1;
  }
  g.MKT = MK + 1;

  if (P && texts.heading != nullptr) {
    if (texts.heading_names_zone)
      st.units.put(unit, *texts.heading, {J});
    else
      st.units.put(unit, *texts.heading, {});
  }

  for (int32_t H = MH; H >= hlow; --H) {
    int32_t IROW = 0;
    float QC = 0.0f;
    for (int32_t K = 0; K <= MK; ++K) {
      ++IROW;
      // IROW has already advanced, so the columns stay aligned with the other rows.
      if (K == 0 && H < 0) continue;  // equals (-H, 0): keep the cell empty
      QC = static_cast<float>(H * H) * A + static_cast<float>(K * K) * B +
           static_cast<float>(H * K) * F;
      g.ZGRID[H + kGridH][K] = QC;
      // Along a row Q is convex in K and starts at H^2 A, within QMAX, so once above the limit it
      // does not come back. This first point beyond is already stored in ZGRID, but gets no line.
      if (QC > QMAX) break;
      if (P) GRIDROW(st, unit, IROW, QC, 0);
      if (QC < 1.0f) continue;  // the origin
      for (int32_t L = 1; L <= ln.NOBS; ++L) {
        // Both tests rely on the line windows ascending in Q. Where windows overlap, the point
        // goes to the lowest line that contains it.
        if (ln.QHIGH[L] < QC) continue;
        if (ln.QLOW[L] > QC) break;
        g.LINDX[L] = 1;
        g.ZLINE[H + kGridH][K] = L;
        if (P) GRIDROW(st, unit, IROW, QC, 1);
        const float d[3] = {static_cast<float>(H * H), static_cast<float>(K * K),
                            static_cast<float>(H * K)};
        const float res = ln.QOBS[L] - QC;
        for (int32_t i = 0; i < npar; ++i) {
          for (int32_t j = 0; j < npar; ++j) N[i][j] += d[i] * d[j];
        }
        for (int32_t j = 0; j < npar; ++j) N[3][j] += res * d[j];
        break;
      }
    }
    if (P) GRIDROW(st, unit, IROW, QC, 2);
  }

  const int32_t nq = std::min(nq2, ln.NOBS);
  for (int32_t L = 1; L <= nq; ++L) {
    if (g.LINDX[L] == 1) ++g.NINDX;
  }

  bool refined = false;
  if (npar == 3) {
    const float D1 = det3(N);
    // The sums in N are whole numbers, so apart from rounding the determinant is either 0 or at
    // least 1 in size. Fewer than three distinct points give 0.
    if (std::fabs(D1) >= 1.0f) {
      float M[3][3];
      float Dk[3];
      for (int32_t c = 0; c < 3; ++c) {
        for (int32_t r = 0; r < 3; ++r) {
          for (int32_t s = 0; s < 3; ++s) M[r][s] = (s == c) ? N[3][r] : N[r][s];
        }
        Dk[c] = det3(M);
      }
      A += Dk[0] / D1;
      B += Dk[1] / D1;
      F += Dk[2] / D1;
      refined = true;
    }
  } else {
    const float DET = N[0][0] * N[1][1] - N[0][1] * N[1][0];
    // One point (1,1) gives 1*1 - 1*1 = 0 and no step; (1,0) with (0,1) gives 1, and each residual
    // goes straight to its own constant.
    if (std::fabs(DET) > 0.1f) {
      A += (N[3][0] * N[1][1] - N[3][1] * N[1][0]) / DET;
      B += (N[0][0] * N[3][1] - N[0][1] * N[3][0]) / DET;
      refined = true;
    }
  }
  if (!refined) {
    if (st.sw.TESTOUT && texts.not_refined != nullptr) st.units.put(unit, *texts.not_refined, {});
    return;
  }
  if (P && texts.refined != nullptr) st.units.put(unit, *texts.refined, {J, A, B, F});
  if (st.sw.TESTOUT && texts.indexed != nullptr) st.units.put(unit, *texts.indexed, {g.NINDX, nq2});
}

}  // namespace halvorin::zone
