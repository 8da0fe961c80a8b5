// Trial driver and the trials of the orthogonal systems: base lines are given small
// indices, the quadratic form is solved from them, and the cells that index enough test
// lines go into the candidate table.
#include <algorithm>
#include <cmath>
#include <limits>

#include "druso.h"

namespace halvorin::druso {

namespace {

// Any phase without a case of its own falls to the cubic text, so a new phase needs its own case
// here to print the right header.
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

void write_header(Druso& st, int32_t phase) {
  const Layout& h = header_layout(phase);
  put(st, OUT, h, {st.ts.VMAX});
  put(st, CND, h, {st.ts.VMAX});
  put(st, CON, h, {st.ts.VMAX});
}

const Layout kBaseOne("(' BASE LINE ONE.(HKL)-MAX=',3I5,' MAX H+K+L=',I5)");
const Layout kBaseTwo("(' BASE LINE TWO.(HKL)-MAX=',3I5,' MAX H+K+L=',I5)");
const Layout kBaseThree("(' BASE LINE THREE.(HKL)-MAX=',3I5,' MAX H+K+L=',I5)");

// Line i (1-based) of the observed list, or a flag that the block has no such line.
bool line_value(const Druso& st, int32_t i, float& s) {
  // On false, s is left as it was, so callers must test the result before they use the value. The
  // index is checked while still signed, before the cast to size_t.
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
  // A zero coefficient would keep the product at 0 and the loop below would not end, so this exit
  // is needed as well as being a shortcut.
  if (coef <= 0 || ceiling <= 0) return 0;
  int32_t m = 0;
  while (static_cast<int64_t>(coef) * (m + 1) * (m + 1) <= ceiling) ++m;
  return m;
}

// Common end of the orthogonal trials: the cell is scored by the number of test lines it indexes,
// dropped below IQ, listed on request and passed to KEEPBEST. Y matters for the orthorhombic phase
// alone; the tetragonal and hexagonal callers pass 0 there.
void common_tail(Druso& st, int32_t phase, float X, float Y, float Z) {
  static const Layout kCubicTrial("(' CUBIC TEST.K=',I3,' X=',F10.6)");
  static const Layout kTetraTrial("(' TETRAGONAL TEST.K=',I3,' XY=',2F10.6)");
  static const Layout kHexaTrial("(' HEXAGONAL TEST.K=',I3,' XY=',2F10.6)");
  static const Layout kOrthoTrial("(' ORTHOROMBIC TEST.K=',I3,' XYZ=',3F10.6)");
  const int32_t K = phase == ORTHORHOMBIC ? FASTIDX3(st, X, Y, Z) : FASTIDX1(st, X, Z, phase);
  if (K < st.kw.IQ) return;
  if (st.kw.LIST != 0) {
    switch (phase) {
      case CUBIC: put(st, CON, kCubicTrial, {K, X}); break;
      case TETRAGONAL: put(st, CON, kTetraTrial, {K, X, Z}); break;
      case HEXAGONAL: put(st, CON, kHexaTrial, {K, X, Z}); break;
      default: put(st, CON, kOrthoTrial, {K, X, Y, Z}); break;
    }
  }
  KEEPBEST(st, phase, K, X, Y, Z);
}

void empty_candidates(Druso& st) { st.cand.NCAND = 0; }

void cubic_phase(Druso& st) {
  const float D = st.ts.DCUR;
  // A cubic cell has the coefficient product X^3, so the volume limit X^3 >= DCUR becomes a floor
  // on X itself, its cube root. The stricter of this and SMINW is used, and SOLVE2 then needs no
  // separate volume test.
  const float xmin = std::max(std::pow(D, 0.3333f), st.ts.SMINW);
  static const Layout kSel("(' SELECTED BASE LINES (1) (2)')");
  write_header(st, CUBIC);
  put(st, OUT, kSel, {});
  put(st, CND, kSel, {});
  put(st, OUT, kBaseOne, {st.kw.KH, st.kw.KK, st.kw.KL, st.kw.KS});
  put(st, CND, kBaseOne, {st.kw.KH, st.kw.KK, st.kw.KL, st.kw.KS});
  // a candidate of an earlier phase or block must never be refined as a cubic cell
  empty_candidates(st);
  for (int32_t base = 1; base <= 2; ++base) {
    float S1 = 0;
    if (!line_value(st, base, S1)) continue;
    int32_t h = 0, k = 0, l = 0;
    while (NEXTORD(st.kw.KH, st.kw.KK, st.kw.KL, st.kw.KS, 0, h, k, l) == 1) {
      float X = 0, Z = 0;
      if (!SOLVE2(h, k, l, 0, 0, 0, 1, S1, 0.0f, X, Z, xmin, 0.0f)) continue;
      common_tail(st, CUBIC, X, X, X);
    }
  }
}

void tetra_hexa_phase(Druso& st, int32_t phase) {
  float xmin = 0, zmin = 0, bound = 0;
  if (phase == TETRAGONAL) {
    xmin = st.ts.SMINW;
    zmin = st.ts.SMINW;
    // ZMIN is shared state: the hexagonal branch below reads it as its own floor, so a change here
    // also moves the hexagonal limits when that phase runs later.
    st.ts.ZMIN = zmin;
    bound = st.ts.DCUR;
  } else {
    zmin = st.ts.ZMIN;
    // The hexagonal X is lambda^2 / (3 a^2) while Z is lambda^2 / (4 c^2), so the factor 4/3 makes
    // both floors stand for the same longest edge.
    xmin = 4.0f / 3.0f * zmin;
    bound = st.ts.DCUR * 16.0f / 9.0f;
  }
  static const Layout kSel("(' SELECTED BASE LINES (1,2) (1,3) (2,3)')");
  write_header(st, phase);
  const Keywords& k = st.kw;
  for (UnitNo u : {OUT, CND}) {
    put(st, u, kSel, {});
    put(st, u, kBaseOne, {k.THH, k.THK, k.THL, k.THS});
    put(st, u, kBaseTwo, {k.THH, k.THK, k.THL, k.THS});
  }
  empty_candidates(st);
  static constexpr int32_t kPairs[3][2] = {{1, 2}, {1, 3}, {2, 3}};
  for (const auto& pair : kPairs) {
    float S1 = 0, S2 = 0;
    // a block with fewer lines than the pair names has no such pair
    if (!line_value(st, pair[0], S1) || !line_value(st, pair[1], S2)) continue;
    int32_t h1 = 0, k1 = 0, l1 = 0;
    while (NEXTORD(k.THH, k.THK, k.THL, k.THS, 1, h1, k1, l1) == 1) {
      int32_t h2 = 0, k2 = 0, l2 = 0;
      while (NEXTORD(k.THH, k.THK, k.THL, k.THS, 1, h2, k2, l2) == 1) {
        const int32_t H1 = phase == TETRAGONAL ? h1 * h1 + k1 * k1 : h1 * h1 + h1 * k1 + k1 * k1;
        const int32_t H2 = phase == TETRAGONAL ? h2 * h2 + k2 * k2 : h2 * h2 + h2 * k2 + k2 * k2;
        // The first base line has the smaller value, so with positive X and Z its indices cannot
        // both be as large as those of the second. Tetragonal (110) before (100) would need 2X
        // below X. Equal index pairs, which cannot be solved, drop out here too.
        if (l1 >= l2 && H1 >= H2) continue;
        float X = 0, Z = 0;
        if (!SOLVE2(h1, k1, l1, h2, k2, l2, phase, S1, S2, X, Z, xmin, zmin)) continue;
        // X counts twice because two axes are equal. The product falls as the volume grows, so a
        // value at or below the bound means too large a cell; the negated form also rejects a
        // result that is not a number.
        if (!(X * X * Z > bound)) continue;
        common_tail(st, phase, X, 0.0f, Z);
      }
    }
  }
}

// Cramer's rule for X h^2 + Y k^2 + Z l^2 = S over three base lines.  The cofactors of
// the first two lines are kept while their index sets stay the same.
struct Solve3Cache {
  int32_t c1 = 0, c2 = 0, c3 = 0;  // integer cofactors of row 3 (lines 1 and 2 only)
  float x1 = 0, x2 = 0, x3 = 0;    // cofactors of the X numerator's row 3
  float y1 = 0, y2 = 0, y3 = 0;
  float z1 = 0, z2 = 0, z3 = 0;
};

bool SOLVE3(const int32_t (&h)[3], const int32_t (&k)[3], const int32_t (&l)[3], float S1,
            float S2, float S3, float& X, float& Y, float& Z, bool& changed1, bool& changed2,
            float min, Solve3Cache& c) {
  const int32_t a1 = h[0] * h[0], b1 = k[0] * k[0], e1 = l[0] * l[0];
  const int32_t a2 = h[1] * h[1], b2 = k[1] * k[1], e2 = l[1] * l[1];
  const int32_t a3 = h[2] * h[2], b3 = k[2] * k[2], e3 = l[2] * l[2];
  if (changed1 || changed2) {
    c.c1 = b1 * e2 - e1 * b2;
    c.c2 = -(a1 * e2 - e1 * a2);
    c.c3 = a1 * b2 - b1 * a2;
    // numerator of X: column 1 replaced by S
    c.x1 = static_cast<float>(b1) * static_cast<float>(e2) - static_cast<float>(e1) * static_cast<float>(b2);
    c.x2 = -(S1 * static_cast<float>(e2) - static_cast<float>(e1) * S2);
    c.x3 = S1 * static_cast<float>(b2) - static_cast<float>(b1) * S2;
    // numerator of Y: column 2 replaced by S
    c.y1 = S1 * static_cast<float>(e2) - static_cast<float>(e1) * S2;
    c.y2 = -(static_cast<float>(a1) * static_cast<float>(e2) - static_cast<float>(e1) * static_cast<float>(a2));
    c.y3 = static_cast<float>(a1) * S2 - S1 * static_cast<float>(a2);
    // numerator of Z: column 3 replaced by S
    c.z1 = static_cast<float>(b1) * S2 - S1 * static_cast<float>(b2);
    c.z2 = -(static_cast<float>(a1) * S2 - S1 * static_cast<float>(a2));
    c.z3 = static_cast<float>(a1) * static_cast<float>(b2) - static_cast<float>(b1) * static_cast<float>(a2);
    // The flags are cleared before the determinant is tested, so a singular third line leaves a
    // valid cache for the next one.
    changed1 = false;
    changed2 = false;
  }
  const int32_t det = a3 * c.c1 + b3 * c.c2 + e3 * c.c3;
  // The determinant is formed in integers, which makes this test for dependent index sets exact; a
  // float determinant could miss zero by rounding.
  if (det == 0) return false;
  const float fdet = static_cast<float>(det);
  X = (S3 * c.x1 + static_cast<float>(b3) * c.x2 + static_cast<float>(e3) * c.x3) / fdet;
  Y = (static_cast<float>(a3) * c.y1 + S3 * c.y2 + static_cast<float>(e3) * c.y3) / fdet;
  Z = (static_cast<float>(a3) * c.z1 + static_cast<float>(b3) * c.z2 + S3 * c.z3) / fdet;
  return X > min && Y > min && Z > min;
}

// Gate shared by the zone test and the general test. The zone test computes Z without any limit,
// so the floor has to be checked here even though SOLVE3 has already applied it for the general
// test.
void ortho_candidate(Druso& st, float X, float Y, float Z) {
  if (!(X > st.ts.SMINW && Y > st.ts.SMINW && Z > st.ts.SMINW)) return;
  const float det = X * Y * Z;
  // The product goes with the inverse square of the volume: a cell of twice the volume has a
  // quarter of the product. Below DCUR the cell is therefore larger than VMAX.
  if (det < st.ts.DCUR) return;
  if (st.ts.density && !density_window(st, det)) return;
  common_tail(st, ORTHORHOMBIC, X, Y, Z);
}

void ortho_zone_test(Druso& st) {
  static const Layout kStart("(' ORTHOROMBIC DOMINANT ZONE TEST')");
  static const Layout kEnd("(' END OF ORTHOROMBIC DOMINANT ZONE TEST')");
  put(st, CON, kStart, {});
  float S1 = 0, S2 = 0;
  if (line_value(st, 1, S1) && line_value(st, 2, S2)) {
    int32_t h1 = 0, k1 = 0, l1 = 0;
    while (NEXTORD(3, 2, 0, 4, 0, h1, k1, l1) == 1) {
      int32_t h2 = 0, k2 = 0, l2 = 0;
      while (NEXTHKL(4, 4, 0, 6, 1, h2, k2, l2) == 1) {
        float X = 0, Y = 0;
        if (!SOLVEZ2(h1, k1, h2, k2, S1, S2, X, Y, st.ts.SMINW)) continue;
        const int32_t n = ZONEGAP(st, X, Y);
        if (n < 5) continue;  // 0 too: a zone that indexes every test line gives no cell
        float Sn = 0;
        if (!line_value(st, n, Sn)) continue;
        int32_t h3 = 0, k3 = 0, l3 = 0;
        while (NEXTHKL(4, 4, 2, 6, 1, h3, k3, l3) == 1) {
          // With l = 0 the line would say nothing about Z, and the division below would be by
          // zero.
          if (l3 == 0) continue;
          // With Sn = 0.05, X = 0.01, Y = 0.02 and (111), Z is 0.02. A Z that comes out too small
          // is left for ortho_candidate to reject.
          const float Z = (Sn - X * static_cast<float>(h3 * h3) - Y * static_cast<float>(k3 * k3)) /
                          static_cast<float>(l3 * l3);
          ortho_candidate(st, X, Y, Z);
        }
      }
    }
  }
  put(st, CON, kEnd, {});
}

void ortho_general_test(Druso& st) {
  const Keywords& kw = st.kw;
  int32_t step = 1;
  for (;;) {
    int32_t i1 = 0, i2 = 0, i3 = 0;
    // ORTSETS moves step on and sets it to 0 when the sets are used up, so the continue below
    // still goes to the next set.
    ORTSETS(i1, i2, i3, step, kw.SELECT);
    if (step == 0) break;
    float S[3] = {0, 0, 0};
    // a set that names a line the block does not have is passed over
    if (!line_value(st, i1, S[0]) || !line_value(st, i2, S[1]) || !line_value(st, i3, S[2]))
      continue;
    Solve3Cache cache;
    // The cached cofactors contain S1 and S2 as well as indices, so a new set of base lines must
    // start with the flags raised.
    bool changed1 = true, changed2 = true;
    int32_t h[3] = {0, 0, 0}, k[3] = {0, 0, 0}, l[3] = {0, 0, 0};
    while (NEXTORD(kw.OH1, kw.OK1, kw.OL1, kw.OS1, 0, h[0], k[0], l[0]) == 1) {
      changed1 = true;
      // These arrays outlive the inner loop, so the triple is put back to zero, the starting value
      // of the enumeration, for each new first line.
      h[1] = k[1] = l[1] = 0;
      while (NEXTHKL(kw.OH2, kw.OK2, kw.OL2, kw.OS2, 1, h[1], k[1], l[1]) == 1) {
        // When line one has h = k, exchanging the first two axes leaves it unchanged, so (120)
        // after (110) would repeat the cell of (210) with its axes swapped. The next test does the
        // same for k = l.
        if (h[0] == k[0] && h[1] < k[1]) continue;
        if (k[0] == l[0] && k[1] < l[1]) continue;
        // With S[0] below S[1] and positive coefficients, line one cannot have all its indices as
        // large as those of line two. The inner loop applies the same argument to lines two and
        // three.
        if (h[0] >= h[1] && k[0] >= k[1] && l[0] >= l[1]) continue;
        changed2 = true;
        h[2] = k[2] = l[2] = 0;
        while (NEXTHKL(kw.OH3, kw.OK3, kw.OL3, kw.OS3, 1, h[2], k[2], l[2]) == 1) {
          if (h[1] >= h[2] && k[1] >= k[2] && l[1] >= l[2]) continue;
          float X = 0, Y = 0, Z = 0;
          if (!SOLVE3(h, k, l, S[0], S[1], S[2], X, Y, Z, changed1, changed2, st.ts.SMINW, cache))
            continue;
          ortho_candidate(st, X, Y, Z);
        }
      }
    }
  }
}

void ortho_phase(Druso& st) {
  const Keywords& k = st.kw;
  write_header(st, ORTHORHOMBIC);
  static const Layout kSel0("(' SELECTED BASE LINES (1,2,3) (1,2,4) (1,2,5) (1,3,4) (2,3,4) (1,2,6) ')");
  static const Layout kSelS("(' SELECTED BASE LINES (',I2,',1,2) (',I2,',1,3) (',I2,',2,3)')");
  for (UnitNo u : {OUT, CND}) {
    if (k.SELECT == 0) {
      put(st, u, kSel0, {});
    } else {
      put(st, u, kSelS, {k.SELECT, k.SELECT, k.SELECT});
    }
  }
  for (UnitNo u : {OUT, CND}) {
    put(st, u, kBaseOne, {k.OH1, k.OK1, k.OL1, k.OS1});
    put(st, u, kBaseTwo, {k.OH2, k.OK2, k.OL2, k.OS2});
    put(st, u, kBaseThree, {k.OH3, k.OK3, k.OL3, k.OS3});
  }
  empty_candidates(st);
  // A zero sum limit for the first line switches off both orthorhombic tests. The headers are
  // already written and the table already emptied, so the phase ends with no candidates.
  if (k.OS1 == 0) return;
  ortho_zone_test(st);
  ortho_general_test(st);
}

}  // namespace

// Converts to units of 0.00001, rounded to the nearest: 0.01234 becomes 1234. The range is checked
// before the cast because converting a float that does not fit the integer type is undefined.
int32_t scaled(float x) {
  const float v = x * 100000.0f + 0.5f;
  // values of sin^2 theta and of the tolerances stay far inside this range; anything
  // outside it (or not a number) is treated as 0, which no trial accepts
  if (!(v >= 0.0f && v < 2.0e9f)) return 0;
  return static_cast<int32_t>(v);
}

// In mode 1 a single line fixes X, and Z and the second line are not touched. Otherwise two lines
// are solved for X and Z: tetragonal (110) at 0.02 and (101) at 0.04 give H1 = 2, L1 = 0, H2 = 1,
// L2 = 1, det = 2, hence X = 0.01 and Z = 0.03. X and Z may hold rejected values when the result
// is false.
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
  // Proportional rows, such as (100) and (200), carry the same information and cannot separate X
  // from Z.
  if (det == 0) return false;
  X = (S1 * static_cast<float>(L2) - S2 * static_cast<float>(L1)) / static_cast<float>(det);
  Z = (S2 * static_cast<float>(H1) - S1 * static_cast<float>(H2)) / static_cast<float>(det);
  return X - Xmin > 0.0f && Z - Zmin > 0.0f;
}

// Two-line solution of X h^2 + Y k^2 = S. Lines (100) at 0.01 and (110) at 0.03 give det = 1, X =
// 0.01 and Y = 0.02.
bool SOLVEZ2(int32_t h1, int32_t k1, int32_t h2, int32_t k2, float S1, float S2, float& X,
             float& Y, float min) {
  const int32_t det = h1 * h1 * k2 * k2 - h2 * h2 * k1 * k1;
  if (det == 0) return false;
  X = (S1 * static_cast<float>(k2 * k2) - static_cast<float>(k1 * k1) * S2) / static_cast<float>(det);
  Y = (S2 * static_cast<float>(h1 * h1) - S1 * static_cast<float>(h2 * h2)) / static_cast<float>(det);
  return X > min && Y > min;
}

int32_t ZONEGAP(const Druso& st, float X, float Y) {
  const int32_t use = std::min(st.kw.USE, st.ln.NOBS);
  for (int32_t i = 3; i <= use; ++i) {
    const float s = st.ln.SSTOBS[static_cast<size_t>(i - 1)];
    bool indexed = false;
    int32_t h = 0, k = 0;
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

// Counts the test lines that a one- or two-coefficient cell indexes, in integer units up to ITOP.
// Values are formed in 64 bits and narrowed after the comparison with ITOP, so large indices
// cannot overflow.
int32_t FASTIDX1(const Druso& st, float X, float Z, int32_t phase) {
  if (phase == ORTHORHOMBIC) return 0;
  const int32_t IX = scaled(X);
  const int32_t IZ = scaled(Z);
  const int32_t top = st.ts.ITOP;
  std::array<bool, kMaxTest> marked{};
  if (IX <= 0) return 0;  // a coefficient below the integer unit indexes nothing usable
  const int32_t mmax = index_bound(IX, top);
  if (phase == CUBIC) {
    // The sum of squares does not depend on the order of the indices, so m1 >= m2 >= m3 reaches
    // each value without repeating permutations.
    for (int32_t m1 = 0; m1 <= mmax; ++m1)
      for (int32_t m2 = 0; m2 <= m1; ++m2)
        for (int32_t m3 = 0; m3 <= m2; ++m3) {
          const int64_t q = static_cast<int64_t>(IX) * (m1 * m1 + m2 * m2 + m3 * m3);
          if (q == 0 || q > top) continue;
          mark_lines(st, static_cast<int32_t>(q), marked);
        }
    return count_marked(marked);
  }
  if (IZ <= 0) return 0;
  const int32_t lmax = index_bound(IZ, top);
  // Both forms are symmetric in h and k, so k <= h is enough. Negative hexagonal indices add no
  // new values either: (2,-1) gives 4 - 2 + 1 = 3, as does (1,1).
  for (int32_t h = 0; h <= mmax; ++h)
    for (int32_t k = 0; k <= h; ++k) {
      const int32_t H = phase == TETRAGONAL ? h * h + k * k : h * h + h * k + k * k;
      const int64_t base = static_cast<int64_t>(IX) * H;
      // The base grows with k, so larger k cannot come back under the ceiling; the break in l
      // rests on the same rule.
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

// The three coefficients are independent, so the indices cannot be ordered as in FASTIDX1 and the
// full ranges are walked. Signs can be ignored because the indices enter as squares.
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

// Keeps the table ranked by indexed lines, then by larger coefficient product, which means smaller
// volume. A cell already present within 0.00005 in the three coefficients is ignored, so the first
// copy found stays.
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
  int32_t j = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t ki = c.CANDN[static_cast<size_t>(i)];
    const float pi = c.CANDQ[static_cast<size_t>(i)][3];
    if (ki < K || (ki == K && pi < prod)) {
      j = i;
      break;
    }
  }
  // No entry ranks below the new cell, so it goes to the end if there is room and is dropped
  // otherwise.
  if (j < 0) {
    if (n >= kMaxOrthCand) return;
    j = n;
    c.NCAND = n + 1;
  } else {
    // the fifth entry falls out when the list is full
    const int32_t last = std::min(n, kMaxOrthCand - 1);
    // Moving from the back keeps entries from being overwritten before they are copied. With
    // counts 18 and 15 in the table, a new 16 takes place 1 and the 15 moves to place 2.
    for (int32_t m = last; m > j; --m) {
      c.CANDQ[static_cast<size_t>(m)] = c.CANDQ[static_cast<size_t>(m - 1)];
      c.CANDN[static_cast<size_t>(m)] = c.CANDN[static_cast<size_t>(m - 1)];
    }
    if (n < kMaxOrthCand) c.NCAND = n + 1;
  }
  auto& e = c.CANDQ[static_cast<size_t>(j)];
  // The fourth value is the product used for ranking. KEEPTRIC stores a cross term there and the
  // volume in the seventh, so entries of the two kinds must not share a table; the phases empty it
  // before they begin.
  e = {p[0], p[1], p[2], prod, 0.0f, 0.0f, 0.0f};
  c.CANDN[static_cast<size_t>(j)] = K;
}

// The first window whose lower limit is at or below det decides alone, so later windows are not
// tried when det exceeds its upper limit. A det below the lower limits of all windows is refused.
bool density_window(const Druso& st, float det) {
  for (int32_t z = 0; z < st.ts.NDW && z < kMaxZ; ++z) {
    if (st.ts.DWLO[static_cast<size_t>(z)] <= det) return det <= st.ts.DWHI[static_cast<size_t>(z)];
  }
  return false;
}

int32_t KEYHIT(Druso& st) { return st.io.key ? st.io.key() : 0; }

// Runs one phase. The volume limit, its coefficient floor DCUR, SMINW and ISSQTL are set first
// because the phases and the fast tests read them from the state.
void SYMTESTS(Druso& st) {
  poll_stop_key(st);
  st.ts.VMAX = st.run.VPASS == 2 ? st.run.VFULL : st.run.VCUR;
  // the volume was checked non-zero when the block was read
  st.ts.DCUR = st.ts.VMAX > 0.0f ? st.ts.WL6 / (st.ts.VMAX * st.ts.VMAX) : 0.0f;
  st.ts.SMINW = st.ts.SMIN;
  st.ts.ISSQTL = scaled(st.kw.SSQTL);
  // TRICSW takes precedence over ISYS. The triclinic phase sets it to 2 after its zone stage and
  // to 3 for the general trials, so while it keeps that value the next call goes back there and
  // continues.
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
  // Taken after the phase has finished, so it holds the number of candidates that phase left in
  // the table.
  st.kw.MRESONE = st.cand.NCAND;
}

}  // namespace halvorin::druso
