// Zone finding, zone evaluation, zone refinement and zone combination on
// hand-built line lists, and the table limits.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "zone/evalu8.h"
#include "zone/finzon.h"
#include "zone/hurp6_io.h"
#include "zone/zoncomb.h"
#include "zone/zonesearch.h"
#include "zone/zonref.h"
#include "zone/hurp6_test_support.h"
#include "testsupport/testsupport.h"

namespace halvorin::hurp6 {
namespace {

namespace ts = halvorin::testsupport;

using test::load_lines;

// Distinct Q values of a zone Q(h,k) = h^2 A + k^2 B + hk F up to qmax.
std::vector<double> zone_lines(double A, double B, double F, double qmax) {
  std::vector<double> q;
  // Q(-h,-k) equals Q(h,k), so k can start at 0; h still runs through both signs, since (h,k) and
  // (-h,k) differ by 2hkF.
  for (int h = -8; h <= 8; ++h) {
    for (int k = 0; k <= 8; ++k) {
      const double v = h * h * A + k * k * B + h * k * F;
      // Drops the origin, where v is 0 and no line exists.
      if (v < 1.0 || v > qmax) continue;
      bool seen = false;
      // Coinciding points are kept once. With F = 0 the points (1,1) and (-1,1) of a 100, 150 zone
      // both fall at 250.
      for (double x : q) seen = seen || std::fabs(x - v) < 0.01;
      if (!seen) q.push_back(v);
    }
  }
  // Points come out in index order. ZONLINES takes the first unindexed lines in list order, so the
  // list has to ascend for those to be the lowest.
  std::sort(q.begin(), q.end());
  return q;
}

std::vector<std::string> listing(Hurp6State& st, CapturedIo& io) {
  (void)st;
  return io.out.records;
}

// Both signs of a point vote for the same cross term: the lines at 290 and 210 are each 40 away
// from 100 + 150. The peak therefore has to lie at 40, within a sixth of TOL2, and no later
// candidate may have more hits than the first.
TEST(Finzon, ObliqueZoneGivesItsCrossTermFirst) {
  Hurp6State st;
  load_lines(st, zone_lines(100.0, 150.0, 40.0, 2500.0));
  FINZON(st, 100.0f, 150.0f);
  EXPECT_NEAR(st.hits.FCAND[1], 40.0f, st.par.TOL2 / 6.0f);
  EXPECT_GE(st.hits.HCAND[1], st.hits.HCAND[2]);
}

// With no cross term the line at 250 gives |250 - 100 - 150| = 0, so the winning candidate must be
// exactly 0 and not just near it. Its count is stored doubled, which is why it has to be even, and
// it must still be at least as high as the other four.
TEST(Finzon, RectangularZoneGivesZeroWithTwiceItsCount) {
  Hurp6State st;
  load_lines(st, zone_lines(100.0, 150.0, 0.0, 2500.0));
  FINZON(st, 100.0f, 150.0f);
  EXPECT_EQ(st.hits.FCAND[1], 0.0f);
  const int32_t h = static_cast<int32_t>(st.hits.HCAND[1]);
  EXPECT_GT(h, 0);
  EXPECT_EQ(h % 2, 0);
  for (int i = 2; i <= 5; ++i) {
    EXPECT_LT(st.hits.FCAND[i], 10000.0f);
    EXPECT_LE(st.hits.HCAND[i], st.hits.HCAND[1]);
  }
}

// With A = B = 1000 the index ranges shrink to 1 by 1. FINZON reports ranges other than 2 by 2
// when TESTOUT is on, as one record whose '+' in character 1 makes it overprint the line before.
TEST(Finzon, HighPairUsesTheNonStandardRangesAndSaysSo) {
  Hurp6State st;
  CapturedIo io;
  io.attach(st);
  load_lines(st, {500.0, 800.0, 1000.0, 1200.0, 1700.0, 2100.0, 2600.0, 3000.0});
  st.sw.TESTOUT = true;
  FINZON(st, 1000.0f, 1000.0f);
  const auto out = listing(st, io);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(out[0].find(" NON-STANDARD ZONE SEARCH  1000.0 1000.0 $H$ FROM 1-1 K FROM 1-1 MINIMUM NUMBER OF HITS  0"),
            std::string::npos)
      << out[0];
  EXPECT_EQ(out[0][0], '+');
}

// TESTOUT is on, so an empty listing means that the search was a standard one or used the 2 by 2
// ranges, the two cases FINZON leaves unreported.
TEST(Finzon, LowPairOfALargeCellPrintsNothing) {
  Hurp6State st;
  CapturedIo io;
  io.attach(st);
  load_lines(st, zone_lines(20.0, 30.0, 5.0, 2000.0));
  st.sw.TESTOUT = true;
  FINZON(st, 20.0f, 30.0f);
  EXPECT_TRUE(listing(st, io).empty());
}

// F = 0 puts (1,1) and (1,-1) both at 250, so ZONLINES uses three points instead of four. Each
// point takes the first four lines not marked in LINDX, 300 to 450, and never gets to 520 or 600:
// 3 x 4 = 12 pairs.
TEST(Zonlines, RectangularZoneUsesThreePointsAndFourLinesEach) {
  Hurp6State st;
  load_lines(st, {100, 150, 250, 300, 370, 400, 450, 520, 600});
  st.grid.LINDX.fill(0);
  st.grid.LINDX[1] = st.grid.LINDX[2] = st.grid.LINDX[3] = 1;
  st.comb.NCOMB = 0;
  ZONLINES(st, 100.0f, 150.0f, 0.0f);
  ASSERT_EQ(st.comb.NCOMB, 12);
  const float points[3] = {100.0f, 150.0f, 250.0f};
  const float lines[4] = {300.0f, 370.0f, 400.0f, 450.0f};
  for (int p = 0; p < 3; ++p) {
    for (int l = 0; l < 4; ++l) {
      // Rows count from 1 and run point by point: point p = 1 with line l = 2 is row 4 + 2 + 1 =
      // 7.
      const auto& row = st.comb.COMB[static_cast<size_t>(4 * p + l + 1)];
      EXPECT_EQ(row[1], points[p]);
      EXPECT_EQ(row[2], lines[l]);
      EXPECT_EQ(row[3], 0.0f);
      EXPECT_EQ(row[4], 0.0f);
    }
  }
}

TEST(Zonlines, ZoneLeavingTwoLinesGivesTwoPairsPerPoint) {
  Hurp6State st;
  load_lines(st, {100, 150, 210, 250, 300, 370});
  st.grid.LINDX.fill(1);
  st.grid.LINDX[3] = st.grid.LINDX[6] = 0;
  st.comb.NCOMB = 0;
  ZONLINES(st, 100.0f, 150.0f, 20.0f);
  ASSERT_EQ(st.comb.NCOMB, 8);
  EXPECT_EQ(st.comb.COMB[7][1], 100.0f + 150.0f - 20.0f);
  EXPECT_EQ(st.comb.COMB[8][2], 370.0f);
}

// Three rows are free, so the first point places three pairs and the fourth finds the table full.
// ZONLINES then returns at once without trying the other points, hence exactly one note.
TEST(Zonlines, FullTableStopsWithANote) {
  Hurp6State st;
  CapturedIo io;
  io.attach(st);
  load_lines(st, {100, 150, 210, 250, 300, 370});
  st.grid.LINDX.fill(0);
  st.comb.NCOMB = kCombRows - 3;
  ZONLINES(st, 100.0f, 150.0f, 20.0f);
  EXPECT_EQ(st.comb.NCOMB, kCombRows);
  ASSERT_EQ(io.out.records.size(), 1u);
  EXPECT_NE(io.out.records[0].find("LINE-COMBINATION TABLE FULL"), std::string::npos);
}

// A zone before NORM (a, b, f) and the constants expected after it (ea, eb, ef).
struct NormCase {
  float a, b, f;
  float ea, eb, ef;
};

// The case with F > A works out as follows: replacing h by h - k turns B into 100 + 300 - 150 =
// 250 and F into |150 - 2 x 100| = 50, which is then below A.
TEST(Norm, NormalisedForms) {
  const NormCase cases[] = {
      {100, 200, 200, 50, 50, 0},     // F equals B: (B/4, A - B/4, 0)
      {100, 100, 40, 40, 60, 0},      // rhombic: ((2A - F)/4, (2A + F)/4, 0)
      {100, 300, 100, 25, 275, 0},    // F equals A: (A/4, B - A/4, 0)
      {100, 300, 150, 100, 250, 50},  // F > A: h -> h - k once
      {300, 100, 50, 100, 300, 50},   // B < A: swapped
      {100, 300, 0.3f, 100, 300, 0},  // F below the equality limit
      {100, 300, 60, 100, 300, 60},   // already normalised
  };
  for (const auto& c : cases) {
    Hurp6State st;
    // NORM reads both limits from the line data. No lines are loaded here, so they are set by
    // hand; 0.5 is what makes the cross term of 0.3 count as zero.
    st.lines.QEQUAL = 0.5f;
    st.lines.ABCMIN = 1.0f;
    float a = c.a, b = c.b, f = c.f;
    NORM(st, a, b, f);
    EXPECT_NEAR(a, c.ea, 1e-3) << c.a << " " << c.b << " " << c.f;
    EXPECT_NEAR(b, c.eb, 1e-3) << c.a << " " << c.b << " " << c.f;
    EXPECT_NEAR(f, c.ef, 1e-3) << c.a << " " << c.b << " " << c.f;
  }
}

TEST(Evalu8, SecondPassRefinesButKeepsQualityAndCentre) {
  Hurp6State st;
  load_lines(st, zone_lines(100.0, 150.0, 40.0, 3000.0));
  // The constants start slightly off so that the refinement has work to do. The values 7 and 3 are
  // markers that must come back untouched, because MODE 2 returns before any scoring.
  float a = 100.4f, b = 149.7f, f = 40.3f, qual = 7.0f, center = 3.0f;
  EVALU8(st, 1, a, b, f, qual, center, 2);
  EXPECT_EQ(qual, 7.0f);
  EXPECT_EQ(center, 3.0f);
  EXPECT_NEAR(a, 100.0f, 0.2f);
  EXPECT_NEAR(b, 150.0f, 0.2f);
  EXPECT_NEAR(f, 40.0f, 0.2f);
}

// MODE 1 scores all six formulations, and none of the doubled or centred ones may displace a zone
// that is already right. CENTER starts at 5 so that the final 0 shows it was really written.
TEST(Evalu8, FirstPassKeepsTheTrueZoneAndScoresIt) {
  Hurp6State st;
  load_lines(st, zone_lines(100.0, 150.0, 40.0, 3000.0));
  float a = 100.0f, b = 150.0f, f = 40.0f, qual = 0.0f, center = 5.0f;
  EVALU8(st, 1, a, b, f, qual, center, 1);
  EXPECT_NEAR(a, 100.0f, 0.2f);
  EXPECT_NEAR(b, 150.0f, 0.2f);
  EXPECT_NEAR(f, 40.0f, 0.2f);
  EXPECT_GT(qual, 1.0f);
  EXPECT_EQ(center, 0.0f);
}

// A = 5 is still below ABCMIN after NORM, so EVALU8 returns before the first ZONREF call and QUAL
// keeps its starting value.
TEST(Evalu8, RejectedZoneLeavesQualityAndCentre) {
  Hurp6State st;
  load_lines(st, {100, 150, 210, 250, 300, 370, 420, 480, 530, 600});
  float a = 5.0f, b = 150.0f, f = 0.0f, qual = 0.0f, center = 0.0f;
  EVALU8(st, 1, a, b, f, qual, center, 1);
  EXPECT_LT(a, st.lines.ABCMIN);
  EXPECT_EQ(qual, 0.0f);
}

// A cross term of 0.05 is taken as zero: ZONREF has to set ZRECT and return F as exactly 0, while
// A and B are still refined.
TEST(Zonref, NearZeroCrossTermMakesARectangularZone) {
  Hurp6State st;
  load_lines(st, zone_lines(100.0, 150.0, 0.0, 2000.0));
  float a = 100.2f, b = 150.1f, f = 0.05f;
  ZONREF(st, false, a, b, f, 2000.0f, 1);
  EXPECT_TRUE(st.grid.ZRECT);
  EXPECT_EQ(f, 0.0f);
  EXPECT_NEAR(a, 100.0f, 0.05f);
  EXPECT_NEAR(b, 150.0f, 0.05f);
  EXPECT_EQ(st.grid.NHT, 4 + 1);  // MH = trunc(sqrt(2000/100.2)) = 4
}

// The lowest point of this zone is at 1000 and the highest line at 611, so nothing can be indexed
// and there is nothing to fit. The constants must come back bit for bit, and LINDX must be all 0
// because ZONLINES reads it afterwards.
TEST(Zonref, ZoneMissingEveryLineKeepsItsConstants) {
  Hurp6State st;
  load_lines(st, {105, 155, 212, 263, 318, 377, 433, 487, 538, 611});
  float a = 1000.0f, b = 1300.0f, f = 100.0f;
  ZONREF(st, false, a, b, f, 8000.0f, 1);
  EXPECT_EQ(a, 1000.0f);
  EXPECT_EQ(b, 1300.0f);
  EXPECT_EQ(f, 100.0f);
  for (int i = 1; i <= st.lines.NOBS; ++i) EXPECT_EQ(st.grid.LINDX[i], 0);
  EXPECT_EQ(st.grid.NINDX, 0);
}

TEST(Zonref, OverlappingWindowsGiveTheLowerLine) {
  Hurp6State st;
  load_lines(st, {98.0, 102.0, 150.0, 400.0});
  float a = 100.0f, b = 150.0f, f = 0.0f;
  ZONREF(st, false, a, b, f, 160.0f, 1);
  EXPECT_EQ(st.grid.ZLINE[1 + kGridH][0], 1);
  EXPECT_EQ(st.grid.LINDX[2], 0);
}

// A last argument of 0 fills cell irow, 1 puts an X into its last character and 2 writes the
// record. Cells are nine characters wide after the carriage control, a zero value shows as
// ***0***, and irow is back at 1 after the record is written.
TEST(Gridrow, CellsOfThePicture) {
  Hurp6State st;
  CapturedIo io;
  io.attach(st);
  int32_t irow = 1;
  GRIDROW(st, irow, 12345.67f, 0);
  irow = 2;
  GRIDROW(st, irow, 0.5f, 0);
  GRIDROW(st, irow, 0.5f, 1);
  irow = 3;
  GRIDROW(st, irow, 0.0f, 0);
  GRIDROW(st, irow, 0.0f, 2);
  ASSERT_EQ(io.out.records.size(), 1u);
  const std::string& r = io.out.records[0];
  EXPECT_EQ(r.substr(0, 1), "0");
  EXPECT_EQ(r.substr(1, 8), "12345.7 ");   // ends at character 8 of cell 1
  EXPECT_EQ(r.substr(9, 9), "     0.5X");  // X in the last character of cell 2
  EXPECT_EQ(r.substr(18, 9), "  ***0***");
  EXPECT_EQ(irow, 1);
}

// A record holds 14 cells, so the value 150.0 opens a second one. That record starts with a blank
// instead of '0', which keeps the two halves of a row together on the page.
TEST(Gridrow, FifteenthCellContinuesWithoutABlankLine) {
  Hurp6State st;
  CapturedIo io;
  io.attach(st);
  int32_t irow = 0;
  for (int k = 1; k <= 15; ++k) {
    ++irow;
    GRIDROW(st, irow, 10.0f * static_cast<float>(k), 0);
  }
  GRIDROW(st, irow, 0.0f, 2);
  ASSERT_EQ(io.out.records.size(), 2u);
  EXPECT_EQ(io.out.records[0][0], '0');
  EXPECT_EQ(io.out.records[1][0], ' ');
  EXPECT_EQ(io.out.records[1].substr(1, 8), "  150.0 ");
}

// Two zones as (A, B, F) and the six values ZONCOMB should leave in WORK[1..6].
struct CombCase {
  float z1[3], z2[3];
  float expect[6];
};

// In the second case the (1,1) row of zone 1 is 100 + 150 + 20 = 270, close to the 270.4 of zone
// 2, so the shared constant is their mean, 270.2. Against that row the cross term of (1,0) becomes
// 2 x 100 + 20 = 220. Without a common row only WORK[4] changes, to 0.
TEST(Zoncomb, CommonRows) {
  const CombCase cases[] = {
      // shared A rows: mean, B1, B2, flag A2, F2, F1
      {{100, 150, 20}, {100.5f, 200, 30}, {100.25f, 150, 200, 100.5f, 30, 20}},
      // zone 1's (1,1) row is zone 2's A row
      {{100, 150, 20}, {270.4f, 400, 50}, {270.2f, 100, 400, 270.4f, 50, 220}},
      // no common row
      {{100, 150, 20}, {500, 700, 60}, {100, 150, 20, 0, 700, 60}},
  };
  for (const auto& c : cases) {
    Hurp6State st;
    auto& w = st.latt.WORK;
    // Slot 0 is unused; zone 1 goes into slots 1 to 3 and zone 2 into slots 4 to 6.
    w = {0, c.z1[0], c.z1[1], c.z1[2], c.z2[0], c.z2[1], c.z2[2], 0, 0, 0, 0};
    ZONCOMB(st);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(w[static_cast<size_t>(i + 1)], c.expect[i], 1e-3) << i;
  }
}

// THREED recovers Q(D) of a known triclinic cell from the other five.
TEST(Threed, FindsTheSixthConstantOfAKnownCell) {
  // The cell supplies all six constants, but slot 4 of the row is handed over as 0 and has to be
  // found by THREED. The solutions may occupy rows 4 to 7, in any order. Row 4 must carry 121: the
  // 12 it started with, followed by a 1 for the solution.
  const ts::Cell cell{5.6, 6.9, 8.3, 81.3, 72.4, 68.9};
  ts::PatternOptions o;
  o.n_lines = 30;
  o.wavelength = 1.5405;
  Hurp6State st;
  load_lines(st, ts::q_values(ts::generate_lines(cell, ts::Centring::P, o)));
  const auto q = ts::powder_constants_from_cell(cell);
  auto& row = st.latt.LATT[4];
  row = {0, float(q[0]), float(q[1]), float(q[2]), 0.0f, float(q[4]), float(q[5]), 0, 12, 0, 0};
  st.latt.NLATT = 4;
  THREED(st);
  bool found = false;
  for (int r = 4; r <= 7; ++r) {
    if (st.latt.LATT[r][7] >= 1.0f && std::fabs(st.latt.LATT[r][4] - q[3]) < 2.0 * st.par.TOL3) found = true;
  }
  EXPECT_TRUE(found) << "true D " << q[3] << " first " << st.latt.LATT[4][4];
  EXPECT_EQ(st.latt.LATT[4][8], 121.0f);
}

// Here 4AB - F^2 = 60000 - 90000 is negative and 4AC - E^2 = 80000 - 2500 positive, so a root of
// their product would not be a number. THREED must leave slot 7 at 0 in all four rows and keep NaN
// out of the table.
TEST(Threed, IncompatibleZonesGiveNoLattice) {
  Hurp6State st;
  load_lines(st, zone_lines(100.0, 150.0, 40.0, 3000.0));
  auto& row = st.latt.LATT[4];
  // 4AB - F^2 < 0 and 4AC - E^2 > 0: no real angle between b* and c*.
  row = {0, 100.0f, 150.0f, 200.0f, 100.0f, 50.0f, 300.0f, 0, 11, 0, 0};
  st.latt.NLATT = 4;
  THREED(st);
  for (int r = 4; r <= 7; ++r) EXPECT_EQ(st.latt.LATT[r][7], 0.0f);
  EXPECT_FALSE(std::isnan(st.latt.LATT[4][4]));
}


// A line far below the others would fall into coverage bin 0: it is counted
// in bin 1, and the search goes on.
TEST(ZoneSearch, VeryLowLineIsCountedInTheFirstCoverageBin) {
  Hurp6State st;
  std::vector<double> q = zone_lines(300.0, 450.0, 80.0, 6000.0);
  // Every zone line is at 300 or above, so putting 1.0 in front keeps the list ascending.
  q.insert(q.begin(), 1.0);
  load_lines(st, q);
  st.comb.NCOMB = 0;
  for (int32_t i = 1; i <= 3; ++i) {
    // The three lowest lines are paired with lines up to the sixth, themselves included: 6 + 5 + 4
    // = 15 rows, with the increment first because row 0 is not used.
    for (int32_t j = i; j <= 6; ++j) st.comb.COMB[static_cast<size_t>(++st.comb.NCOMB)] = {0, st.lines.QOBS[i], st.lines.QOBS[j], 0, 0};
  }
  find_trial_lattices(st);
  EXPECT_NEAR(st.cover.W, st.lines.QHIGH[st.lines.NOBS] / 10.0f, 1e-3f);
  EXPECT_GT(st.cover.COVER[1], 0.0f);
  for (int b = 1; b <= 10; ++b) {
    EXPECT_GE(st.cover.COVER[b], 0.0f);
    EXPECT_LE(st.cover.COVER[b], 0.5f);
  }
  EXPECT_GE(st.latt.NLATT, 0);
  for (int r = 1; r <= st.latt.NLATT; ++r) EXPECT_GE(st.latt.LATT[r][kColI20], 1.0f);
}

}  // namespace
}  // namespace halvorin::hurp6
