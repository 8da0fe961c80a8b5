// The search's routines alone: the acceptance of a refined cell, the restart records and the
// index tables.
#include "exhaustive/pbsearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "exhaustive/pemb_test_support.h"
#include "lib/runtime/stop.h"

namespace halvorin::pemb {
namespace {

// The acceptance of a refined cell: RECDIR's cell from constants of known cells, and from
// constants that describe none.
TEST(PembRefinedCell, OnlyACellWithVolumeAndEdgesIsSound) {
  constexpr float kRad = 3.14159265f / 180.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Monoclinic a = 5.1, b = 6.3, c = 7.2, gamma = 105: c1 = 1/(a sin g)**2, c2 = 1/(b sin g)**2,
  // c3 = 1/c**2, c4 = -cos g/(a b sin**2 g).
  const float sg = std::sin(105.0f * kRad), cg = std::cos(105.0f * kRad);
  const float m1 = 1.0f / (5.1f * 5.1f * sg * sg), m2 = 1.0f / (6.3f * 6.3f * sg * sg), m3 = 1.0f / (7.2f * 7.2f);
  const float m4 = -cg / (5.1f * 6.3f * sg * sg);
  struct Case {
    const char* what;
    int32_t isys;
    std::array<float, 6> c;
    bool sound;
    std::array<float, 4> cell;  // a, b, c, V of a sound one
  };
  const std::vector<Case> cases = {
      {"cubic 4", 1, {1.0f / 16.0f}, true, {4.0f, 4.0f, 4.0f, 64.0f}},
      {"orthorhombic 4 5 6", 4, {1.0f / 16.0f, 1.0f / 25.0f, 1.0f / 36.0f}, true, {4.0f, 5.0f, 6.0f, 120.0f}},
      {"monoclinic 5.1 6.3 7.2 105", 5, {m1, m2, m3, m4}, true,
       {5.1f, 6.3f, 7.2f, 5.1f * 6.3f * 7.2f * sg}},
      {"monoclinic, c4**2 above c1*c2", 5, {m1, m2, m3, 1.1f * std::sqrt(m1 * m2)}, false, {}},
      {"monoclinic, c4**2 equal to c1*c2", 5, {0.04f, 0.04f, m3, 0.04f}, false, {}},
      {"orthorhombic, two negative constants", 4, {1.0f / 16.0f, -1.0f / 25.0f, -1.0f / 36.0f}, false, {}},
      {"tetragonal, zero constant", 2, {1.0f / 16.0f, 0.0f}, false, {}},
      {"cubic, constant not a number", 1, {nan}, false, {}},
      {"triclinic, a reciprocal cosine beyond 1", 6, {0.04f, 0.04f, 0.04f, 0.05f, 0.0f, 0.0f}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::Bench b;
    prepare_system(b.st, c.isys);
    b.st.sysno.ISYS = c.isys;
    for (int32_t j = 1; j <= 6; ++j) b.st.search.QCON[j] = c.c[static_cast<size_t>(j - 1)];
    b.st.search.V0SQ = volume_term(b.st, b.st.search.QCON);
    RECDIR(b.st);
    const Params& P = b.st.params;
    EXPECT_EQ(cell_sound(P), c.sound) << P.CELL[1] << ' ' << P.CELL[2] << ' ' << P.CELL[3] << " V " << P.VOL;
    if (!c.sound) continue;
    for (int32_t j = 1; j <= 3; ++j) EXPECT_NEAR(P.CELL[j], c.cell[static_cast<size_t>(j - 1)], 1e-3f);
    EXPECT_NEAR(P.VOL, c.cell[3], 1e-2f);
  }
}

TEST(PembRestartRecords, FifteenLevelsSurviveTheRoundTrip) {
  testing::Bench b;
  PembState& st = b.st;
  st.params.NLINE = 30;
  st.params.NEXTR = 3;
  st.params.FLAG[kMonoclinic] = true;
  st.params.FLAG[kTriclinic] = true;
  st.search.N = 15;
  for (int32_t k = 1; k <= 15; ++k) st.search.JN[k] = 100 * k + 7;
  st.tstat.STAT[1][1] = 12;
  st.tstat.STAT[7][15] = 345;
  // Q limits a search can make: each the tenth of its list, none below QLIM, rising with the
  // number of unindexed lines.
  st.lines.QLIM = 1.25e-6f;
  for (int32_t k = 1; k <= 4; ++k) st.lines.QTAB[k] = 2.5e-6f * static_cast<float>(k);
  for (int32_t k = 1; k <= 15; ++k) st.search.LP[k] = k + 2;
  for (int32_t k = 1; k <= 4; ++k) st.lines.QLIST[k].fill(st.lines.QTAB[k]);
  st.lines.QLIST[2][0] = 6.0e-6f;
  // The observed lines: the first sure, the second with given indices 1 0 2.
  for (int32_t i = 1; i <= 30; ++i) {
    st.lines.QOBS[i] = 0.0625f * static_cast<float>(i);
    st.lines.ER[i] = 0.001f;
  }
  st.lines.SURE[1] = true;
  st.given.NGIV = 1;
  st.lines.IGIV[2] = 1;
  st.given.GH[1] = 1;
  st.given.GL[1] = 2;
  const auto records = restart_records(st);
  // first record and its continuation, 21 counters, 5 limits, the lines, 1 + 4 + 40 exact
  // limits, the count of observed lines and the 30 lines
  ASSERT_EQ(records.size(), 1u + 1u + 21u + 1u + 1u + 12u + 1u + 30u);
  EXPECT_EQ(records[0], "000011   15  107  207  307  407  507  607  707  807  907 1007 1107");
  EXPECT_EQ(records[1], " 1207 1307 1407 1507");
  EXPECT_EQ(records[2], "        12         0         0         0         0         0         0");
  EXPECT_EQ(records[23], "  0.1250E-05  0.2500E-05  0.5000E-05  0.7500E-05  0.1000E-04");
  // the deepest level is saved on its first line: it has not taken one yet
  EXPECT_EQ(records[24], "LINES    1    3    4    5    6    7    8    9   10   11   12   13   14   15   16    0");
  // nine digits: every bit of the single-precision values (1.25E-6 is held as 1.24999997E-6)
  EXPECT_EQ(records[25], " 0.124999997E-05 0.249999994E-05 0.499999987E-05 0.749999981E-05");
  EXPECT_EQ(records[27], " 0.249999994E-05 0.249999994E-05 0.249999994E-05 0.249999994E-05");
  EXPECT_EQ(records[28], " 0.249999994E-05 0.249999994E-05 0.249999994E-05 0.600000021E-05");
  EXPECT_EQ(records[37], "QOBS    30");
  // 1/16 is exact; 0.001 is held as 1.00000005E-3
  EXPECT_EQ(records[38], " 0.625000000E-01 0.100000005E-02 1   0   0   0");
  EXPECT_EQ(records[39], " 0.125000000E+00 0.100000005E-02 0   1   0   2");

  // A deck of 30 lines that allows three extraneous ones, searches 4 + 11 = 15 monoclinic
  // levels and has the same QLIM.
  testing::Bench fresh;
  fresh.st.params.NLINE = 30;
  fresh.st.params.NEXTR = 3;
  fresh.st.params.NDEG = 11;
  fresh.st.params.FLAG.fill(true);
  fresh.st.lines.QLIM = 1.25e-6f;
  fresh.st.lines.QOBS = st.lines.QOBS;
  fresh.st.lines.ER = st.lines.ER;
  fresh.st.lines.SURE = st.lines.SURE;
  fresh.st.lines.IGIV = st.lines.IGIV;
  fresh.st.given = st.given;
  // A deck whose second line has no given indices, or another error on its last line, is
  // another deck: refused.
  for (int32_t change = 1; change <= 2; ++change) {
    testing::Bench other;
    other.st.params = fresh.st.params;
    other.st.lines = fresh.st.lines;
    other.st.given = fresh.st.given;
    if (change == 1) other.st.lines.IGIV[2] = 0;
    if (change == 2) other.st.lines.ER[30] = 0.002f;
    try {
      read_restart(other.st, records);
      ADD_FAILURE() << "resumed another deck's search, change " << change;
    } catch (const halvorin::ProgramStop& stop) {
      EXPECT_EQ(stop.status, 1);
      EXPECT_EQ(stop.message.rfind("*** PEMB.RST DOES NOT FIT THIS DECK", 0), 0u) << stop.message;
    }
  }
  ASSERT_EQ(read_restart(fresh.st, records), RestartOutcome::resumed);
  for (int32_t k = 1; k <= 15; ++k) EXPECT_EQ(fresh.st.lines.JSTART[k], 100 * k + 7) << k;
  for (int32_t k = 1; k <= 15; ++k) EXPECT_EQ(fresh.st.lines.LPSTART[k], k < 15 ? k + 2 : 0) << k;
  EXPECT_EQ(fresh.st.lines.QLIST[2][0], 6.0e-6f);
  EXPECT_EQ(fresh.st.lines.QTAB[3], 7.5e-6f);
  for (int32_t k = kCubic; k <= kTriclinic; ++k) EXPECT_EQ(fresh.st.params.FLAG[k], k >= kMonoclinic);
  EXPECT_EQ(fresh.st.tstat.STAT[1][1], 12);
  EXPECT_EQ(fresh.st.tstat.STAT[7][15], 345);
  EXPECT_FLOAT_EQ(fresh.st.lines.QLIM, 1.25e-6f);
  EXPECT_FLOAT_EQ(fresh.st.lines.QTAB[4], 1.0e-5f);
}

TEST(PembIndexTables, CentringMaskAndTheCubicTable) {
  struct Mask {
    int32_t h, k, l, mask, bits;
  };
  // A 1, B 2, C 4, I 8, F 16, P 32
  const std::vector<Mask> masks = {{0, 0, 1, 63, 4 + 32},  {0, 1, 1, 63, 1 + 8 + 32}, {1, 1, 1, 63, 1 + 2 + 4 + 16 + 32},
                                   {0, 0, 2, 63, 63},       {1, 1, 1, 56, 16 + 32},     {1, 2, 3, 61, 8 + 32}};
  for (const auto& m : masks) EXPECT_EQ(CENTEST(m.h, m.k, m.l, m.mask), m.bits) << m.h << m.k << m.l;

  testing::Bench b;
  prepare_system(b.st, 1);
  const Search& S = b.st.search;
  // s = 1 (0,0,1), 2 (0,1,1), 3 (1,1,1), 4 (0,0,2), 5, 6, none for 7, 8, then 9 twice.
  for (int32_t s = 1; s <= 6; ++s) EXPECT_EQ(S.IFIRST[s], s);
  EXPECT_EQ(S.IFIRST[7], 7);
  EXPECT_EQ(S.IFIRST[8], 7);
  EXPECT_EQ(S.IFIRST[9], 8);
  EXPECT_EQ(S.IFIRST[10], 10);
  EXPECT_EQ(S.ITAB[8][1], 9);
  EXPECT_EQ(S.ITAB[9][1], 9);
  EXPECT_EQ(S.IDUP[8], 0);
  EXPECT_EQ(S.IDUP[9], 2);  // (1,2,2) after (0,0,3)
  EXPECT_EQ(S.NTAB, kMaxTable);
  EXPECT_EQ(S.IFIRST[kMaxIndexSum], kMaxTable);
  b.st.sysno.ISYS = 1;
  EXPECT_EQ(entry_indices(b.st, 9), (std::array<int32_t, 3>{1, 2, 2}));
}

TEST(PembIndexTables, TriclinicTableHoldsEachTripleOnce) {
  testing::Bench b;
  prepare_system(b.st, 6);
  b.st.sysno.ISYS = 6;
  const Search& S = b.st.search;
  // Index sums 1 to 3: 3 + 6 + 4 triples with h >= 0 and each opposite pair once.
  EXPECT_EQ(S.IFIRST[2] - S.IFIRST[1], 3);
  EXPECT_EQ(S.IFIRST[3] - S.IFIRST[2], 6);
  EXPECT_EQ(S.IFIRST[4] - S.IFIRST[3], 4);
  std::vector<std::array<int32_t, 3>> seen;
  for (int32_t m = S.IFIRST[3]; m < S.IFIRST[4]; ++m) seen.push_back(entry_indices(b.st, m));
  EXPECT_EQ(seen, (std::vector<std::array<int32_t, 3>>{{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}}));
}

TEST(PembCalculatedLines, CountsDistinctLinesOfTheLattice) {
  // A cubic P cell of 4 A up to Q = 10000/d^2 of s = 6: s = 1..6 are six lines.
  const std::array<float, 6> q = {625.0f, 625.0f, 625.0f, 0.0f, 0.0f, 0.0f};
  const std::array<float, 6> cell = {4.0f, 4.0f, 4.0f, 90.0f, 90.0f, 90.0f};
  EXPECT_EQ(CALCCNT(q, cell, 6.0f * 625.0f + 0.01f, 6), 6);
  // I: only even sums, 2 4 6; F: all-even or all-odd indices, 3 4.
  EXPECT_EQ(CALCCNT(q, cell, 6.0f * 625.0f + 0.01f, 4), 3);
  EXPECT_EQ(CALCCNT(q, cell, 6.0f * 625.0f + 0.01f, 5), 2);
  EXPECT_EQ(PARITYR(-3), 1.0f);
  EXPECT_EQ(PARITYR(4), 0.0f);
  EXPECT_EQ(ISIGNF(0), 1);
  EXPECT_EQ(ISIGNF(-2), -1);
}

}  // namespace
}  // namespace halvorin::pemb
