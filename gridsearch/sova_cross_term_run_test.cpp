// SOVA on a monoclinic pattern with spurious lines allowed: the lattice form is kept from the
// first refinement cycle on, and a form whose one cross term is not Q(E) must still be indexed
// with all its reflections, so the true lattice comes first.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace halvorin::sova {
namespace {

namespace ts = halvorin::testsupport;

std::string field(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

using ts::columns;

// Title, a blank parameter line, the dichotomy line with NSPURI (columns 34-36), the lines in
// 2-theta (8F10.5) closed by a blank card.
std::string deck(const ts::Cell& cell, int lines, int nspuri) {
  ts::PatternOptions o;
  o.n_lines = lines;
  o.wavelength = 1.5406;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 4;
  std::string dichotomy(33, ' ');
  dichotomy += field("%3.0f", nspuri);
  std::string s = "MONOCLINIC SPURIOUS LINES\n\n" + dichotomy + "\n", c;
  const auto pattern = ts::generate_lines(cell, ts::Centring::P, o);
  for (size_t i = 0; i < pattern.size(); ++i) {
    c += field("%10.5f", pattern[i].two_theta);
    if (c.size() == 80 || i + 1 == pattern.size()) {
      s += c + "\n";
      c.clear();
    }
  }
  return s + "\n";
}

// The summary's first line (form B: a b c in columns 67-93, angles in 94-117) is the lattice
// the pattern was made from.
TEST(SovaCrossTerm, SpuriousLinesAllowedRankTheTrueMonoclinicLatticeFirst) {
  const ts::Cell truth{8.12, 5.64, 10.33, 90.0, 103.5, 90.0};
  ts::ScratchDir dir("sova_cross");
  dir.write("SOVA.DAT", deck(truth, 40, 2));
  const auto r = ts::run_executable(SOVA_EXE, {"DEMO"}, ts::RunOptions{"", dir.path(), 60.0, 0});
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const auto sum = dir.records("SOVA.SUM");
  ASSERT_FALSE(sum.empty());
  const std::string& s = sum[0];
  const ts::Cell found{std::stod(columns(s, 67, 75)),  std::stod(columns(s, 76, 84)),   std::stod(columns(s, 85, 93)),
                       std::stod(columns(s, 94, 101)), std::stod(columns(s, 102, 109)), std::stod(columns(s, 110, 117))};
  const auto cmp = ts::compare_lattices(found, ts::Centring::P, truth, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
  EXPECT_EQ(columns(s, 1, 2), "20");
}

}  // namespace
}  // namespace halvorin::sova
