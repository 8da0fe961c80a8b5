// The dichotomy stage on its own: the lines of a known cell, its basis set, and a program that
// keeps every passing level-7 box. The true Alpha* and Beta* come from the cell, not from the
// search.
#include "gridsearch/grid_dichotomy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "testsupport/testsupport.h"

namespace halvorin::gridsearch {
namespace {

namespace ts = halvorin::testsupport;

struct KeptBox {
  float alpha = 0.0f, beta = 0.0f;  // centre of the box, Beta* as the box's sign pass means it
};

// Keeps every passing level-7 box and steers the search as a program does, by the last one.
struct KeepAll final : DichotomyProgram {
  std::vector<KeptBox> kept;
  int32_t level1 = 0;
  void store(Dichotomy& s, float alo, float ahi, float blo, float bhi) override {
    kept.push_back({(alo + ahi) / 2.0f, pass_beta((blo + bhi) / 2.0f, s.pass)});
    s.u = alo + s.delta1 / 32.0f;
    s.v = blo + s.delta1 / 32.0f;
  }
  void level1_searched() override { ++level1; }
};

struct CellCase {
  const char* name;
  ts::Cell cell;
};

TEST(Dichotomy, KeepsABoxAtTheTrueReciprocalAnglesOfTheCell) {
  const std::vector<CellCase> cases = {
      {"monoclinic", {7.0, 8.0, 9.0, 90.0, 100.0, 90.0}},
      {"triclinic", {5.1, 6.3, 7.7, 82.0, 95.5, 101.0}},
      {"triclinic 30", {6.3, 7.9, 10.4, 99.0, 104.0, 87.0}},
  };
  constexpr double kWavelength = 1.54056;
  constexpr double kRad = 3.14159265358979 / 180.0;
  for (const CellCase& c : cases) {
    ts::PatternOptions o;
    o.n_lines = 24;
    o.wavelength = kWavelength;
    const auto lines = ts::generate_lines(c.cell, ts::Centring::P, o);
    ts::PowderConstants q = ts::powder_constants_from_cell(c.cell);
    // Reversing c changes the signs of Q(D) and Q(E) together and leaves the lattice: the
    // search looks for Alpha* up to 90 degrees only.
    if (q[3] < 0.0) {
      q[3] = -q[3];
      q[4] = -q[4];
    }
    const double alpha_star = std::acos(q[3] / (2.0 * std::sqrt(q[1] * q[2])));
    const double beta_star = std::acos(q[4] / (2.0 * std::sqrt(q[0] * q[2])));

    BoxTest box;
    box.N = static_cast<int32_t>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
      // The window of a line: the change of Q' = 1/d^2 for 2-theta 0.04 degrees lower.
      const double d = lines[i].d;
      const double err = kWavelength / (2.0 * std::sin(std::asin(kWavelength / (2.0 * d)) - 0.02 * kRad)) - d;
      box.IQ[i + 1] = scaled(static_cast<float>(1.0 / (d * d)));
      box.IDQ[i + 1] = scaled(static_cast<float>(2.0 * err / (d * d * d)));
    }
    const double qn = 1.0 / (lines.back().d * lines.back().d);
    KeepAll program;
    Dichotomy search(box, program, static_cast<float>(q[0] / 1e4), static_cast<float>(q[1] / 1e4),
                     static_cast<float>(q[2] / 1e4), static_cast<float>(q[5] / 1e4), static_cast<float>(qn), 0);
    search.run(static_cast<float>(q[5]), 60.0f, 60.0f, 1);

    EXPECT_GT(program.level1, 0) << c.name;
    ASSERT_FALSE(program.kept.empty()) << c.name;
    // A level-7 box is 2.5/64 degrees wide; the boxes next to the last one kept are passed
    // over, so the nearest kept box lies within 2 degrees.
    bool found = false;
    for (const KeptBox& k : program.kept)
      found = found || (std::fabs(k.alpha - alpha_star) < 2.0 * kRad && std::fabs(k.beta - beta_star) < 2.0 * kRad);
    EXPECT_TRUE(found) << c.name << ": Alpha* " << alpha_star / kRad << ", Beta* " << beta_star / kRad << ", "
                       << program.kept.size() << " boxes kept";
  }
}

}  // namespace
}  // namespace halvorin::gridsearch
