#include "indexspace/triclinic.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "indexspace/baseline.h"
#include "indexspace/candtest.h"
#include "indexspace/celleval.h"
#include "indexspace/handover.h"
#include "indexspace/lineprep.h"

namespace halvorin::jarv {

namespace {


// Index limits of lines 4 and 5 (|h| and |k|), entries 1..8.
constexpr std::array<int32_t, 9> kHT{0, 3, 2, 4, 3, 4, 3, 6, 5};
constexpr std::array<int32_t, 9> kKT{0, 1, 2, 2, 3, 2, 3, 3, 4};
// Indices (h1 k1) of line 1 and (h2 k2) of line 2 for each case.
constexpr std::array<std::array<int32_t, 4>, 5> kCase{{{0, 0, 0, 0}, {1, 0, 0, 1}, {2, 0, 0, 1}, {1, 0, 0, 2},
                                                       {1, 1, -1, 1}}};
constexpr int32_t kMaxHk0 = 4;  // |h|, |k| of the line indexed (h k 0)
constexpr int32_t kCheckRange = 8;  // |h|, |k| of the line check

struct Triple {
  int32_t h = 0, k = 0, l = 0;
};
using Assignment = std::array<Triple, 3>;  // lines 4, 5 and 6

// A cell that passed the volume test and the line check, in store order.
struct Found {
  Constants T;
  float X;
};

// Assignments solved side by side: enough to keep the workers busy, few
// enough that the store and its evaluations follow closely.
constexpr size_t kBatch = 8192;
constexpr int32_t kAssignmentsPerTake = 32;

std::vector<int32_t> signed_values(int32_t magnitude, bool only_negative) {
  if (magnitude == 0) return {0};
  if (only_negative) return {-magnitude};
  return {magnitude, -magnitude};
}

// Whether some lattice point (h k l), |h|, |k| <= 8, l = 0..lmax, lies within
// t of q. For each l and k, Q is a convex quadratic in h: the integers where
// it stays below q + t form one interval, and it is largest at the ends of
// that interval, so checking the two ends decides the row.
bool indexed(const std::array<double, 7>& a, double q, double t, int32_t lmax) {
  // The least Q of row k over h is quadratic in k: rows beyond its reach have
  // no h below q + t. The range is widened by a row on each side, so that a
  // row the rounding puts just inside is still tried; outside it the row test
  // below would reject every row anyway.
  const double ka = a[2] - a[4] * a[4] / (4.0 * a[1]);
  for (int32_t l = 0; l <= lmax; ++l) {
    int32_t kfrom = -kCheckRange, kto = kCheckRange;
    const double kb = l * (a[5] - a[4] * a[6] / (2.0 * a[1]));
    const double kc = static_cast<double>(l) * l * (a[3] - a[6] * a[6] / (4.0 * a[1])) - (q + t);
    const double kdisc = kb * kb - 4.0 * ka * kc;
    const double kroot = kdisc > 0.0 ? std::sqrt(kdisc) : 0.0;
    const double x1 = (-kb - kroot) / (2.0 * ka), x2 = (-kb + kroot) / (2.0 * ka);
    if (ka > 0.0 && std::isfinite(x1) && std::isfinite(x2)) {
      constexpr double r = kCheckRange;
      kfrom = static_cast<int32_t>(std::clamp(std::floor(x1) - 1.0, -r, r + 1.0));
      kto = static_cast<int32_t>(std::clamp(std::ceil(x2) + 1.0, -r - 1.0, r));
    }
    for (int32_t k = kfrom; k <= kto; ++k) {
      const double b = a[4] * k + a[6] * l;
      const double c = a[2] * k * k + a[5] * k * l + a[3] * l * l;
      const double disc = b * b - 4.0 * a[1] * (c - q - t);
      if (disc < 0.0) continue;
      const double root = std::sqrt(disc);
      const double lo = std::max(std::ceil((-b - root) / (2.0 * a[1])), -static_cast<double>(kCheckRange));
      const double hi = std::min(std::floor((-b + root) / (2.0 * a[1])), static_cast<double>(kCheckRange));
      for (const double h : {lo, hi}) {
        if (h < lo || h > hi) continue;
        const double qc = a[1] * h * h + b * h + c;
        if (std::fabs(qc - q) <= t) return true;
      }
    }
  }
  return false;
}

struct TriSearch {
  explicit TriSearch(JarvState& state) : st(state) {}
  JarvState& st;
  int32_t IZE = 1, hs = 1, HT = 0, KT = 0, NQ = 0;
  float Q1 = 0.0f, Q2 = 0.0f, VQMIN = 0.0f, CMIN = 0.0f, W4 = 0.0f;
  VolumeRanges ranges;
  int32_t NSTORE = 0;
  // For each of lines 3..6 as the (h k 0) line: the index product hk and
  // the cross term P it gives.
  std::array<std::vector<std::pair<int32_t, float>>, 7> pchoice;

  void prepare_hk0() {
    const auto& Q = st.lines.QOBS;
    for (int32_t L = 3; L <= 6; ++L) {
      pchoice[L].clear();
      for (int32_t h = 1; h <= kMaxHk0; ++h)
        for (int32_t k = -kMaxHk0; k <= kMaxHk0; ++k) {
          if (k == 0 || (IZE == 4 && (h + k) % 2 != 0)) continue;
          const float P = (Q[L] - static_cast<float>(h * h) * Q1 - static_cast<float>(k * k) * Q2) /
                          static_cast<float>(h * k);
          if (4.0f * Q1 * Q2 - P * P > 0.0f) pchoice[L].push_back({h * k, P});
        }
    }
  }

  bool in_volume(float X) const {
    for (int32_t k = 1; k <= ranges.NV; ++k)
      if (X >= ranges.QVLO[k] && X <= ranges.QVHI[k]) return true;
    return false;
  }

  bool lines_fit(const std::array<double, 7>& a) const {
    const double W = 4.0 * a[1] * a[2] - a[4] * a[4];
    const double X = (W * a[3] + (a[4] * a[6] - a[1] * a[5]) * a[5] - a[2] * a[6] * a[6]) / 4.0;
    if (!(W > 0.0) || !(X > 0.0) || !(a[1] > 0.0)) return false;
    const double qmin = 4.0 * X / W;  // smallest Q of a lattice point with l = 1
    int32_t missing = 0;
    for (int32_t i = 7; i <= NQ; ++i) {
      const double q = st.lines.QOBS[i];
      const double t = static_cast<double>(st.lines.FEHL) * q;
      const double r = (q + t) / qmin;
      const int32_t lmax = r >= 36.0 ? 6 : static_cast<int32_t>(std::sqrt(r));
      if (!indexed(a, q, t, lmax) && ++missing > st.opa.LUFM) return false;
    }
    return true;
  }

  // One solved assignment in the search lattice: volume test, the case-4
  // conversion and line check; a cell that passes is added to found.
  void consider(float C, float P, float S, float U, std::vector<Found>& found) const {
    float W = 4.0f * Q1 * Q2 - P * P;
    float X = (W * C + (P * U - Q1 * S) * S - Q2 * U * U) / 4.0f;
    if (IZE == 4) X *= 4.0f;
    if (!(X > 0.0f) || !in_volume(X)) return;
    float A = Q1, B = Q2;
    if (IZE == 4) {
      // Lines 1 and 2 were (110) and (-110): back to the axes they span.
      if (P < 0.0f) {
        P = -P;
        U = -U;
      }
      A = Q1 + Q2 - P;
      B = Q1 + Q2 + P;
      const float S0 = S;
      if (B > 4.0f * Q1) {
        B = 4.0f * Q1;
        P = 2.0f * P - 4.0f * Q1;
        S = 2.0f * U;
        U = S0 - U;
      } else {
        P = 2.0f * (Q2 - Q1);
        S = S0 + U;
        U = S0 - U;
      }
    }
    const std::array<double, 7> a{0.0, A, B, C, P, S, U};
    if (!lines_fit(a)) return;
    found.push_back(Found{make_constants(A, B, C, P, S, U), X});
  }

  // Stores a cell; a full store is tested and evaluated at once.
  void store(const Found& f) {
    ++NSTORE;
    st.cand.T[NSTORE] = f.T;
    st.cand.U[NSTORE] = f.X;
    if (NSTORE >= kMaxCand) {
      CANDTEST(st, NSTORE, kTric);
      NSTORE = 0;
    }
  }

  // Every matching of lines 3..6 with the (h k 0) role and the three triples.
  void solve(const Assignment& t, std::vector<Found>& found) const {
    // Rows (l^2, kl, hl) of the triples: C, S, U from three residuals.
    int64_t m[3][3];
    for (int i = 0; i < 3; ++i) {
      m[i][0] = t[i].l * t[i].l;
      m[i][1] = t[i].k * t[i].l;
      m[i][2] = t[i].h * t[i].l;
    }
    const int64_t det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                        m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                        m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0) return;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) {
        const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
        inv[r][c] = static_cast<double>(m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / static_cast<double>(det);
      }
    const auto& Q = st.lines.QOBS;
    float R[7][3];  // residual of line L as triple i, before the cross term hk P
    for (int32_t L = 3; L <= 6; ++L)
      for (int i = 0; i < 3; ++i)
        R[L][i] = Q[L] - static_cast<float>(t[i].h * t[i].h) * Q1 - static_cast<float>(t[i].k * t[i].k) * Q2;
    static constexpr int kPerm[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const float l6sq = static_cast<float>(t[2].l * t[2].l);
    for (int32_t L0 = 3; L0 <= 6; ++L0) {
      int32_t others[3], n = 0;
      for (int32_t L = 3; L <= 6; ++L)
        if (L != L0) others[n++] = L;
      // The volume bound of each of the other lines as the third triple.
      float Bline[3];
      for (int j = 0; j < 3; ++j) Bline[j] = std::min(W4, VQMIN * l6sq / Q[others[j]]);
      for (const auto& [hk0, P] : pchoice[L0]) {
        (void)hk0;
        const float W = 4.0f * Q1 * Q2 - P * P;
        // Residual of other line j as triple i, the hk term taken off.
        float res[3][3];
        for (int j = 0; j < 3; ++j)
          for (int i = 0; i < 3; ++i) res[j][i] = R[others[j]][i] - static_cast<float>(t[i].h * t[i].k) * P;
        for (const auto& perm : kPerm) {
          // perm[i]: which of the other lines is triple i. Both tests are
          // pure: the cheap volume bound goes first.
          if (!(W > Bline[perm[2]])) continue;
          double rhs[3];
          for (int i = 0; i < 3; ++i) rhs[i] = res[perm[i]][i];
          const double C = inv[0][0] * rhs[0] + inv[0][1] * rhs[1] + inv[0][2] * rhs[2];
          if (!(C > CMIN)) continue;
          const double S = inv[1][0] * rhs[0] + inv[1][1] * rhs[1] + inv[1][2] * rhs[2];
          const double U = inv[2][0] * rhs[0] + inv[2][1] * rhs[1] + inv[2][2] * rhs[2];
          consider(static_cast<float>(C), P, static_cast<float>(S), static_cast<float>(U), found);
        }
      }
    }
  }

  // Assignments waiting to be solved, in enumeration order, and what each gave.
  std::vector<Assignment> batch;
  std::vector<std::vector<Found>> results;

  void queue(const Assignment& t) {
    batch.push_back(t);
    if (batch.size() >= kBatch) flush();
  }

  // Solves the waiting assignments, side by side when there are workers, and
  // stores their cells in enumeration order: the store, its evaluations and
  // every print-out are those of solving one assignment after the other.
  void flush() {
    const int32_t n = static_cast<int32_t>(batch.size());
    results.resize(batch.size());
    for (auto& r : results) r.clear();
    on_workers(st, n, kAssignmentsPerTake, [&](int32_t i) { solve(batch[i], results[i]); });
    for (int32_t i = 0; i < n; ++i)
      for (const Found& f : results[i]) store(f);
    batch.clear();
  }
};

std::string pair_text(int32_t h, int32_t k) { return std::to_string(h) + std::to_string(k); }

}  // namespace

SearchEnd TRICASE(JarvState& st) {
  Opa& o = st.opa;
  LineData& ln = st.lines;
  auto& Q = ln.QOBS;
  const int32_t IZE = o.IZE;
  const auto& ci = kCase[IZE];
  TriSearch s(st);
  s.IZE = IZE;
  s.NQ = o.NQ;
  float q1 = ln.QSAVE[1], q2 = ln.QSAVE[2];
  if (IZE == 2 || IZE == 4) q1 /= 4.0f;
  if (IZE == 3 || IZE == 4) q2 /= 4.0f;
  if (q1 > q2) std::swap(q1, q2);
  Q[1] = q1;
  Q[2] = q2;
  s.Q1 = q1;
  s.Q2 = q2;
  s.hs = IZE == 4 ? 2 : 1;
  const float c = IZE == 4 ? 0.6666f : 0.5f;
  int32_t IDX = (IZE == 4 ? 2 * o.NLM + 1 : 2 * o.NLM - 3) + (std::sqrt(q1) >= c * std::sqrt(q2) ? 1 : 0);
  if (IDX < 1 || IDX > 8) {
    // NLM takes this case beyond the index-limit tables: the case cannot be searched.
    static const Layout kSkip("(/,'Triclinic search case',I2,' skipped: NLM =',I2,' is beyond the index-limit tables')");
    static const Layout kSkipCon(
        "(/,' Triclinic search case',I2,' skipped: NLM =',I2,' is beyond the index-limit tables')");
    st.units.put(OUT, kSkip, {IZE, o.NLM});
    st.units.put(SHT, kSkip, {IZE, o.NLM});
    st.units.put(CON, kSkipCon, {IZE, o.NLM});
    return SearchEnd::go_on;
  }
  st.run.searched = true;
  s.HT = kHT[IDX];
  s.KT = kKT[IDX];
  s.VQMIN = ln.Q20 * ln.Q20 * ln.Q20 / 1600.0f;
  if (IZE == 4) s.VQMIN /= 4.0f;
  static const Layout kHead("(/,/,20X,'*** SEARCH FOR TRICLINIC CELLS ***',/)");
  st.units.put(OUT, kHead, {});
  if (o.IUNAB > 0) {
    static const Layout kBaseHead("(/,'SEARCH FOR PROPER BASE LINES',/)");
    st.units.put(OUT, kBaseHead, {});
    if (BASELINE(st, &Q[0], ln.FEHL, IZE, s.VQMIN, o.ITA) == SearchEnd::finished) return SearchEnd::finished;
  }
  static const Layout kStartSht("(/,'Starting triclinic search: case',I2)");
  static const Layout kStartCon("(/,' Starting triclinic search: case',I2)");
  st.units.put(SHT, kStartSht, {IZE});
  st.units.put(CON, kStartCon, {IZE});
  const int32_t H4 = std::max(1, o.H4MAX + s.HT - o.NLM);
  const int32_t K4 = std::max(1, o.K4MAX + s.KT - o.NLM);
  const int32_t L4 = o.L4MAX;
  static const Layout kCaseHead(
      "(/,'CASE',I2,'  (',A,'0) AND (',A,'0) FOR THE FIRST TWO D-VALUES (IZE=',I1,')')");
  st.units.put(OUT, kCaseHead, {IZE, pair_text(ci[0], ci[1]), pair_text(ci[2], ci[3]), IZE});
  static const Layout kIdx("(/,'INDEXING OF BASELINES',/,90X,'/H/K/L/')");
  st.units.put(OUT, kIdx, {});
  static const Layout kL12("(2X,'LINE 1   ',76('.'),2X,2I2,' 0',/,2X,'LINE 2   ',76('.'),2X,2I2,' 0')");
  st.units.put(OUT, kL12, {ci[0], ci[1], ci[2], ci[3]});
  static const Layout kLim(
      "(2X,'LINES 3,4,5,6   WITH L=0 ',49('.'),'    UP TO     4 4 0',/,18X,'WITH L GREATER THAN 0  ',35('.'),"
      "'    UP TO    ',3I2,/,18X,'ONE OF THIS LINES IS INDEXED FROM ',16('.'),3I2,6X,'UP TO',4X,3I2)");
  st.units.put(OUT, kLim, {s.HT, s.KT, o.NLM, o.HM4, o.KM4, o.LM4, H4, K4, L4});
  const float Q4 = Q[4];
  float VMIN = Q4 * q1 * q2 > 0.0f ? std::sqrt((1.0f - ln.FEHL) / (Q4 * q1 * q2)) : 0.0f;
  if (IZE == 4) VMIN /= 2.0f;
  VOLRANGE(st, ln.Q20, o.V1Z, o.VD1Z, o.NZMAX, VMIN, ln.FEHL, 6, s.ranges);
  s.CMIN = s.VQMIN / (q1 * q2);
  s.W4 = 4.0f * s.VQMIN / Q4;
  s.prepare_hk0();
  s.batch.reserve(kBatch);

  int32_t FINISHED = -1;
  int32_t h6 = o.HM4, k6 = o.KM4, l6 = o.LM4;
  bool time_up = false;
  std::array<int32_t, 3> cont{h6, k6, l6};  // where a later run continues
  const int32_t hs = s.hs;
  for (l6 = o.LM4; l6 <= L4 && !time_up; ++l6)
    for (k6 = o.KM4; k6 <= K4 && !time_up; ++k6) {
      const int32_t h6start = (IZE == 4 && (k6 + o.HM4) % 2 != 0) ? o.HM4 + 1 : o.HM4;
      for (h6 = h6start; h6 <= H4 && !time_up; h6 += hs) {
        const Triple t6{h6, k6, l6};
        for (int32_t l5 = 1; l5 <= std::min(l6, o.NLM) && !time_up; ++l5) {
          const int32_t kmax5 = l5 == l6 ? k6 : s.KT;
          for (int32_t ak5 = 0; ak5 <= kmax5 && !time_up; ++ak5) {
            const int32_t hmax5 = (l5 == l6 && ak5 == k6) ? h6 : s.HT;
            for (int32_t k5 : signed_values(ak5, k6 == 0)) {
              for (int32_t ah5 = IZE == 4 ? ak5 % 2 : 0; ah5 <= hmax5 && !time_up; ah5 += hs) {
                for (int32_t h5 : signed_values(ah5, h6 == 0 && k6 != 0)) {
                  if (time_up) break;
                  const Triple t5{h5, k5, l5};
                  int32_t Hmax = s.HT;
                  for (int32_t l4 = 1; l4 <= l5 && !time_up; ++l4) {
                    bool stop = false;
                    const bool k_neg = (l5 == l6 && k5 == -k6 && h5 == h6) || (k6 == 0 && k5 == 0);
                    const bool h_neg = (l5 == l6 && k5 == k6 && h5 == -h6) || (k6 == 0 && k5 == 0);
                    for (int32_t ak4 = 0; ak4 <= s.KT && !stop && !time_up; ++ak4) {
                      for (int32_t k4 : signed_values(ak4, k_neg)) {
                        if (l4 == l5) {
                          if (ak4 > std::abs(k5)) {
                            stop = true;
                          } else if (k4 == k5) {
                            if (h5 > 0)
                              Hmax = h5 - 1;
                            else if (h5 < 0)
                              Hmax = -h5;
                            else
                              stop = true;
                          } else if (ak4 == std::abs(k5) && k5 > k4) {
                            stop = true;
                          } else if (ak4 == std::abs(k5) && k5 < k4 && l5 == l6 && std::abs(k5) == k6) {
                            Hmax = h6;
                          }
                        }
                        if (stop) break;
                        for (int32_t ah4 = IZE == 4 ? ak4 % 2 : 0; ah4 <= Hmax && !time_up; ah4 += hs) {
                          for (int32_t h4 : signed_values(ah4, h_neg)) {
                            if (o.IAMT > 0 && JOBTIME(0.0f) - st.run.T0 - o.TILI > 0.0f) {
                              time_up = true;
                              cont = {h6, k6, l6};
                              break;
                            }
                            s.queue({Triple{h4, k4, l4}, t5, t6});
                          }
                        }
                      }
                    }
                  }
                }
              }
            }
          }
        }
        if (time_up) break;
      }
      if (time_up) break;
    }
  s.flush();
  if (!time_up) {
    FINISHED = 1;
    if (s.NSTORE == 0) st.units.put(OUT, Layout("(/,' NO SOLUTION FOUND')"), {});
    CANDTEST(st, s.NSTORE, kTric);
  } else {
    // The console says why the case ended, as the other searches do at their time limit.
    st.units.put(CON, " Timelimit applied in triclinic search");
    if (s.NSTORE > 0) CANDTEST(st, s.NSTORE, kTric);
  }
  if (FINISHED <= 0) {
    static const Layout kCont(
        "(/,/,'CALCULATION NOT FINISHED.CONTINUE WITH IMPUT PARAMETERS  HM4=',I1,', KM4=',I1,', LM4=',I1,"
        "', AND IZE=',I1,', IF NO SOLUTION',/,'OR NO ACCEPTABLE SOLUTION IS PRINTED OUT.')");
    st.units.put(OUT, kCont, {cont[0], cont[1], cont[2], IZE});
  }
  return SearchEnd::go_on;
}

}  // namespace halvorin::jarv
