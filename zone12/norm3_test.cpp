// NORM3 of the lattice part, and the refinement of a lattice whose only cross term is not
// Q(E), judged against the cells the constants and patterns were computed from.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/zone/reduction.h"
#include "zone12/driver.h"
#include "zone12/zel12_memory_run_test_support.h"
#include "zone12/latpart.h"
#include "zone12/zel12_test_support.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12::test {
namespace {

// Sorted Q values of all (h, k, l) with components -4..4 below a limit: two descriptions of
// one lattice give the same set.
std::vector<double> q_set(const std::array<double, 7>& w, double limit) {
  std::vector<double> q;
  for (int h = -4; h <= 4; ++h)
    for (int k = -4; k <= 4; ++k)
      for (int l = -4; l <= 4; ++l) {
        const double v = h * h * w[1] + k * k * w[2] + l * l * w[3] + k * l * w[4] + h * l * w[5] + h * k * w[6];
        if (v > 0.5 && v < limit) q.push_back(v);
      }
  std::sort(q.begin(), q.end());
  return q;
}

std::array<double, 7> as_row(const ts::PowderConstants& p) {
  return {0, p[0], p[1], p[2], p[3], p[4], p[5]};
}

// Lattices of every symmetry, the centred cubic ones in a primitive description: NORM3 keeps
// each (not discarded) and describes a lattice that holds every Q value of the one it was
// given; primitive lattices keep their volume and their Q values exactly. The centring
// rewrites of stage 1 may describe a centred lattice by a cell of 2 or 4 times the volume
// (its reciprocal points a subset, told by the absences later), which the hexagonal lattice
// and the I and F cubes' rhombic primitive forms meet.
TEST(Zel12Norm3, KeepsEveryLatticeItIsGiven) {
  const double a = 8.0;
  struct Case {
    const char* name;
    ts::Cell cell;  // primitive description
    bool exact = true;  // same volume and same Q values (else a superset)
  };
  const std::vector<Case> cases = {
      {"orthorhombic", {5.123, 7.456, 9.871, 90, 90, 90}},
      {"tetragonal", {6.512, 6.512, 4.217, 90, 90, 90}},
      {"tetragonal, c shortest", {4.217, 6.512, 6.512, 90, 90, 90}},
      {"cubic P", {a, a, a, 90, 90, 90}},
      // body-centred cube: rhombohedral primitive cell a*sqrt(3)/2, 109.47 degrees
      {"cubic I primitive", {a * std::sqrt(3.0) / 2, a * std::sqrt(3.0) / 2, a * std::sqrt(3.0) / 2,
                             109.4712206, 109.4712206, 109.4712206},
       false},
      // face-centred cube: rhombohedral primitive cell a/sqrt(2), 60 degrees
      {"cubic F primitive", {a / std::sqrt(2.0), a / std::sqrt(2.0), a / std::sqrt(2.0), 60, 60, 60}, false},
      // the 60-degree reciprocal net is rewritten as the orthohexagonal C cell
      {"hexagonal", {5.43, 5.43, 7.91, 90, 90, 120}, false},
      {"monoclinic", {7.45, 5.93, 10.21, 90, 103.6, 90}},
      {"monoclinic gamma unique", {7.214, 9.102, 5.631, 90, 90, 103.4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = ts::powder_constants_from_cell(c.cell);
    Zel12State st;
    st.lines.QEQUAL = 0.5f;
    st.lines.ABCMIN = 3.0f;
    for (int i = 1; i <= 6; ++i) st.hits.CEL[i] = static_cast<float>(p[i - 1]);
    NORM3(st);
    const auto& cel = st.hits.CEL;
    ASSERT_GT(cel[1], 0.0f) << "discarded";
    std::array<double, 7> after{};
    for (int i = 1; i <= 6; ++i) after[i] = cel[i];
    const ts::Cell reduced = ts::cell_from_powder_constants({after[1], after[2], after[3], after[4], after[5], after[6]});
    const double ratio = ts::volume(reduced) / ts::volume(c.cell);
    const auto qb = q_set(as_row(p), 1200.0), qa = q_set(after, 1200.0);
    if (c.exact) {
      EXPECT_NEAR(ratio, 1.0, 1e-3);
      ASSERT_EQ(qb.size(), qa.size());
      for (size_t i = 0; i < qb.size(); ++i) EXPECT_NEAR(qa[i], qb[i], 0.05 + 1e-4 * qb[i]);
    } else {
      EXPECT_TRUE(std::fabs(ratio - 1.0) < 1e-3 || std::fabs(ratio - 2.0) < 2e-3 || std::fabs(ratio - 4.0) < 4e-3)
          << ratio;
      for (double v : qb) {
        const auto it = std::lower_bound(qa.begin(), qa.end(), v - 0.05 - 1e-4 * v);
        EXPECT_TRUE(it != qa.end() && std::fabs(*it - v) <= 0.05 + 1e-4 * v) << v;
      }
    }
  }
}

// The square net that the twelve candidates lost: Q(A) = Q(B), no cross term.
TEST(Zel12Norm3, SquareNetIsNotDiscarded) {
  Zel12State st;
  st.lines.QEQUAL = 0.5f;
  st.lines.ABCMIN = 10.0f;
  const std::array<float, 6> q{235.8f, 235.8f, 562.3f, 0, 0, 0};
  for (int i = 1; i <= 6; ++i) st.hits.CEL[i] = q[i - 1];
  NORM3(st);
  const auto& cel = st.hits.CEL;
  EXPECT_GT(cel[1], 0.0f);
  std::vector<float> axes{cel[1], cel[2], cel[3]};
  std::sort(axes.begin(), axes.end());
  EXPECT_NEAR(axes[0], 235.8f, 0.01f);
  EXPECT_NEAR(axes[1], 235.8f, 0.01f);
  EXPECT_NEAR(axes[2], 562.3f, 0.01f);
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(cel[i], 0.0f);
}

struct ProbableLattice {
  ts::PowderConstants q{};
  int32_t lines = 0;
  std::string letter;
};

// The rows of the first most-probable table of the listing, read by column: Q(A)..Q(F) in
// columns 2-55, lines indexed in 56-64, the Bravais letter in column 91.
std::vector<ProbableLattice> probable_lattices(const std::vector<std::string>& out) {
  static const Layout kRow("(1X,6F9.2,F9.0,26X,A1)");
  std::vector<ProbableLattice> rows;
  int head = -1;
  for (int i = 0; i < static_cast<int>(out.size()); ++i)
    if (out[i].size() >= 50 && out[i].substr(37, 13) == "MOST PROBABLE") {
      head = i;
      break;
    }
  if (head < 0) return rows;
  const int n = std::stoi(out[head].substr(33, 3));
  const int q = find_record(out, "    Q(A)", head);
  for (int i = 1; i <= n; ++i) {
    std::array<float, 6> v{};
    float lines = 0;
    ProbableLattice p;
    auto res = kRow.read_record(out[q + i],
                                {&v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &lines, &p.letter});
    EXPECT_TRUE(res.ok()) << out[q + i];
    for (size_t k = 0; k < 6; ++k) p.q[k] = v[k];
    p.lines = static_cast<int32_t>(std::lround(lines));
    rows.push_back(p);
  }
  return rows;
}

// A row whose constants describe the true primitive lattice. The letter is left aside: it
// is the absences' verdict, and a cubic P pattern has a C-allowed index for every line.
bool holds_lattice(const std::vector<ProbableLattice>& rows, const ts::Cell& truth, ts::Centring centring) {
  for (const auto& r : rows)
    if (ts::compare_lattices(ts::cell_from_powder_constants(r.q), ts::Centring::P, truth, centring, 0.003, 0.3)
            .same)
      return true;
  return false;
}

// Patterns of tetragonal and cubic cells: the true lattice is in the most-probable table.
TEST(Zel12Norm3, TetragonalAndCubicPatternsFindTheirCell) {
  struct Case {
    const char* name;
    ts::Cell cell;
  };
  const std::vector<Case> cases = {
      {"tetragonal P", {6.512, 6.512, 4.217, 90, 90, 90}},
      {"cubic P", {7.831, 7.831, 7.831, 90, 90, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::PatternOptions o;
    o.n_lines = 30;
    o.wavelength = 1.5406;
    Problem p;
    p.lines = ts::two_theta_values(ts::generate_lines(c.cell, ts::Centring::P, o));
    auto r = run_in_memory({p});
    EXPECT_EQ(r->status, 0);
    const auto rows = probable_lattices(r->io.records(Out::LISTING));
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(holds_lattice(rows, c.cell, ts::Centring::P));
  }
}

// A given monoclinic lattice indexes every one of the first 20 lines whichever axis is
// unique: with gamma unique its one cross term is Q(F), which the refinement's index range
// covers only once the axes are exchanged to make it Q(E).
TEST(Zel12Norm3, GivenMonoclinicLatticeIndexesEveryLineWhicheverAxisIsUnique) {
  struct Case {
    const char* name;
    ts::Cell cell;
  };
  const std::vector<Case> cases = {
      {"gamma unique", {7.214, 9.102, 5.631, 90, 90, 103.4}},
      {"beta unique", {7.214, 5.631, 9.102, 90, 103.4, 90}},
      {"alpha unique", {5.631, 7.214, 9.102, 103.4, 90, 90}},
      {"tetragonal", {6.512, 6.512, 4.217, 90, 90, 90}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::PatternOptions o;
    o.n_lines = 30;
    o.wavelength = 1.5406;
    Problem p;
    p.card1.nr = 1;
    p.lines = ts::two_theta_values(ts::generate_lines(c.cell, ts::Centring::P, o));
    p.after = {fixed(c.cell.a, 10, 3) + fixed(c.cell.b, 10, 3) + fixed(c.cell.c, 10, 3) +
                   fixed(c.cell.alpha, 10, 2) + fixed(c.cell.beta, 10, 2) + fixed(c.cell.gamma, 10, 2),
               ""};
    auto r = run_in_memory({p});
    EXPECT_EQ(r->status, 0);
    const auto& out = r->io.records(Out::LISTING);
    EXPECT_LT(find_record(out, "NOT ONE ACCEPTABLE LATTICE"), 0);
    const auto rows = probable_lattices(out);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].lines, 20);
    EXPECT_TRUE(holds_lattice({rows[0]}, c.cell, ts::Centring::P));
  }
}

}  // namespace
}  // namespace halvorin::zel12::test
