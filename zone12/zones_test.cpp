// Routines of ZEL12 run on a fresh state: the card rules, the switches, the small
// algorithms against hand-derived values, and the zone search on patterns computed from
// known cells, judged by whether the zones found are planes of the true lattice.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "lib/runtime/stop.h"
#include "zone12/driver.h"
#include "zone12/evalu8.h"
#include "zone12/latpart.h"
#include "zone12/reader.h"
#include "zone12/zel12_test_support.h"
#include "zone12/zel12_io.h"
#include "zone12/zonpart.h"

namespace halvorin::zel12::test {
namespace {

TEST(Zel12Cards, EndCardIsTheWholeWord) {
  struct Case {
    std::string card;
    bool end;
  };
  const std::vector<Case> cases = {
      {"END", true},          {" END", true},          {"END OF DECK", true},
      {"ENDOTHERMIC RUN", false}, {" ENDURANCE", false}, {"  END", false},
      {"", false},            {"XEND", false},         {" END  ", true}};
  for (const auto& c : cases) EXPECT_EQ(is_end_card(c.card), c.end) << "[" << c.card << "]";
}

TEST(Zel12Teston, PositionsSelectedByNtst) {
  struct Case {
    int ntst;
    std::vector<int> on;
  };
  const std::vector<Case> cases = {{0, {}},          {5, {5}},           {55, {5, 6, 7, 8, 9}},
                                   {15, {}},         {99, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                   {22, {2, 3, 4, 5, 6, 7, 8, 9}}};
  for (const auto& c : cases) {
    Zel12State st;
    CapturedIo io;
    io.attach(st, {});
    st.sw.MOREOUT = false;
    std::vector<int> on;
    for (int pos = 1; pos <= 9; ++pos) {
      TESTON(st, c.ntst, pos);
      if (st.sw.TESTOUT) {
        on.push_back(pos);
        EXPECT_TRUE(st.sw.MOREOUT);
      } else {
        EXPECT_FALSE(st.sw.MOREOUT);  // the value kept at position 1
      }
    }
    EXPECT_EQ(on, c.on) << "NTST " << c.ntst;
    EXPECT_EQ(io.records(Out::LISTING).size(), c.on.size());
  }
}

TEST(Zel12Dirrec, DirectCellCardBecomesPowderConstants) {
  Zel12State st;
  CapturedIo io;
  io.attach(st, {});
  auto& row = st.trial.TRIAL[1];
  st.trial.NCOMB = 1;
  const std::array<float, 6> cell = {10.0f, 12.0f, 15.0f, 90.0f, 105.0f, 90.0f};
  for (int c = 0; c < 6; ++c) row[c + 1] = cell[c];
  DIRREC(st);
  const auto q = ts::powder_constants_from_cell({10, 12, 15, 90, 105, 90});
  for (int c = 0; c < 6; ++c)
    EXPECT_NEAR(row[c + 1], q[c], 0.01 + 1e-4 * std::fabs(q[c]))
        << c;
  // Powder constants without cross terms are never taken for a cell.
  row = {};
  row[1] = 100;
  row[2] = 200;
  row[3] = 300;
  row[5] = 600;
  DIRREC(st);
  EXPECT_EQ(row[1], 100.0f);
  EXPECT_EQ(row[5], 600.0f);
}

TEST(Zel12Dupchk, SortsAndDropsDuplicates) {
  Zel12State st;
  CapturedIo io;
  io.attach(st, {});
  const std::vector<float> v = {25.0001f, 12.0f, 25.0f, 30.0f, 25.0003f};
  st.lines.NLINE = 5;
  for (int i = 0; i < 5; ++i) {
    st.lines.QOBS[i + 1] = v[i];
    st.lines.INTCODE[i + 1] = std::string(1, static_cast<char>('A' + i)) + " ";
  }
  DUPCHK(st, 1);
  ASSERT_EQ(st.lines.NLINE, 4);
  EXPECT_FLOAT_EQ(st.lines.QOBS[1], 12.0f);
  EXPECT_FLOAT_EQ(st.lines.QOBS[2], 25.0f);
  EXPECT_FLOAT_EQ(st.lines.QOBS[3], 25.0003f);
  EXPECT_FLOAT_EQ(st.lines.QOBS[4], 30.0f);
  EXPECT_EQ(st.lines.INTCODE[1], "B ");
  EXPECT_NE(io.records(Out::LISTING).size(), 0u);
}

TEST(Zel12Zoncomb, CommonRowJoinsTwoZones) {
  struct Case {
    std::array<float, 6> in;
    std::array<float, 6> out;  // CEL(1..6); out[3] = 0 when no common row
  };
  const std::vector<Case> cases = {
      // common row A of both: a* = 100; b* and c* from the other rows, cross terms F.
      {{100, 200, 10, 100, 300, 20}, {100, 200, 300, 100, 20, 10}},
      // common row is the second zone's B.
      {{100, 200, 0, 50, 100.5f, 0}, {100.25f, 200, 50, 50, 0, 0}},
      // the (1,1) row of zone 1 (A+B+F = 310) equals zone 2's A: cross term 2A+F.
      {{100, 200, 10, 310, 400, 0}, {310, 100, 400, 310, 0, 210}},
      {{100, 200, 0, 500, 700, 0}, {0, 0, 0, 0, 0, 0}}};
  for (const auto& c : cases) {
    Zel12State st;
    for (int i = 0; i < 6; ++i) st.hits.CEL[i + 1] = c.in[i];
    ZONCOMB(st);
    if (c.out[0] == 0) {
      EXPECT_EQ(st.hits.CEL[4], 0.0f);
      continue;
    }
    for (int i = 0; i < 6; ++i)
      EXPECT_NEAR(st.hits.CEL[i + 1], c.out[i], 1e-3) << i;
  }
}

// A zone combined with itself (A = 100, B = 150, F = 20), worked by hand through ZONCOMB:
// 1. swapped, (150, 100, 20) with (100, 150, 20): the common row 150 is the first zone's
//    row 1 and the second's row 2, so CEL = (150, 100, 100, 100, 20, 20);
// 2. unswapped, (100, 150, 20) with what the first left in CEL(4..6), (100, 20, 20): the
//    common row 100 is row 1 of both, so CEL = (100, 150, 20, 100, 20, 20).
// Both carry the pedigree 11, and the zone's zero shift.
TEST(Zel12Roster, SecondCombinationOfAZoneWithItselfReloadsOnlyTheFirstZone) {
  Zel12State st;
  auto& z = st.zones.ZTAB[1];
  z[kZA] = 100.0f;
  z[kZB] = 150.0f;
  z[kZF] = 20.0f;
  z[kZShift] = 0.002f;
  int32_t nz1 = 1, nz2 = 1;
  roster(st, nz1, nz2, 1, 0);
  ASSERT_EQ(st.trial.NCOMB, 8);
  const std::array<std::array<float, 6>, 2> expect = {{{150, 100, 100, 100, 20, 20}, {100, 150, 20, 100, 20, 20}}};
  for (size_t r = 0; r < 2; ++r) {
    SCOPED_TRACE(r);
    const auto& row = st.trial.TRIAL[4 * static_cast<int32_t>(r + 1)];
    for (size_t c = 0; c < 6; ++c) EXPECT_NEAR(row[static_cast<int32_t>(c + 1)], expect[r][c], 1e-3f) << c;
    EXPECT_EQ(row[8], 11.0f);
    EXPECT_NEAR(row[9], 0.002f, 1e-6f);
  }
}

// THREED's merge, by hand with QEQUAL = 0.5: place 2 (10.4) joins place 1 (10.0), whose D
// becomes (10.0*20 + 10.4*18)/38; place 3 (10.8) is then more than 0.5 from place 1 but
// within 0.5 of place 2, which has no hits left: it moves there and its hits are dropped.
// Place 4 (12.0) stays.
TEST(Zel12Threed, MergeIntoAPlaceAlreadyMergedAwayDropsTheLaterPlace) {
  PlaceHits hits{};
  PlaceD D{};
  const int32_t h[] = {20, 18, 17, 16};
  const float d[] = {10.0f, 10.4f, 10.8f, 12.0f};
  for (int32_t i = 1; i <= 4; ++i) {
    hits[i] = h[i - 1];
    D[i] = d[i - 1];
  }
  merge_d_places(hits, D, 4, 0.5f);
  EXPECT_EQ(hits[1], 20);
  EXPECT_EQ(hits[2], 0);
  EXPECT_EQ(hits[3], 0);
  EXPECT_EQ(hits[4], 16);
  EXPECT_NEAR(D[1], (10.0f * 20 + 10.4f * 18) / 38.0f, 1e-4f);
  EXPECT_NEAR(D[2], 10.8f, 1e-4f);
  EXPECT_NEAR(D[4], 12.0f, 1e-4f);
}

TEST(Zel12Norm, ReachesNormalForm) {
  struct Case {
    float a, b, f;
    float ea, eb, ef;
  };
  const std::vector<Case> cases = {
      {200, 100, 0, 100, 200, 0},      // exchange
      {100, 200, 150, 100, 150, 50},   // F above A: B + A - F, |F - 2A|
      {100, 300, 100, 25, 275, 0},     // F equal to A: centred, A/4 and B - A/4
  };
  for (const auto& c : cases) {
    Zel12State st;
    st.lines.QEQUAL = 0.5f;
    st.lines.ABCMIN = 5.0f;
    float a = c.a, b = c.b, f = c.f;
    NORM(st, a, b, f);
    EXPECT_NEAR(a, c.ea, 1e-3);
    EXPECT_NEAR(b, c.eb, 1e-3);
    EXPECT_NEAR(f, c.ef, 1e-3);
  }
}

TEST(Zel12Gridrow, CellsOfTheLayerPicture) {
  Zel12State st;
  CapturedIo io;
  io.attach(st, {});
  int32_t col = 1;
  GRIDROW(st, col, 0.0f, 0);
  col = 2;
  GRIDROW(st, col, 1234.56f, 0);
  GRIDROW(st, col, 0.0f, 1);
  GRIDROW(st, col, 0.0f, 2);
  ASSERT_EQ(io.records(Out::LISTING).size(), 1u);
  const std::string& r = io.records(Out::LISTING)[0];
  EXPECT_EQ(r.size(), 133u);
  EXPECT_EQ(r.substr(0, 9), "0 ***0***");
  EXPECT_EQ(r.substr(9, 9), "  1234.6X");
  EXPECT_EQ(col, 1);
}

// Zone search on a whole problem from a deck held in memory.
struct ZoneRun {
  Zel12State st;
  CapturedIo io;
  int32_t nz = 0;
};

std::unique_ptr<ZoneRun> run_zone_part(const Problem& p) {
  auto r = std::make_unique<ZoneRun>();
  auto cards = problem_cards(p);
  cards.emplace_back("END");
  r->io.attach(r->st, cards);
  ProblemArgs pa;
  READER(r->st, pa);
  ZONPART(r->st, pa.NZ1, pa.NZ2, r->nz, kMaxZones, pa.NTST, 1);
  return r;
}

// True when A, B, F describe a plane of the lattice: two lattice vectors with those Q
// values and cross term (Q units).
bool is_lattice_zone(const ts::PowderConstants& q, double A, double B, double F, double tol) {
  struct V {
    int h, k, l;
  };
  std::vector<V> va, vb;
  for (int h = -4; h <= 4; ++h)
    for (int k = -4; k <= 4; ++k)
      for (int l = -4; l <= 4; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double x = ts::q_hkl(q, h, k, l);
        if (std::fabs(x - A) < tol) va.push_back({h, k, l});
        if (std::fabs(x - B) < tol) vb.push_back({h, k, l});
      }
  for (const auto& u : va)
    for (const auto& v : vb) {
      const double qs = ts::q_hkl(q, u.h + v.h, u.k + v.k, u.l + v.l);
      const double cross = qs - ts::q_hkl(q, u.h, u.k, u.l) - ts::q_hkl(q, v.h, v.k, v.l);
      if (std::fabs(std::fabs(cross) - F) < 2 * tol) return true;
    }
  return false;
}

TEST(Zel12Zones, ZonesOfPatternsFromKnownCells) {
  struct Case {
    std::string name;
    ts::Cell cell;
    ts::Centring centring;
    int lines;
    double noise;
  };
  const std::vector<Case> cases = {
      {"orthorhombic", kOrtho, ts::Centring::P, 24, 0.0},
      {"orthorhombic noisy", kOrtho, ts::Centring::P, 30, 0.01},
      {"monoclinic", {7.45, 5.93, 10.21, 90, 103.6, 90}, ts::Centring::P, 30, 0.0},
      {"triclinic", {6.11, 7.37, 8.52, 101.3, 94.2, 106.9}, ts::Centring::P, 30, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::PatternOptions o;
    o.n_lines = c.lines;
    o.wavelength = 1.5406;
    if (c.noise > 0) {
      o.noise = ts::Noise::Uniform;
      o.noise_amplitude = c.noise;
    }
    Problem p;
    p.lines = ts::two_theta_values(ts::generate_lines(c.cell, c.centring, o));
    auto r = run_zone_part(p);
    ASSERT_GE(r->nz, 2);
    const auto q = ts::powder_constants_from_cell(c.cell);
    // The zones the roster is built from hold planes of the true lattice.
    int good = 0;
    const int lead = r->nz;
    for (int i = 1; i <= lead; ++i) {
      const auto& z = r->st.zones.ZTAB[i];
      if (is_lattice_zone(q, z[1], z[2], z[3], 1.5)) ++good;
    }
    EXPECT_GE(good, 2) << "of the first " << lead << " zones";
    EXPECT_GT(r->st.trial.NCOMB, 0);
  }
}

TEST(Zel12Zones, FullZoneTableKeepsItsEndMarkerInside) {
  Zel12State st;
  CapturedIo io;
  io.attach(st, {});
  st.lines.QEQUAL = 0.5f;
  for (int i = 1; i <= kMaxZones; ++i) {
    auto& z = st.zones.ZTAB[i];
    z[kZA] = 100.0f + static_cast<float>(i);
    z[kZB] = 300.0f;
    z[kZQuality] = static_cast<float>(i);
  }
  int32_t nz = kMaxZones;
  ZONTAB(st, 4, nz, 300);
  EXPECT_EQ(nz, kMaxZones);
  EXPECT_FLOAT_EQ(st.zones.ZTAB[1][kZQuality], 200.0f);
}

}  // namespace
}  // namespace halvorin::zel12::test
