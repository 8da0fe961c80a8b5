// Monoclinic trials, unique axis b with beta >= 90 degrees:
//   sin^2 theta = X h^2 + Y k^2 + Z l^2 + U h l,  U >= 0.
// Three passes, one per call of the trial driver: the (020) search takes a line as 020 and
// builds the cell around it; the dominant-zone test finds zones that index the first six
// lines and completes them to cells; the general test gives four base lines small indices
// and solves the whole quadratic form.
#include <algorithm>
#include <cmath>
#include <limits>

#include "trialerror/druso.h"
#include "trialerror/trial_internal.h"

namespace halvorin::druso {

namespace {

float tol_of(const Druso& st, float calc) { return calc > st.kw.SSQTL ? st.kw.D2 : st.kw.D1; }

float line(const Druso& st, int32_t i) { return st.ln.SSTOBS[static_cast<size_t>(i - 1)]; }

// Test lines the block really holds.
int32_t test_lines(const Druso& st) { return std::clamp(std::min(st.kw.USE, st.ln.NOBS), 0, kMaxTest); }

void end_monoclinic(Druso& st) {
  st.kw.MONOGAM = 0;
  // the phase is over: a general test that ran to its end in an earlier pass must not start
  // again from its first set when the end-of-trials control calls the phase once more
  st.run.MONSTG = std::max(st.run.MONSTG, 3);
  if (st.run.NEGVOL == 1 && st.run.VSTATE == 1) st.run.VSTATE = 2;
}

// e = U^2/(XZ) = 4 cos^2 beta, s^2 = sin^2 beta.
bool beta_terms(float X, float Z, float U, float& e, float& s2) {
  const float xz = X * Z;
  if (!(xz > 0.0f)) return false;
  e = U * U / xz;
  s2 = 1.0f - e / 4.0f;
  return std::isfinite(e);
}

void list_trial(Druso& st, const Layout& layout, int32_t K, float X, float Y, float Z, float U) {
  if (st.kw.LIST != 0) st.units.put(CON, layout, {K, X, Y, Z, U});
}

// ---- pass 1: the (020) search ----

// Every (h1,k1,l1) x (h2,k2,l2) for the lines j1 and j2 of the zone (X, Y).
void search_020_pair(Druso& st, float X, float Y, int32_t j1, int32_t j2) {
  static const Layout kTrial("(' MONOCLINIC (-20) K=',I3,' XYZU=',4F10.6)");
  const float S1 = line(st, j1), S2 = line(st, j2);
  int32_t h1 = 0, k1 = 0, l1 = 0;
  while (NEXTHKL(2, 2, 2, 3, 2, h1, k1, l1) == 1) {
    int32_t h2 = 0, k2 = 0, l2 = 0;
    while (NEXTHKL(2, 2, 2, 4, 2, h2, k2, l2) == 1) {
      const float R1 = S1 - X * static_cast<float>(h1 * h1) - Y * static_cast<float>(k1 * k1);
      const float R2 = S2 - X * static_cast<float>(h2 * h2) - Y * static_cast<float>(k2 * k2);
      const int32_t det = l1 * l1 * h2 * l2 - h1 * l1 * l2 * l2;
      if (det == 0) continue;
      const float fdet = static_cast<float>(det);
      const float Z = (static_cast<float>(h2 * l2) * R1 - static_cast<float>(h1 * l1) * R2) / fdet;
      if (!(Z > 0.0f)) continue;
      const float U = (static_cast<float>(l1 * l1) * R2 - static_cast<float>(l2 * l2) * R1) / fdet;
      if (U < 0.0f) continue;
      float e = 0, s2 = 0;
      if (!beta_terms(X, Z, U, e, s2) || e > st.ts.COSLIM) continue;
      const float delta = X * Y * Z * s2;
      if (delta < st.ts.DCUR) continue;
      if (X * s2 < st.ts.SMINW || Z * s2 < st.ts.SMINW) continue;
      if (st.ts.density && !density_window(st, delta)) continue;
      const int32_t K = FASTIDX4(st, X, Y, Z, U);
      if (K < st.kw.IQ) continue;
      st.run.NMON020 += 1;
      list_trial(st, kTrial, K, X, Y, Z, U);
      if (K >= st.kw.USE - 1) st.mono.nearly_complete = true;
      KEEPMONO(st, K, X, Y, Z, U);
    }
  }
}

// A zone search from line `from` on that passes over line k (the (m30) line itself); every
// pass moves the start of the search on by one line.
int32_t zone_line_skipping(const Druso& st, float X, float Y, int32_t& from, int32_t k, int32_t use) {
  int32_t j = ZONELINES(st, X, Y, 0.0f, from, use);
  while (j == k && j != 0) {
    from += 1;
    j = ZONELINES(st, X, Y, 0.0f, from, use);
  }
  return j;
}

}  // namespace

std::vector<std::pair<int32_t, int32_t>> line_pairs_020(const Druso& st, float X, float Y, int32_t k, int32_t use) {
  std::vector<std::pair<int32_t, int32_t>> pairs;
  int32_t s1 = 1;
  const int32_t j1 = zone_line_skipping(st, X, Y, s1, k, use);
  if (j1 == 0) return pairs;
  // a search from the next start can find the same line again: that pair is tried again
  int32_t s2 = j1 + 1;
  for (int32_t tries = 0; tries < 3; ++tries) {
    const int32_t j2 = zone_line_skipping(st, X, Y, s2, k, use);
    if (j2 == 0) break;
    pairs.emplace_back(j1, j2);
    s2 += 1;
  }
  return pairs;
}

namespace {

void search_020(Druso& st) {
  static const Layout kStart("(' (020)-SEARCH')");
  static const Layout kEnd("(' END OF (020)-SEARCH')");
  st.units.put(OUT, kStart, {});
  st.units.put(CND, kStart, {});
  st.units.put(CON, kStart, {});
  const int32_t use = test_lines(st);
  for (int32_t i = 1; i <= use; ++i) {
    for (int32_t j = 1; j <= use; ++j) {
      if (j == i) continue;
      for (int32_t k = 1; k <= use; ++k) {
        if (k == i || k == j) continue;
        // line j as (m10) and line k as (m30): they differ by 8 Y, twice the 020 line
        if (std::fabs(line(st, j) + 2.0f * line(st, i) - line(st, k)) > st.kw.D2) continue;
        const float Y = line(st, i) / 4.0f;
        for (int32_t m = 1; m <= 3; ++m) {
          const float X = (line(st, j) - Y) / static_cast<float>(m * m);
          if (!(X > 0.0f)) continue;
          for (const auto& [j1, j2] : line_pairs_020(st, X, Y, k, use)) search_020_pair(st, X, Y, j1, j2);
        }
      }
    }
  }
  st.units.put(CON, kEnd, {});
}

// ---- pass 2: the dominant-zone test ----

void completion_tail(Druso& st, float X, float Y, float Z, float U) {
  static const Layout kTrial("(' DOMINANT ZONE TEST. K=',I3,' XYZU=',4F10.6)");
  if (!MONOCHK(st, X, Y, Z, U)) return;
  const int32_t K = FASTIDX4(st, X, Y, Z, U);
  if (K < st.kw.IQ) return;
  st.run.NMONZONE += 1;
  list_trial(st, kTrial, K, X, Y, Z, U);
  KEEPMONO(st, K, X, Y, Z, U);
}

// The zone as (h,k,0): lines a and b outside it as (h1,k1,1) and (h2,k2,1).
void complete_hk0(Druso& st, float X, float Y, const int32_t (&j)[3]) {
  static constexpr int32_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  int32_t h1 = 0, k1 = 0;
  bool first1 = true;
  while (first1 || NEXTHK(4, 4, 6, 2, h1, k1) == 1) {
    first1 = false;
    int32_t h2 = 0, k2 = 0;
    bool first2 = true;
    while (first2 || NEXTHK(4, 4, 6, 2, h2, k2) == 1) {
      first2 = false;
      if (!(h2 > h1)) continue;
      const float dh = static_cast<float>(h2 - h1);
      for (const auto& p : kPairs) {
        const float Ra = line(st, j[p[0]]) - X * static_cast<float>(h1 * h1) - Y * static_cast<float>(k1 * k1);
        const float Rb = line(st, j[p[1]]) - X * static_cast<float>(h2 * h2) - Y * static_cast<float>(k2 * k2);
        const float Z = (static_cast<float>(h2) * Ra - static_cast<float>(h1) * Rb) / dh;
        const float U = (Rb - Ra) / dh;
        completion_tail(st, X, Y, Z, U);
      }
    }
  }
}

// The zone as (0,k,l): lines a and b outside it as (h1,k1,l1) and (h2,k2,l2).
void complete_0kl(Druso& st, float Y, float Z, const int32_t (&j)[3]) {
  static constexpr int32_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  int32_t h1 = 0, k1 = 0, l1 = 0;
  while (NEXTHKL(1, 4, 4, 6, 2, h1, k1, l1) == 1) {
    int32_t h2 = 0, k2 = 0, l2 = 0;
    while (NEXTHKL(1, 4, 4, 6, 2, h2, k2, l2) == 1) {
      const int32_t det = h1 * h1 * h2 * l2 - h1 * l1 * h2 * h2;
      if (det == 0) continue;
      const float fdet = static_cast<float>(det);
      for (const auto& p : kPairs) {
        const float Ra = line(st, j[p[0]]) - Y * static_cast<float>(k1 * k1) - Z * static_cast<float>(l1 * l1);
        const float Rb = line(st, j[p[1]]) - Y * static_cast<float>(k2 * k2) - Z * static_cast<float>(l2 * l2);
        const float X = (static_cast<float>(h2 * l2) * Ra - static_cast<float>(h1 * l1) * Rb) / fdet;
        const float U = (static_cast<float>(h1 * h1) * Rb - static_cast<float>(h2 * h2) * Ra) / fdet;
        completion_tail(st, X, Y, Z, U);
      }
    }
  }
}

// The zone as (h,0,l): line j1 outside it as (h,1,l).
void complete_oblique(Druso& st, float X, float Z, float U, int32_t j1) {
  int32_t h = 0, l = 0;
  bool first = true;
  while (first || NEXTHK(4, 4, 6, 1, h, l) == 1) {
    first = false;
    const float fh = static_cast<float>(h), fl = static_cast<float>(l);
    const float Y = line(st, j1) - X * fh * fh - Z * fl * fl - U * fh * fl;
    if (!(Y >= X)) continue;
    completion_tail(st, X, Y, Z, U);
  }
}

bool zone_indexes(const Druso& st, float X, float Z, float U, int32_t i, int32_t lim, float tol) {
  const float s = line(st, i);
  int32_t h = 0, l = 0;
  while (NEXTHK(lim, lim, 6, 2, h, l) == 1) {
    const float fh = static_cast<float>(h), fl = static_cast<float>(l);
    if (std::fabs(X * fh * fh + Z * fl * fl + U * fh * fl - s) <= tol) return true;
  }
  return false;
}

}  // namespace

void MONZONE(Druso& st) {
  static const Layout kZero("(A)");
  st.units.put(CON, " MONOCLINIC DOMINANT ZONE TEST  ");
  MonoBlock& mb = st.mono;
  mb.NZONE = 0;
  const int32_t use = test_lines(st);
  // the zones come from lines 1 to 3 and must index lines 4 to 6 of the observed lines,
  // whether or not these are all test lines
  if (st.ln.NOBS >= 6) {
    float tol[3];
    for (int32_t i = 0; i < 3; ++i) tol[i] = line(st, 4 + i) > st.kw.SSQTL ? st.kw.D2 : st.kw.D1;
    int32_t h1 = 0, l1 = 0;
    while (NEXTHK(2, 2, 4, 2, h1, l1) == 1) {
      if (std::abs(h1) < l1) continue;
      int32_t h2 = 0, l2 = 0;
      while (NEXTHK(2, 2, 4, 2, h2, l2) == 1) {
        if (h2 == h1 && l2 == l1) continue;
        int32_t h3 = 0, l3 = 0;
        while (NEXTHK(2, 2, 4, 2, h3, l3) == 1) {
          if ((h3 == h1 && l3 == l1) || (h3 == h2 && l3 == l2)) continue;
          const int32_t det = IDET3(h1 * h1, l1 * l1, h1 * l1, h2 * h2, l2 * l2, h2 * l2, h3 * h3,
                                    l3 * l3, h3 * l3);
          if (det == 0) continue;
          const float S[3] = {line(st, 1), line(st, 2), line(st, 3)};
          const float rows[3][3] = {
              {static_cast<float>(h1 * h1), static_cast<float>(l1 * l1), static_cast<float>(h1 * l1)},
              {static_cast<float>(h2 * h2), static_cast<float>(l2 * l2), static_cast<float>(h2 * l2)},
              {static_cast<float>(h3 * h3), static_cast<float>(l3 * l3), static_cast<float>(h3 * l3)}};
          float sol[3];
          for (int32_t c = 0; c < 3; ++c) {
            std::array<std::array<float, 3>, 3> a{};
            for (int32_t r = 0; r < 3; ++r)
              for (int32_t q = 0; q < 3; ++q)
                a[static_cast<size_t>(r)][static_cast<size_t>(q)] = q == c ? S[r] : rows[r][q];
            sol[c] = RDET3(a) / static_cast<float>(det);
          }
          float X = sol[0], Z = sol[1], U = sol[2];
          if (!(X > 0.0f && Z > 0.0f)) continue;
          if (std::fabs(U) <= st.kw.D2) {
            U = 0.0f;
          } else if (U < -st.kw.D2) {
            continue;
          }
          if (!zone_indexes(st, X, Z, U, 4, 4, tol[0]) || !zone_indexes(st, X, Z, U, 5, 4, tol[1]) ||
              !zone_indexes(st, X, Z, U, 6, 5, tol[2]))
            continue;
          ZONELIST(mb, X, Z, U);
        }
      }
    }
  }
  for (int32_t i = 0; i < mb.NZONE; ++i) {
    const auto zone = mb.ZONES[static_cast<size_t>(i)];
    const float Xi = zone[0], Zi = zone[1], Ui = zone[2];
    const int32_t j1 = ZONELINES(st, Xi, Zi, Ui, 7, use);
    const int32_t j2 = j1 != 0 ? ZONELINES(st, Xi, Zi, Ui, j1 + 1, use) : 0;
    const int32_t j3 = j2 != 0 ? ZONELINES(st, Xi, Zi, Ui, j2 + 1, use) : 0;
    if (j1 == 0 || (j2 == 0 && Ui < st.kw.D1) || (j3 == 0 && j2 != 0)) {
      st.units.put(CON, kZero, {std::string(" INDEX RETURNED AS ZERO.")});
      continue;
    }
    if ((j2 == 0 && Ui >= st.kw.D1) || (j3 != 0 && Ui > st.kw.D1)) {
      complete_oblique(st, Xi, Zi, Ui, j1);
    } else {
      const int32_t j[3] = {j1, j2, j3};
      complete_hk0(st, Xi, Zi, j);
      complete_0kl(st, Xi, Zi, j);
    }
  }
  st.units.put(CON, " END OF MONOCLINIC DOMINANT ZONE TEST ");
}

namespace {

// ---- pass 3: the general test ----

// Cramer's rule over four base lines; the cofactors of lines 1 to 3 are kept while their
// index sets stay the same.
struct Solve4Cache {
  std::array<double, 4> det{};              // cofactors of row 4 in the index matrix
  std::array<std::array<double, 4>, 4> num{};  // the same with column c replaced by S
};

double det3(const double (&m)[3][3]) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Cofactors of row 4 of a 4x4 matrix whose first three rows are given.
std::array<double, 4> row4_cofactors(const double (&r)[3][4]) {
  std::array<double, 4> c{};
  for (int32_t j = 0; j < 4; ++j) {
    double m[3][3];
    for (int32_t i = 0; i < 3; ++i) {
      int32_t q = 0;
      for (int32_t col = 0; col < 4; ++col)
        if (col != j) m[i][q++] = r[i][col];
    }
    c[static_cast<size_t>(j)] = ((3 + j) % 2 == 0 ? 1.0 : -1.0) * det3(m);
  }
  return c;
}

bool SOLVE4(Druso& st, const int32_t (&h)[4], const int32_t (&k)[4], const int32_t (&l)[4],
            const float (&S)[4], float& X, float& Y, float& Z, float& U, bool& changed, float& delta,
            Solve4Cache& cache) {
  auto row = [&](int32_t i, double (&r)[4]) {
    r[0] = h[i] * h[i];
    r[1] = k[i] * k[i];
    r[2] = l[i] * l[i];
    r[3] = h[i] * l[i];
  };
  if (changed) {
    double rows[3][4];
    for (int32_t i = 0; i < 3; ++i) row(i, rows[i]);
    cache.det = row4_cofactors(rows);
    for (int32_t c = 0; c < 4; ++c) {
      double mod[3][4];
      for (int32_t i = 0; i < 3; ++i)
        for (int32_t q = 0; q < 4; ++q) mod[i][q] = q == c ? static_cast<double>(S[i]) : rows[i][q];
      cache.num[static_cast<size_t>(c)] = row4_cofactors(mod);
    }
    changed = false;
  }
  double r4[4];
  row(3, r4);
  double det = 0;
  for (int32_t j = 0; j < 4; ++j) det += r4[j] * cache.det[static_cast<size_t>(j)];
  if (det == 0.0) return false;
  float sol[4];
  for (int32_t c = 0; c < 4; ++c) {
    double n = 0;
    for (int32_t j = 0; j < 4; ++j)
      n += (j == c ? static_cast<double>(S[3]) : r4[j]) * cache.num[static_cast<size_t>(c)][static_cast<size_t>(j)];
    sol[c] = static_cast<float>(n / det);
  }
  X = sol[0];
  Y = sol[1];
  Z = sol[2];
  U = sol[3];
  const float min = st.ts.SMINW;
  if (!(U >= 0.0f) || !(X >= min) || !(Y >= min) || !(Z >= min)) return false;
  float e = 0, s2 = 0;
  if (!beta_terms(X, Z, U, e, s2) || e > st.ts.COSLIM) return false;
  delta = X * Y * Z * s2;
  if (delta < st.mono.DMIN) return false;
  if (X * s2 < min || Z * s2 < min) return false;
  if (st.ts.density && !density_window(st, delta)) return false;
  return true;
}

void volume_limit_update(Druso& st, float delta) {
  static const Layout kLimit("(' NEW MONOCLINIC VOLUME LIMIT=',F7.0,' A**3')");
  MonoBlock& mb = st.mono;
  if (!(delta > 0.0f) || !(mb.DMIN > 0.0f)) return;
  mb.VSUM += std::sqrt(st.ts.WL6 / delta);
  mb.VCNT += 1;
  if (mb.VCNT < 25) return;
  const float v = (mb.VSUM / static_cast<float>(mb.VCNT) + std::sqrt(st.ts.WL6 / mb.DMIN)) / 2.0f;
  st.units.put(CON, kLimit, {v});
  st.units.put(OUT, kLimit, {v});
  poll_stop_key(st);
  mb.DMIN = st.ts.WL6 / (v * v);
  mb.VSUM = 0;
  mb.VCNT = 0;
}

void start_general(Druso& st) {
  static const Layout kSel0("(' SELECTED BASE LINES (1,2,3,4) (1,2,3,5) (1,2,4,5)')");
  static const Layout kSelS("(' SELECTED BASE LINES (',I2,',1,2,3) (',I2,',1,2,4) (',I2,',1,3,4)')");
  static const Layout kBaseFour("(' BASE LINE FOUR.(HKL)-MAX=',3I5,' MAX H+K+L=',I5)");
  const Keywords& k = st.kw;
  st.mono.step = 1;
  for (UnitNo u : {OUT, CND}) {
    if (k.SELECT > 5) {
      st.units.put(u, kSelS, {k.SELECT, k.SELECT, k.SELECT});
    } else {
      st.units.put(u, kSel0, {});
    }
  }
  for (UnitNo u : {OUT, CND}) {
    st.units.put(u, kBaseOne, {k.MH1, k.MK1, k.ML1, k.MS1});
    st.units.put(u, kBaseTwo, {k.MH2, k.MK2, k.ML2, k.MS2});
    st.units.put(u, kBaseThree, {k.MH3, k.MK3, k.ML3, k.MS3});
    st.units.put(u, kBaseFour, {k.MH4, k.MK4, k.ML4, k.MS4});
  }
  st.mono.DMIN = st.ts.DCUR;
  st.mono.VSUM = 0;
  st.mono.VCNT = 0;
}

// One base-line set of the general test.
void general_set(Druso& st, int32_t i1, int32_t i2, int32_t i3, int32_t i4) {
  static const Layout kTrial("(' MONOCLINIC TEST. K=',I3,' XYZU=',4F10.6)");
  const Keywords& kw = st.kw;
  const float S[4] = {line(st, i1), line(st, i2), line(st, i3), line(st, i4)};
  const bool ordered = S[0] < S[1];
  int32_t h[4] = {0, 0, 0, 0}, k[4] = {0, 0, 0, 0}, l[4] = {0, 0, 0, 0};
  Solve4Cache cache;
  bool changed = true;
  auto ok_against = [&](int32_t n) {
    for (int32_t m = 0; m < n; ++m) {
      if (m == 0 && !ordered) continue;
      if (!HKLOK(h[m], k[m], l[m], h[n], k[n], l[n])) return false;
    }
    return true;
  };
  while (NEXTHKL(kw.MH1, kw.MK1, kw.ML1, kw.MS1, 2, h[0], k[0], l[0]) == 1) {
    if (h[0] >= 0 && h[0] < l[0]) continue;
    changed = true;
    h[1] = k[1] = l[1] = 0;
    while (NEXTHKL(kw.MH2, kw.MK2, kw.ML2, kw.MS2, 2, h[1], k[1], l[1]) == 1) {
      if (!ok_against(1)) continue;
      changed = true;
      h[2] = k[2] = l[2] = 0;
      while (NEXTHKL(kw.MH3, kw.MK3, kw.ML3, kw.MS3, 2, h[2], k[2], l[2]) == 1) {
        if (!ok_against(2)) continue;
        changed = true;
        h[3] = k[3] = l[3] = 0;
        while (NEXTHKL(kw.MH4, kw.MK4, kw.ML4, kw.MS4, 2, h[3], k[3], l[3]) == 1) {
          if (!ok_against(3)) continue;
          float X = 0, Y = 0, Z = 0, U = 0, delta = 0;
          if (!SOLVE4(st, h, k, l, S, X, Y, Z, U, changed, delta, cache)) continue;
          const int32_t K = FASTIDX4(st, X, Y, Z, U);
          if (K < kw.IQ) continue;
          if (st.run.NEGVOL == 1) volume_limit_update(st, delta);
          st.run.NMONGEN += 1;
          list_trial(st, kTrial, K, X, Y, Z, U);
          KEEPMONO(st, K, X, Y, Z, U);
        }
      }
    }
  }
}

// False when the monoclinic trials are over.
bool general_test(Druso& st) {
  if (st.kw.MONO <= 0) return false;
  if (st.mono.step == 0) start_general(st);
  for (;;) {
    int32_t i1 = 0, i2 = 0, i3 = 0, i4 = 0;
    MONSETS(st, i1, i2, i3, i4, st.mono.step, st.kw.SELECT, st.kw.MONOSET);
    if (st.mono.step == 0) return false;
    // a set that names a line the block does not have is passed over
    const int32_t n = st.ln.NOBS;
    if (std::max({i1, i2, i3, i4}) <= n && std::min({i1, i2, i3, i4}) >= 1) general_set(st, i1, i2, i3, i4);
    if (st.kw.MONOGAM != 0) return true;
  }
}

}  // namespace

int32_t IDET3(int32_t a11, int32_t a12, int32_t a13, int32_t a21, int32_t a22, int32_t a23,
              int32_t a31, int32_t a32, int32_t a33) {
  return a11 * (a22 * a33 - a23 * a32) - a21 * (a12 * a33 - a13 * a32) + a31 * (a12 * a23 - a13 * a22);
}

float RDET3(const std::array<std::array<float, 3>, 3>& a) {
  const float c1 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
  const float c2 = a[0][1] * a[2][2] - a[0][2] * a[2][1];
  const float c3 = a[0][1] * a[1][2] - a[0][2] * a[1][1];
  return a[0][0] * c1 - a[1][0] * c2 + a[2][0] * c3;
}

int32_t ZONELINES(const Druso& st, float X, float Y, float U, int32_t first, int32_t last) {
  last = std::min(last, st.ln.NOBS);
  for (int32_t i = std::max(first, 1); i <= last; ++i) {
    const float s = line(st, i);
    bool indexed = false;
    int32_t h = 0, k = 0;
    while (NEXTHK(4, 4, 6, 2, h, k) == 1) {
      const float fh = static_cast<float>(h), fk = static_cast<float>(k);
      const float calc = X * fh * fh + Y * fk * fk + U * fh * fk;
      if (std::fabs(s - calc) <= tol_of(st, calc)) {
        indexed = true;
        h = k = 0;
        break;
      }
    }
    if (!indexed) return i;
  }
  return 0;
}

bool HKLOK(int32_t h1, int32_t k1, int32_t l1, int32_t h2, int32_t k2, int32_t l2) {
  return h1 < 0 || l1 < l2 || k1 < k2 || std::abs(h2) > h1;
}

bool MONOCHK(const Druso& st, float X, float Y, float Z, float U) {
  if (!(X >= 0.0f && Y >= 0.0f && Z >= 0.0f && U > 0.0f)) return false;
  float e = 0, s2 = 0;
  if (!beta_terms(X, Z, U, e, s2) || e > st.ts.COSLIM) return false;
  const float delta = X * Z * Y * s2;
  if (delta < st.ts.DCUR) return false;
  if (st.kw.DENS - 0.00001f > 0.0f && !density_window(st, delta)) return false;
  if (!(X * s2 > st.ts.SMINW && Z * s2 > st.ts.SMINW)) return false;
  const float w2 = st.kw.WAVE * st.kw.WAVE;
  return 4.0f * Y / w2 >= 1.0f / (st.kw.CEM * st.kw.CEM);
}

int32_t form_index_bound(int32_t a, int32_t b, int32_t c, int32_t ceiling) {
  if (a <= 0 || c <= 0 || b < 0 || ceiling <= 0) return -1;
  // 4ac < 2^64 and 4c * ceiling < 2^64 for coefficients below 2^31: exact in 64 bits
  const uint64_t four_ac = 4u * static_cast<uint64_t>(a) * static_cast<uint64_t>(c);
  const uint64_t bb = static_cast<uint64_t>(b) * static_cast<uint64_t>(b);
  if (four_ac <= bb) return -1;
  const uint64_t limit = 4u * static_cast<uint64_t>(c) * static_cast<uint64_t>(ceiling) / (four_ac - bb);
  int32_t m = 0;
  while (m < kMaxFormIndex && static_cast<uint64_t>(m + 1) * static_cast<uint64_t>(m + 1) <= limit) ++m;
  return m;
}

std::array<bool, kMaxTest> fast_marks4(const Druso& st, float X, float Y, float Z, float U) {
  std::array<bool, kMaxTest> marked{};
  // truncated, without the half added by the other fast tests
  auto coef = [](float v) {
    const float x = v * 100000.0f;
    return x >= 0.0f && x < 2.0e9f ? static_cast<int32_t>(x) : -1;
  };
  const int32_t IX = coef(X), IY = coef(Y), IZ = coef(Z), IU = coef(U);
  if (IX <= 0 || IY <= 0 || IZ <= 0 || IU < 0) return marked;
  const int32_t top = st.ts.ITOP;
  // h and l bounded by the whole form, not by IX h^2 <= ceiling alone: a negative h l term
  // brings reflections with a larger h or l under the ceiling, and those would be lost
  const int32_t hform = form_index_bound(IX, IU, IZ, top), lform = form_index_bound(IZ, IU, IX, top);
  // a form that is not positive definite has no bounded index range: a failed candidate
  if (hform < 0 || lform < 0) return marked;
  const int32_t hmax = std::max(index_bound(IX, top), hform), kmax = index_bound(IY, top),
                lmax = std::max(index_bound(IZ, top), lform);
  for (int32_t l = 0; l <= lmax; ++l)
    for (int32_t k = 0; k <= kmax; ++k) {
      // no cut on IZ l^2 + IY k^2 alone: a negative h l term can bring the sum back down
      const int64_t base = static_cast<int64_t>(IZ) * l * l + static_cast<int64_t>(IY) * k * k;
      for (int32_t h = -hmax; h <= hmax; ++h) {
        if (h < 0 && l == 0) continue;  // (-h k 0) is (h k 0)
        const int64_t q = base + static_cast<int64_t>(IX) * h * h + static_cast<int64_t>(IU) * h * l;
        if (q <= 0 || q > top) continue;
        mark_lines(st, static_cast<int32_t>(q), marked);
      }
    }
  return marked;
}

int32_t FASTIDX4(const Druso& st, float X, float Y, float Z, float U) {
  return count_marked(fast_marks4(st, X, Y, Z, U));
}

void KEEPMONO(Druso& st, int32_t K, float X, float Y, float Z, float U) {
  const float P1 = X - Z >= 0.0f ? X : Z, P3 = X - Z >= 0.0f ? Z : X;
  const float P2 = Y, P4 = U;
  const float xz = X * Z;
  const float delta = xz > 0.0f ? (1.0f - 0.25f * U * U / xz) * Y * P1 * P3 : 0.0f;
  CandBlock& c = st.cand;
  const int32_t n = std::clamp(c.NCAND, 0, kMaxOrthCand);
  for (int32_t j = 0; j < n; ++j) {
    const auto& e = c.CANDQ[static_cast<size_t>(j)];
    if (std::fabs(e[0] - P1) < 0.00005f && std::fabs(e[1] - P2) < 0.00005f &&
        std::fabs(e[2] - P3) < 0.00005f && std::fabs(e[3] - P4) < 0.00005f)
      return;
  }
  insert_ranked(c, K, 4, {P1, P2, P3, P4, delta, 0.0f, 0.0f});
}

bool ZONELIST(MonoBlock& mb, float& X, float& Z, float U) {
  if (Z >= X) std::swap(X, Z);
  if (mb.NZONE == 0)
    for (auto& e : mb.ZONES) e = {0.0f, 0.0f, 1.0f};
  for (int32_t i = 0; i < kMaxZones; ++i) {
    const auto& e = mb.ZONES[static_cast<size_t>(i)];
    if (U == e[2] && X == e[0] && Z == e[1]) return false;
    const bool before = U < e[2] || (U == e[2] && X > e[0]) || (U == e[2] && X == e[0] && Z > e[1]);
    if (!before) continue;
    for (int32_t m = kMaxZones - 1; m > i; --m) mb.ZONES[static_cast<size_t>(m)] = mb.ZONES[static_cast<size_t>(m - 1)];
    mb.ZONES[static_cast<size_t>(i)] = {X, Z, U};
    // counted only when held: a dropped zone must not make an empty entry count as a zone
    mb.NZONE = std::min(mb.NZONE + 1, kMaxZones);
    return true;
  }
  return true;
}

void monoclinic_phase(Druso& st) {
  static const Layout kHeader("(' ** MONOCLINIC TEST **************** MAX. VOLUME=',F6.0)");
  static const Layout kBeta("(' MAX BETA ALLOWED=',I5,' DEG.')");
  RunBlock& r = st.run;
  Keywords& k = st.kw;
  st.cand.NCAND = 0;
  r.MONSTG += 1;
  int32_t pass = r.MONSTG;
  if (pass == 1) {
    if (k.MONO != 0) {
      st.units.put(OUT, kHeader, {st.ts.VMAX});
      st.units.put(CND, kHeader, {st.ts.VMAX});
      st.units.put(CON, kHeader, {st.ts.VMAX});
      st.mono.DMIN = st.ts.DCUR;
      st.mono.VSUM = 0;
      st.mono.VCNT = 0;
      st.units.put({OUT, CND}, kBeta, {k.MONO});
      if (k.MONO > 0) {
        st.mono.nearly_complete = false;
        search_020(st);
        if (st.mono.nearly_complete) return;
      }
    }
    pass = 2;
  }
  if (pass == 2) {
    if (k.MONO == 0) {
      end_monoclinic(st);
      return;
    }
    const bool negative = k.MONO < 0;
    if (k.SHORT != 0) {
      k.MONO = negative ? (k.MONO == std::numeric_limits<int32_t>::min() ? std::numeric_limits<int32_t>::max() : -k.MONO) : k.MONO;
      MONZONE(st);
      if (negative) k.MONO = -k.MONO;
      k.SHORT = 0;
      return;
    }
    // a negative MONO keeps its sign here too, so the general test stays left out
  }
  if (!general_test(st)) end_monoclinic(st);
}

}  // namespace halvorin::druso
