// The monoclinic search in index space and the choice of its base lines on a
// rectangular net.
#include <algorithm>
#include <cmath>
#include <vector>

#include "indexspace/candtest.h"
#include "indexspace/celleval.h"
#include "indexspace/handover.h"
#include "indexspace/lineprep.h"
#include "indexspace/triclinic.h"

namespace halvorin::jarv {

namespace {

float sq(int32_t i) { return static_cast<float>(i) * static_cast<float>(i); }

// Upper bound of the reduction steps of a two-dimensional net.
constexpr int32_t kMaxNetSteps = 200;

// Highest index of the third base line on an oblique net of the first two.
constexpr int32_t kMaxObliqueIndex = 3;

// True when some point of the net Q(h,k) = A1 h^2 + A2 k^2 + A4 hk lies within
// W of R (h, k of any sign).
bool net_point_near(float A1, float A2, float A4, float R, float W) {
  const double a1 = A1, a2 = A2, a4 = A4, top = R + W, bottom = R - W;
  const double kq = a2 - a4 * a4 / (4.0 * a1);  // least Q of row k is kq k^2
  if (!(kq > 0.0)) return false;
  const int64_t kmax = static_cast<int64_t>(std::floor(std::sqrt(std::max(0.0, top / kq)))) + 1;
  for (int64_t k = 0; k <= std::min<int64_t>(kmax, 100000); ++k) {
    for (int sign : {1, -1}) {
      if (k == 0 && sign < 0) continue;
      const double kk = static_cast<double>(k * sign);
      const double b = a4 * kk, c = a2 * kk * kk;
      // Q(h) = a1 h^2 + b h + c: the h with bottom <= Q <= top lie in at most two intervals.
      const double vertex = -b / (2.0 * a1);
      auto span = [&](double level) { return (b * b - 4.0 * a1 * (c - level)) / (4.0 * a1 * a1); };
      const double st = span(top);
      if (st < 0.0) continue;
      const double sb = span(bottom);
      const double outer = std::sqrt(st), inner = sb > 0.0 ? std::sqrt(sb) : 0.0;
      for (int side : {1, -1}) {
        const double lo = side > 0 ? vertex + inner : vertex - outer;
        const double hi = side > 0 ? vertex + outer : vertex - inner;
        for (double h = std::ceil(lo - 1e-9); h <= std::floor(hi + 1e-9); h += 1.0) {
          const double q = a1 * h * h + b * h + c;
          if (std::fabs(q - R) <= W) return true;
        }
      }
    }
  }
  return false;
}

// Index rows of the rectangular nets: squared indices (ha2, ka2 | hb2, kb2)
// of two lines. The last three rows hold a squared index of 4 where 2 was
// stored, 2 being no square.
constexpr int32_t kNetRows[30][4] = {
    {1, 0, 0, 1}, {1, 0, 1, 1}, {1, 0, 4, 1}, {1, 0, 9, 1}, {1, 0, 0, 4}, {1, 0, 1, 4}, {1, 0, 4, 4}, {1, 0, 9, 4},
    {4, 0, 0, 1}, {4, 0, 1, 1}, {4, 0, 4, 1}, {4, 0, 9, 1}, {4, 0, 0, 4}, {4, 0, 1, 4}, {4, 0, 4, 4}, {4, 0, 9, 4},
    {1, 1, 4, 0}, {1, 1, 9, 0}, {1, 1, 4, 1}, {1, 1, 9, 1}, {1, 1, 9, 4}, {4, 1, 9, 0}, {4, 1, 9, 1}, {4, 1, 0, 4},
    {4, 1, 1, 4}, {4, 1, 4, 4}, {4, 1, 9, 4}, {4, 4, 9, 0}, {4, 4, 9, 1}, {4, 4, 9, 4}};

// True when a perfect square lies in (lo, hi].
bool square_in(float lo, float hi) {
  if (hi < 0.0f) return false;
  const auto r = static_cast<int64_t>(std::floor(std::sqrt(static_cast<double>(hi))));
  for (int64_t s = r; s >= 0 && s + 1 >= 0; --s) {
    const double s2 = static_cast<double>(s * s);
    if (s2 > hi) continue;
    return s2 > lo;
  }
  return false;
}

}  // namespace

namespace {

// Odds factor of one explained line: the chance T that a line falls on the
// net by accident turns into the odds (1 - T)/T that it lies there for a
// reason. A chance of one or more says nothing either way: (1 - T)/T would
// turn the net's odds to zero or flip their sign with each such line.
float odds(float T) { return T > 0.0f && T < 1.0f ? (1.0f - T) / T : 1.0f; }

// Chance that a line of Q (tolerance TOL) falls on a net with reduced
// constants A, B by accident (oblique nets are scored with the same A B).
float chance(float TOL, float A, float B, float Q) {
  return TOL * ((A + B) / (2.0f * std::sqrt(A * B * Q)) + 0.7854f / std::sqrt(A * B));
}

void print_net(JarvState& st, const std::vector<float>& qs, float A, float B) {
  static const Layout kNet(
      "(/,'THE LINES WITH FOLLOWING Q-VALUES CAN BE ASSIGNED TO A COMMON RECTANGULAR NET ',/,4X,10F10.5)");
  static const Layout kPar("('RECIPROCAL NET PARAMETERS',10X,'A=',F10.6,5X,'B=',F10.6)");
  std::vector<OutItem> items;
  for (float q : qs) items.emplace_back(q);
  st.units.put(OUT, kNet.write(items));
  st.units.put(OUT, kPar, {A, B});
}

// Exchanges lines i and j with their scores.
void exchange(float* Q, std::array<float, 13>& SC, int32_t i, int32_t j) {
  std::swap(Q[i], Q[j]);
  std::swap(SC[i], SC[j]);
}

}  // namespace

namespace {

constexpr int32_t kNetPairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
constexpr int32_t kObliqueAxes[3][2] = {{1, 1}, {2, 1}, {1, 2}};

// The choice of four base lines on the working lines Q (1-based): each line's
// score SC says how well the nets found so far explain it; the least explained
// lines become the third and fourth base lines.
struct BaseLineChoice {
  JarvState& st;
  float* Q;
  float W0;  // net tolerance factor
  std::array<float, 13> SC{};
  int32_t must = 0;      // in the second trial only nets that explain this line count
  bool shifted = false;  // a net of six lines has moved the first line out
  int32_t chosen = 0;    // position of the fourth base line when a second such net chose it

  // The second trial: the lines sorted again, and the fourth base line of the
  // first trial found among them.
  void find_fourth_line_of_first_trial(float fourth) {
    if (Q[5] <= Q[1]) std::swap(Q[5], Q[12]);
    QSORTR(11, Q, kMaxLines, 1);
    for (int32_t i = 3; i <= 10; ++i)
      if (std::fabs(Q[i] - fourth) <= 1.0e-7f) must = i;
  }

  // The lines first..9 that lie on a net (on_net(L, TOL)), with the net's odds
  // in P; none when the line that must count is not among them.
  template <class OnNet>
  std::vector<int32_t> lines_on_net(int32_t first, float A, float B, OnNet on_net, float& P) const {
    P = 1.0f;
    std::vector<int32_t> list;
    bool has_must = must == 0;
    for (int32_t L = first; L <= 9; ++L) {
      const float TOL = W0 * Q[L];
      if (!on_net(L, TOL)) continue;
      P *= odds(chance(TOL, A, B, Q[L]));
      list.push_back(L);
      if (L == must) has_must = true;
    }
    if (!has_must) list.clear();
    return list;
  }

  // Every line on the net scores at least the net's odds, scaled by its area.
  void raise_scores(std::array<float, 13>& scores, const std::vector<int32_t>& list, float P, float A, float B) const {
    P *= A * B / (Q[1] * Q[2]);
    for (int32_t L : list) scores[L] = std::max(scores[L], P);
  }

  // The least-scored line of 3..9 goes to position 3.
  void least_to_third() {
    int32_t best = 3;
    for (int32_t L = 4; L <= 9; ++L)
      if (SC[L] < SC[best]) best = L;
    exchange(Q, SC, 3, best);
    if (must == best) must = 3;
    else if (must == 3) must = best;
  }

  // The first lines span a net that holds most of the pattern: the first line
  // leaves the base lines (to position 12) and the nets are sought again with
  // a closer tolerance.
  void move_first_line_out(const std::vector<int32_t>& list, float A, float B) {
    std::vector<float> qs;
    for (int32_t L : list) qs.push_back(Q[L]);
    print_net(st, qs, A, B);
    const float q1 = Q[1], s1 = SC[1];
    for (int32_t i = 1; i <= 11; ++i) {
      Q[i] = Q[i + 1];
      SC[i] = SC[i + 1];
    }
    Q[12] = q1;
    SC[12] = s1;
    if (must > 1) --must;
    W0 /= 1.5f;
    shifted = true;
  }

  // Again a net of six or more lines: the third base line is taken off it and
  // the line in position 9 becomes the fourth.
  void take_third_off_net(const std::vector<int32_t>& list, float A, float B) {
    std::array<bool, 13> on_net{};
    for (int32_t L : list) on_net[L] = true;
    if (list.size() > 6) {
      exchange(Q, SC, 3, 8);
      std::swap(on_net[3], on_net[8]);
      if (must == 3) must = 8;
      else if (must == 8) must = 3;
    } else {
      int32_t best = 3;
      for (int32_t L = 4; L <= 9; ++L)
        if (SC[L] < SC[best]) best = L;
      exchange(Q, SC, 3, best);
      std::swap(on_net[3], on_net[best]);
    }
    std::vector<float> qs;
    for (int32_t L = list.size() > 6 ? 3 : 4; L <= 9; ++L)
      if (on_net[L]) qs.push_back(Q[L]);
    print_net(st, qs, A, B);
    chosen = 9;
  }

  // The rectangular nets of lines ia and ib by the index rows. Returns true
  // when a six-line net moved the first line out, so that the scan starts again.
  bool rectangular_nets_of_pair(int32_t ia, int32_t ib, int32_t first_line) {
    for (const auto& row : kNetRows) {
      const float det = static_cast<float>(row[0] * row[3] - row[1] * row[2]);
      if (std::fabs(det) < 0.5f) continue;
      float A = (Q[ia] * static_cast<float>(row[3]) - Q[ib] * static_cast<float>(row[1])) / det;
      float B = (Q[ib] * static_cast<float>(row[0]) - Q[ia] * static_cast<float>(row[2])) / det;
      if (!(A > 0.0f) || !(B > 0.0f)) continue;
      if (A > B) std::swap(A, B);
      auto on_net = [&](int32_t L, float TOL) {
        const float R0 = (Q[L] + TOL) / A;
        if (R0 + 2.0f >= 81.0f) return false;
        for (int32_t k = 0;; ++k) {
          const float Rk = R0 - sq(k) * B / A;
          if (Rk < 0.0f) return false;
          if (square_in(Rk - 2.0f * TOL / A, Rk)) return true;
        }
      };
      float P = 1.0f;
      const std::vector<int32_t> list = lines_on_net(first_line, A, B, on_net, P);
      if (list.empty()) continue;
      raise_scores(SC, list, P, A, B);
      if (list.size() < 6) continue;
      if (!shifted) {
        move_first_line_out(list, A, B);
        return true;
      }
      take_third_off_net(list, A, B);
      return false;
    }
    return false;
  }

  // Lines 1 and 2, 1 and 3, 2 and 3 as the rows of rectangular nets; the
  // third base line is chosen after the first pair.
  void scan_rectangular_nets() {
    for (bool restart = true; restart;) {
      restart = false;
      for (int32_t p = 0; p < 3 && !restart && chosen == 0; ++p) {
        restart = rectangular_nets_of_pair(kNetPairs[p][0], kNetPairs[p][1], p == 0 ? 3 : 4);
        if (p == 0 && !restart && chosen == 0) least_to_third();
      }
    }
  }

  // Oblique nets of the first two lines as axes and the third base line: the
  // fourth base line is the line that the rectangular and the oblique nets
  // explain least.
  int32_t fourth_from_oblique_nets() {
    std::array<float, 13> SC2{};
    SC2.fill(1.0f);
    SC2[1] = -3.0f;
    SC2[2] = -2.0f;
    for (const auto& ax : kObliqueAxes)
      for (int32_t h = 1; h <= kMaxObliqueIndex; ++h)
        for (int32_t k = 1; k <= kMaxObliqueIndex; ++k) {
          float A = Q[1] / sq(ax[0]), B = Q[2] / sq(ax[1]);
          float E = (Q[3] - sq(k) * B - sq(h) * A) / static_cast<float>(h * k);
          const float D = A * B - E * E / 4.0f;
          if (!(D > 0.0f)) continue;
          E = std::fabs(E);
          for (int32_t step = 0; step < kMaxNetSteps; ++step) {
            if (A > B) std::swap(A, B);
            if (!(E > A)) break;
            B = B - E + A;
            E = std::fabs(E - 2.0f * A);
          }
          if (!(A > 0.0f) || !(B > 0.0f)) continue;
          auto on_net = [&](int32_t L, float TOL) {
            if ((Q[L] + TOL) * (Q[L] + TOL) > 625.0f * D) return false;
            return net_point_near(A, B, E, Q[L], TOL);
          };
          float P = 1.0f;
          const std::vector<int32_t> list = lines_on_net(4, A, B, on_net, P);
          if (list.empty()) continue;
          raise_scores(SC2, list, P, A, B);
        }
    int32_t best = 4;
    for (int32_t L = 5; L <= 9; ++L)
      if (SC[L] + SC2[L] < SC[best] + SC2[best]) best = L;
    return best;
  }
};

}  // namespace

void RECTNET(JarvState& st, float* Q, float W0in, float& W, int32_t ITRIAL, float& fourth) {
  BaseLineChoice c{st, Q, W0in};
  c.SC.fill(1.0f);
  if (ITRIAL != 0) c.find_fourth_line_of_first_trial(fourth);
  c.scan_rectangular_nets();
  const int32_t best = c.chosen != 0 ? c.chosen : c.fourth_from_oblique_nets();
  exchange(Q, c.SC, 4, best);
  fourth = Q[4];
  W = std::log(c.SC[3] + c.SC[4]);
  QSORTR(4, Q, kMaxLines, 1);
}

namespace {

// Arguments of one MONOCELL call, with the pass they belong to.
struct MonoTrial {
  float A1, A2, A3, A4;
  int32_t ISTEP;
};
// A monoclinic cell that passed the volume test and the line check.
struct MonoFound {
  Constants T;
  float DET;
};
// Trials tested side by side before their cells are stored in order.
constexpr size_t kMonoBatch = 65536;
constexpr int32_t kMonoTrialsPerTake = 64;

struct MonoRun {
  JarvState& st;
  VolumeRanges ranges;
  int32_t NCAND = 0;
  int32_t ISTEP = 1;
  int32_t NQ = 0;
  float W0 = 0.0f;
  std::vector<MonoTrial> batch;
  std::vector<MonoFound> found;
  std::vector<uint8_t> passed;

  // Volume test, reduction of the net and line check of one trial; pure, so
  // that trials can be tested side by side.
  bool test(MonoTrial t, MonoFound& out) const {
    float A1 = t.A1, A2 = t.A2, A3 = t.A3, A4 = t.A4;
    if (t.ISTEP == 2) {
      const float S = A1 + A2, D = std::fabs(A2 - A1);
      A1 = S + A4;
      A2 = S - A4;
      A4 = 2.0f * D;
    }
    const float DET2 = A1 * A2 - A4 * A4 / 4.0f;
    if (!(DET2 > 0.0f) || !(A3 > 0.0f)) return false;
    const float DET = A3 * DET2;
    bool inside = false;
    for (int32_t K = 1; K <= ranges.NV; ++K) {
      if (DET > ranges.QVHI[K]) continue;
      inside = DET >= ranges.QVLO[K];
      break;
    }
    if (!inside) return false;
    A4 = std::fabs(A4);
    for (int32_t step = 0; step < kMaxNetSteps; ++step) {
      if (A1 > A2) std::swap(A1, A2);
      if (!(A4 > A1)) break;
      A2 = A2 - A4 + A1;
      A4 = std::fabs(A4 - 2.0f * A1);
    }
    if (!(A1 > 0.0f)) return false;
    int32_t missing = 0;
    for (int32_t L = 5; L <= NQ; ++L) {
      const float q = st.lines.QOBS[L];
      if (q > 258.0f * A1) continue;
      const float W = W0 * q;
      bool hit = false;
      for (int32_t l = 0; !hit; ++l) {
        const float rest = q - sq(l) * A3;
        if (rest < -W) break;
        hit = net_point_near(A1, A2, A4, rest, W);
      }
      if (!hit && ++missing > st.opa.LUFM) return false;
    }
    out = MonoFound{make_constants(A1, A2, A3, A4, 0.0f, 0.0f), DET};
    return true;
  }

  void MONOCELL(float A1, float A2, float A3, float A4) {
    batch.push_back(MonoTrial{A1, A2, A3, A4, ISTEP});
    if (batch.size() >= kMonoBatch) flush();
  }

  // Tests the waiting trials and stores their cells in the order of the
  // calls; a full store is tested and evaluated at once.
  void flush() {
    const int32_t n = static_cast<int32_t>(batch.size());
    found.resize(batch.size());
    passed.assign(batch.size(), 0);
    on_workers(st, n, kMonoTrialsPerTake, [&](int32_t i) { passed[i] = test(batch[i], found[i]) ? 1 : 0; });
    for (int32_t i = 0; i < n; ++i) {
      if (!passed[i]) continue;
      ++NCAND;
      st.cand.T[NCAND] = found[i].T;
      st.cand.U[NCAND] = found[i].DET;
      if (NCAND >= kMaxCand) {
        CANDTEST(st, NCAND, kMono);
        NCAND = 0;
      }
    }
    batch.clear();
  }
};

}  // namespace

SearchEnd MONO(JarvState& st, float V1Z, float VD1Z, int32_t NZMAX, int32_t NQ, int32_t& MOM, int32_t IUNAB, float Q20) {
  auto& Q = st.lines.QOBS;
  ++MOM;
  st.run.BESTM20 = 0.0f;
  int32_t trial = 0;
  float fourth = 0.0f;
  static const Layout kHead("(/,/,20X,'***  SEARCH FOR MONOCLINIC CELLS ***',/)");
  st.units.put(OUT, kHead, {});
  MonoRun run{st, {}, 0, 1, NQ, 1.5f * st.lines.FEHL, {}, {}, {}};
  run.batch.reserve(kMonoBatch);
  for (;;) {
    if (IUNAB > 0) {
      float W = 0.0f;
      RECTNET(st, &Q[0], run.W0, W, trial, fourth);
      QSORTR(NQ, &Q[0], kMaxLines, 5);
      static const Layout kBase(
          "(/,'BASELINES  ',8X,'Q1=',F8.5,5X,'Q2=',F8.5,5X,'Q3=',F8.5,5X,'Q4=',F8.5,42X,'W= ',F4.1,/)");
      st.units.put(OUT, kBase, {Q[1], Q[2], Q[3], Q[4], W});
    }
    const float Q1 = Q[1], Q2 = Q[2], Q3 = Q[3], Q4 = Q[4];
    run.NCAND = 0;
    const float VBASE = 1.0f / std::sqrt(Q1 * Q2 * Q4);
    VOLRANGE(st, Q20, V1Z, VD1Z, NZMAX, VBASE, st.lines.FEHL, 4, run.ranges);
    std::array<int32_t, 7> L{0, 3, 3, 3, 3, 3, 3};
    if (MOM > 0) L = {0, MOM, MOM, MOM, MOM + 1, MOM, MOM};
    bool timed_out = false;
    for (run.ISTEP = 1; run.ISTEP <= 2 && !timed_out; ++run.ISTEP) {
      const bool second = run.ISTEP == 2;
      if (second)
        for (int32_t i : {1, 2, 4, 5}) ++L[i];
      for (int32_t l4 = 0; l4 <= L[6] - 1 && !timed_out; ++l4)
        for (int32_t k4 = 0; k4 <= L[5] - 1 && !timed_out; ++k4)
          for (int32_t h4 = 0; h4 <= L[4] - 1 && !timed_out; ++h4) {
            if (second && (h4 + k4) % 2 != 0) continue;
            const float G = static_cast<float>(h4 * k4);
            const float R4 = Q4;
            if (G >= 0.1f) {
              // Line 3 in the 0kl zone, lines 1 and 2 in the h0l zone.
              for (int32_t k3 = 1; k3 <= L[2] && !timed_out; ++k3) {
                if (second && k3 % 2 != 0) continue;
                for (int32_t l3 = 0; l3 <= L[3] - 1; ++l3) {
                  if (JOBTIME(0.0f) > st.run.TLIM) {
                    timed_out = true;
                    break;
                  }
                  for (int32_t j = 1; j <= 3; ++j)
                    for (int32_t n = 0; n <= j; ++n)
                      for (int32_t m = 0; m <= 2; ++m)
                        for (int32_t p = 0; p <= (n == j ? m - 1 : 2); ++p)
                          for (int32_t role = 0; role < 2; ++role) {
                            const int32_t mm = second ? 2 * m : m, pp = second ? 2 * p : p;
                            const float Qa = role == 0 ? Q1 : Q2, Qb = role == 0 ? Q2 : Q1;
                            const float den = sq(pp) * sq(j) - sq(mm) * sq(n);
                            if (std::fabs(den) < 0.1f) continue;
                            const float A1 = (sq(j) * Qa - sq(n) * Qb) / den;
                            if (!(A1 > 0.0f)) continue;
                            const float A3 = (Qb - sq(mm) * A1) / sq(j);
                            if (!(A3 > 0.0f)) continue;
                            const float A2 = (Q3 - sq(l3) * A3) / sq(k3);
                            if (!(A2 > 0.0f)) continue;
                            const float A4 = (R4 - sq(h4) * A1 - sq(k4) * A2 - sq(l4) * A3) / G;
                            run.MONOCELL(A1, A2, A3, A4);
                          }
                }
              }
            } else {
              // Line 3 general; lines 1 and 2 on the axes (a* and b* or c*).
              for (int32_t l3 = 0; l3 <= L[3] - 1 && !timed_out; ++l3) {
                if (JOBTIME(0.0f) > st.run.TLIM) {
                  timed_out = true;
                  break;
                }
                const int32_t h3top = l3 == 0 ? L[1] + 1 : L[1];
                for (int32_t h3 = 0; h3 <= h3top; ++h3)
                  for (int32_t k3 = 0; k3 <= L[2] - 1; ++k3) {
                    // In the second pass h and k of every line have equal parity,
                    // as for line 4 and the lines of the other branch.
                    if (second && (h3 + k3) % 2 != 0) continue;
                    for (int32_t i0 = 1; i0 <= 3; ++i0)
                      for (int32_t j0 = 1; j0 <= 3; ++j0)
                        for (int32_t role = 0; role < 2; ++role)
                          for (int32_t axis = 2; axis <= 3; ++axis) {
                            // The second pass steps the a* and b* multiples by two (h + k even).
                            const int32_t i = second ? 2 * i0 : i0;
                            const int32_t j = second && axis == 2 ? 2 * j0 : j0;
                            const float Qa = role == 0 ? Q1 : Q2, Qb = role == 0 ? Q2 : Q1;
                            const float A1 = Qa / sq(i);
                            float A2 = 0.0f, A3 = 0.0f, A4 = 0.0f;
                            const float hk3 = static_cast<float>(h3 * k3);
                            if (axis == 2) {
                              A2 = Qb / sq(j);
                              const float r3 = Q3 - sq(h3) * A1 - sq(k3) * A2, r4 = R4 - sq(h4) * A1 - sq(k4) * A2;
                              const float det = sq(l3) * G - hk3 * sq(l4);
                              if (std::fabs(det) < 0.5f) continue;
                              A3 = (r3 * G - hk3 * r4) / det;
                              A4 = (sq(l3) * r4 - sq(l4) * r3) / det;
                            } else {
                              A3 = Qb / sq(j);
                              const float r3 = Q3 - sq(h3) * A1 - sq(l3) * A3, r4 = R4 - sq(h4) * A1 - sq(l4) * A3;
                              const float det = sq(k3) * G - hk3 * sq(k4);
                              if (std::fabs(det) < 0.5f) continue;
                              A2 = (r3 * G - hk3 * r4) / det;
                              A4 = (sq(k3) * r4 - sq(k4) * r3) / det;
                            }
                            if (!(A1 > 0.0f) || A2 < 0.0f || A3 < 0.0f) continue;
                            run.MONOCELL(A1, A2, A3, A4);
                          }
                  }
              }
            }
          }
    }
    run.flush();
    if (timed_out) {
      st.units.put(CON, " Timelimit applied in MONO");
      if (run.NCAND > 0) {
        CANDTEST(st, run.NCAND, kMono);
        return SearchEnd::finished;
      }
    } else if (run.NCAND > 0) {
      CANDTEST(st, run.NCAND, kMono);
    }
    if (st.run.BESTM20 > 10.0f || IUNAB <= 0 || trial == 1) return SearchEnd::go_on;
    trial = 1;
    static const Layout kAgain(
        "(/,'NO SOLUTION WITH M20 GREATER THAN 10 DETECTED. A SECOND TRIAL WITH NEW BASIC LINES IS STARTED')");
    st.units.put(OUT, kAgain, {});
  }
}

}  // namespace halvorin::jarv
