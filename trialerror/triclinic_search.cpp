// Triclinic trials:
//   sin^2 theta = Phh h^2 + Pkk k^2 + Pll l^2 + Phk hk + Phl hl + Pkl kl.
// First the dominant-zone test builds a zone from the first three lines and completes it
// from three lines outside it; then the general trials give five base lines rows of a
// table of low-index reflections (line 1 is always 100) and solve the other five
// parameters directly.  The general trials keep their position in the state, so that the
// stage can leave after a cell that indexes every test line and be resumed.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "trialerror/druso.h"
#include "trialerror/trial_internal.h"

namespace halvorin::druso {

namespace {

float line(const Druso& st, int32_t i) { return st.ln.SSTOBS[static_cast<size_t>(i - 1)]; }
int32_t test_lines(const Druso& st) { return std::clamp(std::min(st.kw.USE, st.ln.NOBS), 0, kMaxTest); }

// Low-index reflections of the general trials: coefficients of h^2, k^2, l^2, hk, hl, kl.
constexpr int32_t kRows[12][6] = {
    {0, 1, 0, 0, 0, 0},   {0, 0, 1, 0, 0, 0},    {1, 1, 0, 1, 0, 0},    {1, 1, 0, -1, 0, 0},
    {0, 1, 1, 0, 0, 1},   {0, 1, 1, 0, 0, -1},   {1, 0, 1, 0, 1, 0},    {1, 0, 1, 0, -1, 0},
    {1, 1, 1, 1, 1, 1},   {1, 1, 1, -1, -1, 1},  {1, 1, 1, -1, 1, -1},  {1, 1, 1, 1, -1, -1}};
// Largest row of each digit of the assignment of rows to base lines 2 to 6.
constexpr int32_t kDigitMax[5] = {5, 8, 8, 12, 12};

// The nine sets of six base lines.
constexpr int32_t kSets[9][6] = {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 7}, {1, 2, 3, 4, 5, 8},
                                 {1, 2, 3, 4, 6, 7}, {1, 2, 3, 4, 6, 8}, {1, 2, 3, 5, 6, 8},
                                 {1, 2, 3, 5, 6, 7}, {1, 2, 3, 4, 5, 9}, {1, 2, 3, 5, 7, 8}};

// Next set of base lines; K = 0 starts at the first.  K comes back 0 when the sets are done.
// A set naming a line the block does not have is passed over.
void NEXTSET6(const Druso& st, TricBlock& tb, int32_t& K) {
  const int32_t n = st.ln.NOBS;
  auto usable = [n](int32_t s) { return kSets[s][5] <= n && kSets[s][4] <= n; };
  if (K == 0) {
    if (!usable(0)) return;
    tb.FIRST = line(st, 1);
    for (int32_t i = 0; i < 5; ++i) tb.S[static_cast<size_t>(i)] = line(st, kSets[0][i + 1]);
    K = 1;
    return;
  }
  for (int32_t s = K; s < 9; ++s) {
    if (!usable(s)) continue;
    tb.SOLD = tb.S;
    for (int32_t i = 0; i < 5; ++i) tb.S[static_cast<size_t>(i)] = line(st, kSets[s][i + 1]);
    K = s + 1;
    return;
  }
  K = 0;
}

void set_row(TricBlock& tb, int32_t i) {
  const int32_t* r = kRows[tb.N[static_cast<size_t>(i)] - 1];
  tb.V[static_cast<size_t>(i)] = tb.S[static_cast<size_t>(i)] - static_cast<float>(r[0]) * tb.FIRST;
  for (int32_t c = 0; c < 5; ++c) tb.M[static_cast<size_t>(i)][static_cast<size_t>(c)] = static_cast<float>(r[c + 1]);
}

bool repeats(const TricBlock& tb, int32_t pos) {
  for (int32_t j = 0; j < pos; ++j)
    if (tb.N[static_cast<size_t>(j)] == tb.N[static_cast<size_t>(pos)]) return true;
  return false;
}

// Next assignment of table rows to base lines 2 to 6, an odometer whose last digit turns
// fastest; the rows of M and V that changed are rebuilt.  False when none is left.
bool TRIASSGN(TricBlock& tb) {
  if (!tb.assigned) {
    tb.N = {1, 2, 3, 4, 5};
    for (int32_t i = 0; i < 5; ++i) set_row(tb, i);
    tb.assigned = true;
    return true;
  }
  int32_t pos = 4;
  for (;;) {
    auto& d = tb.N[static_cast<size_t>(pos)];
    // the first digit takes rows 1, 3 and 5 only
    d += pos == 0 ? 2 : 1;
    if (d > kDigitMax[pos]) {
      if (pos == 0) return false;
      --pos;  // this digit overflows: the one before it advances
      continue;
    }
    if (repeats(tb, pos)) continue;
    // the digits behind start again from their lowest row not yet taken
    for (int32_t p = pos + 1; p < 5; ++p) {
      auto& e = tb.N[static_cast<size_t>(p)];
      e = 1;
      while (repeats(tb, p)) e += 1;
    }
    for (int32_t i = pos; i < 5; ++i) set_row(tb, i);
    return true;
  }
}

// The parameters Phh Pkk Pll Phk Phl Pkl in the order of DIRCELL (Phh Pkk Pll Phl Phk Pkl).
std::array<float, 6> qpar_order(const std::array<float, 6>& p) { return {p[0], p[1], p[2], p[4], p[3], p[5]}; }

// The density check of a triclinic cell: the first window at or below the cell decides;
// a cell below every window passes.
bool density_passes(const Druso& st, float v) {
  if (!(st.kw.DENS > 0.00001f)) return true;
  const float x = st.ts.WL6 / (v * v);
  for (int32_t z = 0; z < st.ts.NDW && z < kMaxZ; ++z)
    if (x >= st.ts.DWLO[static_cast<size_t>(z)]) return x <= st.ts.DWHI[static_cast<size_t>(z)];
  return true;
}

void volume_update(Druso& st, float v, bool poll) {
  static const Layout kLimit("(' NEW TRICLINIC VOLUME LIMIT=',F7.0,' A**3')");
  TricBlock& tb = st.tric;
  tb.TVSUM += v;
  tb.TVCNT += 1;
  if (tb.TVCNT < 25) return;
  tb.TVLIM = (tb.TVSUM / static_cast<float>(tb.TVCNT) + tb.TVLIM) / 2.0f;
  st.units.put(CON, kLimit, {tb.TVLIM});
  st.units.put(OUT, kLimit, {tb.TVLIM});
  if (poll) poll_stop_key(st);
  tb.TVSUM = 0;
  tb.TVCNT = 0;
}

float printed_angle(float deg) { return deg <= 0.0f ? deg + 180.0f : deg; }

// A complete parameter set (order Phh Pkk Pll Phk Phl Pkl): limits, density, fast test and
// the candidate table.  The number of indexed test lines, or -1 for a cell not accepted.
int32_t try_cell(Druso& st, const std::array<float, 6>& p, bool general) {
  static const Layout kGeneral(
      "(1X,' TRICL. K=',I3,' A11-A23=',6F9.6,/,' VOLYM=',F7.1,' A**3')");
  static const Layout kEdges("(' A,B,C=',3F6.2,' AL,BE,GA=',3F8.2)");
  static const Layout kZone("('K=',I2,' A,B,C=',3F6.2,' AL,BE,GA=',3F8.2,' VOL=',F7.1,' A**3')");
  std::array<float, 6> cell{};
  float v = 0;
  if (!DIRCELL(qpar_order(p), st.kw.WAVE, TRICLINIC, cell, st.kw.CEM, st.tric.TVLIM, v)) return -1;
  if (!density_passes(st, v)) return -1;
  const int32_t nind = FASTIDX6(st, p);
  if (nind < st.kw.IQ) return -1;
  if (st.run.NEGVOL == 1) volume_update(st, v, general);
  // counted once per cell, in the statistics of the triclinic tests
  st.run.NTRICOK += 1;
  if (st.kw.LIST != 0) {
    const float al = printed_angle(cell[3]), be = printed_angle(cell[4]), ga = printed_angle(cell[5]);
    if (general) {
      st.units.put(CON, kGeneral, {nind, p[0], p[1], p[2], p[3], p[4], p[5], v});
      st.units.put(CON, kEdges, {cell[0], cell[1], cell[2], al, be, ga});
    } else {
      st.units.put(CON, kZone, {nind, cell[0], cell[1], cell[2], al, be, ga, v});
    }
  }
  KEEPTRIC(st, v, p, nind);
  return nind;
}

// ---- the dominant-zone test ----

// First line from line j on (among the test lines) that no (h,k,l) with |h|,|k| <= 3,
// l <= 1, h^2+k^2+l^2 <= 10 and a zero multiplier of the missing term indexes; 0 when all are.
int32_t FREELINE(const Druso& st, const std::array<float, 6>& p, int32_t j, int32_t use, int32_t mode) {
  for (int32_t i = std::max(j, 1); i <= use; ++i) {
    const float s = line(st, i);
    bool indexed = false;
    for (int32_t l = 0; l <= 1 && !indexed; ++l)
      for (int32_t k = -3; k <= 3 && !indexed; ++k)
        for (int32_t h = -3; h <= 3 && !indexed; ++h) {
          if (h * h + k * k + l * l > 10 || (h == 0 && k == 0 && l == 0)) continue;
          if ((mode == 1 ? h * l : k * l) != 0) continue;
          const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
          const float calc = p[0] * fh * fh + p[1] * fk * fk + p[2] * fl * fl + p[3] * fh * fk +
                             p[4] * fh * fl + p[5] * fk * fl;
          const float tol = calc <= st.kw.SSQTL ? st.kw.D1 : st.kw.D2;
          if (std::fabs(calc - s) <= tol) indexed = true;
        }
    if (!indexed) return i;
  }
  return 0;
}

void complete_zone(Druso& st, float Za, float Zb, float Zf) {
  const int32_t use = test_lines(st);
  const int32_t j1 = ZONELINES(st, Za, Zb, Zf, 4, use);
  const int32_t j2 = j1 != 0 ? ZONELINES(st, Za, Zb, Zf, j1 + 1, use) : 0;
  const int32_t j3 = j2 != 0 ? ZONELINES(st, Za, Zb, Zf, j2 + 1, use) : 0;
  if (j3 == 0) {
    st.units.put(CON, " INDEX RETURNED AS ZERO");
    return;
  }
  // (h,k) of the lines outside the zone taken as (h,k,1), h^2 + k^2 + 1 <= 6
  std::vector<std::pair<int32_t, int32_t>> hk;
  for (int32_t k : {0, 1, -1, 2, -2})
    for (int32_t h : {0, 1, -1, 2, -2})
      if (h * h + k * k + 1 <= 6) hk.emplace_back(h, k);
  const int32_t j[3] = {j1, j2, j3};
  for (const auto& a : hk)
    for (const auto& b : hk) {
      if (b == a) continue;
      for (const auto& c : hk) {
        if (c == a || c == b) continue;
        const std::pair<int32_t, int32_t> sets[3] = {a, b, c};
        float R[3];
        for (int32_t i = 0; i < 3; ++i) {
          const float h = static_cast<float>(sets[i].first), k = static_cast<float>(sets[i].second);
          R[i] = line(st, j[i]) - (Za * h * h + Zb * k * k + Zf * h * k);
        }
        float Pll = 0, Phl = 0, Pkl = 0;
        int32_t mode = 0;
        if (a.first == 0 && b.first == 0 && c.first == 0) {
          const float d = static_cast<float>(b.second - a.second);
          if (d < 0.0f) continue;
          Pll = (R[0] * static_cast<float>(b.second) - R[1] * static_cast<float>(a.second)) / d;
          Pkl = (R[1] - R[0]) / d;
          mode = 1;
        } else if (a.second == 0 && b.second == 0 && c.second == 0) {
          const float d = static_cast<float>(b.first - a.first);
          if (d < 0.0f) continue;
          Pll = (R[0] * static_cast<float>(b.first) - R[1] * static_cast<float>(a.first)) / d;
          Phl = (R[1] - R[0]) / d;
          mode = 2;
        } else {
          std::array<std::array<float, 3>, 3> m{};
          for (int32_t i = 0; i < 3; ++i)
            m[static_cast<size_t>(i)] = {1.0f, static_cast<float>(sets[i].first), static_cast<float>(sets[i].second)};
          const float det = RDET3(m);
          if (det == 0.0f) continue;
          float x[3];
          for (int32_t col = 0; col < 3; ++col) {
            auto n = m;
            for (int32_t i = 0; i < 3; ++i) n[static_cast<size_t>(i)][static_cast<size_t>(col)] = R[i];
            x[col] = RDET3(n) / det;
          }
          Pll = x[0];
          Phl = x[1];
          Pkl = x[2];
          if (Pll < 0.0f) continue;
        }
        std::array<float, 6> p = {Za, Zb, Pll, Zf, Phl, Pkl};
        if (mode == 0) {
          try_cell(st, p, false);
          continue;
        }
        const int32_t free = FREELINE(st, p, j3, use, mode);
        if (free == 0) {
          st.units.put(CON, " INDEX RETURNED AS ZERO");
          return;
        }
        const float s = line(st, free);
        for (int32_t l = 0; l <= 1; ++l)
          for (int32_t k = -3; k <= 3; ++k)
            for (int32_t h = -3; h <= 3; ++h) {
              if (h * h + k * k + l * l > 9) continue;
              const int32_t mult = mode == 1 ? h * l : k * l;
              if (mult == 0) continue;
              const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
              const float known = p[0] * fh * fh + p[1] * fk * fk + p[2] * fl * fl + p[3] * fh * fk +
                                  p[4] * fh * fl + p[5] * fk * fl;
              std::array<float, 6> q = p;
              q[mode == 1 ? 4 : 5] = (s - known) / static_cast<float>(mult);
              try_cell(st, q, false);
            }
      }
    }
}

void TRICZON(Druso& st) {
  static const Layout kStart("(' TRICLINIC DOMINANT ZONE TEST ')");
  TricBlock& tb = st.tric;
  tb.TVLIM = st.kw.VOL;
  tb.TVSUM = 0;
  tb.TVCNT = 0;
  st.units.put(CON, kStart, {});
  st.units.put(OUT, kStart, {});
  st.units.put(CND, kStart, {});
  tb.NZT = 0;
  for (auto& e : tb.ZT) e = {0.0f, 0.0f, 1.0f, 0.0f};
  if (test_lines(st) < 3) return;
  const float S[3] = {line(st, 1), line(st, 2), line(st, 3)};
  int32_t h1 = 0, k1 = 0;
  while (NEXTHK(2, 2, 2, 2, h1, k1) == 1) {
    if (std::abs(h1) < k1) continue;
    int32_t h2 = 0, k2 = 0;
    while (NEXTHK(2, 2, 2, 2, h2, k2) == 1) {
      if (h2 == h1 && k2 == k1) continue;
      int32_t h3 = 0, k3 = 0;
      while (NEXTHK(2, 2, 2, 2, h3, k3) == 1) {
        if (h3 == h2 && k3 == k2) continue;
        const int32_t det = IDET3(h1 * h1, k1 * k1, h1 * k1, h2 * h2, k2 * k2, h2 * k2, h3 * h3, k3 * k3, h3 * k3);
        if (det == 0) continue;
        const float rows[3][3] = {
            {static_cast<float>(h1 * h1), static_cast<float>(k1 * k1), static_cast<float>(h1 * k1)},
            {static_cast<float>(h2 * h2), static_cast<float>(k2 * k2), static_cast<float>(h2 * k2)},
            {static_cast<float>(h3 * h3), static_cast<float>(k3 * k3), static_cast<float>(h3 * k3)}};
        float z[3];
        for (int32_t c = 0; c < 3; ++c) {
          std::array<std::array<float, 3>, 3> a{};
          for (int32_t r = 0; r < 3; ++r)
            for (int32_t q = 0; q < 3; ++q) a[static_cast<size_t>(r)][static_cast<size_t>(q)] = q == c ? S[r] : rows[r][q];
          z[c] = RDET3(a) / static_cast<float>(det);
        }
        if (z[0] <= 0.0f || z[1] <= 0.0f) continue;
        if (std::fabs(z[2]) <= st.kw.D1) z[2] = 0.0f;
        KEEPZONE(tb, z[0], z[1], z[2]);
      }
    }
  }
  for (int32_t i = 0; i < tb.NZT; ++i) {
    const auto e = tb.ZT[static_cast<size_t>(i)];
    complete_zone(st, e[0], e[1], e[2]);
  }
}

// ---- the general trials ----

// Solves the five parameters of the assignment in hand; false for a singular system.
bool solve_assignment(TricBlock& tb, std::array<float, 6>& p) {
  tb.MSAVE = tb.M;
  tb.VSAVE = tb.V;
  tb.W = tb.V;
  std::array<float, 6> x = tb.V;
  if (!INVERT6(tb.M, 5, x)) return false;
  p = {tb.FIRST, x[0], x[1], x[2], x[3], x[4]};
  return true;
}

// The parameters of a new set of base lines from the inverse in hand.
std::array<float, 6> RESOLVE5(TricBlock& tb) {
  for (size_t i = 0; i < 5; ++i) tb.W[i] = tb.W[i] - tb.SOLD[i] + tb.S[i];
  std::array<float, 6> p{};
  p[0] = tb.FIRST;
  for (size_t r = 0; r < 5; ++r) {
    float s = 0;
    for (size_t c = 0; c < 5; ++c) s += tb.M[r][c] * tb.W[c];
    p[r + 1] = s;
  }
  return p;
}

// Runs (or resumes) the general trials.  True when a cell indexed every test line.
bool general_trials(Druso& st, bool resume) {
  TricBlock& tb = st.tric;
  std::array<float, 6> p{};
  bool next_set = resume;
  for (;;) {
    if (!next_set) {
      // first set of base lines, next assignment
      tb.setk = 0;
      NEXTSET6(st, tb, tb.setk);
      if (tb.setk == 0) return false;  // fewer than six lines
      tb.M = tb.MSAVE;
      tb.V = tb.VSAVE;
      if (!TRIASSGN(tb)) return false;
      if (!solve_assignment(tb, p)) continue;
    } else {
      NEXTSET6(st, tb, tb.setk);
      if (tb.setk == 0) {
        next_set = false;
        continue;
      }
      p = RESOLVE5(tb);
    }
    next_set = true;
    const int32_t nind = try_cell(st, p, true);
    if (nind >= 0 && nind >= st.kw.USE) return true;
  }
}

}  // namespace

int32_t FASTIDX6(const Druso& st, const std::array<float, 6>& p) {
  const int32_t use = test_lines(st);
  if (use < 1) return 0;
  const float qlim = line(st, use) + st.kw.D1 + st.kw.D2;
  auto count = [&](int32_t nlines, float limit) {
    if (!(p[0] > 0.0f && p[1] > 0.0f && p[2] > 0.0f)) return 0;
    // least positive m with m^2 > limit / P, held to what the tables can take
    auto bound = [limit](float P) {
      const double r = static_cast<double>(limit) / static_cast<double>(P);
      int32_t m = 1;
      while (m < 200 && static_cast<double>(m) * m <= r) ++m;
      return m;
    };
    const int32_t hlim = bound(p[0]), klim = bound(p[1]), llim = bound(p[2]);
    std::array<bool, kMaxTest> marked{};
    for (int32_t l = 0; l <= llim; ++l)
      for (int32_t kk = 0; kk <= 2 * klim; ++kk) {
        const int32_t k = kk % 2 == 1 ? (kk + 1) / 2 : -(kk / 2);
        if (k < 0 && l == 0) continue;
        for (int32_t hh = 0; hh <= 2 * hlim; ++hh) {
          const int32_t h = hh % 2 == 1 ? (hh + 1) / 2 : -(hh / 2);
          if (h < 0 && k == 0 && l == 0) continue;
          if (h == 0 && k == 0 && l == 0) continue;
          const float fh = static_cast<float>(h), fk = static_cast<float>(k), fl = static_cast<float>(l);
          const float v = p[0] * fh * fh + p[1] * fk * fk + p[2] * fl * fl + p[3] * fh * fk +
                          p[4] * fh * fl + p[5] * fk * fl;
          if (v > limit) continue;
          const float tol = v < st.kw.SSQTL ? st.kw.D1 : st.kw.D2;
          for (int32_t i = 0; i < nlines; ++i) {
            const float s = line(st, i + 1);
            if (std::fabs(v - s) <= tol) {
              marked[static_cast<size_t>(i)] = true;
            } else if (s > v + tol) {
              break;
            }
          }
        }
      }
    return static_cast<int32_t>(std::count(marked.begin(), marked.begin() + nlines, true));
  };
  const int32_t npre = (2 * use) / 3 + 3;
  if (npre >= 11 && npre <= use) {
    const int32_t pre = count(npre, line(st, npre));
    if (npre - pre > use - st.kw.IQ) return pre;
  }
  return count(use, qlim);
}

void KEEPTRIC(Druso& st, float V, const std::array<float, 6>& p, int32_t nind) {
  // diagonal terms descending, each cross term staying with its pair of axes
  std::array<int32_t, 3> ax = {0, 1, 2};
  std::stable_sort(ax.begin(), ax.end(), [&](int32_t a, int32_t b) { return p[static_cast<size_t>(a)] > p[static_cast<size_t>(b)]; });
  auto cross = [&](int32_t a, int32_t b) {
    if (a > b) std::swap(a, b);
    if (a == 0 && b == 1) return p[3];
    if (a == 0 && b == 2) return p[4];
    return p[5];
  };
  const std::array<float, 7> e = {p[static_cast<size_t>(ax[0])], p[static_cast<size_t>(ax[1])],
                                  p[static_cast<size_t>(ax[2])], cross(ax[0], ax[1]),
                                  cross(ax[0], ax[2]), cross(ax[1], ax[2]), V};
  CandBlock& c = st.cand;
  const int32_t n = std::clamp(c.NCAND, 0, kMaxCand);
  for (int32_t j = 0; j < n; ++j) {
    const auto& s = c.CANDQ[static_cast<size_t>(j)];
    if (std::fabs(s[0] - e[0]) < 0.00005f && std::fabs(s[1] - e[1]) < 0.00005f &&
        std::fabs(s[2] - e[2]) < 0.00005f && std::fabs(s[6] - V) < 0.05f)
      return;
  }
  int32_t j = n;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ki = c.CANDN[static_cast<size_t>(i)];
    if (ki < nind || (ki == nind && c.CANDQ[static_cast<size_t>(i)][6] > V)) {
      j = i;
      break;
    }
  }
  if (j >= kMaxCand) return;
  for (int32_t m = std::min(n, kMaxCand - 1); m > j; --m) {
    c.CANDQ[static_cast<size_t>(m)] = c.CANDQ[static_cast<size_t>(m - 1)];
    c.CANDN[static_cast<size_t>(m)] = c.CANDN[static_cast<size_t>(m - 1)];
  }
  c.CANDQ[static_cast<size_t>(j)] = e;
  c.CANDN[static_cast<size_t>(j)] = nind;
  c.NCAND = std::min(n + 1, kMaxCand);
}

bool KEEPZONE(TricBlock& tb, float Za, float Zb, float Zf) {
  if (Zb >= Za) std::swap(Za, Zb);
  const float Zw = 4.0f * Za * Zb - Zf * Zf;
  for (int32_t i = 0; i < kMaxZones; ++i) {
    const auto& e = tb.ZT[static_cast<size_t>(i)];
    if (i < tb.NZT && Zw == e[3] && Za == e[0] && Zb == e[1]) return false;
    const bool beats = Zw > e[3] || (Zw == e[3] && Za > e[0]) || (Zw == e[3] && Za == e[0] && Zb > e[1]);
    if (!beats) continue;
    for (int32_t m = kMaxZones - 1; m > i; --m) tb.ZT[static_cast<size_t>(m)] = tb.ZT[static_cast<size_t>(m - 1)];
    tb.ZT[static_cast<size_t>(i)] = {Za, Zb, Zf, Zw};
    tb.NZT = std::min(tb.NZT + 1, kMaxZones);
    return true;
  }
  return true;
}

void triclinic_phase(Druso& st) {
  static const Layout kHeader("(' ** TRICLINIC TEST ***************** MAX. VOLUME=',F6.0)");
  RunBlock& r = st.run;
  TricBlock& tb = st.tric;
  if (r.TRSTAGE == 1) {
    st.units.put(OUT, kHeader, {st.kw.VOL});
    st.units.put(CND, kHeader, {st.kw.VOL});
    st.units.put(CON, kHeader, {st.kw.VOL});
    r.ISYS = TRICLINIC;
    st.cand.NCAND = 0;
    TRICZON(st);
    r.SOLFND = 0;
    r.TRICSW = 2;
    r.TRSTAGE = 2;
    return;
  }
  bool resume = true;
  if (r.TRSTAGE == 2) {
    r.TRSTAGE = 3;
    r.TRICSW = 3;
    r.ISYS = TRICLINIC;
    st.cand.NCAND = 0;
    tb.TVLIM = st.kw.VOL;
    tb.TVSUM = 0;
    tb.TVCNT = 0;
    tb.MSAVE = {};
    tb.VSAVE = {};
    tb.assigned = false;
    resume = false;
  }
  r.ISYS = TRICLINIC;
  r.SOLFND = general_trials(st, resume) ? 1 : 0;
}

}  // namespace halvorin::druso
