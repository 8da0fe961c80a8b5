/*
 * Round-trip and limit tests for the conversion of powder constants to a direct cell and for the
 * symmetry hints. Each test loads WORK[1..6], calls UNTCEL or SYMCHK, then checks WORK, the volume
 * or the records captured from the listings. UNTCEL overwrites its own input with the cell, so
 * constants must be loaded again before a repeated call.
 */
#include "zone/untcel.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "zone/hurp6_io.h"
#include "testsupport/testsupport.h"

namespace halvorin::hurp6 {
namespace {

namespace ts = halvorin::testsupport;

// Shifts the zero-based q to the one-based WORK slots 1..6 and narrows to float; other slots keep
// their values.
void put_constants(Hurp6State& st, const std::array<double, 6>& q) {
  for (int i = 0; i < 6; ++i) st.latt.WORK[i + 1] = static_cast<float>(q[static_cast<size_t>(i)]);
}

// One record containing the text is enough. An empty text would match any record, so Symchk
// handles its no-hint cases separately.
bool contains(const std::vector<std::string>& records, const std::string& text) {
  for (const auto& r : records)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

TEST(Untcel, GivesTheDirectCell) {
  const ts::Cell cells[] = {{10, 10, 10, 90, 90, 90}, {9, 7, 5, 90, 104, 90}, {8.3, 9.1, 10.4, 93, 99, 104}};
  for (const auto& c : cells) {
    Hurp6State st;
    put_constants(st, ts::powder_constants_from_cell(c));
    float v = 0;
    // IPRINT = 0 asks for no printing, so no captured listing is attached.
    UNTCEL(st, 0, 0, v, 0, 2);
    const auto& w = st.latt.WORK;
    EXPECT_NEAR(w[1], c.a, 1e-3);
    EXPECT_NEAR(w[2], c.b, 1e-3);
    EXPECT_NEAR(w[3], c.c, 1e-3);
    EXPECT_NEAR(w[4], c.alpha, 2e-3);
    EXPECT_NEAR(w[5], c.beta, 2e-3);
    EXPECT_NEAR(w[6], c.gamma, 2e-3);
    // The tolerance scales with the cell: 0.1 for the volume of 1000.
    EXPECT_NEAR(v, ts::volume(c), 1e-4 * ts::volume(c));
  }
}

TEST(Untcel, OrthogonalAnglesAreExactly90) {
  Hurp6State st;
  put_constants(st, {100, 200, 400, 0, 0, 0});
  float v = 0;
  UNTCEL(st, 0, 0, v, 0, 1);
  EXPECT_FLOAT_EQ(st.latt.WORK[1], 10.0f);
  // Compared exactly, unlike the 2e-3 allowed for general angles.
  EXPECT_EQ(st.latt.WORK[4], 90.0f);
  EXPECT_EQ(st.latt.WORK[5], 90.0f);
  EXPECT_EQ(st.latt.WORK[6], 90.0f);
}

TEST(Untcel, DegenerateConstantsGiveNoCell) {
  // A zero or negative first constant gives no axis. With 100, 100 the fourth constant is limited
  // to 2*sqrt(100*100) = 200: 300 needs a cosine of 1.5, and 200 a cosine of 1, which flattens the
  // cell to no volume.
  const std::vector<std::array<double, 6>> cases = {{0, 100, 100, 0, 0, 0}, {100, 100, 100, 300, 0, 0},
                                                    {-5, 100, 100, 0, 0, 0}, {100, 100, 100, 200, 0, 0}};
  for (const auto& q : cases) {
    Hurp6State st;
    CapturedIo io;
    io.attach(st);
    put_constants(st, q);
    // Starts nonzero so that the expected 0 must come from UNTCEL.
    float v = -1;
    UNTCEL(st, 100, 2, v, 1, 1);
    EXPECT_EQ(v, 0.0f);
  }
}

// Cell contents: a molecular weight and an observed density give Z.
TEST(Untcel, CellContents) {
  Hurp6State st;
  CapturedIo io;
  io.attach(st);
  put_constants(st, {100, 100, 100, 0, 0, 0});  // a = 10, V = 1000
  float v = 0;
  // DX = 200/(1000*0.6025) = 0.33195; DOBS 1.33 gives Z = trunc(1.1*1.33/0.33195) = 4.
  UNTCEL(st, 200, 1.33f, v, 1, 1);
  ASSERT_EQ(io.out.records.size(), 2u);
  // DX is the density for all Z units: 4 * 0.33195 = 1.3278.
  EXPECT_EQ(io.out.records[1], "+" + std::string(68, ' ') + "   Z= 4   DX= 1.3278   DOBS= 1.3300");
  EXPECT_EQ(io.out.records[0], " 1    10.000   10.000   10.000   90.000   90.000   90.000    1000.00    1.00");
  io.out.records.clear();
  UNTCEL(st, 200, 0, v, 1, 2);
  put_constants(st, {100, 100, 100, 0, 0, 0});
  UNTCEL(st, 200, 0, v, 1, 2);
  // Without an observed density Z stays open, so the density of one unit is printed as its factor.
  EXPECT_TRUE(contains(io.out.records, "   DCALC=Z*  0.3320"));
}

// The limits SYMCHK reads, with the listings captured.
void symchk_setting(Hurp6State& st, CapturedIo& io, float abcmin) {
  io.attach(st);
  st.lines.QEQUAL = 0.5f;
  st.lines.ABCMIN = abcmin;
  st.lines.NOBS = 1;
  st.lines.QOBS[1] = 2000.0f;
}

TEST(Symchk, Hints) {
  struct Case {
    const char* name;
    std::array<double, 6> q;
    float volume;
    std::string expect;  // a text of the hint, empty: no hint
  };
  // An axis is 100/sqrt(Q): 250 gives c = 6.3246. In the suppressed case 400 gives an edge of 5
  // and volume 125, above 50 * 2.
  const std::vector<Case> cases = {
      {"tetragonal", {100, 100, 250, 0, 0, 0}, 632.46f, "   and direct constants  a=10.0000, c= 6.3246"},
      {"cubic", {100, 100, 100, 0, 0, 0}, 1000.0f, "is probably  cubic with powder constant   100.00"},
      {"cubic suppressed beyond 50 V", {400, 400, 400, 0, 0, 0}, 2.0f, ""},
      {"hexagonal", {300, 100, 250, 0, 0, 0}, 200.0f, "   and direct constants  a=11.5470, c= 6.3246"},
      {"suspect ratio", {500, 100, 37, 0, 0, 0}, 200.0f, "lattice constants of:   5"},
      {"triclinic, no relation", {113.7, 151.3, 97.1, 31.7, 22.9, 47.3}, 700.0f, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Hurp6State st;
    CapturedIo io;
    symchk_setting(st, io, 5.0f);
    put_constants(st, c.q);
    st.latt.WORK[kColType] = 6.0f;
    SYMCHK(st, c.volume);
    if (c.expect.empty()) {
      EXPECT_TRUE(io.out.records.empty());
    } else {
      EXPECT_TRUE(contains(io.out.records, c.expect));
      // Hints must reach both listings.
      EXPECT_TRUE(contains(io.sht.records, c.expect));
    }
  }
}

// A ratio with a zero divisor is skipped, not divided.
TEST(Symchk, ZeroDivisorIsSkipped) {
  Hurp6State st;
  CapturedIo io;
  symchk_setting(st, io, 0.01f);
  // Base Q(A) = 300: Q(B) = 0.3 rounds to the multiple 0, Q(C) = 600 is 2x.
  put_constants(st, {300, 0.3, 600, 0, 0, 0});
  SYMCHK(st, 1.0e6f);
  // A float division by zero would show up only as text in a record.
  for (const auto* records : {&io.out.records, &io.sht.records})
    for (const auto& r : *records) {
      EXPECT_EQ(r.find("nan"), std::string::npos) << r;
      EXPECT_EQ(r.find("inf"), std::string::npos) << r;
    }
}

}  // namespace
}  // namespace halvorin::hurp6
