#include "lib/cell/kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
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
CellSix<T> six(const ts::Cell& c) {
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
    const CellSix<T> cell = six<T>(c);
    EXPECT_NEAR(cell_volume(cell) / ts::volume(c), 1.0, tolerance<T>());
    CellSix<T> q{};
    ASSERT_TRUE(powder_constants(cell, q));
    const ts::PowderConstants expect = ts::powder_constants(c);
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(q[i], expect[i], tolerance<T>() * (1.0 + std::fabs(expect[i]))) << i;
    // and back, and Q(hkl) from the constants
    CellSix<T> back{};
    ASSERT_TRUE(cell_from_powder_constants(q, back));
    for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(back[i], cell[i], 20 * tolerance<T>() * cell[i]) << i;
    EXPECT_NEAR(q_hkl(q, 1, -2, 3), ts::q_value(expect, 1, -2, 3), 1e2 * tolerance<T>() * ts::q_value(expect, 1, -2, 3));
    // the reciprocal of the reciprocal cell is the cell
    const AngleTrig<T> t = angle_trig(cell);
    std::array<T, 3> r{}, rr{};
    AngleTrig<T> rt, back_trig;
    reciprocal_of(cell, t, T(1) / cell_volume(cell), r, rt);
    const CellSix<T> rcell{r[0], r[1], r[2], 0, 0, 0};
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
  CellSix<T> q{};
  ASSERT_TRUE(powder_constants(CellSix<T>{10, 10, 10, 90, 90, 90}, q));
  EXPECT_EQ(q[3], T(0));
  EXPECT_EQ(q[4], T(0));
  EXPECT_EQ(q[5], T(0));
  const CellSix<T> mono{6.2, 7.4, 8.9, 90, 100, 90};
  std::array<T, 3> r{};
  AngleTrig<T> rt;
  reciprocal_of(mono, angle_trig(mono), T(1) / cell_volume(mono), r, rt);
  EXPECT_EQ(rt.cos[0], T(0));
  EXPECT_EQ(rt.cos[2], T(0));
  EXPECT_EQ(angle_from(rt.sin[0], rt.cos[0]), T(90));
  EXPECT_NEAR(angle_from(rt.sin[1], rt.cos[1]), T(80), 1e-4);
  ASSERT_TRUE(powder_constants(CellSix<T>{6.2, 7.4, 8.9, 90, 100, 90}, q));
  EXPECT_GT(q[4], T(0));  // beta* = 80: cos(beta*) > 0
}

TYPED_TEST(Kernel, ValuesThatFormNoCellAreRefused) {
  using T = TypeParam;
  const std::vector<CellSix<T>> bad = {{0, 5, 5, 90, 90, 90},     {-5, 5, 5, 90, 90, 90}, {5, 5, 5, 120, 120, 121},
                                       {5, 5, 5, 10, 10, 100},     {5, 5, 5, 0, 90, 90}};
  for (const auto& c : bad) {
    CellSix<T> out{1, 1, 1, 1, 1, 1};
    EXPECT_EQ(cell_volume(c), T(0));
    EXPECT_FALSE(powder_constants(c, out));
    EXPECT_EQ(out, (CellSix<T>{}));
  }
  const std::vector<CellSix<T>> bad_q = {{0, 100, 100, 0, 0, 0}, {100, -1, 100, 0, 0, 0}, {100, 100, 100, 200, 0, 0},
                                         {100, 100, 100, 150, 150, -150}};
  for (const auto& q : bad_q) {
    CellSix<T> out{1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(cell_from_powder_constants(q, out));
    EXPECT_EQ(out, (CellSix<T>{}));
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
    const ts::PowderConstants qc = ts::powder_constants(c);
    const std::array<T, 7> one_based = {0, T(qc[0]), T(qc[1]), T(qc[2]), T(qc[3]), T(qc[4]), T(qc[5])};
    for (const ts::PatternLine& line : ts::generate_lines(c, ts::Centring::P, {.n_lines = 30, .wavelength = wl})) {
      const T q = static_cast<T>(line.q);
      const double rel = 10 * tolerance<T>();
      EXPECT_NEAR(sin_theta_at_q(q, T(wl)), std::sin(line.theta * std::numbers::pi / 180.0), rel);
      EXPECT_NEAR(d_at_q(q) / line.d, 1.0, rel);
      EXPECT_NEAR(q_at_d(static_cast<T>(line.d)) / line.q, 1.0, rel);
      const auto tt = two_theta_at_q(q, T(wl), deg);
      ASSERT_TRUE(tt.has_value());
      EXPECT_NEAR(*tt, line.two_theta, rel * line.two_theta);
      EXPECT_NEAR(q_at_two_theta(T(line.two_theta), T(wl), deg) / line.q, 1.0, rel);
      // a small step's width, over cos θ, is the step of 2θ
      const double dq = line.q * 1e-6;
      const double step = 2.0 * std::asin(std::sqrt(line.q + dq) * wl / 200.0) * 180.0 / std::numbers::pi - line.two_theta;
      EXPECT_NEAR(two_theta_width_at_q(T(dq), q, T(wl), deg) / std::cos(line.theta * std::numbers::pi / 180.0) / step,
                  1.0, 1e-3);
      EXPECT_NEAR(q_hkl_one_based(one_based.data(), line.h, line.k, line.l) / line.q, 1.0, rel);
    }
  }
  const T nan = std::numeric_limits<T>::quiet_NaN();
  for (T q : {T(0), T(-1), nan, T(1e5)}) EXPECT_FALSE(two_theta_at_q(q, T(wl), deg)) << q;  // 1e5: d below λ/2
}

// The routines give the bits of the expressions as the programs write them, with the
// program's own degrees per radian.
TEST(KernelProgramOrders, SameBitsAsTheWrittenExpressions) {
  const float deg = kDegreesPerRadian7;
  for (const float wl : {1.5406f, 1.540598f, 0.70930f, 2.2897f}) {
    for (const ts::PatternLine& line : ts::generate_lines({5.1, 6.3, 7.2, 81.5, 97.3, 104.2}, ts::Centring::P,
                                                   {.n_lines = 40, .wavelength = wl})) {
      const float q = static_cast<float>(line.q), d = static_cast<float>(line.d);
      const float tt = static_cast<float>(line.two_theta);
      SCOPED_TRACE(::testing::Message() << "wl " << wl << " q " << q);
      // 2θ of Q: 2·asin(√Q·λ/200)·deg
      EXPECT_EQ(*two_theta_at_q(q, wl, deg), 2.0f * std::asin(std::sqrt(q) * wl / 200.0f) * deg);
      // 2θ of d: θ = asin(λ/2d)·deg first, then doubled; and 2·asin(λ/2d)·deg
      const float theta = std::asin(wl / (2.0f * d)) * deg;
      EXPECT_EQ(two_theta_of_sin_theta(wl / (2.0f * d), deg), 2.0f * theta);
      EXPECT_EQ(two_theta_of_sin_theta(wl / (2.0f * d), deg), 2.0f * std::asin(wl / (2.0f * d)) * deg);
      EXPECT_EQ(q_at_d(d), 10000.0f / (d * d));
      // Q of 2θ: s = sin(2θ/(2·deg)), s²/(λ/200)²
      const float s = std::sin(tt / (2.0f * deg));
      const float lam = wl / 200.0f;
      EXPECT_EQ(q_at_two_theta(tt, wl, deg), s * s / (lam * lam));
      EXPECT_EQ(d_at_q(q), 100.0f / std::sqrt(q));
      EXPECT_EQ(two_theta_width_at_q(0.01f * q, q, wl, deg), wl * deg * (0.01f * q) / (200.0f * std::sqrt(q)));
      // d of 2θ in double precision, λ/(2·sin(2θ/(2·deg)))
      const double ddeg = 57.29577951;
      EXPECT_EQ(*d_from_two_theta(line.two_theta, static_cast<double>(wl), ddeg),
                static_cast<double>(wl) / (2.0 * std::sin(line.two_theta / (2.0 * ddeg))));
    }
  }
  const std::array<float, 7> q = {0, 0.0123f, 0.0456f, 0.0789f, -0.0031f, 0.0017f, -0.0009f};
  for (const auto& [h, k, l] : {std::array{1, 0, 0}, {1, -2, 3}, {-4, 5, -6}, {7, 0, -2}}) {
    const float written = static_cast<float>(h * h) * q[1] + static_cast<float>(k * k) * q[2] +
                          static_cast<float>(l * l) * q[3] + static_cast<float>(k * l) * q[4] +
                          static_cast<float>(h * l) * q[5] + static_cast<float>(h * k) * q[6];
    EXPECT_EQ(q_hkl_one_based(q.data(), h, k, l), written);
    EXPECT_EQ(q_hkl_one_based(q.data(), h, k, l), q_hkl(CellSix<float>{q[1], q[2], q[3], q[4], q[5], q[6]}, h, k, l));
  }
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
  for (const T c : {static_cast<T>(-0.75), static_cast<T>(0), static_cast<T>(0.3), one, -one})
    EXPECT_EQ(acos_clamped(c), std::acos(c)) << c;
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
