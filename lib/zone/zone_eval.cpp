// Zone finding by hit counting: for a trial zone with Q(1,0) = A and Q(0,1) = B, a line Q is
// indexed by the point (h, +-k) when |Q - h^2 A - k^2 B| = hk|F|, so binning that quantity
// over the lines and the small (h, k) gives a histogram over |F| whose peaks are the cross
// terms that index most lines. Zone evaluation scores each formulation of a zone by how few
// of its points lie near each line: the PM criterion of Ishida and Watanabe, the product over
// the lines of the chance that so few points fall so near by accident (T. Ishida and
// Y. Watanabe's probability approach to indexing, J. Phys. Soc. Japan (1967) and J. Appl.
// Cryst. (1971)).
#include "lib/zone/zone_eval.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "lib/runtime/numeric.h"

namespace halvorin::zone {
namespace {

// NORM settles in a few steps for any net; the bound only keeps a corrupt zone from cycling.
constexpr int32_t kNormSteps = 1000;

}  // namespace

void zone_candidates(ZoneHits& hs, const LineData& ln, float tol2, float A, float B) {
  hs.ITL.fill(0);
  hs.NHIT.fill(0);
  hs.FVAL.fill(0.0f);
  hs.FCAND.fill(0.0f);
  hs.HCAND.fill(0.0f);
  hs.nonstandard = false;
  hs.H = 2;
  hs.K = 2;
  hs.MINREP = 0;
  const int32_t nobs = std::min(ln.NOBS, kMaxLines);
  if (nobs < 1 || !(A > 0.0f) || !(B > 0.0f) || !(tol2 > 0.0f)) return;
  const float S = 6.0f / tol2;
  const float W0 = 1.0f / S;
  const float R = 1.95f * std::sqrt(A * B);
  int32_t NMAX = halvorin::trunc_clamped(R * S, 0, kHitBins);
  const float QL = ln.QOBS[static_cast<size_t>(nobs)];
  if (4.0f * (A + B + R) >= QL) {
    hs.nonstandard = true;
    hs.H = halvorin::trunc_clamped(std::sqrt(QL / A), 0, 4);
    // No limit of its own; the clamp keeps a corrupt pair from looping for ever.
    hs.K = halvorin::trunc_clamped(std::sqrt(QL / B), 0, 1000);
    hs.MINREP = (4 * hs.H * hs.K) / 5;
  }
  for (int32_t h = 1; h <= hs.H; ++h)
    for (int32_t k = 1; k <= hs.K; ++k) {
      const float FC = static_cast<float>(h * h) * A + static_cast<float>(k * k) * B;
      const float WK = S / static_cast<float>(h * k);
      for (int32_t L = 1; L <= nobs; ++L) {
        int32_t j = 0;
        if (!halvorin::trunc_checked(std::fabs(ln.QOBS[static_cast<size_t>(L)] - FC) * WK + 0.5f, 0, NMAX, j))
          continue;  // beyond the histogram
        ++hs.ITL[static_cast<size_t>(j)];
      }
    }
  // Bins 0..NW lie within the equality limit of F = 0: the rectangular zone.
  const int32_t NW = std::max(1, halvorin::trunc_clamped(ln.QEQUAL * S + 0.5f, 0, kHitBins));
  int32_t zero = 0;
  for (int32_t j = 0; j <= NW; ++j) zero += hs.ITL[static_cast<size_t>(j)];
  hs.ITL[0] = 2 * zero;
  hs.NHIT[1] = hs.ITL[0];
  hs.FVAL[1] = 0.0f;
  int32_t MINHIT = hs.ITL[0] <= 5 ? hs.ITL[0] : 4;
  // Windows six bins (one tolerance) wide, two bins apart.
  NMAX -= 6;
  for (int32_t LB = NW; LB <= NMAX; LB += 2) {
    int32_t SH = 0, SJ = 0;
    for (int32_t j = LB; j <= LB + 5; ++j) {
      SH += hs.ITL[static_cast<size_t>(j)];
      SJ += j * hs.ITL[static_cast<size_t>(j)];
    }
    if (SH <= MINHIT) continue;
    int32_t place = 0;
    for (int32_t i = 1; i <= 9 && place == 0; ++i)
      if (hs.NHIT[static_cast<size_t>(i)] < SH) place = i;
    if (place == 0) continue;
    for (int32_t i = 10; i > place; --i) {
      hs.NHIT[static_cast<size_t>(i)] = hs.NHIT[static_cast<size_t>(i - 1)];
      hs.FVAL[static_cast<size_t>(i)] = hs.FVAL[static_cast<size_t>(i - 1)];
    }
    hs.NHIT[static_cast<size_t>(place)] = SH;
    hs.FVAL[static_cast<size_t>(place)] = static_cast<float>(SJ) * W0 / static_cast<float>(SH);
    MINHIT = std::max(MINHIT, hs.NHIT[9]);
  }
  // Overlapping windows give a peak up to three entries: entries closer than the equality
  // limit join the one that opened the group.
  int32_t NF = 0;
  for (int32_t i = 1; i <= 10; ++i)
    if (hs.NHIT[static_cast<size_t>(i)] != 0) ++NF;
  int32_t n = 0;
  for (int32_t i = 1; i <= NF && n < 5; ++i) {
    float F = hs.FVAL[static_cast<size_t>(i)];
    for (int32_t j = i + 1; j <= NF; ++j)
      if (std::fabs(hs.FVAL[static_cast<size_t>(j)] - F) < ln.QEQUAL) {
        F = (hs.FVAL[static_cast<size_t>(j)] + F) / 2.0f;
        hs.FVAL[static_cast<size_t>(j)] = 100000.0f;
      }
    if (F < 10000.0f) {
      ++n;
      hs.FCAND[static_cast<size_t>(n)] = F;
      hs.HCAND[static_cast<size_t>(n)] = static_cast<float>(hs.NHIT[static_cast<size_t>(i)]);
    }
  }
}

void normalise_zone(float& A, float& B, float& F, float abcmin, float qequal) {
  for (int32_t step = 0; step < kNormSteps; ++step) {
    if (!(A >= abcmin)) return;
    if (B < A) std::swap(A, B);
    if (std::fabs(B - F) < qequal) {  // F equals B
      const float a = B / 4.0f, b = A - B / 4.0f;
      A = a, B = b, F = 0.0f;
    } else if (F > qequal && std::fabs(A - B) <= qequal) {  // rhombic zone
      const float a = (A + B - F) / 4.0f, b = (A + B + F) / 4.0f;
      A = a, B = b, F = 0.0f;
    } else if (std::fabs(A - F) <= qequal) {  // F equals A
      const float a = A / 4.0f, b = B - A / 4.0f;
      A = a, B = b, F = 0.0f;
    } else if (F >= A) {  // h -> h - k
      const float b = A + B - F, f = std::fabs(F - 2.0f * A);
      B = b, F = f;
    } else {
      if (F < qequal) F = 0.0f;
      return;
    }
  }
}

float evaluation_limit(const LineData& ln, float A, float B, float F) {
  const float q = 16.064f * (A + B + F);
  const float top = ln.NOBS >= 1 ? ln.QHIGH[static_cast<size_t>(std::min(ln.NOBS, kMaxLines))] : 0.0f;
  return std::min(q, top);
}

FormulationScore pm_score(LineData& ln, const ZoneGrid& g, float wavel, int32_t K1, int32_t K2, bool CENT) {
  FormulationScore r;
  // A rectangular grid holds rows MH..0 (MH + 1 rows). Counted as that, the row walk would
  // start at MH/2 and, under K2 = 2 with odd MH, visit only odd rows that hold no point of the
  // formulation; its rows are counted as for the full grid MH..-MH, the negative ones skipped.
  const int32_t NHT = g.ZRECT ? 2 * g.NHT - 1 : g.NHT;
  const int32_t NH = K2 == 1 ? NHT : 2 * NHT - 1;
  const int32_t hstart = (NH - 1) / 2;
  const int32_t nrows = (NH + K2 - 1) / K2;
  const int32_t NK = K1 == 2 ? g.MKT : (g.MKT - 1) / 2 + 1;
  const int32_t ncols = (NK + K1 - 1) / K1;
  const float QW = wavel > 0.0f ? 40000.0f / (wavel * wavel) : 0.0f;  // Q of 2-theta = 180 degrees
  const int32_t nobs = std::min(ln.NOBS, kMaxLines);
  auto& q = ln.QOBS;
  q[0] = 0.0f;
  if (nobs >= 2) q[static_cast<size_t>(nobs + 1)] = 2.0f * q[static_cast<size_t>(nobs)] - q[static_cast<size_t>(nobs - 1)];
  float P = 1.0f;
  for (int32_t L = 1; L <= nobs; ++L) {
    const size_t u = static_cast<size_t>(L);
    const float QO = q[u];
    const float rad = QO * (QW - QO);
    const float T = rad > 0.0f ? 0.002f * std::sqrt(rad) : 0.0f;  // beyond 180 degrees: no window
    const float LOW = L == 1 ? 0.0f : QO - (QO - q[u - 1]) / 2.0f;
    // the last line's cell reaches as far above it as below it
    const float HIGH = L == nobs ? QO + (QO - (nobs >= 2 ? q[u - 1] : 0.0f)) / 2.0f : QO + (q[u + 1] - QO) / 2.0f;
    float D = 10000.0f;
    int32_t N = 0;
    for (int32_t row = 0; row < nrows; ++row) {
      const int32_t H = hstart - row * K2;
      if (H > kGridH || H < -kGridH) continue;
      if (g.ZRECT && H < 0) continue;
      if (CENT && K1 == 2 && H % 2 != 0) continue;
      for (int32_t c = 0; c < ncols; ++c) {
        const int32_t k = c * K1;
        if (k > kGridK) break;
        if (CENT) {
          const int32_t s = std::abs(H) + k;
          if (K1 == 1 && s % 2 != 0) continue;
          if (K1 == 2 && s % 4 != 0) continue;
        }
        const float G = g.ZGRID[static_cast<size_t>(H + kGridH)][static_cast<size_t>(k)];
        if (!(G >= 0.1f)) continue;
        ++r.NC;
        if (g.ZLINE[static_cast<size_t>(H + kGridH)][static_cast<size_t>(k)] == L) ++r.NO;
        D = std::min(D, std::fabs(QO - G));
        if (LOW < G && G < HIGH) ++N;
      }
    }
    const float span = q[u + 1] - q[u - 1];
    float ratio = span > 0.0f ? 4.0f * static_cast<float>(N) * D / span : 1.0f;
    if (ratio < 0.01f) ratio = 0.01f;
    if (ratio > 0.25f || D > T) ratio = 1.0f;
    P *= ratio;
  }
  P = std::sqrt(std::sqrt(P));
  const int32_t corr = g.ZRECT ? 2 : 3;
  r.NO -= corr;
  r.NC -= corr;
  if (r.NO <= 0) P = 10.0f;
  P = std::max(P, 1.0e-10f);
  r.SCORE = 1.0f / P;
  return r;
}

int32_t choose_formulation(const std::array<float, 7>& PM) {
  float best = 0.1f;
  int32_t n = 4;
  for (int32_t m = 1; m <= 6; ++m)
    if (PM[static_cast<size_t>(m)] >= best) {
      best = PM[static_cast<size_t>(m)];
      n = m;
    }
  if (!(PM[static_cast<size_t>(n)] >= 5.0f * PM[4])) n = 4;
  return n;
}

void formulation_constants(int32_t n, float qA, float qB, float qF, float& A, float& B, float& F, float& CENTER) {
  CENTER = 0.0f;
  switch (n) {
    case 1: A = qA, B = qB, F = qF; break;
    case 2: A = 4.0f * qA, B = qB, F = 2.0f * qF; break;
    case 3: A = qA, B = 4.0f * qB, F = 2.0f * qF; break;
    case 5: A = qA, B = qB, F = qF, CENTER = 1.0f; break;
    case 6: A = 4.0f * qA, B = 4.0f * qB, F = 4.0f * qF, CENTER = 1.0f; break;
    default: A = 4.0f * qA, B = 4.0f * qB, F = 4.0f * qF; break;
  }
}

}  // namespace halvorin::zone
