// Zone evaluation: the normal form of a zone, its refinement in Q or in 2-theta with a zero
// shift, and the chance criterion that chooses between six formulations of it.
#include "zone12/evalu8.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "lib/runtime/numeric.h"
#include "lib/zone/matrix.h"
#include "lib/zone/zone_eval.h"
#include "zone12/reader.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12 {

namespace {

const Layout kOriginal("('1 ZONE NR ',I4,'     ORIGINAL  VALUES',3F10.2,F8.4)");
const Layout kReformulated("(' ZONE REFORMULATED   ',3F10.2,F8.4)");
const Layout kSkewRewritten("('0A CENTERED SKEW ZONE HAS BEEN REFORMULATED',3F10.2,I4)");
// The leading '+' is Fortran carriage control for no line advance, so this text shares the row
// printed just before it; kNormOut and kUsed do the same.
const Layout kProbability("('+',90X,'PROBABILITY ',D12.3)");
const Layout kNormIn("(' INPUT OF NORM ',3F10.2)");
const Layout kNormOut("('+',50X,' OUTPUT ',3F10.2)");
const Layout kInspection(
    "('0 ZONE NR ',I2,' PRINTED OUT FOR INSPECTION',/,'   *A*  UP THE PAGE,  *B* ACROSS THE  PAGE')");
const Layout kArrayEval("('0ARRAY EVAL',/,(' ',9D12.3))");
const Layout kNotRefined("(' ZONE ',I3,'  NOT REFINED')");
const Layout kRefined("(' ZONE',I3,' AFTER REFINEMENT ',3F10.2)");
const Layout kRefinedZ(
    "(' ZONE',I3,' AFTER REFINEMENT ',3F10.2,'    ZERO SHIFT=',F8.3,' DEGREES TWOTHETA')");
const Layout kLinesIndexed("('0',I3,' LINES FROM THE FIRST',I3,' ARE INDEXED BY THIS ZONE ')");
const Layout kListHead("('0 NO  NC    FORMULATION OF ZONE            QUALITY ',/)");
const Layout kListRow("(' ',I3,I4,A32,F12.2)");
const Layout kUsed("('+',53X,'  ** USED ** ')");

// Indexed by the formulation number m of EVALU8, 1 to 6, and in the same order as its step tables
// kH and kK; entry 0 is a filler.
constexpr const char* kFormulations[7] = {
    "",
    "     A  AND  B  DOUBLED         ",
    "     B  DOUBLED                 ",
    "     A  DOUBLED                 ",
    "     UNCHANGED ZONE             ",
    "     A AND B DOUBLED, CENTERED  ",
    "     UNCHANGED ZONE,  CENTERED  "};

// The first index is shifted by kGridMax so that negative h can be stored; k must not be negative.
float& grid(Zel12State& st, int32_t h, int32_t k) {
  return st.grid.PGRID[h + kGridMax][k];
}

// The zone refinement in Q (theta = false) or in theta with a zero shift (theta = true).
void refine_zone(Zel12State& st, bool theta, bool PRINT, float& A, float& B, float& F, float& ZS,
                 float QMAX, int32_t I) {
  // Each pair h, k gives a calculated Q. A line whose window holds it adds the point's derivatives
  // and its residual to the normal equations M x = R, and the solution x is added to the
  // constants. The grid is left behind for ZONCRIT: plus the chance probability for a matched
  // point, minus it for an unmatched one, zero for a point out of range.
  LineData& ln = st.lines;
  ZoneGrid& g = st.grid;
  // Cleared before the early return, so that a refused zone leaves an empty grid and no indexed
  // lines instead of those of the zone before.
  for (auto& r : g.PGRID) r.fill(0.0f);
  g.LINDX.fill(0);
  g.NINDX = 0;
  // Index limits from data: a zone without positive axes has no points to refine on.
  if (!(A > 0.0f) || !(B > 0.0f) || !(QMAX > 0.0f)) return;
  const int32_t HMAX = trunc_clamped(std::sqrt(QMAX / A), 0, kGridMax);
  const int32_t KMAX = trunc_clamped(std::sqrt(QMAX / B), 0, kGridMax);
  // With F = 0 the points (h,k) and (-h,k) have the same Q, so h starts at 0 and F drops out of
  // the fit. A negative F is also set to 0 here.
  g.ZRECT = F < 0.1f;
  if (g.ZRECT) F = 0.0f;
  const int32_t hlo = g.ZRECT ? 0 : -HMAX;
  const int32_t nzone = g.ZRECT ? 2 : 3;
  const int32_t NP = nzone + (theta ? 1 : 0);
  float M[4][4] = {}, R[4] = {};
  if (PRINT) st.units.put(Out::LISTING, kInspection, {I});
  for (int32_t h = hlo; h <= HMAX; ++h) {
    int32_t col = 1;
    for (int32_t k = 0; k <= KMAX; ++k) {
      col = k + 1;
      // Skips the origin and the points (-h,0), which repeat (h,0).
      if (k == 0 && h <= 0) continue;
      const auto hf = static_cast<float>(h), kf = static_cast<float>(k);
      const float Q = hf * hf * A + kf * kf * B + hf * kf * F;
      // At k = 0 Q is within QMAX because of HMAX, and Q is convex in k even when h is negative,
      // so once it passes QMAX no larger k comes back into range.
      if (Q > QMAX) break;
      // col goes by reference: when GRIDROW prints a full row it sets col back to 1, and the X of
      // a match below then lands in the cell just written.
      if (PRINT) GRIDROW(st, col, Q, 0);
      int32_t region = 0;
      for (int32_t l = 1; l <= ln.NLINE; ++l)
        if (ln.QREG[l] >= Q) {
          region = l;
          break;
        }
      const float prob = region > 0 ? ln.PROB[region] : 0.0f;
      // Entered as calculated but not observed; a match below turns the sign.
      grid(st, h, k) = -prob;
      const float th = theta ? TETCAL(st, Q) : 0.0f;
      const float s2 = theta ? std::sin(2.0f * th) : 1.0f;
      for (int32_t l = 1; l <= ln.NLINE; ++l) {
        if (theta) {
          // This break, like the one on QLOW, needs the lines in ascending order.
          if (ln.TLOW[l] > th) break;
          if (ln.THIGH[l] < th) continue;
        } else {
          if (ln.QLOW[l] > Q) break;
          if (ln.QHIGH[l] < Q) continue;
        }
        g.LINDX[l] = 1;
        grid(st, h, k) = prob;
        if (PRINT) GRIDROW(st, col, Q, 1);
        float d[4];
        float r;
        int32_t n = 0;
        if (theta) {
          // A point at the Bragg limit gives no usable derivative.
          if (std::fabs(s2) < 1e-6f) continue;
          // The derivatives are taken for constants in units of 1e4, which is why the corrections
          // are multiplied by 1e4 after the solution.
          const float W = st.par.WL2SQ / s2;
          d[n++] = 1.0f;
          d[n++] = hf * hf * W;
          d[n++] = kf * kf * W;
          if (nzone == 3) d[n++] = hf * kf * W;
          r = ln.TOBS[l] - th;
        } else {
          d[n++] = hf * hf;
          d[n++] = kf * kf;
          if (nzone == 3) d[n++] = hf * kf;
          r = ln.QOBS[l] - Q;
        }
        for (int32_t i = 0; i < NP; ++i) {
          for (int32_t j = 0; j < NP; ++j) M[i][j] += d[i] * d[j];
          R[i] += d[i] * r;
        }
      }
    }
    if (PRINT) GRIDROW(st, col, 0.0f, 2);
  }
  if (st.sw.TESTOUT) {
    std::vector<OutItem> items;
    for (int32_t h = kGridMax; h >= (g.ZRECT ? 0 : -kGridMax); --h)
      for (int32_t k = 0; k <= kGridMax; ++k) items.emplace_back(grid(st, h, k));
    st.units.put(Out::LISTING, kArrayEval.write(items));
  }
  // Counts indexed lines among the first NQ2, although lines beyond them take part in the fit.
  for (int32_t l = 1; l <= st.trial.NQ2 && l <= kMaxLines; ++l)
    if (g.LINDX[l] == 1) ++g.NINDX;

  float x[4] = {0, 0, 0, 0};
  if (theta) {
    // Square storage of leading dimension 4, packed for the inversion and back.
    float S[16];
    for (int32_t j = 0; j < 4; ++j)
      for (int32_t i = 0; i < 4; ++i) S[j * 4 + i] = M[i][j];
    int32_t Lw[4], Mw[4];
    float det = 0.0f;
    zone::ARRCONV(2, NP, NP, 4, S, S);
    zone::MATINV(S, NP, det, Lw, Mw);
    zone::ARRCONV(1, NP, NP, 4, S, S);
    // Written as a negated test so that a NaN determinant is refused too; the constants then stay
    // as they came in.
    if (!(std::fabs(det) >= 1e-6f)) {
      if (PRINT) st.units.put(Out::LISTING, kNotRefined, {I});
      return;
    }
    for (int32_t i = 0; i < NP; ++i)
      for (int32_t j = 0; j < NP; ++j) x[i] += S[j * 4 + i] * R[j];
    // Set and not added: the residuals use the uncorrected TOBS, so x[0] is the whole zero shift.
    ZS = x[0];
    A += 1e4f * x[1];
    B += 1e4f * x[2];
    if (nzone == 3) F += 1e4f * x[3];
    if (PRINT) st.units.put(Out::LISTING, kRefinedZ, {I, A, B, F, ZS * st.par.ZSFAC});
  } else if (nzone == 2) {
    // Solved by Cramer's rule. The entries are sums of whole numbers, so the determinant is 0 or
    // at least 1 apart from rounding. If the matches are (1,0) and (2,0), M[0][0] is 1 + 16 = 17,
    // the rest is 0, and B cannot be fitted.
    const float det = M[0][0] * M[1][1] - M[0][1] * M[1][0];
    if (!(std::fabs(det) >= 0.1f)) {
      if (st.sw.TESTOUT) st.units.put(Out::LISTING, kNotRefined, {I});
      return;
    }
    A += (R[0] * M[1][1] - M[0][1] * R[1]) / det;
    B += (M[0][0] * R[1] - R[0] * M[1][0]) / det;
    if (PRINT) st.units.put(Out::LISTING, kRefined, {I, A, B, F});
  } else {
    const float c00 = M[1][1] * M[2][2] - M[1][2] * M[2][1];
    const float c01 = M[1][2] * M[2][0] - M[1][0] * M[2][2];
    const float c02 = M[1][0] * M[2][1] - M[1][1] * M[2][0];
    const float det = M[0][0] * c00 + M[0][1] * c01 + M[0][2] * c02;
    if (!(std::fabs(det) >= 1.0f)) {
      if (PRINT) st.units.put(Out::LISTING, kNotRefined, {I});
      return;
    }
    // Inverse by cofactors: inv[i][j] = cofactor[j][i] / det.
    const float c10 = M[0][2] * M[2][1] - M[0][1] * M[2][2];
    const float c11 = M[0][0] * M[2][2] - M[0][2] * M[2][0];
    const float c12 = M[0][1] * M[2][0] - M[0][0] * M[2][1];
    const float c20 = M[0][1] * M[1][2] - M[0][2] * M[1][1];
    const float c21 = M[0][2] * M[1][0] - M[0][0] * M[1][2];
    const float c22 = M[0][0] * M[1][1] - M[0][1] * M[1][0];
    A += (c00 * R[0] + c10 * R[1] + c20 * R[2]) / det;
    B += (c01 * R[0] + c11 * R[1] + c21 * R[2]) / det;
    F += (c02 * R[0] + c12 * R[1] + c22 * R[2]) / det;
    if (PRINT) st.units.put(Out::LISTING, kRefined, {I, A, B, F});
  }
  if (st.sw.TESTOUT) st.units.put(Out::LISTING, kLinesIndexed, {g.NINDX, st.trial.NQ2});
}

}  // namespace

// Refinement in Q; ZS is left as it came in.
void ZONREF(Zel12State& st, bool PRINT, float& A, float& B, float& F, float& ZS, float QMAX, int32_t I) {
  refine_zone(st, false, PRINT, A, B, F, ZS, QMAX, I);
}

// Refinement in theta; ZS changes only if the equations can be solved.
void ZONREFZ(Zel12State& st, bool PRINT, float& A, float& B, float& F, float& ZS, float QMAX, int32_t I) {
  refine_zone(st, true, PRINT, A, B, F, ZS, QMAX, I);
}

// Rewrites the zone until F is zero or below A, working with tolerance T. The loop can end with A
// below ABCMIN, so callers test A afterwards.
void NORM(Zel12State& st, float& A, float& B, float& F) {
  const bool test = st.sw.TESTOUT;
  if (test) st.units.put(Out::LISTING, kNormIn, {A, B, F});
  const float T = st.lines.QEQUAL;
  const float ABCMIN = st.lines.ABCMIN;
  for (int32_t step = 0; step < kNormMaxSteps; ++step) {
    if (!(A >= ABCMIN)) break;  // also a NaN constant: the zone is marked below the limit
    if (B < A) std::swap(A, B);
    // The cases B = F, A = B and A = F are centered rectangular nets, rewritten on rectangular
    // axes with F = 0. For A = 100, B = F = 120 the result is A = 30, B = 70, since 100hh + 120kk
    // + 120hk = 30(h + 2k)^2 + 70hh.
    if (std::fabs(B - F) < T) {
      const float a = B / 4.0f;
      B = A - a;
      A = a;
      F = 0.0f;
      continue;
    }
    // Here the diagonals are the new axes: A = B = 100, F = 60 gives 35 and 65.
    if (F > T && std::fabs(A - B) <= T) {
      const float a = (A + B - F) / 4.0f;
      B = F / 2.0f + a;
      A = a;
      F = 0.0f;
      continue;
    }
    if (std::fabs(A - F) <= T) {
      A = A / 4.0f;
      B = B - A;
      F = 0.0f;
      continue;
    }
    if (A > F) {
      if (F < T) F = 0.0f;
      break;
    }
    // Takes the shorter diagonal as the new second axis. A = 100, B = 300, F = 250 becomes B = 150
    // and F = 50, which ends the loop in the next step.
    B = B + A - F;
    F = std::fabs(F - 2.0f * A);
  }
  if (test) st.units.put(Out::LISTING, kNormOut, {A, B, F});
}

// Rates one formulation by the odds against its matches being chance. H is the step along the
// second grid index and K the step along the first, signed one. P collects the probabilities of
// the observed points, and QUAL is the inverse of the final P.
void ZONCRIT(Zel12State& st, int32_t H, int32_t K, bool CENTRED, float& QUAL, int32_t& NOBS,
             int32_t& NCALC) {
  // A copy, because points are cleared while counting and EVALU8 scores six formulations from the
  // same grid.
  auto G = st.grid.PGRID;
  auto at = [&G](int32_t i, int32_t j) -> float& {
    return G[i + kGridMax][j];
  };
  const bool rect = st.grid.ZRECT;
  const int32_t MULT = CENTRED ? 2 * H : 1;
  const int32_t NMAXH = std::min(H * st.par.ZMULT, kGridMax);
  const int32_t NMAXK = std::min(K * st.par.ZMULT, kGridMax);
  const int32_t KSTEP = CENTRED ? MULT : K;
  NOBS = 0;
  NCALC = 0;
  float P = 1.0f;
  for (int32_t j = 0; j <= NMAXH; j += H) {
    // In a centered net i + j must be a multiple of 2H. With H = 1, row j = 1 takes i = 1, 3 and
    // row j = 2 takes i = 0, 2, 4; row 0 starts one step out to leave out the origin.
    const int32_t OFF = j == 0 ? KSTEP : (CENTRED ? j % MULT : 0);
    for (int32_t i0 = OFF; i0 <= NMAXK; i0 += KSTEP) {
      for (int32_t sign = 1; sign >= -1; sign -= 2) {
        if (sign < 0 && (rect || i0 == 0)) break;
        const int32_t i = sign * i0;
        if (std::fabs(at(i, j)) < 1e-30f) continue;
        bool observed = false;
        // A point and its multiples count as one test, since their Q values follow from each
        // other. The first observed multiple supplies the probability, and the visited ones are
        // cleared so that they are not counted again.
        for (int32_t n = 1; n <= 8; ++n) {
          const int32_t ni = n * i, nj = n * j;
          if (std::abs(ni) > NMAXK || nj > NMAXH) break;
          if (!observed) {
            if (CENTRED && (ni + nj) % MULT != 0) continue;  // passed over, not cleared
            if (at(ni, nj) > 1e-30f) {
              P *= at(ni, nj);
              observed = true;
            }
          }
          at(ni, nj) = 0.0f;
        }
        ++NCALC;
        if (observed) ++NOBS;
      }
    }
  }
  const int32_t sub = rect ? 2 : 3;
  // As many points as there are constants are taken off, because the fit uses them up. An empty
  // skew grid gives -3 for both counts, and -12 < -3 sends it to the low quality below.
  NOBS -= sub;
  NCALC -= sub;
  if (4 * NOBS < NCALC) {
    QUAL = 0.01f;
    return;
  }
  // The loop multiplies P by the number of ways to pick NOBS out of NCALC, using the smaller side:
  // 8 out of 10 gives 10/1 * 9/2 = 45.
  const int32_t Mb = std::min(NOBS, NCALC - NOBS);
  for (int32_t m = 1; m <= Mb; ++m) P *= static_cast<float>(NCALC - m + 1) / static_cast<float>(m);
  // A product that underflowed or is not finite stands for an overwhelming quality.
  QUAL = P > 0.0f && std::isfinite(P) ? 1.0f / P : 1e11f;
  if (!(QUAL <= 1e10f)) QUAL = 9.999e9f;
}

void ZONLIST(Zel12State& st, int32_t NBEST, const OneBased<float, 6>& QUAL, const OneBased<int32_t, 6>& NOBS,
             const OneBased<int32_t, 6>& NCALC) {
  st.units.put(Out::LISTING, kListHead, {});
  for (int32_t m = 1; m <= 6; ++m) {
    st.units.put(Out::LISTING, kListRow, {NOBS[m], NCALC[m], kFormulations[m], QUAL[m]});
    if (m == NBEST) st.units.put(Out::LISTING, kUsed, {});
  }
}

// A row has 14 cells of 9 characters, kept in the state between calls, so a row has to be closed
// with MODE 2 before another begins.
void GRIDROW(Zel12State& st, int32_t& COL, float VALUE, int32_t MODE) {
  ZoneGrid& g = st.grid;
  auto reset = [&g] {
    g.PICTURE.assign(kPictureWidth, ' ');
    g.PICTURE[0] = '0';
  };
  if (!g.PICTURE_INIT) {
    reset();
    g.PICTURE_INIT = true;
  }
  if (MODE == 2) {
    st.units.put(Out::LISTING, g.PICTURE);
    COL = 1;
    reset();
    return;
  }
  if (MODE == 0 && COL > 14) {
    st.units.put(Out::LISTING, g.PICTURE);
    COL = 1;
    reset();
  }
  if (COL < 1 || COL > 14) return;
  const int32_t base = 9 * (COL - 1);  // position p of the cell is base + p
  auto at = [&g, base](int32_t p) -> char& { return g.PICTURE[base + p - 1]; };
  if (MODE == 1) {
    at(9) = 'X';
    return;
  }
  // Values up to 0.1, and NaN, show as a 0 between stars.
  if (!(VALUE > 0.1f)) {
    for (int32_t p = 3; p <= 9; ++p) at(p) = '*';
    at(6) = '0';
    return;
  }
  // Digits are set from the right: 123.4 becomes 1234 tenths, with 4 at position 8, the point at 7
  // and 123 at 4 to 6. The cap keeps llround in range for huge or infinite values.
  const long long tenths = std::llround(std::min(static_cast<double>(VALUE), 1e12) * 10.0);
  at(8) = static_cast<char>('0' + tenths % 10);
  at(7) = '.';
  long long ip = tenths / 10;
  int32_t p = 6;
  do {
    at(p) = static_cast<char>('0' + ip % 10);
    ip /= 10;
    --p;
  } while (ip > 0 && p >= 1);
}

void EVALU8(Zel12State& st, int32_t I, int32_t MODE) {
  auto& row = st.zones.ZTAB[I];
  const LineData& ln = st.lines;
  float A = row[kZA], B = row[kZB], F = row[kZF], QUALITY = row[kZQuality], CENTER = row[kZCenter];
  float ZEROSHIFT = 0.0f;
  bool repeat = false;
  OneBased<float, 6> QUAL{};
  OneBased<int32_t, 6> NOBS{}, NCALC{};
  for (;;) {
    repeat = !repeat;
    const bool PRINT = st.sw.TESTOUT || (st.sw.MOREOUT && MODE == 2);
    if (PRINT) st.units.put(Out::LISTING, kOriginal, {I, A, B, F, ZEROSHIFT * st.par.ZSFAC});
    NORM(st, A, B, F);
    if (!(A >= ln.ABCMIN)) break;
    // Q(4,4) is 16(A + B + F), so the factor 16.5 takes in indices up to 4 with a margin. After
    // the division by 4 below, the same limit reaches index 8, the range ZONCRIT scans for steps
    // of 2 with ZMULT 4.
    const float QMAX = std::min(16.5f * (A + B + F), ln.QHIGH[ln.NLINE]);
    if (MODE == 2) {
      ZONREF(st, PRINT, A, B, F, ZEROSHIFT, QMAX, I);
      break;
    }
    if (MODE == 3) {
      ZONREFZ(st, PRINT, A, B, F, ZEROSHIFT, QMAX, I);
      // MODE 3 keeps the zero shift alone; the refined constants are dropped.
      row[kZShift] = ZEROSHIFT;
      return;
    }
    ZONREF(st, PRINT, A, B, F, ZEROSHIFT, QMAX, I);
    NORM(st, A, B, F);
    if (st.sw.TESTOUT) st.units.put(Out::LISTING, kReformulated, {A, B, F, ZEROSHIFT * st.par.ZSFAC});
    if (!(A >= ln.ABCMIN)) break;
    // The zone with both direct axes doubled, scored in six formulations.
    A /= 4.0f;
    B /= 4.0f;
    F /= 4.0f;
    ZONREF(st, PRINT, A, B, F, ZEROSHIFT, QMAX, I);
    constexpr int32_t kH[7] = {0, 1, 1, 2, 2, 1, 2}, kK[7] = {0, 1, 2, 1, 2, 1, 2};
    for (int32_t m = 1; m <= 6; ++m) {
      ZONCRIT(st, kH[m], kK[m], m >= 5, QUAL[m], NOBS[m], NCALC[m]);
    }
    // The unchanged zone is kept unless another formulation is more than ten times better: against
    // QUAL[4] = 50, a 400 loses and a 600 wins.
    float best = 10.0f * QUAL[4];
    int32_t NBEST = 4;
    for (int32_t m = 1; m <= 6; ++m)
      if (QUAL[m] > best) {
        best = QUAL[m];
        NBEST = m;
      }
    if (st.sw.TESTOUT) ZONLIST(st, NBEST, QUAL, NOBS, NCALC);
    zone::formulation_constants(NBEST, A, B, F, A, B, F, CENTER);
    if (CENTER == 1.0f && F >= 0.01f) {
      // Changes to the diagonals as axes, which makes the centered net primitive: A = 10, B = 12,
      // F = 4 becomes 18, 26 and 4. B is formed from the new A, so the order of these lines
      // matters.
      const float D = 2.0f * (B - A);
      A = A + B - F;
      B = 2.0f * F + A;
      F = D;
      if (st.sw.TESTOUT) st.units.put(Out::LISTING, kSkewRewritten, {A, B, F, I});
      // repeat is true in the first pass and false in the second, so the rewritten zone is
      // evaluated afresh once at most.
      if (repeat) continue;
    }
    ZONREF(st, PRINT, A, B, F, ZEROSHIFT, QMAX, I);
    QUALITY = QUAL[NBEST];
    row[kZNobs] = static_cast<float>(NOBS[NBEST]);
    row[kZNcalc] = static_cast<float>(NCALC[NBEST]);
    NORM(st, A, B, F);
    if (st.sw.TESTOUT) st.units.put(Out::LISTING, kProbability, {QUALITY});
    break;
  }
  row[kZA] = A;
  row[kZB] = B;
  row[kZF] = F;
  row[kZQuality] = QUALITY;
  row[kZCenter] = CENTER;
  row[kZShift] = ZEROSHIFT;
}

}  // namespace halvorin::zel12
