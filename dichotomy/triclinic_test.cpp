// The triclinic dichotomy: the volume test of a box against its rules written out here step
// by step and against cells known to lie in the box, derived cross-term windows, windows that run
// backwards, the volume cap after a dropped trial cell, an empty volume window, and the
// hypotheses tried at once giving the listing of the serial search.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "dichotomy/input.h"
#include "lib/runtime/clock.h"
#include "dichotomy/merdan91_test_support.h"
#include "dichotomy/triclinic_levels.h"
#include "testsupport/deckfuzz.h"
#include "testsupport/testsupport.h"

namespace halvorin::merdan {
namespace {

using namespace halvorin::merdan::testing;
namespace ts = halvorin::testsupport;

// A triclinic cell with Q(D) < 0 and Q(E), Q(F) > 0.
const ts::Cell kCell{4.9, 5.4, 5.4, 84, 96, 101};

// Powder constants in A**-2, in the order of the triclinic parameters (A, B, C, F, D, E).
std::array<double, 6> constants(const ts::Cell& cell) {
  const std::array<double, 6> q = ts::powder_constants_from_cell(cell);  // A B C D E F, 1e4/d**2
  return {q[0] * 1e-4, q[1] * 1e-4, q[2] * 1e-4, q[5] * 1e-4, q[3] * 1e-4, q[4] * 1e-4};
}

double det_of(double A, double B, double C, double D, double E, double F) {
  return (4.0 * A * B * C - A * D * D - B * E * E - C * F * F + D * E * F) / 4.0;
}

// The volume test step by step by its own rules, written out independently.
bool volume_rules_keep(const TriBox& b, double VL2, double VH2, double VCAP2) {
  const double QAlo = b[kQA].lo, QAhi = b[kQA].hi, QBlo = b[kQB].lo, QBhi = b[kQB].hi;
  const double QClo = b[kQC].lo, QChi = b[kQC].hi, QDlo = b[kQD].lo, QDhi = b[kQD].hi;
  const double QElo = b[kQE].lo, QEhi = b[kQE].hi, QFlo = b[kQF].lo, QFhi = b[kQF].hi;
  const double DM = std::max(std::fabs(QDlo), std::fabs(QDhi));
  const double Dm = QDlo <= 0.0 && QDhi >= 0.0 ? 0.0 : std::min(std::fabs(QDlo), std::fabs(QDhi));
  double Dmin = 0.0, Dmax = 0.0;
  if (4 * QAlo * QClo > QEhi * QEhi && 4 * QAlo * QBlo > QFhi * QFhi && 4 * QBlo * QClo > DM * DM) {
    std::vector<double> low, high;
    for (double D : {QDlo, QDhi})
      for (double E : {QElo, QEhi})
        for (double F : {QFlo, QFhi}) {
          low.push_back(det_of(QAlo, QBlo, QClo, D, E, F));
          high.push_back(det_of(QAhi, QBhi, QChi, D, E, F));
        }
    for (double u : {QElo, QEhi})
      for (double v : {QFlo, QFhi}) {
        const double D = u * v / (2 * QAhi);
        high.push_back(D >= QDlo && D <= QDhi ? det_of(QAhi, QBhi, QChi, D, u, v) : 0.0);
      }
    for (double u : {QDlo, QDhi})
      for (double v : {QFlo, QFhi}) {
        const double E = u * v / (2 * QBhi);
        high.push_back(E >= QElo && E <= QEhi ? det_of(QAhi, QBhi, QChi, u, E, v) : 0.0);
      }
    for (double u : {QDlo, QDhi})
      for (double v : {QElo, QEhi}) {
        const double F = u * v / (2 * QChi);
        high.push_back(F >= QFlo && F <= QFhi ? det_of(QAhi, QBhi, QChi, u, v, F) : 0.0);
      }
    Dmin = *std::min_element(low.begin(), low.end());
    Dmax = *std::max_element(high.begin(), high.end());
  } else {
    Dmin = (4 * QAlo * QBlo * QClo - QAhi * DM * DM - QBhi * QEhi * QEhi - QChi * QFhi * QFhi + Dm * QFlo * QElo) / 4;
    Dmax = (4 * QAhi * QBhi * QChi - QAlo * Dm * Dm - QBlo * QElo * QElo - QClo * QFlo * QFlo + DM * QFhi * QEhi) / 4;
  }
  if (Dmax <= 0) return false;
  Dmin = std::max(Dmin, 6.25E-8);
  if (VH2 < 1 / Dmax || VL2 > 1 / Dmin || 1.02 * std::sqrt(VCAP2) < 1 / std::sqrt(Dmax)) return false;
  return true;
}

// A real in [0, 1) from the portable generator.
double unit(ts::FuzzRandom& rnd) { return static_cast<double>(rnd.next() >> 11) * 0x1.0p-53; }

struct RandomBox {
  TriBox box;
  float VL, VH, VCAP;
};

RandomBox random_box(ts::FuzzRandom& rnd) {
  auto uniform = [&](double lo, double hi) { return static_cast<float>(lo + (hi - lo) * unit(rnd)); };
  auto width = [&]() { return 0.0027f / static_cast<float>(1 << rnd.below(7)); };
  RandomBox r;
  for (int32_t p : {kQA, kQB, kQC}) {
    const float lo = uniform(0.004, 0.08);
    r.box[p] = {lo, lo + width()};
  }
  // Q(E) from 0 upward; Q(D) of either sign; Q(F) from 0 upward or, derived, of either sign.
  const float e = uniform(0.0, 0.05), d = uniform(-0.06, 0.06);
  const float f = rnd.below(4) == 0 ? uniform(-0.05, 0.05) : uniform(0.0, 0.05);
  r.box[kQE] = {e, e + width()};
  r.box[kQD] = {d, d + width()};
  r.box[kQF] = {f, f + width()};
  r.VL = uniform(0.0, 1500.0);
  r.VH = r.VL + uniform(50.0, 400.0);
  r.VCAP = uniform(100.0, 2000.0);
  return r;
}

TriState window_state(const RandomBox& r) {
  TriState t;
  t.VL2 = r.VL * r.VL;
  t.VH2 = r.VH * r.VH;
  t.VCAP2 = r.VCAP * r.VCAP;
  return t;
}

bool positive_cross(const TriBox& b) { return b[kQD].lo >= 0 && b[kQE].lo >= 0 && b[kQF].lo >= 0; }
bool squares_dominate(const TriBox& b) {
  auto mag = [&](int32_t p) { return std::max(std::fabs(b[p].lo), std::fabs(b[p].hi)); };
  return 4.0 * b[kQA].lo * b[kQC].lo > mag(kQE) * mag(kQE) && 4.0 * b[kQA].lo * b[kQB].lo > mag(kQF) * mag(kQF) &&
         4.0 * b[kQB].lo * b[kQC].lo > mag(kQD) * mag(kQD);
}

TEST(TriclinicVolumeTest, KeepsEveryBoxItsOwnRulesKeep) {
  ts::FuzzRandom rnd(8109);
  int kept_more = 0, rules_kept = 0;
  for (int n = 0; n < 200000; ++n) {
    const RandomBox r = random_box(rnd);
    const TriState t = window_state(r);
    const bool rules = volume_rules_keep(r.box, t.VL2, t.VH2, t.VCAP2);
    const bool kept = TRILEVB(t, r.box);
    rules_kept += rules;
    if (rules) {
      ASSERT_TRUE(kept) << n;
    }
    // Where those rules hold (cross terms of positive sign, or squares that dominate
    // them) the test is exactly theirs.
    if (positive_cross(r.box) || squares_dominate(r.box)) {
      ASSERT_EQ(kept, rules) << n;
    } else if (kept && !rules) {
      ++kept_more;
    }
  }
  EXPECT_GT(rules_kept, 1000);
  EXPECT_GT(kept_more, 0);
}

TEST(TriclinicVolumeTest, BoxHoldingACellOfTheWindowIsKept) {
  // A point of the box whose volume lies in the window (and under the cap) is a cell the
  // box holds: the box must pass, whatever the signs of its cross terms.  Those rules
  // fail some of these boxes when Q(D) is negative.
  ts::FuzzRandom rnd(1091);
  int checked = 0, rules_lost = 0;
  for (int n = 0; n < 200000; ++n) {
    const RandomBox r = random_box(rnd);
    if (positive_cross(r.box) || squares_dominate(r.box)) continue;
    std::array<double, 6> x{};
    for (int32_t p = 0; p < kTriParams; ++p) x[p] = r.box[p].lo + (r.box[p].hi - r.box[p].lo) * unit(rnd);
    const double d = det_of(x[kQA], x[kQB], x[kQC], x[kQD], x[kQE], x[kQF]);
    if (!(d > 0)) continue;
    const double v = 1.0 / std::sqrt(d);
    if (v > 3900.0) continue;  // volumes above 4000 A**3 count as 4000
    RandomBox w = r;
    w.VL = static_cast<float>(v * (1.0 - 0.1 * unit(rnd)));
    w.VH = static_cast<float>(v * (1.0 + 0.1 * unit(rnd)));
    w.VCAP = static_cast<float>(v * (1.0 + unit(rnd)));
    const TriState t = window_state(w);
    ++checked;
    EXPECT_TRUE(TRILEVB(t, r.box)) << n << " V=" << v;
    if (!volume_rules_keep(r.box, t.VL2, t.VH2, t.VCAP2)) ++rules_lost;
  }
  EXPECT_GT(checked, 100);
  EXPECT_GT(rules_lost, 0);
}

TEST(TriclinicVolumeTest, KnownCellWithNegativeQDPassesItsOwnBox) {
  const std::array<double, 6> q = constants(kCell);
  ASSERT_LT(q[kQD], 0.0);
  const double v = ts::volume(kCell);
  TriBox box;
  for (int32_t p = 0; p < kTriParams; ++p)
    box[p] = {static_cast<float>(q[p] - 0.001), static_cast<float>(q[p] + 0.0017)};
  TriState t;
  t.VL2 = static_cast<float>((v - 20) * (v - 20));
  t.VH2 = static_cast<float>((v + 20) * (v + 20));
  t.VCAP2 = 1500.0f * 1500.0f;
  EXPECT_TRUE(TRILEVB(t, box));
  // A window far above the cell's volume is not reached by the box.
  t.VL2 = static_cast<float>((3 * v) * (3 * v));
  t.VH2 = static_cast<float>((3 * v + 200) * (3 * v + 200));
  EXPECT_FALSE(TRILEVB(t, box));
}

TEST(TriclinicRelations, DerivedCrossTermWindow) {
  struct Case {
    const char* name;
    float lo, hi, limit, X, Y, f;
    bool passes;
    float out_lo, out_hi;
  };
  const Case cases[] = {
      // holds 0, which meets every limit, though both ends lie beyond the limit
      {"straddles 0 beyond the limit on both sides", -0.3f, 0.5f, 0.2f, 0.1f, 0.1f, 1.982961f, true, -0.2f, 0.2f},
      {"straddles 0 with large squared ends", -0.05f, 0.06f, 1.0f, 0.001f, 0.001f, 1.982961f, true, -0.05f, 0.06f},
      {"wholly above the limit", 0.25f, 0.5f, 0.2f, 1.0f, 1.0f, 1.982961f, false, 0, 0},
      {"wholly below minus the limit", -0.5f, -0.25f, 0.2f, 1.0f, 1.0f, 1.982961f, false, 0, 0},
      // 0.1**2 = 0.01 is not below 1.982961 * 0.07 * 0.07 = 0.00972
      {"square of the nearer end not below f X Y", 0.1f, 0.2f, 1.0f, 0.07f, 0.07f, 1.982961f, false, 0, 0},
      {"clipped to the limit", 0.1f, 0.5f, 0.3f, 1.0f, 1.0f, 1.982961f, true, 0.1f, 0.3f},
      {"runs backwards", 0.2f, 0.1f, 1.0f, 1.0f, 1.0f, 1.982961f, false, 0, 0},
  };
  for (const Case& c : cases) {
    Interval out{-9, -9};
    EXPECT_EQ(derive_cross(out, c.lo, c.hi, c.limit, c.X, c.Y, c.f), c.passes) << c.name;
    if (c.passes) {
      EXPECT_FLOAT_EQ(out.lo, c.out_lo) << c.name;
      EXPECT_FLOAT_EQ(out.hi, c.out_hi) << c.name;
    }
  }
}

// A run state holding the lines of the known cell.
struct CellLines {
  MemoryRun run;
  explicit CellLines(const std::string& card5 = "/") {
    ts::PatternOptions opt;
    opt.n_lines = 12;
    opt.rounding = ts::Rounding::TwoTheta;
    opt.decimals = 3;
    const std::vector<double> lines = ts::two_theta_values(ts::generate_lines(kCell, ts::Centring::P, opt));
    halvorin::TextSource source =
        card_source(make_cards("tri", 2, lines, "0 0 0 0 0 1", "/", "/", card5, 3));
    EXPECT_TRUE(read_and_list_input(run.s, source));
    run.s.lt.VOLCAP = 1500.0f;
    run.s.lt.HMAX5 = run.s.lt.KMAX5 = run.s.lt.LMAX5 = 4;
    run.s.lt.HMAXN = run.s.lt.KMAXN = run.s.lt.LMAXN = 6;
  }
};

TriState search_state(double v) {
  TriState t;
  for (int32_t l = 0; l < 7; ++l) t.width[l] = 0.0027f / static_cast<float>(1 << l);
  t.VL2 = static_cast<float>((v - 40) * (v - 40));
  t.VH2 = static_cast<float>((v + 40) * (v + 40));
  t.VCAP2 = 1500.0f * 1500.0f;
  t.trials.assign(1, {});
  t.trials[0].fill(1000.0f);
  t.scan.fill(1);
  t.level8.fill(1);
  return t;
}

TEST(TriclinicUpper, WindowRunningBackwardsByLessThanABoxIsScannedAsOneBox) {
  const std::array<double, 6> q = constants(kCell);
  const double v = ts::volume(kCell);
  for (const double backwards : {0.0005, 0.0026, 0.0028, 0.01}) {
    CellLines cl;
    TriState t = search_state(v);
    // Q(A) scanned from 0.001 below the cell's value: its one box holds the cell.
    t.window[kQA] = {static_cast<float>(q[kQA] - 0.001), static_cast<float>(q[kQA] - 0.001 - backwards)};
    for (int32_t p : {kQB, kQC}) t.window[p] = {static_cast<float>(q[p] - 0.001), static_cast<float>(q[p] + 0.001)};
    t.window[kQF] = {0.0f, static_cast<float>(q[kQF] + 0.001)};
    t.window[kQE] = {0.0f, static_cast<float>(q[kQE] + 0.001)};
    t.window[kQD] = {0.0f, static_cast<float>(std::fabs(q[kQD]) + 0.001)};
    TRIUPPER(cl.run.s, t);
    // A box count trunc((high - low) / 0.0027) below 0 leaves nothing to scan.
    const bool scanned = backwards < 0.0027;
    EXPECT_EQ(cl.run.s.cand.ITER[0] > 0, scanned) << backwards;
  }
}

TEST(TriclinicHandOver, DroppedTrialCellLeavesTheVolumeCap) {
  // The trial cell is the cell of the lines, with its tables built down to level 8, but no
  // figure of merit reaches the 1E6 asked for: the handler drops it.  Its volume must not
  // cap the boxes that follow: a box holding a cell of twice its volume still passes.
  CellLines cl("0 1E6");
  MerdanState& s = cl.run.s;
  const std::array<double, 6> q = constants(kCell);
  const double v = ts::volume(kCell);
  TriState t = search_state(v);
  TriBox box;
  for (int32_t p = 0; p < kTriParams; ++p) {
    const float w = t.width[6];
    box[p] = {static_cast<float>(q[p]) - w / 2, static_cast<float>(q[p]) + w / 2};
  }
  TRIGENA(s, t, box);
  ASSERT_EQ(t.saved_status, 0);
  for (int32_t level = 2; level <= 8; ++level) {
    TRILEVA(s, box, level);
    ASSERT_NE(s.cand.BOXFAIL, -1) << level;
  }
  const float cap_before = t.VCAP2;
  hand_over_cell(s, t, box);
  EXPECT_EQ(s.sol.MERITN, -1000.0f);
  EXPECT_EQ(t.handed, 0);
  EXPECT_EQ(t.trials[0][kQA], 1000.0f);
  EXPECT_EQ(t.VCAP2, cap_before);
  const ts::Cell twice{kCell.a * std::cbrt(2.0), kCell.b * std::cbrt(2.0), kCell.c * std::cbrt(2.0),
                       kCell.alpha, kCell.beta, kCell.gamma};
  const std::array<double, 6> q2 = constants(twice);
  TriBox box2;
  for (int32_t p = 0; p < kTriParams; ++p)
    box2[p] = {static_cast<float>(q2[p] - 0.0002), static_cast<float>(q2[p] + 0.0002)};
  t.VL2 = static_cast<float>((2 * v - 30) * (2 * v - 30));
  t.VH2 = static_cast<float>((2 * v + 30) * (2 * v + 30));
  EXPECT_TRUE(TRILEVB(t, box2));
}

TEST(TriclinicWindows, EmptyVolumeWindowScansNoDomainAndEnds) {
  // Ten lines of a = 4 A: the volume estimate 0.6 d(10)**3 / (1/10 - 0.0052) lies near
  // 11 A**3, so with both volume limits at 11 A**3 the window around it is [11, 11].  The
  // cubic search, which looks at the cells about that one volume, runs first; the triclinic
  // search alone would search nothing, and such a deck is refused before any search.
  const std::string lines = "\n0 0 0 0\n0 0\n22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n";
  const RunResult alone = run_cards("T\n10 2 0 0 0 0 0 1\n0 0 0 11 11 0 0" + lines);
  EXPECT_EQ(alone.status, 1);
  EXPECT_TRUE(contains(alone.console, "THE VOLUME LIMITS ENCLOSE NO VOLUME TO SEARCH"));
  EXPECT_FALSE(contains(alone.listing, "SEARCH OF TRICLINIC SOLUTION(S)"));
  const RunResult r = run_cards("T\n10 2 1 0 0 0 0 1\n0 0 0 11 11 0 0" + lines);
  ASSERT_EQ(r.status, 0);
  bool in_group = false;
  int domains = 0;
  for (const std::string& rec : r.listing) {
    if (rec.find("SEARCH OF TRICLINIC SOLUTION(S)") != std::string::npos) in_group = true;
    if (in_group && rec.find("VOLUME DOMAIN BEING SCANNED") != std::string::npos) ++domains;
  }
  EXPECT_TRUE(in_group);
  EXPECT_EQ(domains, 0);
  EXPECT_TRUE(contains(r.listing, "END OF SEARCH FOR TRICLINIC SOLUTIONS"));
  EXPECT_TRUE(contains(r.listing, "T O T A L   CALCULATION TIME"));
}

TEST(TriclinicHypotheses, TriedAtOnceTheListingIsThatOfTheSerialSearch) {
  // Twenty lines of an orthorhombic cell, all six systems: in the triclinic search the first
  // window tries all fourteen hypotheses in vain and a later one keeps cells.  With the clock
  // fixed, listing and console are the same bytes whether the boxes are searched one after
  // the other or on 4 or 8 cores.
  halvorin::ScopedTestClock clock(halvorin::ClockReading{2026, 6, 5, 10, 0, 0, 0});
  const auto lines = ts::generate_lines({6.0, 9.0, 10.0, 90, 90, 90}, ts::Centring::P,
                                        {.n_lines = 20, .rounding = ts::Rounding::TwoTheta, .decimals = 3});
  const std::string deck = make_cards("T", 2, ts::two_theta_values(lines), "1 1 1 1 1 1",
                                      "0 0 0 0 3000 0 0", "/", "/", 3);
  auto run = [&](int32_t workers) {
    MemoryRun m;
    m.s.TRI_WORKERS = workers;
    halvorin::TextSource source = card_source(deck);
    EXPECT_THROW(MDMAIN(m.s, source), halvorin::ProgramStop);
    return std::make_pair(m.listing(), m.console());
  };
  const auto serial = run(1);
  int32_t empty_windows = 0, kept = 0;
  bool triclinic = false;
  for (const std::string& rec : serial.first) {
    triclinic = triclinic || rec.find("SEARCH OF TRICLINIC SOLUTION(S)") != std::string::npos;
    if (!triclinic) continue;
    if (rec.find("NO SOLUTION") != std::string::npos) ++empty_windows;
    if (rec.find("ITERATION NUMBER AT EACH DICHOTOMY :") != std::string::npos) ++kept;
  }
  EXPECT_GT(empty_windows, 0);
  EXPECT_GT(kept, 0);
  for (int32_t workers : {4, 8}) {
    const auto at_once = run(workers);
    EXPECT_EQ(at_once.first, serial.first) << workers << " workers";
    EXPECT_EQ(at_once.second, serial.second) << workers << " workers";
  }
}

}  // namespace
}  // namespace halvorin::merdan
