#include "lib/cell/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "lib/cell/crystal_system.h"
#include "testsupport/testsupport.h"

namespace halvorin::cell {
namespace {

namespace ts = halvorin::testsupport;

template <typename T>
class Kernel : public ::testing::Test {};
using Reals = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Kernel, Reals);

// Cells of every system; the ground truth is the metric-tensor computation of testsupport.
const std::vector<ts::Cell> kCells = {
    {10, 10, 10, 90, 90, 90},         {5.43, 5.43, 9.1, 90, 90, 90},    {3.2, 3.2, 5.2, 90, 90, 120},
    {7.1, 8.3, 9.6, 90, 90, 90},      {6.2, 7.4, 8.9, 90, 100, 90},     {5.1, 6.3, 7.2, 81.5, 97.3, 104.2},
    {12.6, 4.3, 9.9, 90, 117.2, 90},  {4.0, 5.0, 6.0, 60.0, 70.0, 80.0}};

template <typename T>
CellValues<T> six(const ts::Cell& c) {
  return {static_cast<T>(c.a),     static_cast<T>(c.b),    static_cast<T>(c.c),
          static_cast<T>(c.alpha), static_cast<T>(c.beta), static_cast<T>(c.gamma)};
}

template <typename T>
double tolerance() {
  return std::is_same_v<T, float> ? 2e-5 : 1e-11;
}

TYPED_TEST(Kernel, VolumeAndPowderConstantsAgreeWithTheMetricTensor) {
  using T = TypeParam;
  for (const ts::Cell& c : kCells) {
    SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " " << c.c << " " << c.alpha << " " << c.beta << " "
                                      << c.gamma);
    const CellValues<T> cell = six<T>(c);
    EXPECT_NEAR(cell_volume(cell) / ts::volume(c), 1.0, tolerance<T>());
    CellValues<T> q{};
    ASSERT_TRUE(powder_constants_from_cell(cell, q));
    const ts::PowderConstants expect = ts::powder_constants_from_cell(c);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(q[i], expect[i], tolerance<T>() * (1.0 + std::fabs(expect[i]))) << i;
    // and back, and Q(hkl) from the constants
    CellValues<T> back{};
    ASSERT_TRUE(cell_from_powder_constants(q, back));
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(back[i], cell[i], 20 * tolerance<T>() * cell[i]) << i;
    EXPECT_NEAR(q_hkl(q, 1, -2, 3), ts::q_hkl(expect, 1, -2, 3), 1e2 * tolerance<T>() * ts::q_hkl(expect, 1, -2, 3));
    // the reciprocal of the reciprocal cell is the cell
    const AngleTrig<T> t = angle_trig(cell);
    std::array<T, 3> r{}, rr{};
    AngleTrig<T> rt, back_trig;
    reciprocal_of(cell, t, T(1) / cell_volume(cell), r, rt);
    const CellValues<T> rcell{r[0], r[1], r[2], 0, 0, 0};
    const T rv = cell_volume(rcell, rt);
    EXPECT_NEAR(rv * cell_volume(cell), 1.0, 10 * tolerance<T>());
    reciprocal_of(rcell, rt, T(1) / rv, rr, back_trig);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(rr[i], cell[i], 20 * tolerance<T>() * cell[i]) << i;
      EXPECT_NEAR(back_trig.cos[i], t.cos[i], 20 * tolerance<T>()) << i;
    }
  }
}

TYPED_TEST(Kernel, RightAnglesAreExact) {
  using T = TypeParam;
  EXPECT_EQ(cos_degrees(T(90)), T(0));
  EXPECT_NE(cos_degrees(T(90.0001)), T(0));
  CellValues<T> q{};
  ASSERT_TRUE(powder_constants_from_cell(CellValues<T>{10, 10, 10, 90, 90, 90}, q));
  EXPECT_EQ(q[3], T(0));
  EXPECT_EQ(q[4], T(0));
  EXPECT_EQ(q[5], T(0));
  const CellValues<T> mono{6.2, 7.4, 8.9, 90, 100, 90};
  std::array<T, 3> r{};
  AngleTrig<T> rt;
  reciprocal_of(mono, angle_trig(mono), T(1) / cell_volume(mono), r, rt);
  EXPECT_EQ(rt.cos[0], T(0));
  EXPECT_EQ(rt.cos[2], T(0));
  EXPECT_EQ(angle_from_sine_cosine(rt.sin[0], rt.cos[0]), T(90));
  EXPECT_NEAR(angle_from_sine_cosine(rt.sin[1], rt.cos[1]), T(80), 1e-4);
  ASSERT_TRUE(powder_constants_from_cell(CellValues<T>{6.2, 7.4, 8.9, 90, 100, 90}, q));
  EXPECT_GT(q[4], T(0));  // beta* = 80: cos(beta*) > 0
}

TYPED_TEST(Kernel, ValuesThatFormNoCellAreRefused) {
  using T = TypeParam;
  const std::vector<CellValues<T>> bad = {{0, 5, 5, 90, 90, 90},     {-5, 5, 5, 90, 90, 90}, {5, 5, 5, 120, 120, 121},
                                       {5, 5, 5, 10, 10, 100},     {5, 5, 5, 0, 90, 90}};
  for (const auto& c : bad) {
    CellValues<T> out{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(cell_volume(c), T(0));
    EXPECT_FALSE(powder_constants_from_cell(c, out));
    EXPECT_EQ(out, (CellValues<T>{}));
  }
  const std::vector<CellValues<T>> bad_q = {{0, 100, 100, 0, 0, 0}, {100, -1, 100, 0, 0, 0}, {100, 100, 100, 200, 0, 0},
                                         {100, 100, 100, 150, 150, -150}};
  for (const auto& q : bad_q) {
    CellValues<T> out{1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(cell_from_powder_constants(q, out));
    EXPECT_EQ(out, (CellValues<T>{}));
  }
}

TYPED_TEST(Kernel, DOfTwoThetaAndItsDomain) {
  using T = TypeParam;
  const double wl = 1.5405;
  for (const ts::PatternLine& line :
       ts::generate_lines({5.1, 6.3, 7.2, 81.5, 97.3, 104.2}, ts::Centring::P, {.n_lines = 30, .wavelength = wl})) {
    const auto d = d_from_two_theta(T(line.two_theta), T(wl));
    ASSERT_TRUE(d.has_value());
    EXPECT_NEAR(*d / line.d, 1.0, 1e2 * tolerance<T>());
  }
  const T inf = std::numeric_limits<T>::infinity();
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (T t : {T(0), T(-10), T(180), T(200), nan, inf}) EXPECT_FALSE(d_from_two_theta(t, T(wl))) << t;
  EXPECT_FALSE(d_from_two_theta(T(30), T(-1)));
  EXPECT_FALSE(d_from_two_theta(T(30), inf));
}

// Lines of known cells (testsupport's Bragg's law in double precision) through the routines
// that keep the programs' operation orders.
TYPED_TEST(Kernel, LinePositionsInTheProgramsOrdersFollowBraggsLaw) {
  using T = TypeParam;
  const double wl = 1.540598;
  const T deg = kDegreesPerRadian<T>;
  for (const ts::Cell& c : {ts::Cell{5.43, 5.43, 9.1, 90, 90, 90}, ts::Cell{6.2, 7.4, 8.9, 90, 100, 90},
                            ts::Cell{5.1, 6.3, 7.2, 81.5, 97.3, 104.2}}) {
    SCOPED_TRACE(ts::describe(c));
    const ts::PowderConstants qc = ts::powder_constants_from_cell(c);
    const std::array<T, 7> one_based = {0, T(qc[0]), T(qc[1]), T(qc[2]), T(qc[3]), T(qc[4]), T(qc[5])};
    for (const ts::PatternLine& line : ts::generate_lines(c, ts::Centring::P, {.n_lines = 30, .wavelength = wl})) {
      const T q = static_cast<T>(line.q);
      const double rel = 10 * tolerance<T>();
      EXPECT_NEAR(sin_theta_from_q(q, T(wl)), std::sin(line.theta * std::numbers::pi / 180.0), rel);
      EXPECT_NEAR(d_from_q(q) / line.d, 1.0, rel);
      EXPECT_NEAR(q_from_d(static_cast<T>(line.d)) / line.q, 1.0, rel);
      const auto tt = two_theta_from_q(q, T(wl), deg);
      ASSERT_TRUE(tt.has_value());
      EXPECT_NEAR(*tt, line.two_theta, rel * line.two_theta);
      EXPECT_NEAR(q_from_two_theta(T(line.two_theta), T(wl), deg) / line.q, 1.0, rel);
      // a small step's width, over cos θ, is the step of 2θ
      const double dq = line.q * 1e-6;
      const double step = 2.0 * std::asin(std::sqrt(line.q + dq) * wl / 200.0) * 180.0 / std::numbers::pi - line.two_theta;
      EXPECT_NEAR(two_theta_width_from_q_width(T(dq), q, T(wl), deg) / std::cos(line.theta * std::numbers::pi / 180.0) / step,
                  1.0, 1e-3);
      EXPECT_NEAR(q_hkl_one_based(one_based.data(), line.h, line.k, line.l) / line.q, 1.0, rel);
    }
  }
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (T q : {T(0), T(-1), nan, T(1e5)}) EXPECT_FALSE(two_theta_from_q(q, T(wl), deg)) << q;  // 1e5: d below λ/2
}

// Cells whose volume and powder constants follow by hand (Q = 10⁴/d², Q(D) = 2·10⁴b*c*cosα*).
struct KnownCell {
  const char* name;
  std::array<double, 6> cell;
  double volume;
  std::array<double, 6> q;  // Q(A)..Q(F)
  int32_t h, k, l;
  double q_hkl;  // Q of (h, k, l)
};

const std::vector<KnownCell> kKnownCells = {
    // a = 4: V = 4³; a* = 1/4, Q(A) = 10⁴/16; Q(111) = 3·625, d(111) = 4/√3.
    {"cubic", {4, 4, 4, 90, 90, 90}, 64.0, {625, 625, 625, 0, 0, 0}, 1, 1, 1, 1875.0},
    // a = 5, c = 8: V = 25·8; Q(A) = 10⁴/25, Q(C) = 10⁴/64; Q(101) = 400 + 156.25.
    {"tetragonal", {5, 5, 8, 90, 90, 90}, 200.0, {400, 400, 156.25, 0, 0, 0}, 1, 0, 1, 556.25},
    // a = 3, c = 5: V = a²c·√3/2; a* = 2/(a√3), so Q(A) = 4·10⁴/27; γ* = 60, so
    // Q(F) = 2·Q(A)·cos 60 = Q(A); Q(110) = 3·Q(A) = 10⁴/1.5², d(110) = a/2.
    {"hexagonal", {3, 3, 5, 90, 90, 120}, 22.5 * std::numbers::sqrt3, {40000.0 / 27, 40000.0 / 27, 400, 0, 0, 40000.0 / 27},
     1, 1, 0, 40000.0 / 9},
    // a = 6, b = 7, c = 8, β = 120: V = abc·sin β = 168√3; a* = 1/(a sin β), c* = 1/(c sin β),
    // β* = 60: Q(A) = 10⁴/27, Q(B) = 10⁴/49, Q(C) = 10⁴/48, Q(E) = 2·10⁴a*c*·cos 60 = 10⁴/36;
    // Q(101) = Q(A) + Q(C) + Q(E).
    {"monoclinic", {6, 7, 8, 90, 120, 90}, 168.0 * std::numbers::sqrt3, {10000.0 / 27, 10000.0 / 49, 10000.0 / 48, 0, 10000.0 / 36, 0},
     1, 0, 1, 10000.0 / 27 + 10000.0 / 48 + 10000.0 / 36},
    // a = 2, b = 3, c = 4, all angles 60: radicand 1 - 3/4 + 2/8 = 1/2, V = 24/√2; every
    // cos α* = (1/4 - 1/2)/(3/4) = -1/3; a* = bc·sin 60/V = √6/4, b* = √6/6, c* = √6/8:
    // Q(A) = 10⁴·6/16, Q(B) = 10⁴/6, Q(C) = 10⁴·6/64, Q(D) = -2·10⁴·(6/48)/3,
    // Q(E) = -2·10⁴·(6/32)/3, Q(F) = -2·10⁴·(6/24)/3; Q(111) = 62500/24.
    {"triclinic", {2, 3, 4, 60, 60, 60}, 12.0 * std::numbers::sqrt2, {3750, 10000.0 / 6, 937.5, -2500.0 / 3, -1250, -10000.0 / 6},
     1, 1, 1, 62500.0 / 24},
};

template <typename T>
double relative() {
  return std::is_same_v<T, float> ? 1e-5 : 1e-12;
}

TYPED_TEST(Kernel, KnownCellsGiveTheirHandDerivedValues) {
  using T = TypeParam;
  for (const KnownCell& k : kKnownCells) {
    SCOPED_TRACE(k.name);
    const CellValues<T> cell{T(k.cell[0]), T(k.cell[1]), T(k.cell[2]), T(k.cell[3]), T(k.cell[4]), T(k.cell[5])};
    EXPECT_NEAR(cell_volume(cell), k.volume, relative<T>() * k.volume);
    CellValues<T> q{};
    ASSERT_TRUE(powder_constants_from_cell(cell, q));
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(q[i], k.q[i], relative<T>() * 1e4) << "Q" << char('A' + i);
    const CellValues<T> hand{T(k.q[0]), T(k.q[1]), T(k.q[2]), T(k.q[3]), T(k.q[4]), T(k.q[5])};
    EXPECT_NEAR(q_hkl(hand, k.h, k.k, k.l), k.q_hkl, relative<T>() * k.q_hkl);
    const std::array<T, 7> one_based{0, hand[0], hand[1], hand[2], hand[3], hand[4], hand[5]};
    EXPECT_NEAR(q_hkl_one_based(one_based.data(), k.h, k.k, k.l), k.q_hkl, relative<T>() * k.q_hkl);
    CellValues<T> back{};
    ASSERT_TRUE(cell_from_powder_constants(hand, back));
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(back[i], k.cell[i], 10 * relative<T>() * k.cell[i]) << i;
  }
}

// The reciprocal cells and the angle routines on values known by hand.
TYPED_TEST(Kernel, ReciprocalCellsAndAnglesByHand) {
  using T = TypeParam;
  const double tol = relative<T>();
  // cos 60 = 1/2, sin 30 = 1/2, cos 120 = -1/2; sin 90 = 1 with cos 90 exactly 0.
  EXPECT_NEAR(cos_degrees(T(60)), 0.5, tol);
  EXPECT_NEAR(sin_degrees(T(30)), 0.5, tol);
  const AngleTrig<T> t = angle_trig(CellValues<T>{1, 1, 1, 60, 90, 120});
  EXPECT_NEAR(t.cos[0], 0.5, tol);
  EXPECT_EQ(t.cos[1], T(0));
  EXPECT_NEAR(t.cos[2], -0.5, tol);
  EXPECT_NEAR(t.sin[1], 1.0, tol);
  // 3-4-5: sin = 4/5 from cos = 3/5; a cosine past 1 has no sine.
  EXPECT_NEAR(sine_from_cosine(T(0.6)), 0.8, tol);
  EXPECT_EQ(sine_from_cosine(T(1.0000001)), T(0));
  // atan(√3) = 60; with a negative cosine the angle folds to 180 - 60.
  const T h = std::sqrt(T(3)) / T(2);
  EXPECT_NEAR(angle_from_sine_cosine(h, T(0.5)), 60.0, 1e2 * tol);
  EXPECT_NEAR(angle_from_sine_cosine(h, T(-0.5)), 120.0, 1e2 * tol);
  EXPECT_EQ(angle_from_sine_cosine(T(1), T(0)), T(90));
  // arc cosines: 1/2 is π/3, 0 is π/2, -1 is π.
  EXPECT_NEAR(acos_clamped(T(0.5)), std::numbers::pi / 3, tol);
  EXPECT_NEAR(acos_clamped(T(0)), std::numbers::pi / 2, tol);
  EXPECT_NEAR(acos_clamped(T(-1)), std::numbers::pi, tol);
  // all three cosines 1/2: 1 - 3/4 + 2/8.
  EXPECT_NEAR(volume_radicand<T>({0.5, 0.5, 0.5}), 0.5, tol);

  // Hexagonal a = 3, c = 5: a* = b* = 2/(3√3), c* = 1/5, γ* = 60.
  const CellValues<T> hex{3, 3, 5, 90, 90, 120};
  std::array<T, 3> r{};
  AngleTrig<T> rt;
  reciprocal_of(hex, angle_trig(hex), T(1) / cell_volume(hex), r, rt);
  EXPECT_NEAR(r[0], 2.0 / (3.0 * std::numbers::sqrt3), tol);
  EXPECT_NEAR(r[1], 2.0 / (3.0 * std::numbers::sqrt3), tol);
  EXPECT_NEAR(r[2], 0.2, tol);
  EXPECT_EQ(rt.cos[0], T(0));
  EXPECT_EQ(rt.cos[1], T(0));
  EXPECT_NEAR(angle_from_sine_cosine(rt.sin[2], rt.cos[2]), 60.0, 1e2 * tol);
  // Triclinic 2, 3, 4 at 60 degrees: cos α* = -1/3, a* = √6/4, c* = √6/8.
  const CellValues<T> tri{2, 3, 4, 60, 60, 60};
  reciprocal_of(tri, angle_trig(tri), T(1) / cell_volume(tri), r, rt);
  EXPECT_NEAR(r[0], std::sqrt(6.0) / 4, tol);
  EXPECT_NEAR(r[2], std::sqrt(6.0) / 8, tol);
  for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(rt.cos[i], -1.0 / 3, tol) << i;
  EXPECT_NEAR(rt.sin[0], std::sqrt(8.0) / 3, tol);
}

// Line positions of the cubic a = 4 cell at λ = 2 Å: d(200) = 2 gives sin θ = 1/2, 2θ = 60.
TYPED_TEST(Kernel, LinePositionsByHand) {
  using T = TypeParam;
  const double tol = relative<T>();
  const T deg = kDegreesPerRadian<T>;
  EXPECT_NEAR(*d_from_two_theta(T(60), T(2)), 2.0, tol);
  EXPECT_EQ(sin_theta_from_q(T(2500), T(2)), T(0.5));  // √2500·2/200: every step exact
  EXPECT_NEAR(*two_theta_from_q(T(2500), T(2), deg), 60.0, 60 * tol);
  EXPECT_NEAR(two_theta_from_sin_theta(T(0.5), deg), 60.0, 60 * tol);
  EXPECT_NEAR(q_from_two_theta(T(60), T(2), deg), 2500.0, 2500 * tol);
  EXPECT_EQ(d_from_q(T(625)), T(4));     // d(100) = a
  EXPECT_EQ(q_from_d(T(4)), T(625));
  EXPECT_NEAR(d_from_q(T(1875)), 4.0 / std::numbers::sqrt3, tol);  // d(111) = a/√3
  EXPECT_NEAR(q_from_d(T(4.0 / std::numbers::sqrt3)), 1875.0, 1875 * tol);
  // λ·deg·dq/(200·√Q) with λ = 2, √Q = 50: deg/5000 per unit of Q.
  EXPECT_NEAR(two_theta_width_from_q_width(T(1), T(2500), T(2), deg), 180.0 / std::numbers::pi / 5000.0, tol);
}

// Where a program's printed figures rest on the operation order, the single-precision result
// is pinned to the bit.  Each value is the chain of correctly rounded float operations in the
// order the routine documents; the other order is named with the bits it would give.  HURP6's
// reduction compares Q(hkl) of the constants (q_hkl_one_based); the zone programs, VEXT and
// MIRGASTO print d, Q, sin θ and 2θ from these routines with the seven-figure degrees.
TEST(KernelProgramOrders, SinglePrecisionBitsByHand) {
  const float deg = kDegreesPerRadian7;
  // Hexagonal a = 3: Q(100) = 4·10⁴/27 = 1481.4815 (0x1.725ed0p+10), d = a·√3/2 = 2.5980762.
  // 100/√Q rounds to 0x1.4c8dc4p+1; √(10⁴/Q) would give 0x1.4c8dc2p+1.
  EXPECT_EQ(d_from_q(40000.0f / 27.0f), 0x1.4c8dc4p+1f);
  // Cubic a = 4: d(111) = 4/√3 = 2.3094011 (0x1.279a74p+1). 10⁴/(d·d) is 1875.0001
  // (0x1.d4c002p+10); (100/d)² would give 1875 exactly.
  EXPECT_EQ(q_from_d(0x1.279a74p+1f), 0x1.d4c002p+10f);
  // The same line at λ = 1.5406: sin θ = λ√3/8 = 0.33354968; √Q·λ/200 is 0x1.558e0ap-2,
  // √Q·(λ/200) would be 0x1.558e0cp-2.
  const float s = sin_theta_from_q(1875.0f, 1.5406f);
  EXPECT_EQ(s, 0x1.558e0ap-2f);
  // 2θ of a line at Q is 2θ of its sin θ: the same bits through either routine.
  EXPECT_EQ(*two_theta_from_q(1875.0f, 1.5406f, deg), two_theta_from_sin_theta(s, deg));
  // sin θ = 1/2: asin is π/6 (0x1.0c1524p-1), doubled exactly, times 57.29578 is 60.000004
  // (0x1.e00002p+5), not 60: the seven-figure degrees show in the last bits.
  EXPECT_EQ(two_theta_from_sin_theta(0.5f, deg), 0x1.e00002p+5f);
  // Width of one unit of Q at Q = 1875, λ = 1.5406: λ·deg = 88.27096, /(200·√1875) gives
  // 0.010192527 (0x1.4dfd1ep-7).
  EXPECT_EQ(two_theta_width_from_q_width(1.0f, 1875.0f, 1.5406f, deg), 0x1.4dfd1ep-7f);
  // Triclinic 2, 3, 4 at 60 degrees (constants above, in single precision); the terms summed
  // h²Q(A) first and h·k·Q(F) last.  Q(111) = 2604.1667 by hand; in that order 2604.1665
  // (0x1.458554p+11), where the h·k term right after k²Q(B) would give 2604.1667 and the
  // reverse order 2604.1670.  Q(211) = 10937.5 by hand; in that order 10937.499
  // (0x1.55cbfep+13).
  const std::array<float, 7> tri = {0, 3750.0f, 10000.0f / 6.0f, 937.5f, -2500.0f / 3.0f, -1250.0f, -10000.0f / 6.0f};
  EXPECT_EQ(q_hkl_one_based(tri.data(), 1, 1, 1), 0x1.458554p+11f);
  EXPECT_EQ(q_hkl_one_based(tri.data(), 2, 1, 1), 0x1.55cbfep+13f);
  EXPECT_EQ(q_hkl(CellValues<float>{tri[1], tri[2], tri[3], tri[4], tri[5], tri[6]}, 1, 1, 1), 0x1.458554p+11f);
}

TYPED_TEST(Kernel, LinearSolverPivotsAndReportsSingular) {
  using T = TypeParam;
  // x = (1, -2, 3): the first pivot is zero, so the rows must be exchanged.
  std::vector<T> a = {0, 2, 1, 1, 1, 1, 2, -1, 3};
  std::vector<T> b = {-1, 2, 13};
  ASSERT_TRUE(solve_linear<T>(a, b, 3));
  EXPECT_NEAR(b[0], 1, 1e-5);
  EXPECT_NEAR(b[1], -2, 1e-5);
  EXPECT_NEAR(b[2], 3, 1e-5);
  std::vector<T> singular = {1, 2, 2, 4};
  std::vector<T> rhs = {1, 2};
  EXPECT_FALSE(solve_linear<T>(singular, rhs, 2));
  std::vector<T> one = {4};
  std::vector<T> r1 = {2};
  ASSERT_TRUE(solve_linear<T>(one, r1, 1));
  EXPECT_EQ(r1[0], T(0.5));
  std::vector<T> big(13 * 13, 1), rb(13, 1);
  EXPECT_FALSE(solve_linear<T>(big, rb, 13));  // beyond the solver's bound
  EXPECT_FALSE(solve_linear<T>(big, rb, 0));
  std::vector<T> small = {1e-30f, 0, 0, 1e-30f}, rs = {1, 1};
  EXPECT_FALSE(solve_linear<T>(small, rs, 2, T(1e-20)));  // below the caller's tolerance
}

TYPED_TEST(Kernel, ArcCosineHeldToItsDomain) {
  using T = TypeParam;
  const T one = static_cast<T>(1);
  const T past = std::nextafter(one, static_cast<T>(2));
  EXPECT_EQ(acos_clamped(past), static_cast<T>(0));
  EXPECT_EQ(acos_clamped(-past), std::acos(-one));
  EXPECT_EQ(acos_clamped(static_cast<T>(3)), static_cast<T>(0));
  EXPECT_EQ(acos_clamped(one), static_cast<T>(0));
  EXPECT_TRUE(std::isnan(acos_clamped(std::numeric_limits<T>::quiet_NaN())));
}

TEST(CrystalSystem, PedigreeCodes) {
  struct Case {
    CrystalSystem system;
    const char* code;
  };
  for (Case c : {Case{CrystalSystem::cubic, "Cub"}, Case{CrystalSystem::tetragonal, "Tet"},
                 Case{CrystalSystem::hexagonal, "Hex"}, Case{CrystalSystem::orthorhombic, "Ort"},
                 Case{CrystalSystem::monoclinic, "Mon"}, Case{CrystalSystem::triclinic, "Tri"}}) {
    EXPECT_EQ(pedigree_code(c.system), c.code);
    EXPECT_EQ(system_of_pedigree_code(std::string(c.code) + "__7"), c.system);
  }
  EXPECT_EQ(pedigree_code(CrystalSystem::rhombohedral), "Hex");
  EXPECT_FALSE(system_of_pedigree_code("Xyz001"));
  EXPECT_EQ(system_name(CrystalSystem::orthorhombic), "orthorhombic");
}

}  // namespace
}  // namespace halvorin::cell
