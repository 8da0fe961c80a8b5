// The cell kernel: one set of formulas for the direct cell, the reciprocal cell, the powder
// constants, the volume and the line positions, for float and double alike.
//
// A cell is six values: a, b, c (Å) and alpha, beta, gamma (degrees).  Powder constants are
// Q(A)..Q(F) with Q(hkl) = h²Q(A) + k²Q(B) + l²Q(C) + klQ(D) + hlQ(E) + hkQ(F) and
// Q = 10000/d² (d in Å).  Formulas: International Tables for Crystallography, Vol. B,
// section 1.1.3 (reciprocal cell, volume).
//
// A cell angle of exactly 90 degrees has a cosine of exactly 0, so orthogonal cells get exact
// zero cross terms and exact right reciprocal angles.  Every routine that meets values that
// form no cell (a non-positive edge, angles that close no volume) or a line position outside
// its domain says so (false or an empty optional) and produces no NaN.
//
// Routines that a program's design fixes with its own degrees-per-radian value take it as
// an argument; the default is the value to the precision of the type.
//
// Conversions are named <result>_from_<argument> (`d_from_two_theta`, `q_from_d`,
// `powder_constants_from_cell`, `cell_from_powder_constants`), and Q(hkl) is `q_hkl`
// (`q_hkl_one_based` for constants held as q[1..6]).  `reciprocal_of` has no direction in its
// name: the same relation takes a direct cell to its reciprocal and back.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>

namespace halvorin::cell {

template <typename T>
inline constexpr T kDegreesPerRadian = static_cast<T>(180.0 / std::numbers::pi);
// The value written to seven figures that the suite's own routines use (57.29578).
inline constexpr float kDegreesPerRadian7 = 57.29578f;
// Q units: Q = 10000/d².
template <typename T>
inline constexpr T kQUnit = static_cast<T>(10000);

// The six values that describe a cell: a, b, c, alpha, beta, gamma, or its powder constants
// Q(A)..Q(F).
template <typename T>
using CellValues = std::array<T, 6>;

// Sines and cosines of three angles.
template <typename T>
struct AngleTrig {
  std::array<T, 3> sin{};
  std::array<T, 3> cos{};
};

// cos(x) of an angle in degrees: exactly 0 for exactly 90.
template <typename T>
T cos_degrees(T x, T deg = kDegreesPerRadian<T>) {
  return x == static_cast<T>(90) ? static_cast<T>(0) : std::cos(x / deg);
}
template <typename T>
T sin_degrees(T x, T deg = kDegreesPerRadian<T>) {
  return std::sin(x / deg);
}

// Sines and cosines of the angles alpha, beta, gamma (cell elements 4-6).
template <typename T>
AngleTrig<T> angle_trig(const CellValues<T>& cell, T deg = kDegreesPerRadian<T>) {
  AngleTrig<T> t;
  for (size_t i = 0; i < 3; ++i) {
    t.cos[i] = cos_degrees(cell[3 + i], deg);
    t.sin[i] = sin_degrees(cell[3 + i], deg);
  }
  return t;
}

// sqrt(1 - c²), 0 where rounding takes |c| to 1 or beyond.
template <typename T>
T sine_from_cosine(T c) {
  const T r = static_cast<T>(1) - c * c;
  return r > static_cast<T>(0) ? std::sqrt(r) : static_cast<T>(0);
}

// The arc cosine (radians) of a cosine that rounding may have carried a hair past ±1: it is
// taken as ±1, so a right or straight angle of a sound cell never becomes NaN.  Computed in
// the precision of the argument (float or double); a NaN stays NaN.
template <typename T>
T acos_clamped(T c) {
  return std::acos(std::clamp(c, static_cast<T>(-1), static_cast<T>(1)));
}

// An angle in degrees from its sine and cosine: exactly 90 for a zero cosine, else the arc
// tangent folded into 0..180.
template <typename T>
T angle_from_sine_cosine(T s, T c, T deg = kDegreesPerRadian<T>) {
  if (c == static_cast<T>(0)) return static_cast<T>(90);
  T a = deg * std::atan(s / c);
  if (a < static_cast<T>(0)) a += static_cast<T>(180);
  return a;
}

// 1 - cos²α - cos²β - cos²γ + 2 cosα cosβ cosγ: (V/abc)², positive for a real cell.
template <typename T>
T volume_radicand(const std::array<T, 3>& c) {
  return static_cast<T>(1) - c[0] * c[0] - c[1] * c[1] - c[2] * c[2] + static_cast<T>(2) * c[0] * c[1] * c[2];
}

// V = abc·sqrt(radicand); 0 when the values form no cell.
template <typename T>
T cell_volume(const CellValues<T>& cell, const AngleTrig<T>& t) {
  const T rad = volume_radicand(t.cos);
  const T v = rad > static_cast<T>(0) ? cell[0] * cell[1] * cell[2] * std::sqrt(rad) : static_cast<T>(0);
  return v > static_cast<T>(0) && std::isfinite(v) ? v : static_cast<T>(0);
}
template <typename T>
T cell_volume(const CellValues<T>& cell, T deg = kDegreesPerRadian<T>) {
  return cell_volume(cell, angle_trig(cell, deg));
}

// The reciprocal of a cell given by its edges, the sines and cosines of its angles and
// 1/V: edges a* = bc·sinα/V (cyclic), cosα* = (cosβcosγ - cosα)/(sinβ sinγ) (cyclic).  The
// same formulas take a reciprocal cell back to the direct one.  Needs a positive volume
// (hence non-zero sines).
template <typename T>
void reciprocal_of(const CellValues<T>& cell, const AngleTrig<T>& t, T inverse_volume, std::array<T, 3>& edges,
                   AngleTrig<T>& rt) {
  edges[0] = cell[1] * cell[2] * t.sin[0] * inverse_volume;
  edges[1] = cell[2] * cell[0] * t.sin[1] * inverse_volume;
  edges[2] = cell[0] * cell[1] * t.sin[2] * inverse_volume;
  rt.cos[0] = (t.cos[1] * t.cos[2] - t.cos[0]) / (t.sin[1] * t.sin[2]);
  rt.cos[1] = (t.cos[2] * t.cos[0] - t.cos[1]) / (t.sin[2] * t.sin[0]);
  rt.cos[2] = (t.cos[0] * t.cos[1] - t.cos[2]) / (t.sin[0] * t.sin[1]);
  for (size_t i = 0; i < 3; ++i) rt.sin[i] = sine_from_cosine(rt.cos[i]);
}

// Powder constants from the reciprocal edges and cosines: Q(A) = 10⁴a*², Q(D) = 2·10⁴b*c*cosα*.
template <typename T>
void powder_constants_from_reciprocal(const std::array<T, 3>& r, const std::array<T, 3>& rcos, CellValues<T>& q) {
  const T k = kQUnit<T>;
  q[0] = k * r[0] * r[0];
  q[1] = k * r[1] * r[1];
  q[2] = k * r[2] * r[2];
  q[3] = static_cast<T>(2) * k * r[1] * r[2] * rcos[0];
  q[4] = static_cast<T>(2) * k * r[2] * r[0] * rcos[1];
  q[5] = static_cast<T>(2) * k * r[0] * r[1] * rcos[2];
}

// Direct cell -> powder constants; false (and zeros) when the values form no cell.
template <typename T>
bool powder_constants_from_cell(const CellValues<T>& cell, CellValues<T>& q, T deg = kDegreesPerRadian<T>) {
  const AngleTrig<T> t = angle_trig(cell, deg);
  const T v = cell_volume(cell, t);
  if (!(v > static_cast<T>(0))) {
    q.fill(static_cast<T>(0));
    return false;
  }
  std::array<T, 3> edges{};
  AngleTrig<T> rt;
  reciprocal_of(cell, t, static_cast<T>(1) / v, edges, rt);
  powder_constants_from_reciprocal(edges, rt.cos, q);
  return true;
}

// Powder constants -> direct cell; false (and zeros) when they form no cell (a non-positive
// Q(A..C), a reciprocal cosine of magnitude 1 or more, angles that close no volume).
template <typename T>
bool cell_from_powder_constants(const CellValues<T>& q, CellValues<T>& cell, T deg = kDegreesPerRadian<T>) {
  auto fail = [&] {
    cell.fill(static_cast<T>(0));
    return false;
  };
  const T k = kQUnit<T>;
  CellValues<T> rcell{};
  for (size_t i = 0; i < 3; ++i) {
    if (!(q[i] > static_cast<T>(0)) || !std::isfinite(q[i])) return fail();
    rcell[i] = std::sqrt(q[i] / k);
  }
  AngleTrig<T> rt;
  rt.cos[0] = q[3] / (static_cast<T>(2) * k * rcell[1] * rcell[2]);
  rt.cos[1] = q[4] / (static_cast<T>(2) * k * rcell[2] * rcell[0]);
  rt.cos[2] = q[5] / (static_cast<T>(2) * k * rcell[0] * rcell[1]);
  for (size_t i = 0; i < 3; ++i) {
    if (!(std::fabs(rt.cos[i]) < static_cast<T>(1))) return fail();
    rt.sin[i] = sine_from_cosine(rt.cos[i]);
  }
  const T rv = cell_volume(rcell, rt);
  if (!(rv > static_cast<T>(0))) return fail();
  std::array<T, 3> edges{};
  AngleTrig<T> t;
  reciprocal_of(rcell, rt, static_cast<T>(1) / rv, edges, t);
  for (size_t i = 0; i < 3; ++i) {
    cell[i] = edges[i];
    cell[3 + i] = angle_from_sine_cosine(t.sin[i], t.cos[i], deg);
  }
  return true;
}

// Q(hkl) from the powder constants.
template <typename T>
T q_hkl(const CellValues<T>& q, int32_t h, int32_t k, int32_t l) {
  const T H = static_cast<T>(h), K = static_cast<T>(k), L = static_cast<T>(l);
  return H * H * q[0] + K * K * q[1] + L * L * q[2] + K * L * q[3] + H * L * q[4] + H * K * q[5];
}

// ---- line positions: 2θ (degrees), d (Å), Q = 10⁴/d² ---------------------------------------

// Bragg's law: d = λ / (2 sin θ); empty for a non-positive wavelength, 2θ not in (0, 180)
// or a d beyond the type's range.
template <typename T>
std::optional<T> d_from_two_theta(T two_theta, T wavelength, T deg = kDegreesPerRadian<T>) {
  if (!(two_theta > static_cast<T>(0) && two_theta < static_cast<T>(180)) || !(wavelength > static_cast<T>(0)) ||
      !std::isfinite(wavelength))
    return std::nullopt;
  const T s = std::sin(two_theta / (static_cast<T>(2) * deg));
  if (!(s > static_cast<T>(0))) return std::nullopt;
  const T d = wavelength / (static_cast<T>(2) * s);
  return std::isfinite(d) ? std::optional<T>(d) : std::nullopt;
}

// ---- line positions in the programs' own operation orders -----------------------------------
// The relations in the orders that the programs' designs write them, so that a program
// calling these keeps its last figures: sin θ = √Q·λ/200, d = 100/√Q, Q = 10⁴/d²,
// 2θ = 2·asin(sin θ)·deg, Q = sin²θ/(λ/200)².  (√(10⁴/Q) or λ/2d would round otherwise.)
// Doubling is exact, so 2·asin(s)·deg and 2·deg·asin(s) are the same number.  Those without
// an optional check nothing: the caller has its own domain checks.

// sin θ of a line at Q ≥ 0: √Q·λ/200.
template <typename T>
T sin_theta_from_q(T q, T wavelength) {
  return std::sqrt(q) * wavelength / static_cast<T>(200);
}

// d = 100/√Q of a line at Q > 0.
template <typename T>
T d_from_q(T q) {
  return static_cast<T>(100) / std::sqrt(q);
}

// Q = 10⁴/d² of a line at d ≠ 0.
template <typename T>
T q_from_d(T d) {
  return kQUnit<T> / (d * d);
}

// 2θ in degrees of sin θ (|s| ≤ 1): 2·asin(s)·deg.
template <typename T>
T two_theta_from_sin_theta(T s, T deg) {
  return static_cast<T>(2) * std::asin(s) * deg;
}

// 2θ in degrees of a line at Q: 2·asin(√Q·λ/200)·deg; empty for Q ≤ 0 (or NaN) and where
// sin θ exceeds 1 (a line beyond the wavelength's reach).
template <typename T>
std::optional<T> two_theta_from_q(T q, T wavelength, T deg) {
  if (!(q > static_cast<T>(0))) return std::nullopt;
  const T s = sin_theta_from_q(q, wavelength);
  if (!(s <= static_cast<T>(1))) return std::nullopt;
  return two_theta_from_sin_theta(s, deg);
}

// Q of a line at 2θ (degrees): sin²(2θ/(2·deg)) / (λ/200)².
template <typename T>
T q_from_two_theta(T two_theta, T wavelength, T deg) {
  const T s = std::sin(two_theta / (static_cast<T>(2) * deg));
  const T lam = wavelength / static_cast<T>(200);
  return s * s / (lam * lam);
}

// The 2θ width (degrees) of a small step dq at Q > 0: λ·deg·dq / (200·√Q), the derivative of
// 2θ(Q) with cos θ taken as 1 (a low-angle estimate, as the listings print it).
template <typename T>
T two_theta_width_from_q_width(T dq, T q, T wavelength, T deg) {
  return wavelength * deg * dq / (static_cast<T>(200) * std::sqrt(q));
}

// Q(hkl) of powder constants held 1-based, q[1..6] = Q(A)..Q(F), the index products taken as
// integers first.
template <typename T>
T q_hkl_one_based(const T* q, int32_t h, int32_t k, int32_t l) {
  return static_cast<T>(h * h) * q[1] + static_cast<T>(k * k) * q[2] + static_cast<T>(l * l) * q[3] +
         static_cast<T>(k * l) * q[4] + static_cast<T>(h * l) * q[5] + static_cast<T>(h * k) * q[6];
}

// ---- a small linear solver ----------------------------------------------------------------

// Largest system the solver takes.
inline constexpr int32_t kMaxUnknowns = 12;

// Solves A x = b for n unknowns (1 <= n <= kMaxUnknowns) by Gaussian elimination with
// partial pivoting (the largest remaining element of the column as pivot).  `a` holds the
// rows of A (n x n, row after row), `b` the right side; both are consumed and x is returned
// in `b`.  False when the system is singular (a pivot whose magnitude is not above
// `tiny`), n is out of range or the solution is not finite.
template <typename T>
bool solve_linear(std::span<T> a, std::span<T> b, int32_t n, T tiny = static_cast<T>(0)) {
  if (n < 1 || n > kMaxUnknowns || a.size() < static_cast<size_t>(n * n) || b.size() < static_cast<size_t>(n))
    return false;
  const auto N = static_cast<size_t>(n);
  auto at = [&](size_t r, size_t c) -> T& { return a[r * N + c]; };
  for (size_t c = 0; c < N; ++c) {
    size_t piv = c;
    for (size_t r = c + 1; r < N; ++r)
      if (std::fabs(at(r, c)) > std::fabs(at(piv, c))) piv = r;
    if (!(std::fabs(at(piv, c)) > tiny)) return false;
    if (piv != c) {
      for (size_t k = 0; k < N; ++k) std::swap(at(piv, k), at(c, k));
      std::swap(b[piv], b[c]);
    }
    for (size_t r = c + 1; r < N; ++r) {
      const T f = at(r, c) / at(c, c);
      for (size_t k = c; k < N; ++k) at(r, k) -= f * at(c, k);
      b[r] -= f * b[c];
    }
  }
  for (size_t c = N; c-- > 0;) {
    T sum = b[c];
    for (size_t k = c + 1; k < N; ++k) sum -= at(c, k) * b[k];
    b[c] = sum / at(c, c);
    if (!std::isfinite(b[c])) return false;
  }
  return true;
}

}  // namespace halvorin::cell
