// Cell reduction: the form table entry by entry, textbook lattices, reduced cells against an
// independent reduction, and a cell whose search does not converge.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "lib/runtime/unit.h"
#include "testsupport/bravais.h"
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

TEST(Reduction, FarSkewedBasisIsShortenedBeforeTheSearch) {
  // (a, b, c + 10a + 10b) of a cubic lattice: no small matrix reaches c, and a space-diagonal
  // restart would only lengthen the third axis further; the shortened basis is the cube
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
  ASSERT_TRUE(REDLOOP(l.st, g, reduced, RTOL, itype, restarts));
  EXPECT_EQ(restarts, 0);
  EXPECT_NEAR(reduced.A, 25, 1e-3);
  EXPECT_NEAR(reduced.B, 25, 1e-3);
  EXPECT_NEAR(reduced.C, 25, 1e-3);
  EXPECT_EQ(reduced.D, 0.0f);
  EXPECT_EQ(reduced.E, 0.0f);
  EXPECT_EQ(reduced.F, 0.0f);
}

TEST(Reduction, SearchThatDoesNotConvergeEndsAfterItsRestarts) {
  // a metric of no lattice (negative determinant): no basis ever meets the conditions
  Listing l;
  Metric6 g;
  g.A = 25;
  g.B = 25;
  g.C = 25;
  g.D = -20;
  g.E = -20;
  g.F = -20;
  Metric6 reduced;
  int32_t itype = 0, restarts = 0;
  EXPECT_FALSE(REDLOOP(l.st, g, reduced, RTOL, itype, restarts));
  EXPECT_EQ(restarts, kMaxDiagonalRestarts);
  int n = 0;
  for (const auto& rec : l.out.records) n += rec == " SPACE DIAGONAL TEST " ? 1 : 0;
  EXPECT_EQ(n, kMaxDiagonalRestarts);
  EXPECT_TRUE(l.cnd.records.empty());
}

// The lattice a lattice code names, in the words of the reference.
ts::LatticeName lattice_of_code(int32_t latcd) {
  static const ts::LatticeName kNames[14] = {
      {"Cubic", 'F'},        {"Rhombohedral", 'R'}, {"Cubic", 'P'},        {"Cubic", 'I'},
      {"Tetragonal", 'I'},   {"Orthorhombic", 'I'}, {"Monoclinic", 'C'},   {"Tetragonal", 'P'},
      {"Hexagonal", 'P'},    {"Orthorhombic", 'C'}, {"Triclinic", 'P'},    {"Orthorhombic", 'F'},
      {"Orthorhombic", 'P'}, {"Monoclinic", 'P'}};
  return latcd >= 1 && latcd <= 14 ? kNames[latcd - 1] : ts::LatticeName{"none", '?'};
}

// The angles a conventional cell of the system must show (0: free).
std::array<float, 3> fixed_angles(const std::string& system) {
  if (system == "Triclinic") return {0, 0, 0};
  if (system == "Monoclinic") return {90, 0, 90};
  if (system == "Hexagonal" || system == "Rhombohedral") return {90, 90, 120};
  return {90, 90, 90};
}

std::array<float, 6> as_floats(const ts::Cell& c) {
  return {float(c.a), float(c.b), float(c.c), float(c.alpha), float(c.beta), float(c.gamma)};
}

TEST(Reduction, RandomLatticesOfEveryBravaisTypeInThreeSettings) {
  // 14 types x 40 lattices, each given as its primitive cell, its Niggli-reduced cell and a
  // skewed primitive basis; spglib names the lattice.  A lattice that lies within a loose
  // tolerance of a higher one is left out (the generator keeps those rare).
  if (!ts::spglib_available()) GTEST_SKIP() << "python3-spglib is not installed (.ci/deps installs it)";
  constexpr int kPerType = 40;
  std::mt19937_64 rng(34);
  const ts::JudgedLattices lattices = ts::random_lattices_judged(kPerType, rng);
  ASSERT_EQ(lattices.reference.size(), lattices.samples.size()) << lattices.error;

  const auto judged = lattices.unambiguous();
  for (const auto& [sample, expected] : judged) {
    const ts::BravaisSample& s = *sample;
    EXPECT_EQ(expected, ts::lattice_name(s.type)) << ts::describe(s.cell, s.centring);  // the generator's own claim
    const ts::Cell primitive = ts::primitive_cell(s.cell, s.centring);
    const std::pair<const char*, ts::Cell> settings[3] = {
        {"primitive", primitive},
        {"reduced", ts::reduce(s.cell, s.centring)},
        {"skewed", ts::transform_cell(primitive, ts::random_unimodular(rng))}};
    for (const auto& [setting, cell] : settings) {
      Listing l;
      const Reduction red = reduce_cell(l.st, as_floats(cell));
      const ts::LatticeName found = lattice_of_code(red.LATCD);
      EXPECT_EQ(found, expected) << ts::bravais_symbol(s.type) << " " << setting << " " << ts::describe(cell)
                                 << " form " << red.NFORM << ": found " << ts::describe(found) << ", spglib "
                                 << ts::describe(expected);
      if (!(found == expected)) continue;
      // the conventional cell printed shows the system's angles and holds the lattice's points
      const auto want = fixed_angles(expected.system);
      for (size_t k = 0; k < 3; ++k) {
        if (want[k] != 0) {
          EXPECT_NEAR(red.conventional[3 + k], want[k], 0.1f) << setting << " angle " << k;
        }
      }
      const ts::Cell conv{red.conventional[0], red.conventional[1], red.conventional[2],
                          red.conventional[3], red.conventional[4], red.conventional[5]};
      EXPECT_TRUE(ts::same_lattice(conv, ts::centring_from_letter(found.centring), s.cell, s.centring, 2e-3))
          << ts::bravais_symbol(s.type) << " " << setting << " conventional " << ts::describe(conv);
    }
  }
  EXPECT_GE(judged.size(), 500u);
}

// Reduced cells that only the full conditions of a form place right: a monoclinic I lattice
// of form 43 (2|D+E+F| = A+B, |2D+F| = B, with |F| well above the tolerance), and an
// orthorhombic F lattice whose two shortest reduced edges agree within the tolerance, so that
// its cell is tried against the classes of equal edges before the general one.
TEST(Reduction, BoundaryFormsAndTheFallThroughOfClasses) {
  struct Case {
    const char* what;
    ts::Cell cell;  // primitive
    int32_t form, latcd;
    const char* system_line;
  };
  // A = 20, B = 30, C = 50, F = -4, D = -(B - |F|)/2, E = -(A - |F|)/2 (A^2)
  const ts::Cell form43 = ts::cell_from_metric({{{20, -4, -8}, {-4, 30, -13}, {-8, -13, 50}}});
  const Case cases[] = {
      {"monoclinic I on the boundary of form 43", form43, 43, 7, "      MONOCLINIC C"},
      {"orthorhombic F with two equal reduced edges",
       ts::primitive_cell({8.065, 11.161, 4.661, 90, 90, 90}, ts::Centring::F), 26, 12, "      ORTHORHOMBIC F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Listing l;
    const Reduction red = reduce_cell(l.st, as_floats(c.cell));
    EXPECT_EQ(red.NFORM, c.form);
    EXPECT_EQ(red.LATCD, c.latcd);
    EXPECT_TRUE(std::find(l.cnd.records.begin(), l.cnd.records.end(), c.system_line) != l.cnd.records.end());
    // two right angles at least, and the lattice the cell was built from
    int right = 0;
    for (size_t k = 3; k < 6; ++k) right += std::fabs(red.conventional[k] - 90.0f) < 0.1f ? 1 : 0;
    EXPECT_GE(right, 2);
    const ts::Cell conv{red.conventional[0], red.conventional[1], red.conventional[2],
                        red.conventional[3], red.conventional[4], red.conventional[5]};
    EXPECT_TRUE(ts::same_lattice(conv, c.latcd == 7 ? ts::Centring::C : ts::Centring::F, c.cell, ts::Centring::P, 2e-3))
        << ts::describe(conv);
  }
}

}  // namespace
}  // namespace halvorin::druso
