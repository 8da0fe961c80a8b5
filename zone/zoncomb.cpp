// Zone combination: a row common to two zones becomes a*, the other row of
// each zone b* and c*, which fixes five of the six powder constants; the
// sixth, Q(D) = 2 b* c* cos(alpha*), is found by counting the lines that
// trial points (h, k, l) with k, l != 0 index for each Q(D).
#include "zone/zoncomb.h"

#include <algorithm>
#include <cmath>

#include "zone/hurp6_util.h"

namespace halvorin::hurp6 {

namespace {

struct ZoneRows {
  float q[5];      // Q of the row's first point, rows 1..4
  float other[5];  // the other axis when that row becomes a*
  float cross[5];  // the cross term with the other axis
};

ZoneRows shortest_rows(float A, float B, float F) {
  ZoneRows z{};
  z.q[1] = A, z.other[1] = B, z.cross[1] = F;
  z.q[2] = B, z.other[2] = A, z.cross[2] = F;
  z.q[3] = A + B + F, z.other[3] = A, z.cross[3] = 2.0f * A + F;
  z.q[4] = A + B - F, z.other[4] = A, z.cross[4] = 2.0f * A - F;
  return z;
}

// Up to ten ranked D values with their hits.
struct DList {
  int32_t NH[11] = {};
  float QD[11] = {};
  int32_t count = 0;
};

void threed_row(Hurp6State& st, int32_t r) {
  HitSearch& hs = st.hits;
  const LineData& ln = st.lines;
  auto& T = st.latt.LATT;
  const float A = T[r][1], B = T[r][2], C = T[r][3], E = T[r][5], F = T[r][6];
  const float TOL3 = st.par.TOL3;
  if (!(TOL3 > 0.0f) || !(A > 0.0f)) return;
  const float S3 = 6.0f / TOL3;
  const float rad = (4.0f * A * C - E * E) * (4.0f * A * B - F * F);
  // Incompatible zones (no real alpha*): the combination yields no lattice.
  if (!(rad >= 0.0f)) return;
  const float R = std::sqrt(rad);
  const float EF = E * F;
  int32_t NOFF = 0;
  if (!trunc_checked((R - EF) / (2.05f * A) * S3 + 0.5f, -kHistMax, 1 << 30, NOFF)) return;
  NOFF = std::min(NOFF, kHistMax / 2);

  hs.ITL.fill(0);
  DList list;
  int32_t NMAX = 0;
  int32_t OFS = 0;
  int32_t MINH = 0;
  int32_t first = 1;
  const int32_t nobs = ln.NOBS;

  if (std::fabs(E) + std::fabs(F) <= 1.0f) {
    // a* perpendicular to b* and c*: only |D| matters.
    for (int32_t k = 1; k <= 2; ++k) {
      for (int32_t l = 1; l <= 2; ++l) {
        for (int32_t h = 0; h <= 2; ++h) {
          const float QP = static_cast<float>(h * h) * A + static_cast<float>(l * l) * B +
                           static_cast<float>(k * k) * C;
          const float W = S3 / static_cast<float>(l * k);
          for (int32_t L = 1; L <= nobs; ++L) {
            int32_t j = 0;
            if (!trunc_checked(std::fabs(ln.QOBS[L] - QP) * W + 1.5f, 1, NOFF - 1, j)) continue;
            ++hs.ITL[j];
          }
        }
      }
    }
    NMAX = NOFF;
    OFS = 1;
    MINH = nobs / 5;
    const int32_t Z = 2 * (hs.ITL[1] + hs.ITL[2] + hs.ITL[3]);
    if (Z >= MINH) {
      list.NH[1] = Z;
      list.QD[1] = 0.0f;
      list.count = 1;
    }
    first = 4;
  } else {
    int32_t upper = 0;
    if (!trunc_checked((EF + R) * S3 / (2.05f * A), -(1 << 30), 1 << 30, upper)) return;
    NMAX = std::min(kHistMax, upper + NOFF);
    for (int32_t k = 1; k <= 2; ++k) {
      for (int32_t l = -2; l <= 2; ++l) {
        if (l == 0) continue;
        for (int32_t h = -2; h <= 2; ++h) {
          const float QP = static_cast<float>(h * h) * A + static_cast<float>(l * l) * B +
                           static_cast<float>(k * k) * C +
                           static_cast<float>(h) * (static_cast<float>(l) * F + static_cast<float>(k) * E);
          const float W = S3 / static_cast<float>(l * k);  // negative for negative l
          for (int32_t L = 1; L <= nobs; ++L) {
            int32_t j0 = 0;
            if (!trunc_checked((ln.QOBS[L] - QP) * W + 0.5f, -(1 << 28), 1 << 28, j0)) continue;
            const int32_t j = j0 + NOFF;
            if (j > 0 && j < NMAX) ++hs.ITL[j];
          }
        }
      }
    }
    NMAX -= 5;
    OFS = NOFF;
    MINH = nobs / 4;
    first = 1;
  }

  for (int32_t LB = first; LB <= NMAX; ++LB) {
    if (LB < 0 || LB + 5 > kHistMax) break;
    const WindowSum win = window_sum(hs.ITL, LB);
    const int32_t SH = win.hits, SJ = win.weighted;
    if (SH <= MINH) continue;
    const int32_t p = insertion_place(list.NH, 8, SH);
    if (p != 0) {
      for (int32_t i = 9; i > p; --i) {
        list.NH[i] = list.NH[i - 1];
        list.QD[i] = list.QD[i - 1];
      }
      list.NH[p] = SH;
      // The centre bin is truncated (integer division).
      list.QD[p] = static_cast<float>(SJ / SH - OFS) * TOL3 / 6.0f;
      ++list.count;
    }
    MINH = std::max(MINH, list.NH[4]);
  }

  if (list.NH[1] < MINH) return;
  const int32_t count = std::min(list.count, 10);
  for (int32_t i = 1; i <= count - 1; ++i) {
    for (int32_t j = i + 1; j <= count; ++j) {
      if (std::fabs(list.QD[i] - list.QD[j]) <= st.lines.QEQUAL && list.NH[j] >= 1) {
        list.QD[i] = (list.QD[i] * static_cast<float>(list.NH[i]) +
                      list.QD[j] * static_cast<float>(list.NH[j])) /
                     static_cast<float>(list.NH[i] + list.NH[j]);
        list.NH[j] = 0;
      }
    }
  }

  // Row r is overwritten by the first lattice: keep the combination.
  const std::array<float, kLattCols + 1> comb = T[r];
  int32_t pedigree = 0;
  if (!trunc_checked(std::round(comb[8]), 0, 100000, pedigree)) pedigree = 0;
  int32_t n = 0;
  for (int32_t i = 1; i <= count && n < 4; ++i) {
    if (!(list.NH[i] > list.NH[1] - 5)) continue;
    const int32_t row = r + n;
    if (row > kLattRows) break;  // never past the table
    ++n;
    for (int32_t c = 1; c <= 6; ++c) T[row][c] = comb[c];
    T[row][4] = list.QD[i];
    T[row][7] = static_cast<float>(list.NH[i]);
    T[row][8] = static_cast<float>(10 * pedigree + n);
  }
}

}  // namespace

void ZONCOMB(Hurp6State& st) {
  auto& w = st.latt.WORK;
  const ZoneRows z1 = shortest_rows(w[1], w[2], w[3]);
  const ZoneRows z2 = shortest_rows(w[4], w[5], w[6]);
  for (int32_t i = 1; i <= 4; ++i) {
    for (int32_t j = 1; j <= 4; ++j) {
      if (std::fabs(z1.q[i] - z2.q[j]) < 1.0f) {
        w[1] = (z1.q[i] + z2.q[j]) / 2.0f;
        w[2] = z1.other[i];
        w[6] = z1.cross[i];
        w[3] = z2.other[j];
        w[5] = z2.cross[j];
        return;  // slot 4 keeps A2: the found flag
      }
    }
  }
  w[4] = 0.0f;
}

void THREED(Hurp6State& st) {
  const int32_t last = std::min(st.latt.NLATT, kLattRows);
  for (int32_t r = 4; r <= last; r += 4) threed_row(st, r);
}

}  // namespace halvorin::hurp6
