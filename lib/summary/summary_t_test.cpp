/*
 * Checks read_summary_t, which turns one summary record of fixed columns into a SummaryLineT. The
 * round-trip tests let the writers put a record into a MemoryUnit and compare what comes back with
 * what went in, so writer and reader are held to the same columns. The other tests hand the reader
 * records built in place, to pin its error details and its treatment of short records.
 */
#include "lib/summary/summary_t.h"

#include <gtest/gtest.h>

#include <array>

#include "lib/runtime/clock.h"
#include "lib/runtime/unit.h"
#include "lib/summary/lister.h"

namespace halvorin {
namespace {

const ClockReading kWriteClock{2002, 3, 5, 9, 5, 7, 99};

// Lines of three writers read back: every field where the writer put it.
TEST(SummaryLineT, ReadsTheLinesOfEveryLayoutFamily) {
  // The A and B writers are given no date or time, yet the same stamp is expected in all three
  // cases, so the clock has to be fixed before they run.
  ScopedTestClock clock(kWriteClock);
  const std::array<float, 6> d{10.5f, 11.25f, 12.125f, 90.0f, 101.5f, 90.0f};
  struct Case {
    const char* what;
    std::array<float, 6> q;
    float tolerance;
  };
  const Case cases[] = {
      {"A", {-1234.567f, -12345.678f, 99999.999f, -9999.999f, 12345.678f, -12345.678f}, 0.0005f},
      {"B", {-1234.5678f, -2345.6789f, 9999.9999f, -999.9999f, 1234.5678f, -2345.6789f}, 0.00005f},
      {"T", {339.1507f, 12.3457f, 0.0001f, -0.5f, 1.0f, 2345.6789f}, 0.00005f},
  };
  for (const Case& c : cases) {
    MemoryUnit u;
    std::string title = "Quartz run 7";
    const std::string w = c.what;
    if (w == "A") LISTER(u, false, true, 19, 35.5f, 1450.25f, 1.25f, 'C', "HURPv6.22a", "Mon_12", c.q, d, title);
    if (w == "B") LISTER_B(u, false, true, 19, 35.5f, 1450.25f, 1.25f, 'C', "HURPv6.22a", 1234567, c.q, d, title);
    if (w == "T")
      LISTER_T(u, false, true, 19, "    35.5", 1450.25f, 1.25f, 'C', "HURPv6.22a", " 5Mar02", "09:05:07", " Mon_12",
               c.q, d, title);
    SummaryLineT l;
    const ReadResult r = read_summary_t(u.records.at(0), l);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.detail << "\n" << u.records[0];
    EXPECT_EQ(l.I20, 19) << c.what;
    EXPECT_NEAR(l.V, 1450.25f, 0.001f) << c.what;
    EXPECT_NEAR(l.VOLRATIO, 1.25f, 1e-6) << c.what;
    EXPECT_EQ(l.BL, 'C') << c.what;
    EXPECT_EQ(l.INDXPROG, "HURPv6.22a  ") << c.what;
    EXPECT_EQ(l.DATE, " 5Mar02") << c.what;
    EXPECT_EQ(l.TIME, "09:05:07") << c.what;
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(l.DCELL[k], d[k], 1e-4) << c.what << k;
    // The allowance grows with the constant, since floats near 12345 lie about 0.001 apart: for
    // -12345.678 in case A it is 0.0005 * 12.35, about 0.006, while constants up to 1000 keep the
    // plain tolerance.
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(l.QCELL[k], c.q[k], c.tolerance * std::max(1.0f, std::abs(c.q[k]) / 1000.0f)) << c.what << k;
    EXPECT_EQ(l.DESCR.substr(0, 14), "Quartz run 7  ") << c.what;
    EXPECT_EQ(l.DESCR.size(), 80u);
  }
}

TEST(SummaryLineT, FullWidthConstantOfLayoutAIsReadIntact) {
  ScopedTestClock clock(kWriteClock);
  MemoryUnit u;
  std::string title;
  const std::array<float, 6> q{100.0f, -12345.678f, 100.0f, -12345.678f, 0.0f, -12345.678f};
  const std::array<float, 6> d{10, 10, 10, 90, 90, 90};
  LISTER(u, false, false, 20, 50.0f, 1000.0f, 1.0f, 'P', "PROG", "Cub__1", q, d, title);
  // Offset 126 is column 127. The value takes up all ten characters of columns 127-136, so a field
  // cut one column short would lose the sign or a digit.
  ASSERT_EQ(u.records[0].substr(126, 10), "-12345.678");
  SummaryLineT l;
  ASSERT_TRUE(read_summary_t(u.records[0], l).ok());
  EXPECT_FLOAT_EQ(l.QCELL[0], 100.0f);
  EXPECT_FLOAT_EQ(l.QCELL[1], -12345.678f);
  EXPECT_FLOAT_EQ(l.QCELL[3], -12345.678f);
  EXPECT_FLOAT_EQ(l.QCELL[5], -12345.678f);
  EXPECT_EQ(l.DESCR, std::string(80, ' '));
}

TEST(SummaryLineT, HeadingRecordAndTextInNumbersAreReadErrors) {
  SummaryLineT l;
  l.I20 = 7;
  const ReadResult r = read_summary_t(summary_heading(true), l, "DS.SUM", 3);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.file, "DS.SUM");
  EXPECT_EQ(r.record, 3);
  EXPECT_EQ(l.I20, 7);  // the line is left as it was
  std::string bad(120, ' ');
  bad.replace(66, 9, "   abc   ");
  EXPECT_FALSE(read_summary_t(bad, l).ok());
}

// The detail of a read error names the field that does not read, its columns and its text.
TEST(SummaryLineT, ReadErrorNamesTheField) {
  struct Case {
    const char* what;
    int32_t column;  // first column of the text put in
    const char* text;
    const char* detail;
  };
  const Case cases[] = {
      {"I20", 1, "I2", "I20 (columns 1-2) reads \"I2\""},
      {"volume", 11, "  1000.0x  ", "Volume (columns 11-21) reads \"1000.0x\""},
      {"edge b", 76, "   abc   ", "b (columns 76-84) reads \"abc\""},
      {"gamma", 110, " ninety ", "gamma (columns 110-117) reads \"ninety\""},
      {"Q(C) of the text form", 138, "  ****    ", "Q(C) (columns 138-147) reads \"****\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Blank fields read without error, so the text put in is what has to fail. Columns count from
    // 1 and offsets from 0: column 138 is offset 137, and the ten characters put there fill
    // columns 138-147, as the expected detail says.
    std::string record(177, ' ');
    record[176] = '0';  // a digit in column 177: the text form's constants
    record.replace(static_cast<size_t>(c.column - 1), std::string(c.text).size(), c.text);
    SummaryLineT l;
    const ReadResult r = read_summary_t(record, l);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.detail, c.detail);
  }
  SummaryLineT l;
  EXPECT_EQ(read_summary_t(summary_heading(true), l).detail, "I20 (columns 1-2) reads \"I2\"");
}

TEST(SummaryLineT, ShortRecordReadsAsPaddedWithBlanks) {
  SummaryLineT l;
  // The record ends at column 29, on the F. The volume 160.103 stands in columns 15-21, the right
  // end of its field 11-21; the fields past the end come back as zeros and blanks.
  ASSERT_TRUE(read_summary_t("20   123.4    160.103  1.00 F", l).ok());
  EXPECT_EQ(l.BL, 'F');
  EXPECT_FLOAT_EQ(l.V, 160.103f);
  EXPECT_EQ(l.DCELL, (std::array<float, 6>{}));
  EXPECT_EQ(l.DESCR, std::string(80, ' '));
}

}  // namespace
}  // namespace halvorin
