// Trial driver: the phase dispatch and what every trial phase shares -- the quadratic-form
// solvers of two base lines, the fast indexing tests on the integer test lines, the
// candidate table and the density window.
#include <algorithm>
#include <cmath>
#include <limits>

#include "trialerror/druso.h"
#include "trialerror/trial_internal.h"
#include "lib/runtime/stop.h"

namespace halvorin::druso {

namespace {

// Runs one trial phase and supplies the steps that the phases share. SYMTESTS first sets the
// volume, product and tolerance limits in st.ts, then hands over to the phase for the current
// system. A phase solves base lines for coefficients and passes them to common_tail, which counts
// the indexed test lines and sends trials with enough of them to KEEPBEST. The ranked table in
// st.cand carries the result back, and SYMTESTS copies its size to MRESONE once the phase returns.
const Layout& header_layout(int32_t phase) {
  static const Layout kCubic("(' ** CUBIC TEST ********************* MAX. VOLUME=',F6.0)");
  static const Layout kTetra("(' ** TETRAGONAL TEST **************** MAX. VOLUME=',F6.0)");
  static const Layout kHexa("(' ** HEXAGONAL TEST ***************** MAX. VOLUME=',F6.0)");
  static const Layout kOrtho("(' ** ORTHORHOMBIC TEST ************** MAX. VOLUME=',F6.0)");
  switch (phase) {
    case TETRAGONAL: return kTetra;
    case HEXAGONAL: return kHexa;
    case ORTHORHOMBIC: return kOrtho;
    default: return kCubic;
  }
}

}  // namespace

void write_header(Druso& st, int32_t phase) {
  const Layout& h = header_layout(phase);
  st.units.put(OUT, h, {st.ts.VMAX});
  st.units.put(CND, h, {st.ts.VMAX});
  st.units.put(CON, h, {st.ts.VMAX});
}

// Line i (1-based) of the observed list, or a flag that the block has no such line.
bool line_value(const Druso& st, int32_t i, float& s) {
  if (i < 1 || i > st.ln.NOBS) return false;
  s = st.ln.SSTOBS[static_cast<size_t>(i - 1)];
  return true;
}

// Marks the test lines that a calculated value (integer units) indexes.
void mark_lines(const Druso& st, int32_t q, std::array<bool, kMaxTest>& marked) {
  const int32_t tol = q >= st.ts.ISSQTL ? st.ts.ID2 : st.ts.ID1;
  const int32_t use = std::clamp(st.kw.USE, 0, kMaxTest);
  for (int32_t i = 0; i < use; ++i) {
    const int32_t line = st.ts.ISST[static_cast<size_t>(i)];
    if (std::abs(line - q) <= tol) {
      marked[static_cast<size_t>(i)] = true;
    } else if (line < q - tol) {
      continue;
    } else {
      break;  // test lines ascend: nothing further can match
    }
  }
}

int32_t count_marked(const std::array<bool, kMaxTest>& marked) {
  return static_cast<int32_t>(std::count(marked.begin(), marked.end(), true));
}

// Largest index m with coef * m^2 <= ceiling; coef > 0.
int32_t index_bound(int32_t coef, int32_t ceiling) {
  // For coef 300 and ceiling 5000 the result is 4, since 300*16 = 4800 fits and 300*25 = 7500 does
  // not. The cast comes first so that the whole product is formed in 64 bits.
  if (coef <= 0 || ceiling <= 0) return 0;
  int32_t m = 0;
  while (static_cast<int64_t>(coef) * (m + 1) * (m + 1) <= ceiling) ++m;
  return m;
}

void common_tail(Druso& st, int32_t phase, float X, float Y, float Z) {
  static const Layout kCubicTrial("(' CUBIC TEST.K=',I3,' X=',F10.6)");
  static const Layout kTetraTrial("(' TETRAGONAL TEST.K=',I3,' XY=',2F10.6)");
  static const Layout kHexaTrial("(' HEXAGONAL TEST.K=',I3,' XY=',2F10.6)");
  static const Layout kOrthoTrial("(' ORTHOROMBIC TEST.K=',I3,' XYZ=',3F10.6)");
  // The fast tests return 0 for a coefficient that rounds to nothing, so any IQ above 0 drops such
  // a trial here, before it is listed or stored.
  const int32_t K = phase == ORTHORHOMBIC ? FASTIDX3(st, X, Y, Z) : FASTIDX1(st, X, Z, phase);
  if (K < st.kw.IQ) return;
  if (st.kw.LIST != 0) {
    switch (phase) {
      case CUBIC: st.units.put(CON, kCubicTrial, {K, X}); break;
      case TETRAGONAL: st.units.put(CON, kTetraTrial, {K, X, Z}); break;
      case HEXAGONAL: st.units.put(CON, kHexaTrial, {K, X, Z}); break;
      default: st.units.put(CON, kOrthoTrial, {K, X, Y, Z}); break;
    }
  }
  KEEPBEST(st, phase, K, X, Y, Z);
}

void empty_candidates(Druso& st) { st.cand.NCAND = 0; }

int32_t scaled(float x) {
  // Adding 0.5 before the truncating cast rounds to the nearest unit: 0.0123 gives 1230.5 and then
  // 1230. The range test must precede the cast, because converting an out-of-range float to an
  // integer is undefined.
  const float v = x * 100000.0f + 0.5f;
  // values of sin^2 theta and of the tolerances stay far inside this range; anything
  // outside it (or not a number) is treated as 0, which no trial accepts
  if (!(v >= 0.0f && v < 2.0e9f)) return 0;
  return static_cast<int32_t>(v);
}

// Solves S1 = X*H1 + Z*L1 and S2 = X*H2 + Z*L2 by Cramer's rule. Tetragonal (110) and (101) give
// H1 = 2, L1 = 0, H2 = 1, L2 = 1, so det = 2, X = S1/2 and Z = (2*S2 - S1)/2. Mode 1 uses the
// first line alone and leaves Z untouched. X and Z may already be overwritten when the result is
// false.
bool SOLVE2(int32_t h1, int32_t k1, int32_t l1, int32_t h2, int32_t k2, int32_t l2,
            int32_t mode, float S1, float S2, float& X, float& Z, float Xmin, float Zmin) {
  if (mode == 1) {
    const int32_t n = h1 * h1 + k1 * k1 + l1 * l1;
    if (n == 0) return false;
    X = S1 / static_cast<float>(n);
    return X - Xmin > 0.0f;
  }
  int32_t H1 = 0, H2 = 0;
  if (mode == TETRAGONAL) {
    H1 = h1 * h1 + k1 * k1;
    H2 = h2 * h2 + k2 * k2;
  } else {
    H1 = h1 * h1 + h1 * k1 + k1 * k1;
    H2 = h2 * h2 + h2 * k2 + k2 * k2;
  }
  const int32_t L1 = l1 * l1, L2 = l2 * l2;
  const int32_t det = H1 * L2 - H2 * L1;
  // Proportional index sets, such as (100) and (200), cannot fix two coefficients. The determinant
  // is an integer, so this test is exact and guards the divisions below.
  if (det == 0) return false;
  X = (S1 * static_cast<float>(L2) - S2 * static_cast<float>(L1)) / static_cast<float>(det);
  Z = (S2 * static_cast<float>(H1) - S1 * static_cast<float>(H2)) / static_cast<float>(det);
  return X - Xmin > 0.0f && Z - Zmin > 0.0f;
}

// Solves S = X*h^2 + Y*k^2 for two lines of a zone. For (1,0) and (1,1) det is 1, X is S1 and Y is
// S2 - S1. Both results must exceed the same minimum.
bool SOLVEZ2(int32_t h1, int32_t k1, int32_t h2, int32_t k2, float S1, float S2, float& X,
             float& Y, float min) {
  const int32_t det = h1 * h1 * k2 * k2 - h2 * h2 * k1 * k1;
  if (det == 0) return false;
  X = (S1 * static_cast<float>(k2 * k2) - static_cast<float>(k1 * k1) * S2) / static_cast<float>(det);
  Y = (S2 * static_cast<float>(h1 * h1) - S1 * static_cast<float>(h2 * h2)) / static_cast<float>(det);
  return X > min && Y > min;
}

// Returns the 1-based number of the first observed line, from the third on, that X*h^2 + Y*k^2
// misses, or 0 when none is missed. It works on the unscaled values, so it takes D1 and D2 rather
// than ID1 and ID2.
int32_t ZONEGAP(const Druso& st, float X, float Y) {
  const int32_t use = std::min(st.kw.USE, st.ln.NOBS);
  for (int32_t i = 3; i <= use; ++i) {
    const float s = st.ln.SSTOBS[static_cast<size_t>(i - 1)];
    bool indexed = false;
    int32_t h = 0, k = 0;
    // With both indices limited to 5, the sum limit of 10 excludes nothing.
    while (NEXTHK(5, 5, 10, 1, h, k) == 1) {
      const float calc = X * static_cast<float>(h * h) + Y * static_cast<float>(k * k);
      const float tol = calc > st.kw.SSQTL ? st.kw.D2 : st.kw.D1;
      if (std::fabs(s - calc) <= tol) {
        indexed = true;
        h = 0;
        k = 0;
        break;
      }
    }
    if (!indexed) return i;
  }
  return 0;
}

// Generates the calculated values up to ITOP in integer units and counts the test lines they mark;
// a line hit by several values counts once. Orthorhombic cells need three coefficients and go
// through FASTIDX3.
int32_t FASTIDX1(const Druso& st, float X, float Z, int32_t phase) {
  if (phase == ORTHORHOMBIC) return 0;
  const int32_t IX = scaled(X);
  const int32_t IZ = scaled(Z);
  const int32_t top = st.ts.ITOP;
  std::array<bool, kMaxTest> marked{};
  if (IX <= 0) return 0;  // a coefficient below the integer unit indexes nothing usable
  const int32_t mmax = index_bound(IX, top);
  if (phase == CUBIC) {
    for (int32_t m1 = 0; m1 <= mmax; ++m1)
      for (int32_t m2 = 0; m2 <= m1; ++m2)
        for (int32_t m3 = 0; m3 <= m2; ++m3) {
          // The 64-bit product can exceed the int32_t range before the comparison with top; past
          // that test the narrowing cast cannot overflow.
          const int64_t q = static_cast<int64_t>(IX) * (m1 * m1 + m2 * m2 + m3 * m3);
          if (q == 0 || q > top) continue;
          mark_lines(st, static_cast<int32_t>(q), marked);
        }
    return count_marked(marked);
  }
  if (IZ <= 0) return 0;
  const int32_t lmax = index_bound(IZ, top);
  for (int32_t h = 0; h <= mmax; ++h)
    for (int32_t k = 0; k <= h; ++k) {
      const int32_t H = phase == TETRAGONAL ? h * h + k * k : h * h + h * k + k * k;
      const int64_t base = static_cast<int64_t>(IX) * H;
      // For a fixed h, H grows with k, so no later k can come back under top.
      if (base > top) break;
      for (int32_t l = 0; l <= lmax; ++l) {
        const int64_t q = base + static_cast<int64_t>(IZ) * l * l;
        if (q > top) break;
        if (q == 0) continue;
        mark_lines(st, static_cast<int32_t>(q), marked);
      }
    }
  return count_marked(marked);
}

// Unlike FASTIDX1, this lets h, k and l run independently, because three different coefficients
// make (1,2,0) and (2,1,0) separate values. Negative indices would add nothing, as only squares
// enter.
int32_t FASTIDX3(const Druso& st, float X, float Y, float Z) {
  const int32_t IX = scaled(X), IY = scaled(Y), IZ = scaled(Z);
  if (IX <= 0 || IY <= 0 || IZ <= 0) return 0;
  const int32_t top = st.ts.ITOP;
  std::array<bool, kMaxTest> marked{};
  const int32_t hmax = index_bound(IX, top), kmax = index_bound(IY, top),
                lmax = index_bound(IZ, top);
  for (int32_t l = 0; l <= lmax; ++l)
    for (int32_t k = 0; k <= kmax; ++k) {
      const int64_t base = static_cast<int64_t>(IZ) * l * l + static_cast<int64_t>(IY) * k * k;
      if (base > top) break;
      for (int32_t h = 0; h <= hmax; ++h) {
        const int64_t q = base + static_cast<int64_t>(IX) * h * h;
        if (q > top) break;
        if (q == 0) continue;
        mark_lines(st, static_cast<int32_t>(q), marked);
      }
    }
  return count_marked(marked);
}

// Stores a trial unless the table already holds the same coefficients. The earlier entry stays
// even if the new K is higher.
void KEEPBEST(Druso& st, int32_t phase, int32_t K, float X, float Y, float Z) {
  std::array<float, 3> p{};
  if (phase == CUBIC) {
    p = {X, X, X};
  } else if (phase == TETRAGONAL || phase == HEXAGONAL) {
    p = {X, Z, X};
  } else {
    p = {X, Y, Z};
    // descending, every comparison taken as greater or equal
    if (!(p[0] >= p[1])) std::swap(p[0], p[1]);
    // Three neighbour swaps sort any order: (2,5,9) becomes (5,2,9), (5,9,2) and then (9,5,2).
    // Sorting lets the duplicate test recognise the same cell with its axes exchanged.
    if (!(p[1] >= p[2])) std::swap(p[1], p[2]);
    if (!(p[0] >= p[1])) std::swap(p[0], p[1]);
  }
  const float prod = p[0] * p[1] * p[2];
  CandBlock& c = st.cand;
  const int32_t n = std::clamp(c.NCAND, 0, kMaxOrthCand);
  for (int32_t j = 0; j < n; ++j) {
    const auto& e = c.CANDQ[static_cast<size_t>(j)];
    if (std::fabs(e[0] - p[0]) < 0.00005f && std::fabs(e[1] - p[1]) < 0.00005f &&
        std::fabs(e[2] - p[2]) < 0.00005f)
      return;
  }
  // Key 3 selects prod, so among trials with equal K the larger product, which means the smaller
  // cell for a given system, ranks first.
  insert_ranked(c, K, 3, {p[0], p[1], p[2], prod, 0.0f, 0.0f, 0.0f});
}

// Looks for the first entry that the new one outranks. If there is none, the new entry is
// appended, or dropped when the table is full.
void insert_ranked(CandBlock& c, int32_t K, size_t key, const std::array<float, 7>& entry) {
  const int32_t n = std::clamp(c.NCAND, 0, kMaxOrthCand);
  int32_t j = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ki = c.CANDN[static_cast<size_t>(i)];
    if (ki < K || (ki == K && c.CANDQ[static_cast<size_t>(i)][key] < entry[key])) {
      j = i;
      break;
    }
  }
  if (j < 0) {
    if (n >= kMaxOrthCand) return;
    j = n;
    c.NCAND = n + 1;
  } else {
    // the fifth entry falls out when the list is full
    const int32_t last = std::min(n, kMaxOrthCand - 1);
    // Shifting from the back copies each entry before its slot is overwritten. With three entries
    // and j = 1, slots 2 and 1 move to 3 and 2, and NCAND becomes 4.
    for (int32_t m = last; m > j; --m) {
      c.CANDQ[static_cast<size_t>(m)] = c.CANDQ[static_cast<size_t>(m - 1)];
      c.CANDN[static_cast<size_t>(m)] = c.CANDN[static_cast<size_t>(m - 1)];
    }
    if (n < kMaxOrthCand) c.NCAND = n + 1;
  }
  c.CANDQ[static_cast<size_t>(j)] = entry;
  c.CANDN[static_cast<size_t>(j)] = K;
}

bool density_window(const Druso& st, float det) {
  for (int32_t z = 0; z < st.ts.NDW && z < kMaxZ; ++z) {
    // The first window whose lower limit is not above det decides alone, which suits lower limits
    // that fall as z rises. For windows 8 to 9 and 4 to 5, det 4.5 passes in the second, while 6
    // fails there.
    if (st.ts.DWLO[static_cast<size_t>(z)] <= det) return det <= st.ts.DWHI[static_cast<size_t>(z)];
  }
  return false;
}

// Without a key function installed this reports 0, so the stop check does nothing.
int32_t KEYHIT(Druso& st) { return st.io.key ? st.io.key() : 0; }

void poll_stop_key(Druso& st) {
  const int32_t key = KEYHIT(st);
  if (key == 'I' || key == 'i') stop_run();
}

// Sets the limits before the dispatch because the phases and fast tests read them from st.ts. DCUR
// falls with the square of the volume: doubling VMAX quarters it.
void SYMTESTS(Druso& st) {
  poll_stop_key(st);
  st.ts.VMAX = st.run.VPASS == 2 ? st.run.VFULL : st.run.VCUR;
  // the volume was checked non-zero when the block was read
  st.ts.DCUR = st.ts.VMAX > 0.0f ? st.ts.WL6 / (st.ts.VMAX * st.ts.VMAX) : 0.0f;
  st.ts.SMINW = st.ts.SMIN;
  // mark_lines compares this with calculated values in integer units, so the limit needs the same
  // scaling.
  st.ts.ISSQTL = scaled(st.kw.SSQTL);
  // TRICSW at 2 or 3 takes precedence over ISYS, whatever system that names.
  if (st.run.TRICSW == 2 || st.run.TRICSW == 3) {
    triclinic_phase(st);
  } else {
    switch (st.run.ISYS) {
      case TETRAGONAL: tetra_hexa_phase(st, TETRAGONAL); break;
      case HEXAGONAL: tetra_hexa_phase(st, HEXAGONAL); break;
      case ORTHORHOMBIC: ortho_phase(st); break;
      case MONOCLINIC: monoclinic_phase(st); break;
      default: cubic_phase(st); break;
    }
  }
  st.run.phase_ended = true;
  // Must follow the phase, which resets and refills NCAND.
  st.kw.MRESONE = st.cand.NCAND;
}

}  // namespace halvorin::druso
