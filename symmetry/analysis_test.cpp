// The analysis of single cells: reduced cells against an independent Niggli reduction
// (spglib, through a small script), crystal system and centring against the lattice the
// cell was built from, and the twofold-axis cases the design names.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "lib/runtime/unit.h"
#include "symmetry/vkdrive.h"
#include "symmetry/voskarn_state.h"
#include "testsupport/bravais.h"
#include "testsupport/harness.h"

namespace halvorin::voskarn {
namespace {

namespace ts = halvorin::testsupport;

struct Analysis {
  VoskarnState st;
  MemoryUnit screen, listing;

  Analysis(const Cell6& cell, char letter) {
    st.units = {&screen, &listing};
    st.DSET = "TEST";
    st.sumrec.NSOL = 2;  // no title page
    st.sumrec.DCELL = cell;
    st.sumrec.BL = letter;
    st.lpres.SUMMODE = true;
    VKDRIVE(st);
  }
  int count(const std::string& text) const {
    return static_cast<int>(std::count_if(listing.records.begin(), listing.records.end(),
                                          [&](const std::string& r) { return r.find(text) != std::string::npos; }));
  }
};

struct Case {
  const char* what;
  Cell6 cell;
  char letter;
  const char* code;  // crystal system of the lattice built
  char centring;
};

const Case kCases[] = {
    {"cubic P", {5, 5, 5, 90, 90, 90}, 'P', "Cub ", 'P'},
    {"cubic I", {4, 4, 4, 90, 90, 90}, 'I', "Cub ", 'I'},
    {"cubic F", {5.43f, 5.43f, 5.43f, 90, 90, 90}, 'F', "Cub ", 'F'},
    {"tetragonal I", {4, 4, 9, 90, 90, 90}, 'I', "Tet ", 'I'},
    {"hexagonal", {3, 3, 5, 90, 90, 120}, 'P', "Hex ", 'P'},
    {"rhombohedral, hexagonal setting", {5, 5, 12, 90, 90, 120}, 'R', "Rhom", 'R'},
    {"rhombohedral, primitive setting", {5, 5, 5, 80, 80, 80}, 'P', "Rhom", 'R'},
    {"orthorhombic C", {5, 7, 9, 90, 90, 90}, 'C', "Orth", 'C'},
    {"monoclinic P", {6, 5, 7, 90, 100, 90}, 'P', "Mon ", 'P'},
    {"triclinic", {5.1f, 6.2f, 7.3f, 81, 95, 102}, 'P', "Tric", 'P'},
    {"orthorhombic but for a 90.3 degree angle", {5, 6, 7, 90, 90.3f, 90}, 'P', "Mon ", 'P'},
};

constexpr const char* kPython = "/usr/bin/python3";

bool spglib_available() { return ts::run_executable(kPython, {"-c", "import spglib"}).status == 0; }

// The reference lines of the script for all cases, in order.
std::vector<std::string> reference_lines() {
  std::ostringstream cells;
  for (const Case& c : kCases) {
    for (float v : c.cell) cells << v << ' ';
    cells << c.letter << '\n';
  }
  const std::string script = std::string(VOSKARN_TESTDATA) + "/niggli.py";
  const ts::ProcessResult r = ts::run_executable(kPython, {script}, {cells.str(), {}});
  EXPECT_EQ(r.status, 0) << script << "\n" << r.errors;
  return ts::split_records(r.output);
}

TEST(Analysis, ReducedCellsAgreeWithAnIndependentNiggliReduction) {
  if (!spglib_available()) GTEST_SKIP() << "python3-spglib is not installed (.ci/deps installs it)";
  const auto lines = reference_lines();
  ASSERT_EQ(lines.size(), std::size(kCases));
  for (size_t i = 0; i < lines.size(); ++i) {
    const Case& c = kCases[i];
    std::istringstream ref(lines[i]);
    double expected[6];
    std::string code;
    char letter = ' ';
    for (double& v : expected) ref >> v;
    ref >> code >> letter;
    std::replace(code.begin(), code.end(), '_', ' ');

    Analysis a(c.cell, c.letter);
    const LpRes& r = a.st.lpres;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(r.RCELL[k], expected[k], 2e-4) << c.what << " edge " << k;
    for (int k = 3; k < 6; ++k) EXPECT_NEAR(r.RCELL[k], expected[k], 0.01) << c.what << " angle " << k;
    // The last classification is the metrical one: the lattice's own symmetry.
    EXPECT_EQ(r.SYSCODE, code) << c.what;
    EXPECT_EQ(r.CLAT, letter) << c.what;
  }
}

TEST(Analysis, CrystalSystemAndCentringOfTheLatticeBuilt) {
  for (const Case& c : kCases) {
    Analysis a(c.cell, c.letter);
    EXPECT_EQ(a.st.lpres.SYSCODE, c.code) << c.what;
    const std::string_view code3 = std::string_view(c.code).substr(0, 3);
    EXPECT_EQ(pedigree_code(a.st.lpres.system), code3 == "Rho" ? "Hex" : code3) << c.what;
    EXPECT_EQ(a.st.lpres.CLAT, c.centring) << c.what;
    EXPECT_NEAR(a.st.lpres.CVOL / a.st.lpres.RVOL,
                c.centring == 'P' ? 1.0f : c.centring == 'R' ? 3.0f : c.centring == 'F' ? 4.0f : 2.0f, 1e-4)
        << c.what;
  }
}

TEST(Analysis, SiliconGivesTheFaceCentredCubicCell) {
  Analysis a({5.43f, 5.43f, 5.43f, 90, 90, 90}, 'F');
  const LpRes& r = a.st.lpres;
  EXPECT_EQ(a.count("FOUND --- 9 --- POSSIBLE 2-FOLD AXES"), 0);  // the count block goes to the screen
  EXPECT_EQ(a.count("METRICALLY"), 1);
  EXPECT_EQ(a.count("  CONV. CELL   C    F   5.430   5.430   5.430   90.00   90.00   90.00    160.10"), 1);
  EXPECT_NEAR(r.RCELL[0], 3.8396f, 5e-5);
  EXPECT_NEAR(r.RCELL[3], 60.0f, 1e-3);
  EXPECT_NEAR(r.CVOL, 160.10f, 0.005);
  EXPECT_NEAR(r.CVOL / r.RVOL, 4.0f, 1e-4);
  const bool nine = std::any_of(a.screen.records.begin(), a.screen.records.end(), [](const std::string& s) {
    return s.find("FOUND --- 9 --- POSSIBLE 2-FOLD AXES") != std::string::npos;
  });
  EXPECT_TRUE(nine);
}

// The number of axes found, and the systems of the classifications in the order they ran.
struct AxisCase {
  const char* what;
  Cell6 cell;
  int found;
  std::vector<std::string> systems;  // "<SYSNAME> <VERDICT>" per successful classification
};

TEST(Analysis, TwofoldAxesAndTheClassificationsThatFollow) {
  const AxisCase cases[] = {
      {"cubic P", {5, 5, 5, 90, 90, 90}, 9, {"Cubic METRICALLY"}},
      {"orthorhombic", {5, 6, 7, 90, 90, 90}, 3, {"Orthorhombic METRICALLY"}},
      {"pseudo-tetragonal", {5.0f, 5.05f, 7, 90, 90, 90}, 5, {"Tetragonal PSEUDO", "Orthorhombic METRICALLY"}},
      {"triclinic", {5.1f, 6.2f, 7.3f, 81, 95, 102}, 0, {"Triclinic METRICALLY"}},
      {"monoclinic", {5, 6, 7, 90, 100, 90}, 1, {"Monoclinic METRICALLY"}},
  };
  for (const AxisCase& c : cases) {
    Analysis a(c.cell, 'P');
    EXPECT_EQ(a.st.lpwork.NFOUND0, c.found) << c.what;
    std::vector<std::string> systems;
    for (size_t i = 0; i + 1 < a.listing.records.size(); ++i) {
      const std::string& r = a.listing.records[i];
      if (r.rfind("  (A')   (", 0) == 0 && r.find("(X')") != std::string::npos) {
        std::string verdict = r.substr(r.size() - 10);
        verdict.erase(verdict.find_last_not_of(' ') + 1);
        std::string sys = a.listing.records[i + 1].substr(a.listing.records[i + 1].size() - 12);
        sys.erase(sys.find_last_not_of(' ') + 1);
        systems.push_back(sys + " " + verdict);
      }
    }
    EXPECT_EQ(systems, c.systems) << c.what;
  }
}

TEST(Analysis, TriclinicCellIsItsOwnConventionalCell) {
  Analysis a({5.1f, 6.2f, 7.3f, 81, 95, 102}, 'P');
  const LpRes& r = a.st.lpres;
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(r.CCELL[k], r.RCELL[k], 1e-4);
  EXPECT_EQ(a.count("FOM: 0.000"), 1);
}

TEST(Analysis, MonoclinicConventionalCellHasAnObtuseBeta) {
  Analysis a({5, 6, 7, 90, 100, 90}, 'P');
  const LpRes& r = a.st.lpres;
  EXPECT_NEAR(r.CCELL[1], 6.0f, 1e-4);  // b' the twofold axis
  EXPECT_NEAR(r.CCELL[3], 90.0f, 1e-3);
  EXPECT_NEAR(r.CCELL[4], 100.0f, 1e-3);
  EXPECT_NEAR(r.CCELL[5], 90.0f, 1e-3);
}

TEST(Analysis, MissingEdgesAndAnglesTakeTheCube) {
  Analysis a({4, 0, 0, 0, 0, 0}, 'P');
  EXPECT_EQ(a.st.lpres.SYSCODE, "Cub ");
  EXPECT_NEAR(a.st.lpres.CCELL[2], 4.0f, 1e-4);
}

TEST(Analysis, CellsThatFormNoLatticeAreRefusedBeforeTheReduction) {
  struct Refused {
    Cell6 cell;
    const char* message;
  };
  const Refused cases[] = {
      {{5, 5, 5, 10, 10, 170}, "CELL VOLUME IMAGINARY!"},
      {{10, 10, 10, 60, 60, 150}, "CELL VOLUME IMAGINARY!"},
      {{5, 5, 5, 60, 60, 120}, "CELL VOLUME"},  // c = a + b: zero, or a hair below in rounding
  };
  for (const Refused& c : cases) {
    VoskarnState st;
    MemoryUnit screen, listing;
    st.units = {&screen, &listing};
    st.sumrec.NSOL = 2;
    st.sumrec.DCELL = c.cell;
    st.lpres.SUMMODE = true;
    try {
      VKDRIVE(st);
      ADD_FAILURE() << c.message << " not refused";
    } catch (const SolutionRefused& r) {
      EXPECT_EQ(r.message.rfind(c.message, 0), 0u) << r.message;
    }
    // The reduction never ran: no reduced cell was listed.
    for (const auto& rec : listing.records) EXPECT_EQ(rec.find("REDUC CELL"), std::string::npos);
  }
}

// A cell outside the limits is reported and then analysed as it stands: the limits lines, the
// cell constants not taken (volume left at its preset 1000), and the lattice the cell spans.
TEST(Analysis, CellsOutsideTheLimitsAreAnalysedAsTheyStand) {
  struct Outside {
    const char* what;
    Cell6 cell;
    const char* code;
    Cell6 conventional;
  };
  const Outside cases[] = {
      {"an edge of 200", {200, 5, 5, 90, 90, 90}, "Tet ", {5, 5, 200, 90, 90, 90}},
      {"an edge of 150.5", {6, 150.5f, 7, 90, 90, 90}, "Orth", {6, 7, 150.5f, 90, 90, 90}},
      {"a negative edge", {-5, 5, 5, 90, 90, 90}, "Cub ", {5, 5, 5, 90, 90, 90}},
  };
  for (const Outside& c : cases) {
    SCOPED_TRACE(c.what);
    Analysis a(c.cell, 'P');
    const auto& scr = a.screen.records;
    const auto at = std::find(scr.begin(), scr.end(), " INPUT CELLPARAMETERS OUTSIDE THE LIMITS:");
    ASSERT_NE(at, scr.end());
    ASSERT_LT(at + 3, scr.end());
    EXPECT_EQ(at[1], "  ... 0 -- 150 ANGSTR. AND 0 -- 180 DEGREES ...");
    EXPECT_EQ(at[2], "");
    EXPECT_EQ(at[3], " ERROR..... NOT YET GIVEN THE CELL CONSTANTS");
    EXPECT_EQ(a.st.lpwork.CELLOK, 0);
    EXPECT_EQ(a.st.lpwork.CELLIN[6], 1000.0f);
    const auto input = std::find_if(scr.begin(), scr.end(),
                                    [](const std::string& r) { return r.rfind("   INPUT CELL    P", 0) == 0; });
    ASSERT_NE(input, scr.end());
    const auto report = std::find_if(scr.rbegin(), scr.rend(),
                                     [](const std::string& r) { return r.rfind("   INPUT CELL    P", 0) == 0; });
    EXPECT_EQ(report->substr(report->size() - 9), "  1000.00") << *report;
    EXPECT_GE(a.count("REDUC CELL"), 1);
    EXPECT_EQ(a.st.lpres.SYSCODE, c.code);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(a.st.lpres.CCELL[k], c.conventional[k], 1e-3) << k;
  }
  // Within the limits neither line appears and the volume is the cell's.
  Analysis inside({5, 150, 7, 90, 90, 90}, 'P');
  for (const auto& r : inside.screen.records) {
    EXPECT_EQ(r.find("OUTSIDE THE LIMITS"), std::string::npos);
    EXPECT_EQ(r.find("NOT YET GIVEN"), std::string::npos);
  }
  EXPECT_EQ(inside.st.lpwork.CELLOK, 1);
  EXPECT_NEAR(inside.st.lpwork.CELLIN[6], 5250.0f, 0.01f);
  // The angles are limited to 180 only: -90 has the cosine of 90 and passes.
  Analysis negative({5, 6, 7, 90, -90, 90}, 'P');
  EXPECT_EQ(negative.st.lpwork.CELLOK, 1);
  EXPECT_NEAR(negative.st.lpwork.CELLIN[6], 210.0f, 0.01f);
  EXPECT_EQ(negative.st.lpres.SYSCODE, "Orth");
}

// The lattice the last classification names, in the reference's words.
ts::LatticeName named_lattice(const LpRes& r) {
  static const std::pair<const char*, const char*> kSystems[] = {
      {"Tric", "Triclinic"}, {"Mon ", "Monoclinic"}, {"Orth", "Orthorhombic"}, {"Rhom", "Rhombohedral"},
      {"Tet ", "Tetragonal"}, {"Hex ", "Hexagonal"}, {"Cub ", "Cubic"}};
  ts::LatticeName n{"?" + r.SYSCODE, r.CLAT};
  for (const auto& [code, name] : kSystems)
    if (r.SYSCODE == code) n.system = name;
  // the body-centred setting of a monoclinic lattice is the same lattice type as C
  if (n.system == "Monoclinic" && n.centring == 'I') n.centring = 'C';
  return n;
}

Cell6 as_cell6(const ts::Cell& c) {
  return {float(c.a), float(c.b), float(c.c), float(c.alpha), float(c.beta), float(c.gamma)};
}

TEST(Analysis, SkewedSettingsOfCentredLattices) {
  // the primitive cell of each lattice under a fixed shear (a, b + a, c - a + b): far from
  // reduced, given as primitive
  const ts::IntMatrix3 shear = {{{1, 0, 0}, {1, 1, 0}, {-1, 1, 1}}};
  struct SkewCase {
    const char* what;
    ts::Cell cell;
    ts::Centring centring;
    const char* code;
    char letter;
  };
  const SkewCase cases[] = {
      {"orthorhombic F", {5.2, 7.1, 9.6, 90, 90, 90}, ts::Centring::F, "Orth", 'F'},
      {"orthorhombic I", {4.4, 6.3, 8.9, 90, 90, 90}, ts::Centring::I, "Orth", 'I'},
      {"monoclinic C", {7.45, 5.93, 10.21, 90, 103.6, 90}, ts::Centring::C, "Mon ", 'C'},
  };
  for (const SkewCase& c : cases) {
    const ts::Cell skew = ts::transform_cell(ts::primitive_cell(c.cell, c.centring), shear);
    Analysis a(as_cell6(skew), 'P');
    EXPECT_EQ(a.st.lpres.SYSCODE, c.code) << c.what << " " << ts::describe(skew);
    EXPECT_EQ(a.st.lpres.CLAT, c.letter) << c.what;
    const ts::Cell conv{a.st.lpres.CCELL[0], a.st.lpres.CCELL[1], a.st.lpres.CCELL[2],
                        a.st.lpres.CCELL[3], a.st.lpres.CCELL[4], a.st.lpres.CCELL[5]};
    EXPECT_TRUE(ts::same_lattice(conv, ts::centring_from_letter(c.letter), c.cell, c.centring, 2e-3))
        << c.what << " " << ts::describe(conv);
  }
}

TEST(Analysis, RandomLatticesOfEveryBravaisTypeInThreeSettings) {
  // 14 types x 40 lattices, each given as its conventional cell with its centring letter, as
  // its primitive cell and as a skewed primitive basis; spglib names the lattice.  A lattice
  // within a loose tolerance of a higher one is left out (the generator keeps those rare).
  if (!ts::spglib_available()) GTEST_SKIP() << "python3-spglib is not installed (.ci/deps installs it)";
  constexpr int kPerType = 40;
  std::mt19937_64 rng(35);
  const ts::JudgedLattices lattices = ts::random_lattices_judged(kPerType, rng);
  ASSERT_EQ(lattices.reference.size(), lattices.samples.size()) << lattices.error;

  const auto judged = lattices.unambiguous();
  for (const auto& [sample, expected] : judged) {
    const ts::BravaisSample& s = *sample;
    EXPECT_EQ(expected, ts::lattice_name(s.type)) << ts::describe(s.cell, s.centring);
    const ts::Cell primitive = ts::primitive_cell(s.cell, s.centring);
    struct Setting {
      const char* what;
      ts::Cell cell;
      char letter;
    };
    const Setting settings[3] = {{"conventional", s.cell, ts::centring_letter(s.centring)},
                                 {"primitive", primitive, 'P'},
                                 {"skewed", ts::transform_cell(primitive, ts::random_unimodular(rng)), 'P'}};
    for (const Setting& g : settings) {
      Analysis a(as_cell6(g.cell), g.letter);
      const ts::LatticeName found = named_lattice(a.st.lpres);
      EXPECT_EQ(found, expected) << ts::bravais_symbol(s.type) << " " << g.what << " " << ts::describe(g.cell) << " "
                                 << g.letter;
      if (!(found == expected)) continue;
      const ts::Cell conv{a.st.lpres.CCELL[0], a.st.lpres.CCELL[1], a.st.lpres.CCELL[2],
                          a.st.lpres.CCELL[3], a.st.lpres.CCELL[4], a.st.lpres.CCELL[5]};
      EXPECT_TRUE(ts::same_lattice(conv, ts::centring_from_letter(a.st.lpres.CLAT), s.cell, s.centring, 2e-3))
          << ts::bravais_symbol(s.type) << " " << g.what << " conventional " << ts::describe(conv);
    }
  }
  EXPECT_GE(judged.size(), 500u);
}

}  // namespace
}  // namespace halvorin::voskarn
