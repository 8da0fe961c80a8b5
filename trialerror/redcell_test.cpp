// Cell reduction: the form table entry by entry, textbook lattices, reduced cells against an
// independent reduction, and a cell whose search does not converge.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "lib/runtime/unit.h"
#include "testsupport/testsupport.h"
#include "trialerror/redcell.h"

namespace halvorin::druso {
namespace {

namespace ts = halvorin::testsupport;

struct Listing {
  MemoryUnit out, cnd;
  Druso st;
  Listing() {
    st.units.bind(OUT, &out);
    st.units.bind(CND, &cnd);
  }
};

int32_t det(const IntMatrix3& m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
         m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// Lattice points per conventional cell of each lattice code: P 1, C and I 2, F 4, R 3.
int32_t points(int32_t latcd) {
  static constexpr int32_t kPoints[14] = {4, 3, 1, 2, 2, 2, 2, 1, 1, 2, 1, 4, 1, 1};
  return kPoints[latcd - 1];
}

TEST(Reduction, EveryFormMatrixSpansItsCentredCell) {
  // the conventional cell of a form holds as many primitive cells as its lattice has points
  for (int32_t n = 1; n <= 44; ++n) {
    SCOPED_TRACE(n);
    const int32_t latcd = FORM_LATTICE[static_cast<size_t>(n - 1)];
    ASSERT_GE(latcd, 1);
    ASSERT_LE(latcd, 14);
    EXPECT_EQ(std::abs(det(TRFORM[static_cast<size_t>(n - 1)])), points(latcd));
  }
}

// Reduced forms of textbook lattices, given by a primitive cell (a b c alpha beta gamma).
struct FormCase {
  std::string name;
  std::array<float, 6> cell;
  int32_t form, latcd;
  std::string system_line;
  std::array<float, 6> conventional;  // edges and angles of the conventional cell
};

TEST(Reduction, FormsOfTextbookLattices) {
  const float r2 = std::sqrt(2.0f);
  const std::vector<FormCase> cases = {
      {"cubic F as a 60-degree rhombohedron", {4, 4, 4, 60, 60, 60}, 1, 1, "      CUBIC F",
       {4 * r2, 4 * r2, 4 * r2, 90, 90, 90}},
      {"cubic P", {5, 5, 5, 90, 90, 90}, 3, 3, "      CUBIC P", {5, 5, 5, 90, 90, 90}},
      {"tetragonal P", {4, 4, 7, 90, 90, 90}, 11, 8, "      TETRAGONAL P", {4, 4, 7, 90, 90, 90}},
      {"orthorhombic P", {4, 5, 6, 90, 90, 90}, 32, 13, "      ORTHORHOMBIC P", {}},
      {"hexagonal P", {3, 3, 5, 90, 90, 120}, 12, 9, "      HEXAGONAL P", {}},
      {"monoclinic P", {4, 5, 6, 90, 100, 90}, 0, 14, "      MONOCLINIC P", {}},
      {"triclinic", {4.1f, 5.3f, 6.2f, 81, 97, 104}, 0, 11, "      TRICLINIC P", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Listing l;
    const Reduction red = reduce_cell(l.st, c.cell);
    EXPECT_TRUE(red.converged);
    if (c.form != 0) {
      EXPECT_EQ(red.NFORM, c.form);
    }
    EXPECT_EQ(red.LATCD, c.latcd);
    bool found = false;
    for (const auto& rec : l.cnd.records) found = found || rec == c.system_line;
    EXPECT_TRUE(found) << c.system_line;
    EXPECT_EQ(l.out.records, l.cnd.records);  // the same records on both units
    if (c.conventional[0] > 0) {
      for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(red.conventional[i], c.conventional[i], 2e-3) << i;
    }
    const float v = static_cast<float>(ts::volume({c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]}));
    EXPECT_NEAR(red.reduced_volume, v, 1e-3 * v);
    EXPECT_NEAR(red.conventional_volume, v * static_cast<float>(points(red.LATCD)), 2e-3 * v);
  }
}

TEST(Reduction, RhombohedralCellGivesFormOneListing) {
  Listing l;
  std::array<float, 6> cell = {4, 4, 4, 60, 60, 60};
  REDCELL(l.st, cell);
  const auto& r = l.cnd.records;
  auto has = [&](const std::string& text) {
    for (const auto& rec : r)
      if (rec == text) return true;
    return false;
  };
  // records derived by hand from their layouts
  EXPECT_TRUE(has("      REDUCED FORM NUMBER =  1 INT.TAB.1,SECT. 5.1"));
  EXPECT_TRUE(has("      CUBIC F"));
  // 60 degrees through the factor 0.0174533 gives cos 60 a little below 1/2, so the
  // squared edge is 32.00001 and its root rounds up in the fifth decimal
  EXPECT_TRUE(has("      A=  5.65686 B=  5.65686 C=  5.65686"));
  EXPECT_TRUE(has("      ALFA= 90.0000 BETA= 90.0000 GAMMA= 90.0000"));
  EXPECT_TRUE(has("      TOLERANCE=0.0500"));
  // on return the cell is the conventional cell
  EXPECT_NEAR(cell[0], 4 * std::sqrt(2.0f), 1e-4);
  EXPECT_EQ(cell[3], 90.0f);
}

TEST(Reduction, ReducedCellComesBackUnchanged) {
  // a <= b <= c, all angles obtuse and within the reduction conditions
  Listing l;
  const std::array<float, 6> cell = {4.0f, 5.0f, 6.0f, 95.0f, 100.0f, 105.0f};
  const Reduction red = reduce_cell(l.st, cell);
  EXPECT_EQ(red.restarts, 0);
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(red.reduced[i], cell[i], 2e-3) << i;
}

TEST(Reduction, ReducedCellsMatchAnIndependentReduction) {
  // skewed bases of random lattices: the reduced cell is the lattice's own, whatever the basis
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> edge(3.5, 9.0), ang(70.0, 110.0);
  std::uniform_int_distribution<int> mix(-1, 1);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    ts::Cell truth{edge(gen), edge(gen), edge(gen), ang(gen), ang(gen), ang(gen)};
    ts::Metric g;
    try {
      g = ts::metric_tensor(truth);
    } catch (const std::invalid_argument&) {
      continue;
    }
    // new basis (a, b + i a, c + j a + k b)
    const int i = mix(gen), j = mix(gen), k = mix(gen);
    const std::array<std::array<double, 3>, 3> m = {{{1, 0, 0}, {double(i), 1, 0}, {double(j), double(k), 1}}};
    ts::Metric h{};
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q)
        for (int r = 0; r < 3; ++r)
          for (int s = 0; s < 3; ++s) h[p][q] += m[p][r] * g[r][s] * m[q][s];
    const ts::Cell skew = ts::cell_from_metric(h);
    Listing l;
    const Reduction red = reduce_cell(
        l.st, {float(skew.a), float(skew.b), float(skew.c), float(skew.alpha), float(skew.beta), float(skew.gamma)});
    ASSERT_TRUE(red.converged);
    const ts::Cell found{red.reduced[0], red.reduced[1], red.reduced[2],
                         red.reduced[3], red.reduced[4], red.reduced[5]};
    const ts::Cell ref = ts::reduce(truth);
    EXPECT_TRUE(ts::same_lattice(found, ts::Centring::P, truth, ts::Centring::P)) << ts::describe(found);
    // the edges of a reduced cell are the three shortest independent lattice vectors
    EXPECT_NEAR(found.a, ref.a, 2e-3 * ref.a);
    EXPECT_NEAR(found.b, ref.b, 2e-3 * ref.b);
    EXPECT_NEAR(found.c, ref.c, 2e-3 * ref.c);
  }
}

TEST(Reduction, SearchThatDoesNotConvergeEndsAfterItsRestarts) {
  // (a, b, c + 10a + 10b) of a cubic lattice: no small matrix reaches c, and every
  // space-diagonal restart lengthens the third axis further
  Listing l;
  Metric6 g;
  g.A = 25;
  g.B = 25;
  g.C = 25 * (1 + 100 + 100);
  g.D = 25 * 10;  // b.(c + 10a + 10b)
  g.E = 25 * 10;
  g.F = 0;
  Metric6 reduced;
  int32_t itype = 0, restarts = 0;
  EXPECT_FALSE(REDLOOP(l.st, g, reduced, RTOL, itype, restarts));
  EXPECT_EQ(restarts, kMaxDiagonalRestarts);
  int n = 0;
  for (const auto& rec : l.out.records) n += rec == " SPACE DIAGONAL TEST " ? 1 : 0;
  EXPECT_EQ(n, kMaxDiagonalRestarts);
  EXPECT_TRUE(l.cnd.records.empty());
}

}  // namespace
}  // namespace halvorin::druso
