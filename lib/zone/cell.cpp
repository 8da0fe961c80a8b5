/*
 * Turns the six powder constants of a lattice into its direct cell and looks among them for
 * relations that point to a higher symmetry. Constants are read as q[1..6]; element 0 is not used.
 * symmetry_check drives the search: symmetry_hint tries the rhombohedral or orthogonal relations
 * where they apply, then a common divisor, and the hint it returns is printed through the caller's
 * emitters and last written back into the work area.
 */
#include "lib/zone/cell.h"

#include <cmath>

#include "lib/cell/kernel.h"
#include "lib/runtime/numeric.h"

namespace halvorin::zone {
namespace {

// Degrees per radian, to the seven figures the zone programs' conversions use.
constexpr float kDeg = halvorin::cell::kDegreesPerRadian7;

// Angle in degrees from its cosine and sine; a zero cosine gives exactly 90.
float angle_of(float c, float s) { return 90.0f - std::atan2(c, s) * kDeg; }

float sine_of(float c) { return halvorin::cell::sine_from_cosine(c); }

// Nearest integer of a ratio; false when the divisor is zero or the ratio does not fit.
bool nearest(float num, float den, int32_t& n) {
  if (den == 0.0f) return false;
  const float r = num / den;
  if (!std::isfinite(r) || std::fabs(r) > 1.0e6f) return false;
  n = halvorin::round_clamped(r, -1000000, 1000000);
  return true;
}

// Orthogonal lattice; true when it decided (a hint or silence), false when the
// common-divisor test follows.
bool orthogonal_test(const float* q, float v, float t, SymmetryHint& hint) {
  // Q(B) is tried as the base first, then Q(A). With constants 100, 200, 300 and a small tolerance
  // the base 200 fits only itself, so the second pass takes 100, finds the multiples 1, 2, 3 and
  // proposes a cubic cell of a = 100 / sqrt(100) = 10.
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
      // True without a hint: the relation holds but its cell is over 50 V, and the common-divisor
      // test is skipped as well.
      if (50.0f * v < a * a * a) return true;
      hint.kind = SymmetryHint::Kind::cubic;
      hint.q0 = q0;
      hint.a = a;
      return true;
    }
    int32_t num = 0, den = 0;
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
    const int32_t nr = num / den;
    float a = 100.0f / std::sqrt(x);
    const float c = 100.0f / std::sqrt(y);
    if (50.0f * v < a * a * c) return true;
    hint.x = x;
    hint.y = y;
    hint.nr = nr;
    if (nr < 3) {
      hint.kind = SymmetryHint::Kind::tetragonal;
    } else if (nr == 3) {
      // At a ratio of 3, x is taken as a hexagonal constant, for which a = 200 / sqrt(3x): x = 100
      // gives 11.547 instead of 10. The factor 0.86603 is the sine of 120 degrees, needed for the
      // volume of a hexagonal cell.
      a = 2.0f * a / std::sqrt(3.0f);
      hint.kind = 50.0f * v >= a * a * c * 0.86603f ? SymmetryHint::Kind::hexagonal : SymmetryHint::Kind::head_only;
    } else {
      hint.kind = SymmetryHint::Kind::suspect;
    }
    hint.a = a;
    hint.c = c;
    hint.sets_c = true;
    return true;
  }
  return false;
}

// Looks for one number that divides all six constants, trying the smallest usable one over 1, 2
// and 3. For 200, 300, 500, 0, 0, 0 and a small QEQUAL the first try fails; 200 / 2 = 100 then
// gives the multiples 2, 3, 5 and zeros, so all six fit and a = 10, given as a cubic hint of level
// 2.
void common_divisor_test(const float* q, float v, const LineData& lines, SymmetryHint& hint) {
  const float qeq = lines.QEQUAL;
  const int32_t nobs = lines.NOBS;
  float qmin = (nobs >= 1 && nobs <= kMaxLines) ? lines.QOBS[static_cast<size_t>(nobs)] : 0.0f;
  float qmax = 0.0f;
  for (int i = 1; i <= 6; ++i) {
    const float x = std::fabs(q[i]);
    if (!(x >= qeq)) continue;
    if (x < qmin) qmin = x;
    if (x > qmax) qmax = x;
  }
  for (int j = 1; j <= 3; ++j) {
    float base = qmin / static_cast<float>(j);
    if (base < lines.ABCMIN / 2.0f || !(base > 0.0f)) return;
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
        hint.kind = SymmetryHint::Kind::cubic;
        hint.level = 2;
        hint.q0 = base;
        hint.a = a;
      }
      return;
    }
  }
}

}  // namespace

DirectCell direct_cell(const float* w) {
  DirectCell out;
  auto& cell = out.cell;
  bool ok = w[1] > 0.0f && w[2] > 0.0f && w[3] > 0.0f;
  for (int i = 1; i <= 6 && ok; ++i) ok = std::isfinite(w[i]);
  if (!ok) return out;
  const float r1 = std::sqrt(w[1]), r2 = std::sqrt(w[2]), r3 = std::sqrt(w[3]);
  const float cas = w[4] / (2.0f * r2 * r3), cbs = w[5] / (2.0f * r3 * r1), cgs = w[6] / (2.0f * r1 * r2);
  const float sas = sine_of(cas), sbs = sine_of(cbs), sgs = sine_of(cgs);
  // Zero reciprocal sines: the constants are degenerate, no cell.
  if (!(sas > 0.0f && sbs > 0.0f && sgs > 0.0f)) return out;
  const float ca = (cbs * cgs - cas) / (sbs * sgs);
  const float cb = (cgs * cas - cbs) / (sgs * sas);
  const float cg = (cas * cbs - cgs) / (sas * sbs);
  const float sa = sine_of(ca), sb = sine_of(cb), sg = sine_of(cg);
  // The factor that turns abc into the volume. For constants 100, 100, 100, 0, 0, 0 the cosines
  // are 0 and p is 1, so each edge is 100 / 10 = 10 and V is 1000.
  const float p = sa * sb * sgs;
  if (!(p > 0.0f)) return out;
  cell[1] = 100.0f * sa / (r1 * p);
  cell[2] = 100.0f * sb / (r2 * p);
  cell[3] = 100.0f * sg / (r3 * p);
  cell[4] = angle_of(ca, sa);
  cell[5] = angle_of(cb, sb);
  cell[6] = angle_of(cg, sg);
  out.V = cell[1] * cell[2] * cell[3] * p;
  // An overflow clears the cell too, so a zero volume and a zero cell come together.
  if (!std::isfinite(out.V)) {
    out.V = 0.0f;
    cell.fill(0.0f);
  }
  return out;
}

bool forms_cell(const float* q) {
  const cell::CellValues<float> constants{q[1], q[2], q[3], q[4], q[5], q[6]};
  cell::CellValues<float> direct{};
  return cell::cell_from_powder_constants(constants, direct);
}

float formula_density(float wmol, float v) { return wmol / (v * 0.6025f); }

// The 1.1 lets a measured density that is a little low still reach the next whole number: DOBS /
// DX = 2.9 gives 3.19 and so 3, where plain truncation would give 2.
int32_t cell_contents(float dobs, float dx) { return halvorin::trunc_clamped(1.1f * dobs / dx, -99, 999); }

const char* hint_level_text(int32_t level) { return level == 2 ? "   might be " : "is probably "; }

SymmetryHint symmetry_hint(const float* q, float V, const LineData& lines, float lattice_type) {
  SymmetryHint hint;
  for (int i = 1; i <= 6; ++i)
    if (!std::isfinite(q[i])) return hint;
  const float qeq = lines.QEQUAL;
  const float A = q[1], B = q[2], C = q[3], D = q[4], E = q[5], F = q[6];
  if (D + std::fabs(F) <= qeq) {
    for (int level = 1; level <= 2; ++level) {
      const float t = (level == 1 ? 3.0f : 9.0f) * qeq;
      const float lt = static_cast<float>(level) * t;
      if (E < qeq) {
        if (orthogonal_test(q, V, 3.0f * qeq, hint)) return hint;
        break;
      }
      float a0 = 0.0f;
      bool found = true;
      // a0 is the constant from which z is formed. With A = 50, B = 60, C = 180, E = 120 this
      // first relation holds: x = 20, z = 50 - 20 = 30, a = 200 / sqrt(60) = 25.82 and c = 100 /
      // sqrt(30) = 18.26.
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
          hint.kind = SymmetryHint::Kind::rhombohedral;
          hint.level = level;
          hint.x = x;
          hint.z = z;
          hint.a = a;
          hint.c = c;
          hint.sets_c = true;
          hint.probably_x = lattice_type < 6.0f;
        }
      }
      // A relation that was found ends the search even when its cell is refused, so no common
      // divisor is sought.
      return hint;
    }
  }
  common_divisor_test(q, V, lines, hint);
  return hint;
}

void apply_hint(const SymmetryHint& hint, LatticeRow& w) {
  if (hint.kind == SymmetryHint::Kind::none) return;
  w[1] = hint.a;
  if (hint.sets_c) w[3] = hint.c;
}

void symmetry_check(LatticeRow& w, float V, const LineData& lines, const HintLayouts& layouts,
                    const HintEmitter& emit, const HintEmitter& emit_probably_x) {
  const SymmetryHint h = symmetry_hint(w.data(), V, lines, w[kColType]);
  using Kind = SymmetryHint::Kind;
  if (h.kind == Kind::none) return;
  // Must come before apply_hint, which overwrites w[1] and, for some hints, w[3] with direct
  // constants.
  emit(layouts.head, {w[1], w[2], w[3], w[4], w[5], w[6]});
  const char* text = hint_level_text(h.level);
  switch (h.kind) {
    case Kind::rhombohedral:
      emit(layouts.rhombohedral, {text, h.x, h.z, h.a, h.c});
      if (h.probably_x) emit_probably_x(layouts.probably_x, {4.0f * h.x, h.a / 2.0f});
      break;
    case Kind::cubic: emit(layouts.cubic, {text, h.q0, h.a}); break;
    case Kind::tetragonal: emit(layouts.tetragonal, {text, h.x, h.y, h.a, h.c}); break;
    case Kind::hexagonal: emit(layouts.hexagonal, {text, h.x, h.y, h.a, h.c}); break;
    case Kind::suspect: emit(layouts.suspect, {text, h.nr}); break;
    // head_only adds no record of its own, but its a and c still go into the work area below.
    case Kind::head_only:
    case Kind::none: break;
  }
  apply_hint(h, w);
}

}  // namespace halvorin::zone
