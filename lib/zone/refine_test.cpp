// The refinement stage on lattices with one cross term: the index range visits every
// reflection once in the lattice's own setting, the fit shifts the cross term the lattice
// has, and a lattice whose type an earlier cycle decided keeps its lines in the later cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "lib/cell/kernel.h"
#include "lib/runtime/format.h"
#include "lib/zone/reader.h"
#include "lib/zone/refine.h"
#include "lib/zone/refpar_pass.h"
#include "testsupport/testsupport.h"

namespace halvorin::zone {
namespace {

namespace ts = halvorin::testsupport;

using Hkl = std::tuple<int, int, int>;

// One monoclinic cell (8.12, 5.64, 10.33 A, 103.5 degrees) with its unique axis along a, b
// or c in turn, so that its one cross term is Q(D), Q(E) or Q(F).
struct LoneTerm {
  const char* name;
  int32_t column;  // 4, 5, 6
  ts::Cell cell;
};
const LoneTerm kLoneTerms[] = {
    {"Q(D)", 4, {8.12, 5.64, 10.33, 103.5, 90.0, 90.0}},
    {"Q(E)", 5, {8.12, 5.64, 10.33, 90.0, 103.5, 90.0}},
    {"Q(F)", 6, {8.12, 5.64, 10.33, 90.0, 90.0, 103.5}},
};
const ts::Centring kCentrings[] = {ts::Centring::P, ts::Centring::A, ts::Centring::B,
                                   ts::Centring::C, ts::Centring::I, ts::Centring::F};

// Lattice type 1..6 (A, B, C, I, F, P) of a centring.
int32_t type_of(ts::Centring c) {
  return static_cast<int32_t>(std::string("ABCIFP").find(ts::centring_letter(c))) + 1;
}

LatticeRow row_of(const ts::Cell& cell) {
  const auto q = ts::powder_constants_from_cell(cell);
  LatticeRow w{};
  for (size_t i = 0; i < 6; ++i) w[i + 1] = static_cast<float>(q[i]);
  return w;
}

// The reflections that the lattice's metric makes equal to (h, k, l): Friedel's pair and the
// two-fold axis of the one cross term. The smallest of them names the reflection.
Hkl reflection_of(int32_t column, int h, int k, int l) {
  std::array<Hkl, 4> eq{Hkl{h, k, l}, Hkl{-h, -k, -l}, Hkl{h, k, l}, Hkl{-h, -k, -l}};
  if (column == 4) eq[2] = {-h, k, l}, eq[3] = {h, -k, -l};
  if (column == 5) eq[2] = {h, -k, l}, eq[3] = {-h, k, -l};
  if (column == 6) eq[2] = {h, k, -l}, eq[3] = {-h, -k, l};
  return *std::min_element(eq.begin(), eq.end());
}

struct Collect {
  const LatticeRow& w;
  float qlim;
  int32_t lt;
  std::vector<Hkl> seen;
  void layer(int32_t) {}
  void row_end() {}
  void point(int32_t h, int32_t k, int32_t l, float q) {
    if (counted_point(q, qlim, false, lt, h, k, l)) seen.emplace_back(h, k, l);
  }
};

TEST(RefineRange, ALoneCrossTermKeepsItsSettingAndEveryReflectionIsVisitedOnce) {
  const float qlim = 2500.0f;
  for (const auto& t : kLoneTerms)
    for (const auto centring : kCentrings) {
      SCOPED_TRACE(std::string(t.name) + " " + ts::centring_letter(centring));
      const LatticeRow given = row_of(t.cell);
      LatticeRow w = given;
      const int32_t npar = count_parameters(w);
      ASSERT_EQ(npar, 4);
      order_cross_terms(w, npar);
      for (int i = 1; i <= 6; ++i) EXPECT_EQ(w[i], given[i]) << "constant " << i;
      EXPECT_EQ(lone_cross_term(w, npar), t.column);
      // The reflections of the centring below the limit, from a box larger than it needs.
      const auto q = ts::powder_constants_from_cell(t.cell);
      std::set<Hkl> expect;
      for (int h = -15; h <= 15; ++h)
        for (int k = -15; k <= 15; ++k)
          for (int l = -15; l <= 15; ++l) {
            const double v = ts::q_hkl(q, h, k, l);
            if (v > 1.0 && v < qlim && ts::allowed(centring, h, k, l)) expect.insert(reflection_of(t.column, h, k, l));
          }
      const int32_t lt = type_of(centring);
      Collect c{w, qlim, lt, {}};
      for_each_point(w, qlim, npar, c);
      std::set<Hkl> got;
      for (const auto& [h, k, l] : c.seen)
        EXPECT_TRUE(got.insert(reflection_of(t.column, h, k, l)).second) << "visited twice: " << h << k << l;
      EXPECT_EQ(got, expect);
      LineData none;
      PassIndexings pass;
      EXPECT_EQ(index_lattice(none, w, qlim, npar, lt, false, pass), static_cast<int32_t>(expect.size()));
    }
}

TEST(RefineFit, ALoneCrossTermIsShiftedItself) {
  for (const auto& t : kLoneTerms) {
    SCOPED_TRACE(t.name);
    const LatticeRow truth = row_of(t.cell);
    LatticeRow w = truth;
    w[1] += 0.4f;
    w[2] -= 0.3f;
    w[3] += 0.2f;
    w[static_cast<size_t>(t.column)] += 1.0f;
    NormalEquations normal(4);
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l) {
          const float qo = cell::q_hkl_one_based(truth.data(), h, k, l);
          normal.add(qo, Indexing{h, k, l, cell::q_hkl_one_based(w.data(), h, k, l)}, 1.0f);
        }
    normal.solve_and_shift(w);
    for (int i = 1; i <= 6; ++i) EXPECT_NEAR(w[i], truth[i], 0.02f) << "constant " << i;
  }
}

// Lines of the cell's pattern with windows of +-3 (Q units, per mille above 1000).
LineData lines_of(const ts::Cell& cell, ts::Centring centring) {
  ts::PatternOptions o;
  o.n_lines = 30;
  const auto pattern = ts::generate_lines(cell, centring, o);
  LineData ln;
  ln.NOBS = static_cast<int32_t>(pattern.size());
  for (size_t i = 0; i < pattern.size(); ++i) ln.QOBS[i + 1] = static_cast<float>(pattern[i].q);
  ln.N20 = 20;
  tolerance_windows(ln, 3.0f);
  return ln;
}

const Layout kNone("(1X)");
const RefparTexts kTexts{kNone, kNone, kNone, kNone, kNone, kNone, true, kNone, kNone, kNone, kNone};

TEST(RefineCycles, ALoneCrossTermLatticeKeepsItsLinesAndTypeInTheLaterCycles) {
  for (const auto& t : kLoneTerms)
    for (const auto centring : kCentrings) {
      SCOPED_TRACE(std::string(t.name) + " " + ts::centring_letter(centring));
      EngineState st(10);
      st.lines = lines_of(t.cell, centring);
      ASSERT_EQ(st.lines.NOBS, 30);
      const LatticeRow truth = row_of(t.cell);
      // The lattice as a first cycle leaves it: its constants, all 20 lines, its type.
      auto& w = st.latt.WORK;
      w = truth;
      w[kColI20] = 20.0f;
      w[kColMerit] = 10.0f;
      w[kColType] = static_cast<float>(type_of(centring));
      w[kColPedigree] = 1.0f;
      const RefparProgram p{st, 6, kTexts, 1.5406f, 4.5f, 7.0f, true, two_theta, [] {}, [] {}, [](int32_t) {},
                            [](int32_t, CalcList&, int32_t) {}};
      for (const int32_t cycle : {2, 3, 4, 5, 0}) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        st.sw.ICYCLE = cycle;
        refine_lattice(p, 1);
        EXPECT_EQ(w[kColI20], 20.0f);
        EXPECT_EQ(w[kColType], static_cast<float>(type_of(centring)));
        for (int i = 1; i <= 6; ++i) EXPECT_NEAR(w[i], truth[i], 0.05f) << "constant " << i;
      }
    }
}

}  // namespace
}  // namespace halvorin::zone
