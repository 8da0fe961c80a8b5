#include "zone/untcel.h"

#include <array>
#include <cmath>
#include <string>

#include "zone/hurp6_util.h"

namespace halvorin::hurp6 {
namespace {

using halvorin::Layout;

const Layout kCellLine("(I2,1X,6F9.3,F11.2,F8.2)");
const Layout kCellConsole("(I3,1X,6F9.3,F11.2,F8.2)");
const Layout kZLine("('+',68X,'   Z=',I2,'   DX=',F7.4,'   DOBS=',F7.4)");
const Layout kDcalc("('+',68X,'   DCALC=Z*',F8.4)");

const Layout kHintHead("(/,'The solution with powder constants (in QU.): ',/,6F9.2)");
const Layout kRhombo(
    "(A12,' rhombohedral, with (hexagonal) ',/,'   powder constants: X=',F9.2,'  Z=',F9.2,/,"
    "'   and direct constants  a=',F7.4,'  c=',F7.4)");
const Layout kProbablyX("('Probably X should be',F10.2,'  and a: ',F8.4)");
const Layout kCubic("(A12,' cubic with powder constant',F9.2,/,'   and direct constant  a=',F10.4)");
const Layout kTetra(
    "(A12,' tetragonal with powder constants',2F9.2,/,'   and direct constants  a=',F7.4,', c=',"
    "F7.4)");
const Layout kHexa(
    "(A12,' hexagonal with powder constants',2F9.2,/,'   and direct constants  a=',F7.4,', c=',"
    "F7.4)");
const Layout kSuspect("(A12,' suspect.  There is a ratio in the powder ',/,'lattice constants of: ',I3)");

constexpr const char* kLevelText[3] = {"", "is probably ", "   might be "};

// Angle in degrees from its cosine and sine; a zero cosine gives exactly 90.
float angle_of(float c, float s) { return 90.0f - std::atan2(c, s) * kDeg; }

float sine_of(float c) {
  const float t = 1.0f - c * c;
  return t > 0.0f ? std::sqrt(t) : 0.0f;
}

// Writes a hint's records to the listing and the short listing.
void both(Hurp6State& st, const Layout& layout, std::initializer_list<halvorin::OutItem> items) {
  write_to(st, Unit::OUT, layout, items);
  write_to(st, Unit::SHT, layout, items);
}

void hint_head(Hurp6State& st, const std::array<float, 7>& q) {
  both(st, kHintHead, {q[1], q[2], q[3], q[4], q[5], q[6]});
}

// Nearest integer of a ratio; false when the divisor is zero or the ratio
// does not fit.
bool nearest(float num, float den, int32_t& n) {
  if (den == 0.0f) return false;
  const float r = num / den;
  if (!std::isfinite(r) || std::fabs(r) > 1.0e6f) return false;
  n = round_clamped(r, -1000000, 1000000);
  return true;
}

// Orthogonal lattice (step 2); true when it returned (a hint or silence),
// false when the common-divisor test follows.
bool orthogonal_test(Hurp6State& st, const std::array<float, 7>& q, float v, float t) {
  const char* text = kLevelText[1];
  for (int base = 0; base < 2; ++base) {
    const float q0 = base == 0 ? q[2] : q[1];
    int32_t na = 0, nb = 0, nc = 0;
    if (!nearest(q[1], q0, na) || !nearest(q[2], q0, nb) || !nearest(q[3], q0, nc)) continue;
    const bool ma = std::fabs(q[1] - static_cast<float>(na) * q0) < t;
    const bool mb = std::fabs(q[2] - static_cast<float>(nb) * q0) < t;
    const bool mc = std::fabs(q[3] - static_cast<float>(nc) * q0) < t;
    const int m = ma + mb + mc - 2;
    if (m < 0) continue;
    if (m > 0) {
      if (!(q0 > 0.0f)) continue;
      const float a = 100.0f / std::sqrt(q0);
      if (50.0f * v < a * a * a) return true;
      hint_head(st, q);
      both(st, kCubic, {text, q0, a});
      st.latt.WORK[1] = a;
      return true;
    }
    int32_t nr = 0, num = 0, den = 0;
    float x = 0.0f, y = 0.0f;
    if (mb && mc) {
      num = nc; den = nb; x = q[2]; y = q[1];
    } else if (ma && mc) {
      num = nc; den = na; x = q[1]; y = q[2];
    } else {
      num = na; den = nb; x = q[2]; y = q[3];
    }
    // A ratio with a zero divisor says nothing: try the next base.
    if (den == 0 || !(x > 0.0f) || !(y > 0.0f)) continue;
    nr = num / den;
    float a = 100.0f / std::sqrt(x);
    const float c = 100.0f / std::sqrt(y);
    if (50.0f * v < a * a * c) return true;
    hint_head(st, q);
    if (nr < 3) {
      both(st, kTetra, {text, x, y, a, c});
    } else if (nr == 3) {
      a = 2.0f * a / std::sqrt(3.0f);
      if (50.0f * v >= a * a * c * 0.86603f) both(st, kHexa, {text, x, y, a, c});
    } else {
      both(st, kSuspect, {text, nr});
    }
    st.latt.WORK[1] = a;
    st.latt.WORK[3] = c;
    return true;
  }
  return false;
}

void common_divisor_test(Hurp6State& st, const std::array<float, 7>& q, float v) {
  const float qeq = st.lines.QEQUAL;
  const int32_t nobs = st.lines.NOBS;
  float qmin = (nobs >= 1 && nobs <= kMaxLines) ? st.lines.QOBS[nobs] : 0.0f;
  float qmax = 0.0f;
  for (int i = 1; i <= 6; ++i) {
    const float x = std::fabs(q[i]);
    if (!(x >= qeq)) continue;
    if (x < qmin) qmin = x;
    if (x > qmax) qmax = x;
  }
  for (int j = 1; j <= 3; ++j) {
    float base = qmin / static_cast<float>(j);
    if (base < st.lines.ABCMIN / 2.0f || !(base > 0.0f)) return;
    int32_t nr = 0;
    if (!nearest(qmax, base, nr) || nr < 1) return;
    base = qmax / static_cast<float>(nr);
    int count = 0;
    for (int i = 1; i <= 6; ++i) {
      const float x = std::fabs(q[i]);
      int32_t n = 0;
      if (!nearest(x, base, n)) continue;
      if (std::fabs(x - static_cast<float>(n) * base) <= qeq) ++count;
    }
    if (count == 6) {
      const float a = 100.0f / std::sqrt(base);
      if (50.0f * v >= a * a * a) {
        hint_head(st, q);
        both(st, kCubic, {kLevelText[2], base, a});
        st.latt.WORK[1] = a;
      }
      return;
    }
  }
}

}  // namespace

void UNTCEL(Hurp6State& st, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t I) {
  auto& w = st.latt.WORK;
  std::array<float, 7> cell{};
  V = 0.0f;
  bool ok = w[1] > 0.0f && w[2] > 0.0f && w[3] > 0.0f;
  for (int i = 1; i <= 6 && ok; ++i) ok = std::isfinite(w[i]);
  if (ok) {
    const float r1 = std::sqrt(w[1]), r2 = std::sqrt(w[2]), r3 = std::sqrt(w[3]);
    const float cas = w[4] / (2.0f * r2 * r3), cbs = w[5] / (2.0f * r3 * r1),
                cgs = w[6] / (2.0f * r1 * r2);
    const float sas = sine_of(cas), sbs = sine_of(cbs), sgs = sine_of(cgs);
    // Zero reciprocal sines: the constants are degenerate, no cell.
    ok = sas > 0.0f && sbs > 0.0f && sgs > 0.0f;
    if (ok) {
      const float ca = (cbs * cgs - cas) / (sbs * sgs);
      const float cb = (cgs * cas - cbs) / (sgs * sas);
      const float cg = (cas * cbs - cgs) / (sas * sbs);
      const float sa = sine_of(ca), sb = sine_of(cb), sg = sine_of(cg);
      const float p = sa * sb * sgs;
      ok = p > 0.0f;
      if (ok) {
        cell[1] = 100.0f * sa / (r1 * p);
        cell[2] = 100.0f * sb / (r2 * p);
        cell[3] = 100.0f * sg / (r3 * p);
        cell[4] = angle_of(ca, sa);
        cell[5] = angle_of(cb, sb);
        cell[6] = angle_of(cg, sg);
        V = cell[1] * cell[2] * cell[3] * p;
        if (!std::isfinite(V)) {
          V = 0.0f;
          cell.fill(0.0f);
        }
      }
    }
  }
  for (int i = 1; i <= 6; ++i) w[i] = cell[i];
  if (IPRINT == 0) return;
  if (I == 1) st.latt.V1 = V;
  const float ratio = st.latt.V1 > 0.0f ? V / st.latt.V1 : 0.0f;
  write_to(st, Unit::OUT, kCellLine, {I, cell[1], cell[2], cell[3], cell[4], cell[5], cell[6], V, ratio});
  write_to(st, Unit::SHT, kCellLine, {I, cell[1], cell[2], cell[3], cell[4], cell[5], cell[6], V, ratio});
  if (I <= kConsoleBest)
    write_to(st, Unit::CONSOLE, kCellConsole,
             {I, cell[1], cell[2], cell[3], cell[4], cell[5], cell[6], V, ratio});
  if (WMOL >= 0.1f && V > 0.0f) {
    const float dx = WMOL / (V * 0.6025f);
    if (DOBS >= 0.1f) {
      const int32_t z = trunc_clamped(1.1f * DOBS / dx, -99, 999);
      write_to(st, Unit::OUT, kZLine, {z, static_cast<float>(z) * dx, DOBS});
    } else {
      write_to(st, Unit::OUT, kDcalc, {dx});
    }
  }
}

void SYMCHK(Hurp6State& st, float V) {
  std::array<float, 7> q{};
  for (int i = 1; i <= 6; ++i) q[i] = st.latt.WORK[i];
  for (int i = 1; i <= 6; ++i)
    if (!std::isfinite(q[i])) return;
  const float qeq = st.lines.QEQUAL;
  const float A = q[1], B = q[2], C = q[3], D = q[4], E = q[5], F = q[6];
  if (D + std::fabs(F) <= qeq) {
    for (int level = 1; level <= 2; ++level) {
      const float t = (level == 1 ? 3.0f : 9.0f) * qeq;
      const float lt = static_cast<float>(level) * t;
      if (E < qeq) {
        if (orthogonal_test(st, q, V, 3.0f * qeq)) return;
        break;
      }
      float a0 = 0.0f;
      bool found = true;
      if (std::fabs(E - 2.0f * B) <= t && std::fabs(C - 3.0f * B) <= t) a0 = A;
      else if (std::fabs(E - 2.0f * B) <= t && std::fabs(A - 3.0f * B) <= t) a0 = C;
      else if (std::fabs(A + B - C) <= t && std::fabs(2.0f * std::fabs(B - A) - E) <= t) a0 = A;
      else if (std::fabs(B - 4.0f * A + C) <= t && std::fabs(E - std::fabs(B - C)) <= t) a0 = A;
      else if (std::fabs(2.0f * C - 3.0f * E) <= t && std::fabs(2.0f * B - 6.0f * A + E) <= lt) a0 = A;
      else if (std::fabs(2.0f * A - 3.0f * E) <= t && std::fabs(2.0f * B - 6.0f * C + E) <= lt) a0 = C;
      else found = false;
      if (!found) continue;
      const float x = B / 3.0f, z = a0 - B / 3.0f;
      if (B > 0.0f && z >= 1.0f) {
        const float a = 200.0f / std::sqrt(B), c = 100.0f / std::sqrt(z);
        const float vh = a * a * c * 0.86603f;
        if (50.0f * V >= vh) {
          hint_head(st, q);
          both(st, kRhombo, {kLevelText[level], x, z, a, c});
          if (st.latt.WORK[kColType] < 6.0f)
            write_to(st, Unit::OUT, kProbablyX, {4.0f * x, a / 2.0f});
          st.latt.WORK[1] = a;
          st.latt.WORK[3] = c;
        }
      }
      return;
    }
  }
  common_divisor_test(st, q, V);
}

}  // namespace halvorin::hurp6
