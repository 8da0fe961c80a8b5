// The refinement of ZEL12 on lattices of known cells: a lattice rated by an earlier cycle is
// refined further with the absences of its lattice type.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "zone12/reader.h"
#include "zone12/refine.h"
#include "zone12/zel12_test_support.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12::test {
namespace {

constexpr char kLetters[] = "ABCIFP";  // lattice types 1..6

int32_t type_number(ts::Centring c) {
  const char letter = ts::centring_letter(c);
  for (int32_t t = 0; t < 6; ++t)
    if (kLetters[t] == letter) return t + 1;
  return 0;
}

// A lattice that comes back from a cycle with its one cross term Q(D), Q(E) or Q(F) keeps,
// over the later cycles of the detailed print and of the all-lines pass, the 20 lines and
// the lattice type it was rated with, in its own setting: the type letter must still fit
// its axes, so constants and letter describe the lattice the pattern was computed from.
TEST(Zel12Refine, RatedLatticeWithOneCrossTermKeepsItsLinesAndTypeInItsOwnSetting) {
  struct Setting {
    const char* name;
    ts::Cell cell;
    int32_t column;  // of the one cross term
  };
  const std::vector<Setting> settings = {
      {"Q(D)", {7.214, 9.102, 5.631, 103.4, 90, 90}, 4},
      {"Q(E)", {7.214, 9.102, 5.631, 90, 103.4, 90}, 5},
      {"Q(F)", {7.214, 9.102, 5.631, 90, 90, 103.4}, 6},
  };
  const std::vector<ts::Centring> centrings = {ts::Centring::P, ts::Centring::A, ts::Centring::B,
                                               ts::Centring::C, ts::Centring::I, ts::Centring::F};
  for (const auto& s : settings) {
    for (const auto centring : centrings) {
      SCOPED_TRACE(std::string(s.name) + " " + ts::centring_letter(centring));
      ts::PatternOptions o;
      o.n_lines = 30;
      o.wavelength = 1.5406;
      Problem p;
      p.lines = ts::two_theta_values(ts::generate_lines(s.cell, centring, o));
      auto cards = problem_cards(p);
      cards.emplace_back("END");
      Zel12State st;
      CapturedIo io;
      io.attach(st, cards);
      ProblemArgs pa;
      READER(st, pa);
      ASSERT_GE(st.lines.NLINE, 20);

      const ts::PowderConstants q = ts::powder_constants_from_cell(s.cell);
      const int32_t lt = type_number(centring);
      auto& CEL = st.hits.CEL;
      for (int32_t i = 1; i <= 6; ++i) CEL[i] = static_cast<float>(q[static_cast<size_t>(i - 1)]);
      CEL[7] = 20.0f;
      CEL[8] = 50.0f;
      CEL[9] = static_cast<float>(lt);
      CEL[10] = 1.0f;
      st.lines.ZSHIFT = 0.0f;
      for (const bool all_lines : {false, true}) {
        SCOPED_TRACE(all_lines ? "all-lines pass" : "detailed print");
        // The detailed print draws the lattice in layers with test output: the origin once.
        st.sw.TESTOUT = !all_lines;
        const size_t before = io.records(Out::LISTING).size();
        REFPAR(st, 1, all_lines);
        if (!all_lines) {
          const auto& out = io.records(Out::LISTING);
          int origins = 0;
          for (size_t i = before; i < out.size(); ++i)
            if (out[i].find("***0***") != std::string::npos) ++origins;
          EXPECT_EQ(origins, 1);
        }
        EXPECT_EQ(CEL[7], 20.0f);
        EXPECT_EQ(CEL[9], static_cast<float>(lt));
        for (int32_t i = 4; i <= 6; ++i) {
          if (i == s.column) continue;
          EXPECT_EQ(CEL[i], 0.0f) << "cross term " << i;
        }
        const ts::PowderConstants found{CEL[1], CEL[2], CEL[3], CEL[4], CEL[5], CEL[6]};
        EXPECT_TRUE(ts::same_lattice_q(found, centring, s.cell, centring, 0.003))
            << CEL[1] << " " << CEL[2] << " " << CEL[3] << " " << CEL[4] << " " << CEL[5] << " " << CEL[6];
      }
    }
  }
}

}  // namespace
}  // namespace halvorin::zel12::test
