// The engine's lattice reduction: a lattice given in a skewed basis comes back as a cell of
// it that indexes every line of the lattice: its primitive cell, or the conventional cell of
// its centring (two or four times the volume), whatever basis it started from.
#include "lib/zone/reduction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "testsupport/bravais.h"
#include "testsupport/testsupport.h"

namespace halvorin::zone {
namespace {

namespace ts = halvorin::testsupport;

// True when some h, k, l in -8..8 gives Q within 1e-4 of `q` relative from the constants.
bool indexes(const LatticeRow& w, double q) {
  for (int h = -8; h <= 8; ++h)
    for (int k = -8; k <= 8; ++k)
      for (int l = -8; l <= 8; ++l) {
        const double v = h * h * double(w[1]) + k * k * double(w[2]) + l * l * double(w[3]) + k * l * double(w[4]) +
                         h * l * double(w[5]) + h * k * double(w[6]);
        if (std::fabs(v - q) <= 1e-4 * q) return true;
      }
  return false;
}

TEST(ZoneReduction, ASkewedBasisComesBackAsTheSameLattice) {
  struct Case {
    ts::Cell cell;
    ts::Centring centring;
  };
  const std::vector<Case> cases = {{{5.43, 7.21, 9.87, 90, 90, 90}, ts::Centring::P},
                                   {{7.0, 8.0, 9.0, 90, 100, 90}, ts::Centring::P},
                                   {{7.45, 5.93, 10.21, 90, 103.6, 90}, ts::Centring::C},
                                   {{5.1, 6.3, 7.7, 82.0, 95.5, 101.0}, ts::Centring::P},
                                   {{4.5, 4.5, 9.2, 90, 90, 90}, ts::Centring::I}};
  std::mt19937_64 rng(37);
  for (const Case& c : cases) {
    const ts::Cell primitive = ts::primitive_cell(c.cell, c.centring);
    for (int trial = 0; trial < 4; ++trial) {
      const ts::Cell skew = ts::transform_cell(primitive, ts::random_unimodular(rng, 2));
      const ts::PowderConstants q = ts::powder_constants_from_cell(skew);
      LatticeRow w{};
      for (size_t i = 0; i < 6; ++i) w[i + 1] = static_cast<float>(q[i]);
      reduce_lattice(w, 0.5f, 1.0f, true, [](int32_t) {});
      ASSERT_GT(w[1], 0.0f) << ts::describe(skew);
      const double ratio = double(volume_of(w.data())) / ts::volume(primitive);
      EXPECT_TRUE(std::fabs(ratio - 1) < 2e-4 || std::fabs(ratio - 2) < 4e-4 || std::fabs(ratio - 4) < 8e-4)
          << ratio << " from " << ts::describe(skew);
      for (const ts::PatternLine& line : ts::generate_lines(c.cell, c.centring, {.n_lines = 20, .wavelength = 1.5406}))
        EXPECT_TRUE(indexes(w, line.q)) << line.h << " " << line.k << " " << line.l << " from " << ts::describe(skew);
    }
  }
}

TEST(ZoneReduction, SwapqExchangesTwoAxesWithTheirCrossTerms) {
  std::array<float, 7> q{0, 1, 2, 3, 4, 5, 6};  // a b c d e f: d pairs b,c; e c,a; f a,b
  SWAPQ(q.data(), 1, 2);
  const std::array<float, 7> expect{0, 2, 1, 3, 5, 4, 6};
  EXPECT_EQ(q, expect);
}

}  // namespace
}  // namespace halvorin::zone
