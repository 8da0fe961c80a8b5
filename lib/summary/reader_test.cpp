/*
 * Writes lines with each LISTER writer into a MemoryUnit and reads them back with
 * read_summary_line in the same layout, allowing for the decimals that the fields keep. Every line
 * also goes through read_summary_t, whose cell and constants must match exactly. A last test
 * covers records that do not fit and an empty one. The clock is fixed, so the stamps written by
 * the writers can be compared as text.
 */
#include "lib/summary/reader.h"

#include <gtest/gtest.h>

#include <cmath>

#include "lib/runtime/clock.h"
#include "lib/runtime/unit.h"
#include "lib/summary/lister.h"
#include "lib/summary/summary_t.h"

namespace halvorin {
namespace {

const ClockReading kReadClock{2002, 3, 5, 9, 5, 7, 99};

struct Solution {
  int32_t I20;
  float merit;
  float V;
  float VOLRATIO;
  char BL;
  std::array<float, 6> q;   // layouts with three decimals (A, E)
  std::array<float, 6> q4;  // layouts with four
  std::array<float, 6> d;
  std::string title;
};

// Solutions whose values fill their fields in some layout: a constant of -12345.678 fills
// layout A's F10.3, a merit of 99999 fills layout D's I5.
const Solution kSolutions[] = {
    {20, 35.5f, 1450.25f, 1.0f, 'P', {100.0f, 100.0f, 100.0f, 0.0f, 0.0f, 0.0f}, {100.0f, 100.0f, 100.0f, 0.0f, 0.0f, 0.0f},
     {10, 10, 10, 90, 90, 90}, "Cubic test"},
    {19, 7.25f, 208.5f, 12.5f, 'C', {-1234.567f, -12345.678f, 99999.99f, -9999.999f, 12345.678f, -12345.678f},
     {-1234.5678f, -9999.999f, 99999.99f, -999.9999f, 1234.5678f, -2345.6789f},
     {10.5f, 11.25f, 12.125f, 90.0f, 101.5f, 90.0f}, "Quartz run 7, all fields full"},
    {5, 999.0f, 99999.5f, 0.25f, 'F', {0.001f, 12.5f, 3.25f, -0.5f, 1.0f, 2.0f}, {0.0001f, 12.5f, 3.25f, -0.5f, 1.0f, 2.0f},
     {5.1f, 6.3f, 7.2f, 81.5f, 97.3f, 104.2f}, ""},
};

// The largest rounding error of a field with that many decimals, plus a little slack: three
// decimals allow 0.000501, none allows 0.500001.
double half_unit(int decimals) { return 0.5 * std::pow(10.0, -decimals) + 1e-6; }

// Each layout writes a line with and without description; reading it back in the same
// layout gives every field to the field's decimals.
TEST(SummaryReader, WriteReadRoundTripOverEveryLayout) {
  // Six layouts, three solutions and two description settings give 36 lines, and the clock must
  // stay fixed over all of them.
  ScopedTestClock clock(kReadClock);
  struct LayoutCase {
    SummaryLayout layout;
    int merit_decimals, volume_decimals, ratio_decimals, q_decimals;
  };
  // The decimals repeat those of the formats and must change with them. The 0 for the merit of D
  // and T is not used, because those two are compared exactly.
  const LayoutCase layouts[] = {{SummaryLayout::A, 1, 3, 2, 3}, {SummaryLayout::B, 2, 3, 2, 4},
                                {SummaryLayout::C, 2, 3, 2, 4}, {SummaryLayout::D, 0, 3, 2, 4},
                                {SummaryLayout::E, 1, 2, 2, 3}, {SummaryLayout::T, 0, 3, 2, 4}};
  for (const LayoutCase& lc : layouts) {
    for (const Solution& s : kSolutions) {
      for (bool desc : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "layout " << static_cast<int>(lc.layout) << " I20 " << s.I20 << " desc "
                                          << desc);
        MemoryUnit u;
        // A fresh copy for each line, since a writer can overwrite a blank title; the expected
        // text below is derived from the untouched s.title.
        std::string title = s.title;
        // The constants must fit their fields: -12345.678 takes all ten places of F10.3, but with
        // four decimals it would need eleven and turn into asterisks. Layouts with four decimals
        // therefore use smaller values.
        const std::array<float, 6>& q = lc.q_decimals == 3 ? s.q : s.q4;
        switch (lc.layout) {
          case SummaryLayout::A:
            LISTER(u, false, desc, s.I20, s.merit, s.V, s.VOLRATIO, s.BL, "MERDAN91/log", "Ort_12", q, s.d, title);
            break;
          case SummaryLayout::B:
            LISTER_B(u, false, desc, s.I20, s.merit, s.V, s.VOLRATIO, s.BL, "HURPv6.22a", 1234, q, s.d, title);
            break;
          case SummaryLayout::C:
            LISTER_C(u, false, desc, s.I20, s.merit, s.V, s.VOLRATIO, s.BL, "PEMBv3.3a", "Tet__7", q, s.d, title);
            break;
          case SummaryLayout::D:
            // The cast drops the fraction, so 35.5 is written as 35; the check below applies the
            // same cast.
            LISTER_D(u, false, desc, s.I20, static_cast<int32_t>(s.merit), s.V, s.VOLRATIO, s.BL, "DRUSO90/log",
                     "Cub105", q, s.d, title);
            break;
          case SummaryLayout::E:
            LISTER_E(u, false, desc, s.I20, s.merit, s.V, s.VOLRATIO, s.BL, "ZEL12/log", 2, q, s.d, title);
            break;
          case SummaryLayout::T:
            LISTER_T(u, false, desc, s.I20, "   12.75", s.V, s.VOLRATIO, s.BL, "PEMBv3.3a", "25Dec99", "23:59:59",
                     " Mon__1", q, s.d, title);
            break;
        }
        ASSERT_EQ(u.records.size(), 1u);
        SummaryLine l;
        const ReadResult r = read_summary_line(u.records[0], lc.layout, l);
        ASSERT_TRUE(r.ok()) << r.detail << "\n" << u.records[0];
        EXPECT_EQ(l.I20, s.I20);
        switch (lc.layout) {
          case SummaryLayout::D: EXPECT_EQ(l.M20_int, static_cast<int32_t>(s.merit)); break;
          case SummaryLayout::T: EXPECT_EQ(l.MERIT, "   12.75"); break;
          default: EXPECT_NEAR(l.M20, s.merit, half_unit(lc.merit_decimals));
        }
        // A float carries about seven significant digits, so the tolerance grows with the value:
        // at 99999.5 the extra term is about 0.01, far above the half unit of 0.0005.
        EXPECT_NEAR(l.V, s.V, half_unit(lc.volume_decimals) + 1e-7 * s.V);
        EXPECT_NEAR(l.VOLRATIO, s.VOLRATIO, half_unit(lc.ratio_decimals));
        EXPECT_EQ(l.BL, s.BL);
        // LISTER_T writes the date and time it is given; the other writers take them from the test
        // clock.
        const bool stamped = lc.layout != SummaryLayout::T;
        EXPECT_EQ(l.DATE, stamped ? " 5Mar02" : "25Dec99");
        EXPECT_EQ(l.TIME, stamped ? "09:05:07" : "23:59:59");
        switch (lc.layout) {
          case SummaryLayout::A: EXPECT_EQ(l.APEDIG, "Ort_12"); break;
          case SummaryLayout::B: EXPECT_EQ(l.IPEDIG, 1234); break;
          case SummaryLayout::C: EXPECT_EQ(l.APEDIG, "Tet__7"); break;
          case SummaryLayout::D: EXPECT_EQ(l.APEDIG, "Cub105"); break;
          case SummaryLayout::E: EXPECT_EQ(l.IPEDIG, 2); break;
          case SummaryLayout::T: EXPECT_EQ(l.APEDIG, " Mon__1"); break;
        }
        // Cell edges are written with four decimals, the angles in the next loop with three.
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(l.DCELL[k], s.d[k], half_unit(4) + 1e-7 * s.d[k]) << k;
        for (size_t k = 3; k < 6; ++k) EXPECT_NEAR(l.DCELL[k], s.d[k], half_unit(3) + 1e-7 * s.d[k]) << k;
        for (size_t k = 0; k < 6; ++k)
          EXPECT_NEAR(l.QCELL[k], q[k], half_unit(lc.q_decimals) + 1e-7 * std::fabs(q[k])) << k;
        // The description: the title as written, or none.
        const size_t width = lc.layout == SummaryLayout::C ? 60 : 80;
        std::string expect = desc ? s.title : "";
        // A blank title is replaced by the substitute text except in layout C, which leaves the
        // description blank.
        if (desc && s.title.empty() && lc.layout != SummaryLayout::C) expect = "(No title supplied)";
        expect.resize(width, ' ');
        EXPECT_EQ(l.DESCR, expect);
        // The text form reads every layout's cell and constants alike.
        SummaryLineT t;
        ASSERT_TRUE(read_summary_t(u.records[0], t).ok()) << u.records[0];
        // Exact equality is right here, although the values were rounded on writing: both readers
        // convert the same characters of the same record.
        for (size_t k = 0; k < 6; ++k) EXPECT_EQ(t.QCELL[k], l.QCELL[k]) << k;
        for (size_t k = 0; k < 6; ++k) EXPECT_EQ(t.DCELL[k], l.DCELL[k]) << k;
      }
    }
  }
}

TEST(SummaryReader, HeadingAndTextInNumberFieldsAreReadErrors) {
  SummaryLine l;
  // The heading starts with I20, so the two-column integer field receives the text I2 and the read
  // fails.
  const ReadResult h = read_summary_line(summary_heading(true), SummaryLayout::A, l, "X.SUM", 1);
  EXPECT_FALSE(h.ok());
  EXPECT_EQ(h.file, "X.SUM");
  EXPECT_EQ(h.record, 1);
  EXPECT_TRUE(read_summary_line("", SummaryLayout::B, l).ok());  // a blank record reads as zeros
  // The read succeeded, so the line was replaced as a whole.
  EXPECT_EQ(l.I20, 0);
}

}  // namespace
}  // namespace halvorin
