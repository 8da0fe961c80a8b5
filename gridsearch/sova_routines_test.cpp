// SOVA's zone criterion, basis-set completion and coincidence table on a fresh state, with
// expected values worked out by hand from the definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "gridsearch/sova_dichot.h"
#include "gridsearch/sova_state.h"
#include "gridsearch/sova_zones.h"
#include "lib/runtime/unit_table.h"

namespace halvorin::sova {
namespace {

struct Point {
  int32_t h, k;
  float value;
};

float& grid_at(SovaState& st, int32_t h, int32_t k) {
  return st.grid.ZGRID[static_cast<size_t>(h + kGridH)][static_cast<size_t>(k)];
}

// The index-grid criterion on hand-made grids of chance probabilities: NO and NC count the
// directions whose walk meets an observed or a computed point, less 3 (2 for a rectangular
// zone); the score is 1/(product of the observed values times C(NC, NO)).
TEST(SovaZoneCriterion, ScoresOfHandMadeGrids) {
  const std::vector<Point> base = {{1, 0, 0.5f}, {0, 1, 0.5f}, {1, 1, 0.5f}, {-1, 1, 0.5f}};
  struct Case {
    const char* name;
    std::vector<Point> points;
    int32_t K1, K2;
    bool cent, rect;
    float score;
    int32_t no, nc;
  };
  auto with = [&base](std::vector<Point> extra) {
    std::vector<Point> p = base;
    p.insert(p.end(), extra.begin(), extra.end());
    return p;
  };
  const std::vector<Case> cases = {
      // Four observed directions: NO = NC = 1 after the correction, C(1,1) = 1.
      {"four observed", base, 1, 1, false, false, 16.0f, 1, 1},
      // The multiples of an observed point are cleared: (2,0) and (2,2) are not counted again.
      {"multiples cleared", with({{2, 0, 0.1f}, {2, 2, 0.1f}}), 1, 1, false, false, 16.0f, 1, 1},
      // Two computed-only directions: NO = 1, NC = 3, M = NO = 1, P times 3.
      {"binomial", with({{2, 1, -0.3f}, {1, 2, -0.3f}}), 1, 1, false, false, 1.0f / (0.0625f * 3.0f), 1, 3},
      // A rectangular zone is walked over H >= 0 only and corrected by 2.
      {"rectangular", base, 1, 1, false, true, 8.0f, 1, 1},
      // Centred with (1,1): points with H + K odd are passed over, so (2,0) and (0,2) count.
      {"centred", with({{2, 0, 0.25f}, {0, 2, 0.25f}}), 1, 1, true, false, 64.0f, 1, 1},
      // No observed direction left after the correction: P = 10.
      {"too few", {{1, 0, 0.5f}, {0, 1, 0.5f}}, 1, 1, false, false, 0.1f, -1, -1},
      // A tiny product: the score is held at 9.999e9.
      {"held",
       {{1, 0, 0.001f}, {0, 1, 0.001f}, {1, 1, 0.001f}, {-1, 1, 0.001f}, {2, 1, 0.001f}, {1, 2, 0.001f},
        {-2, 1, 0.001f}, {-1, 2, 0.001f}},
       1, 1, false, false, 9.999e9f, 5, 5},
  };
  for (const auto& c : cases) {
    auto st = std::make_unique<SovaState>();
    st->grid.ZRECT = c.rect;
    for (const auto& p : c.points) grid_at(*st, p.h, p.k) = p.value;
    float score = 0.0f;
    int32_t no = 0, nc = 0;
    ZONCRIT(*st, c.K1, c.K2, c.cent, score, no, nc);
    EXPECT_NEAR(score, c.score, 1e-4f * c.score) << c.name;
    EXPECT_EQ(no, c.no) << c.name;
    EXPECT_EQ(nc, c.nc) << c.name;
  }
}

TEST(SovaZoneCriterion, NearlyEmptyBinEndsAWalk) {
  // A computed point of -0.002 counts for NC; -0.001 ends its walk as if no point had been
  // computed there.
  for (float v : {-0.002f, -0.001f}) {
    auto st = std::make_unique<SovaState>();
    grid_at(*st, 0, 1) = 0.5f;
    grid_at(*st, 1, 1) = 0.5f;
    grid_at(*st, -1, 1) = 0.5f;
    grid_at(*st, 1, 0) = v;
    float score = 0.0f;
    int32_t no = 0, nc = 0;
    ZONCRIT(*st, 1, 1, false, score, no, nc);
    EXPECT_EQ(no, 0) << v;
    EXPECT_EQ(nc, v < -0.0015f ? 1 : 0) << v;
    EXPECT_NEAR(score, 0.1f, 1e-6f);
  }
}

TEST(SovaBasisSets, FirstUnindexedLineCompletesTheBasisSet) {
  auto st = std::make_unique<SovaState>();
  halvorin::MemoryUnits mem;
  mem.bind(st->units, {kOutUnit, kShtUnit, zone::kConsoleUnit});
  st->par.TOL3 = 4.5f;
  auto& ln = st->lines;
  ln.NOBS = 4;
  ln.QOBS[1] = 100.0f;
  ln.QOBS[2] = 150.0f;
  ln.QOBS[3] = 250.0f;
  ln.QOBS[4] = 1234.5f;
  auto& row = st->latt.LATT[1];
  row[1] = 100.0f;
  row[2] = 150.0f;
  row[6] = 0.0f;
  int32_t ifirst = 0;
  FINDQC(*st, 3, 2, 2, 5, 0, ifirst, 0);
  EXPECT_EQ(ifirst, 4);
  EXPECT_FLOAT_EQ(row[3], 308.625f);
  EXPECT_FLOAT_EQ(row[kColI20], 5.0f);
  const auto& out = mem.records(kOutUnit);
  auto has = [&out](const std::string& text) {
    for (const auto& r : out)
      if (r == text) return true;
    return false;
  };
  // A rerun: the column header (33X,'Q(A)',6X,'Q(B)',6X,'Q(F)') first, then
  // (/,/,'** Rerunning zone',I3,' with Q(C) Order =',I2,' (requested by user via NZ2) **',/,/,
  // zone record) to both listings; the short listing gets no header.
  const std::string rerun = "** Rerunning zone  2 with Q(C) Order = 2 (requested by user via NZ2) **";
  // ('Zone',I3,'  used as basis zone',3F10.3,4X,'(TOL3 =',F7.3,')')
  const std::string zone = "Zone  2  used as basis zone   100.000   150.000     0.000    (TOL3 =  4.500)";
  const std::vector<std::string> head_out = {std::string(33, ' ') + "Q(A)      Q(B)      Q(F)", "", "", rerun, "", zone};
  ASSERT_GE(out.size(), head_out.size());
  EXPECT_EQ(std::vector<std::string>(out.begin(), out.begin() + static_cast<long>(head_out.size())), head_out);
  const auto& sht = mem.records(kShtUnit);
  const std::vector<std::string> head_sht = {"", "", rerun, "", zone};
  ASSERT_GE(sht.size(), head_sht.size());
  EXPECT_EQ(std::vector<std::string>(sht.begin(), sht.begin() + static_cast<long>(head_sht.size())), head_sht);
  EXPECT_TRUE(has("First unmatched Qobs( 4) = 1234.500 taken as basis line, indexed as 0 0 2"));
  EXPECT_TRUE(has("Hence basis set completed by taking Q(C) = 1234.500 / 4 =   308.6250 QU."));
  // (10X,I3,5X,F7.3,3X,3(I3,2X),F7.3,2X,F7.3): line 3 is -1 1 0, h running from -10.
  EXPECT_TRUE(has(std::string(10, ' ') + "  3" + std::string(5, ' ') + "250.000" + std::string(3, ' ') + " -1  " +
                  "  1  " + "  0  " + "250.000" + "  " + "  0.000"));
}

TEST(SovaBasisSets, WindowOfFindqc) {
  // TOL3 up to Q = 1000, 0.001 TOL3 Q above: a zone axis 4.4 below the line indexes it at
  // 999.9, 4.6 below does not; at 2000 the window is 9.
  struct Case {
    float line, axis;
    bool indexed;
  };
  const std::vector<Case> cases = {
      {999.9f, 995.5f, true}, {999.9f, 995.3f, false}, {2000.0f, 1991.5f, true}, {2000.0f, 1990.5f, false}};
  for (const auto& c : cases) {
    auto st = std::make_unique<SovaState>();
    st->par.TOL3 = 4.5f;
    st->lines.NOBS = 1;
    st->lines.QOBS[1] = c.line;
    auto& row = st->latt.LATT[1];
    row[1] = c.axis;
    row[2] = 5000.0f;
    int32_t ifirst = 0;
    FINDQC(*st, 1, 1, 1, 0, 0, ifirst, 0);
    EXPECT_EQ(ifirst, c.indexed ? 0 : 1) << c.line << " " << c.axis;
    EXPECT_FLOAT_EQ(row[kColI20], c.indexed ? 0.0f : 5.0f);
  }
}

TEST(SovaCoincidence, BinsHeldToTheTable) {
  auto st = std::make_unique<SovaState>();
  auto& ln = st->lines;
  ln.NOBS = 2;
  ln.QOBS[1] = 0.5f;  // trunc(0.5/100.3 + 0.99) = 0: held to bin 1
  ln.QOBS[2] = 1000.0f;
  for (int i = 1; i <= 2; ++i) {
    ln.QLOW[static_cast<size_t>(i)] = ln.QOBS[static_cast<size_t>(i)] - 3.0f;
    ln.QHIGH[static_cast<size_t>(i)] = ln.QOBS[static_cast<size_t>(i)] + 3.0f;
  }
  coincidence_table(*st);
  EXPECT_FLOAT_EQ(st->coin.CBIN, 100.3f);
  EXPECT_NEAR(st->coin.CDENS[1], 6.0f / 100.3f, 1e-6f);
  EXPECT_NEAR(st->coin.CDENS[10], 6.0f / 100.3f * std::sqrt(10.0f), 1e-6f);
  for (size_t b = 2; b <= 9; ++b) EXPECT_EQ(st->coin.CDENS[b], 0.0f);
}

}  // namespace
}  // namespace halvorin::sova
