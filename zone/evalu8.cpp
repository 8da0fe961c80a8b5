// Zone evaluation. A zone found from two lines may be a sub- or super-net of
// the true one: the quartered zone holds every point of the nets with a, b
// or both doubled (and of two centred nets), so each formulation is scored
// on the same grid and the unchanged zone is replaced only by a clearly
// better one.
#include "zone/evalu8.h"

#include <algorithm>
#include <cmath>

#include "zone/zonref.h"
#include "zone/hurp6_util.h"

namespace halvorin::hurp6 {

namespace {

const halvorin::Layout kOriginal("('1 ZONE NR ',I4,'     ORIGINAL  VALUES',3F10.2)");
const halvorin::Layout kReformulated("(' ZONE REFORMULATED   ',3F10.2)");
const halvorin::Layout kNormIn("('INPUT OF NORM ',3F10.2)");
const halvorin::Layout kNormOut("('+',50X,' OUTPUT ',3F10.2)");
const halvorin::Layout kListHead("(/,' NO  NC    FORMULATION OF ZONE            QUALITY ',/)");
const halvorin::Layout kListLine("(I3,I4,A,F12.2)");
const halvorin::Layout kUsed("('+',53X,'  ** USED ** ')");

constexpr const char* kFormulation[7] = {
    "",
    "     A  and  B  doubled         ",
    "     B  doubled                 ",
    "     A  doubled                 ",
    "     Unchanged zone             ",
    "     A and B doubled, centred   ",
    "     Unchanged zone,  centred   ",
};

// NORM settles in a few steps for any net; the cap only guards against a
// corrupt zone cycling for ever.
constexpr int32_t kNormSteps = 1000;

}  // namespace

void NORM(Hurp6State& st, float& A, float& B, float& F) {
  if (st.sw.TESTOUT) st.units.put(Unit::OUT, kNormIn, {A, B, F});
  const float QE = st.lines.QEQUAL;
  for (int32_t step = 0; step < kNormSteps; ++step) {
    if (A < st.lines.ABCMIN) break;
    if (B < A) std::swap(A, B);
    if (std::fabs(B - F) < QE) {
      const float a = B / 4.0f, b = A - B / 4.0f;
      A = a, B = b, F = 0.0f;
      continue;
    }
    if (F > QE && std::fabs(A - B) <= QE) {
      const float a = (A + B - F) / 4.0f, b = (A + B + F) / 4.0f;
      A = a, B = b, F = 0.0f;
      continue;
    }
    if (std::fabs(A - F) <= QE) {
      const float a = A / 4.0f, b = B - A / 4.0f;
      A = a, B = b, F = 0.0f;
      continue;
    }
    if (F >= A) {
      // h -> h - k
      const float b = A + B - F, f = std::fabs(F - 2.0f * A);
      B = b, F = f;
      continue;
    }
    if (F < QE) F = 0.0f;
    break;
  }
  if (st.sw.TESTOUT) st.units.put(Unit::OUT, kNormOut, {A, B, F});
}

void ZONPM(Hurp6State& st, int32_t K1, int32_t K2, bool CENT, float& SCORE, int32_t& NO,
           int32_t& NC) {
  const ZoneGrid& g = st.grid;
  LineData& ln = st.lines;
  // A rectangular grid holds rows MH..0 only (MH + 1 rows); counted as such,
  // the row walk below would start at MH/2 and, for odd MH, visit only odd
  // rows under K2 = 2, which are no points of the formulation. Its rows are
  // counted as for the full grid MH..-MH instead; the negative ones are
  // skipped further down.
  const int32_t NHT = g.ZRECT ? 2 * g.NHT - 1 : g.NHT;
  const int32_t MKT = g.MKT;

  // The rows and columns of the formulation (integer division throughout).
  const int32_t NH = (K2 == 1) ? NHT : 2 * NHT - 1;
  const int32_t hstart = (NH - 1) / 2;
  const int32_t nrows = (NH + K2 - 1) / K2;
  const int32_t NK = (K1 == 2) ? MKT : (MKT - 1) / 2 + 1;
  const int32_t ncols = (NK + K1 - 1) / K1;

  // Q of 2theta = 180 degrees.
  const float QW = (st.par.WAVEL > 0.0f) ? 40000.0f / (st.par.WAVEL * st.par.WAVEL) : 0.0f;
  NO = 0;
  NC = 0;
  float P = 1.0f;
  const int32_t nobs = ln.NOBS;
  if (nobs >= 2) {
    ln.QOBS[0] = 0.0f;
    ln.QOBS[nobs + 1] = 2.0f * ln.QOBS[nobs] - ln.QOBS[nobs - 1];
  }
  for (int32_t L = 1; L <= nobs; ++L) {
    const float QO = ln.QOBS[L];
    const float rad = QO * (QW - QO);
    const float T = rad > 0.0f ? 0.002f * std::sqrt(rad) : 0.0f;  // beyond 180 degrees: no window
    const float LOW = (L == 1) ? 0.0f : QO - (QO - ln.QOBS[L - 1]) / 2.0f;
    const float HIGH = (L == nobs) ? QO + (QO - (nobs >= 2 ? ln.QOBS[nobs - 1] : 0.0f)) / 2.0f
                                   : QO + (ln.QOBS[L + 1] - QO) / 2.0f;
    float D = 10000.0f;
    int32_t N = 0;
    for (int32_t r = 0; r < nrows; ++r) {
      const int32_t H = hstart - r * K2;
      if (H > kGridH || H < -kGridH) continue;
      if (g.ZRECT && H < 0) continue;
      if (CENT && K1 == 2 && (H % 2) != 0) continue;
      for (int32_t c = 0; c < ncols; ++c) {
        const int32_t k = c * K1;
        if (k > kGridK) break;
        if (CENT) {
          const int32_t s = std::abs(H) + k;
          if (K1 == 1 && s % 2 != 0) continue;
          if (K1 == 2 && s % 4 != 0) continue;
        }
        const float G = g.ZGRID[H + kGridH][k];
        if (!(G >= 0.1f)) continue;
        ++NC;
        if (g.ZLINE[H + kGridH][k] == L) ++NO;
        D = std::min(D, std::fabs(QO - G));
        if (LOW < G && G < HIGH) ++N;
      }
    }
    const float span = ln.QOBS[L + 1] - ln.QOBS[L - 1];
    float r = (span > 0.0f) ? 4.0f * static_cast<float>(N) * D / span : 1.0f;
    if (r < 0.01f) r = 0.01f;
    if (r > 0.25f || D > T) r = 1.0f;
    P *= r;
  }
  P = std::sqrt(std::sqrt(P));
  const int32_t corr = g.ZRECT ? 2 : 3;
  NO -= corr;
  NC -= corr;
  if (NO <= 0) P = 10.0f;
  P = std::max(P, 1.0e-10f);
  SCORE = 1.0f / P;
}

void ZONLIST(Hurp6State& st, int32_t NBEST, const std::array<float, 7>& PM,
             const std::array<int32_t, 7>& NO, const std::array<int32_t, 7>& NC) {
  st.units.put(Unit::OUT, kListHead, {});
  for (int32_t n = 1; n <= 6; ++n) {
    st.units.put(Unit::OUT, kListLine, {NO[n], NC[n], kFormulation[n], PM[n]});
    if (n == NBEST) st.units.put(Unit::OUT, kUsed, {});
  }
}

void EVALU8(Hurp6State& st, int32_t J, float& A, float& B, float& F, float& QUAL,
            float& CENTER, int32_t MODE) {
  const bool P = st.sw.TESTOUT || (MODE == 2 && st.sw.MOREOUT);
  if (P) st.units.put(Unit::OUT, kOriginal, {J, A, B, F});
  NORM(st, A, B, F);
  if (!(A >= st.lines.ABCMIN)) return;  // also a zone gone non-finite
  // The point (4,4) with 0.4 % margin, at most the end of the pattern.
  const float QMAX = std::min(16.064f * (A + B + F), st.lines.QHIGH[st.lines.NOBS]);
  if (MODE == 2) {
    ZONREF(st, P, A, B, F, QMAX, J);
    return;
  }
  ZONREF(st, P, A, B, F, QMAX, J);
  NORM(st, A, B, F);
  if (st.sw.TESTOUT) st.units.put(Unit::OUT, kReformulated, {A, B, F});
  if (!(A >= st.lines.ABCMIN)) return;

  float qA = A / 4.0f, qB = B / 4.0f, qF = F / 4.0f;
  ZONREF(st, P, qA, qB, qF, QMAX, J);

  std::array<float, 7> PM{};
  std::array<int32_t, 7> NO{};
  std::array<int32_t, 7> NC{};
  int32_t n = 0;
  for (int32_t K1 = 1; K1 <= 2; ++K1) {
    for (int32_t K2 = 1; K2 <= 2; ++K2) {
      ++n;
      ZONPM(st, K1, K2, false, PM[n], NO[n], NC[n]);
    }
  }
  for (int32_t K = 1; K <= 2; ++K) {
    ++n;
    ZONPM(st, K, K, true, PM[n], NO[n], NC[n]);
  }

  float best = 0.1f;
  int32_t NBEST = 4;
  for (int32_t m = 1; m <= 6; ++m) {
    if (PM[m] >= best) {
      best = PM[m];
      NBEST = m;
    }
  }
  // Another formulation replaces the unchanged zone only when it is at least
  // five times better.
  if (!(PM[NBEST] >= 5.0f * PM[4])) NBEST = 4;
  if (st.sw.TESTOUT) ZONLIST(st, NBEST, PM, NO, NC);

  CENTER = 0.0f;
  switch (NBEST) {
    case 1: A = qA, B = qB, F = qF; break;
    case 2: A = 4.0f * qA, B = qB, F = 2.0f * qF; break;
    case 3: A = qA, B = 4.0f * qB, F = 2.0f * qF; break;
    case 5: A = qA, B = qB, F = qF, CENTER = 1.0f; break;
    case 6: A = 4.0f * qA, B = 4.0f * qB, F = 4.0f * qF, CENTER = 1.0f; break;
    default: A = 4.0f * qA, B = 4.0f * qB, F = 4.0f * qF; break;
  }
  ZONREF(st, P, A, B, F, QMAX, J);
  QUAL = PM[NBEST];
  NORM(st, A, B, F);
}

}  // namespace halvorin::hurp6
