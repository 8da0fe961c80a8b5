/*
 * Checks, character by character, the heading and the records that the LISTER writers append to a
 * MemoryUnit. Each line test first fixes the time with a ScopedTestClock, because the writers
 * other than LISTER_T stamp the date and time themselves; it then passes a padded title and
 * compares substrings of what was written. Offsets in substr count from 0, while the layouts and
 * the heading table count columns from 1. Titles are kept in variables, since a writer can replace
 * a blank title in the caller's string.
 */
#include "lib/summary/lister.h"

#include <gtest/gtest.h>

#include <array>

#include "lib/runtime/clock.h"

namespace halvorin {
namespace {

// The 99 hundredths show that a stamp cuts and does not round: the lines must read 09:05:07, not
// 09:05:08.
const ClockReading kWhen{2002, 3, 5, 9, 5, 7, 99};
const std::array<float, 6> kQ{100.0f, 100.0f, 100.0f, 0.0f, 0.0f, 0.0f};
const std::array<float, 6> kD{10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f};

// Pads with blanks to 80 characters, which is 20 words of four; a longer text would be cut.
std::string title80(const std::string& t) {
  std::string s = t;
  s.resize(80, ' ');
  return s;
}

TEST(SummaryHeading, ExactRecords) {
  const std::string h = summary_heading(false);
  ASSERT_EQ(h.size(), 177u);
  EXPECT_EQ(h.substr(175), "  ");
  struct Col {
    size_t first;  // column, from 1
    const char* text;
  };
  for (Col c : {Col{1, "I20"}, Col{6, "Merit"}, Col{15, "Volume"}, Col{24, "V/V1"}, Col{29, "BL"},
                Col{32, "IndexProg"}, Col{45, "Date"}, Col{54, "Time"}, Col{62, "Pedig"}, Col{72, "a"},
                Col{81, "b"}, Col{90, "c"}, Col{96, "alpha"}, Col{105, "beta"}, Col{112, "gamma"},
                Col{122, "Q(A)"}, Col{132, "Q(B)"}, Col{142, "Q(C)"}, Col{152, "Q(D)"}, Col{162, "Q(E)"},
                Col{172, "Q(F)"}}) {
    // Turns a column into an offset: b in column 81 is looked up at offset 80. Only the label's
    // own length is compared, so the blanks between labels are not checked here.
    EXPECT_EQ(h.substr(c.first - 1, std::string(c.text).size()), c.text) << c.text;
  }
  const std::string hd = summary_heading(true);
  ASSERT_EQ(hd.size(), 227u);
  // The two headings are compared over 175 characters only. The longer one puts Description at
  // offset 178, which is column 179, where the description of a line starts.
  EXPECT_EQ(hd.substr(0, 175), h.substr(0, 175));
  EXPECT_EQ(hd.substr(178, 11), "Description");
}

TEST(SummaryLine, LayoutAColumnByColumn) {
  ScopedTestClock clock(kWhen);
  MemoryUnit u;
  std::string title = title80("CUBIC TEST");
  // The first call writes no description and the second one does, so the two records must agree
  // over the first 176 characters.
  LISTER(u, false, false, 20, 35.5f, 1000.0f, 1.0f, 'P', "MERDAN91/log", "Cub__7", kQ, kD, title);
  LISTER(u, false, true, 20, 35.5f, 1000.0f, 1.0f, 'P', "MERDAN91/log", "Cub__7", kQ, kD, title);
  // (I2,F7.1,F12.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,1X,A6,3F9.4,3F8.3,F9.3,5F10.3) by hand:
  const std::string expected = std::string("20") + "   35.5" + "    1000.000" + "  1.00" + " " + "P" + " " +
                               "MERDAN91/log" + " " + " 5Mar02" + " " + "09:05:07" + " " + "Cub__7" +
                               "  10.0000" + "  10.0000" + "  10.0000" + "  90.000" + "  90.000" + "  90.000" +
                               "  100.000" + "   100.000" + "   100.000" + "     0.000" + "     0.000" + "     0.000";
  ASSERT_EQ(u.records.size(), 2u);
  EXPECT_EQ(u.records[0], expected);
  // The field widths add up to 176: 66 up to the pedigree, 27 for the cell edges, 24 for the
  // angles, then 9 + 50 for the constants.
  EXPECT_EQ(u.records[0].size(), 176u);
  // With description: 2X, then the words up to the last non-blank one (CUBIC TEST = 3 words).
  EXPECT_EQ(u.records[1], expected + "  " + "CUBIC TEST  ");
  // The title has 10 characters, so its last non-blank falls in the third word of four and 12
  // characters are written, after 176 + 2 columns.
  EXPECT_EQ(u.records[1].size(), 178u + 12u);
}

TEST(SummaryLine, LayoutBColumnByColumn) {
  ScopedTestClock clock(kWhen);
  MemoryUnit u;
  std::string title = title80("X");
  LISTER_B(u, false, true, 19, 7.5f, 1000.0f, 1.0f, 'I', "HURPv6.22a  ", 1234567, kQ, kD, title);
  // (I2,F8.2,F11.3,F6.2,1X,A1,1X,A12,1X,A7,1X,A8,I7,3F9.4,3F8.3,6F10.4,1X,20A4) by hand:
  const std::string expected = std::string("19") + "    7.50" + "   1000.000" + "  1.00" + " I " + "HURPv6.22a  " +
                               " " + " 5Mar02" + " " + "09:05:07" + "1234567" + "  10.0000" + "  10.0000" +
                               "  10.0000" + "  90.000" + "  90.000" + "  90.000" + "  100.0000" + "  100.0000" +
                               "  100.0000" + "    0.0000" + "    0.0000" + "    0.0000" + " " + "X   ";
  ASSERT_EQ(u.records.size(), 1u);
  EXPECT_EQ(u.records[0], expected);
  // Here the constants take six fields of 10 and end in column 177, so a single blank leads to
  // column 179. X alone still writes a whole word of four.
  EXPECT_EQ(u.records[0].size(), 178u + 4u);
  EXPECT_EQ(u.records[0].substr(178, 1), "X");  // description from column 179
}

// A value too wide for its field fills that field with asterisks and leaves its neighbours in
// their columns. 100 does not fit I2, and 1000000.0 needs nine characters where F7.1 has seven.
TEST(SummaryLine, OverWideFieldsTurnOnlyThemselvesIntoAsterisks) {
  ScopedTestClock clock(kWhen);
  MemoryUnit a, b;
  std::string title = title80("T");
  LISTER(a, false, false, 100, 1.0e6f, 1000.0f, 1.0f, 'P', "MERDAN91/log", "Cub__7", kQ, kD, title);
  // Both pedigree numbers need eight characters for an I7 field: 10000000 by its digits, -1000000
  // by its sign.
  LISTER_B(b, false, false, 20, 35.5f, 1000.0f, 1.0f, 'P', "HURPv6.22a  ", 10000000, kQ, kD, title);
  LISTER_B(b, false, false, 20, 35.5f, 1000.0f, 1.0f, 'P', "HURPv6.22a  ", -1000000, kQ, kD, title);
  const std::string& la = a.records[0];
  EXPECT_EQ(la.substr(0, 2), "**");
  EXPECT_EQ(la.substr(2, 7), "*******");
  EXPECT_EQ(la.substr(9, 12), "    1000.000");
  EXPECT_EQ(la.substr(60, 6), "Cub__7");
  for (const std::string& lb : b.records) {
    EXPECT_EQ(lb.substr(59, 7), "*******");
    EXPECT_EQ(lb.substr(51, 8), "09:05:07");
    EXPECT_EQ(lb.substr(66, 9), "  10.0000");
  }
}

TEST(SummaryLine, BlankTitleBecomesNoTitleSuppliedInTheCallersTitle) {
  ScopedTestClock clock(kWhen);
  MemoryUnit u;
  std::string title(80, ' ');
  // The title is replaced even though this call writes no description, so the second call already
  // receives the substitute text.
  LISTER_B(u, false, false, 20, 35.5f, 1000.0f, 1.0f, 'P', "HURPv6.22a  ", 1, kQ, kD, title);
  EXPECT_EQ(title.substr(0, 20), "(No title supplied) ");
  LISTER_B(u, false, true, 20, 35.5f, 1000.0f, 1.0f, 'P', "HURPv6.22a  ", 1, kQ, kD, title);
  EXPECT_EQ(u.records[1].substr(178), "(No title supplied) ");
  // The substitute has 19 characters, which round up to five words of four: 178 + 20 = 198.
  EXPECT_EQ(u.records[1].size(), 198u);
}

TEST(SummaryLine, OneCharacterTitleWritesOneWord) {
  ScopedTestClock clock(kWhen);
  MemoryUnit u;
  std::string title = title80("Z");
  LISTER(u, false, true, 20, 35.5f, 1000.0f, 1.0f, 'P', "MERDAN91/log", "Cub__7", kQ, kD, title);
  // 178 columns and one word of four characters.
  EXPECT_EQ(u.records[0].size(), 182u);
}

TEST(SummaryLine, OtherLayoutsKeepTheSharedColumns) {
  ScopedTestClock clock(kWhen);
  std::string t4 = title80("TITLE");
  // LISTER_C takes its title as 20 words of three characters, hence 60 and not 80.
  std::string t3(60, ' ');
  t3.replace(0, 5, "TITLE");
  std::string blank3(60, ' ');
  MemoryUnit c, d, e, t;
  LISTER_C(c, false, true, 20, 35.5f, 1000.0f, 1.0f, 'P', "PEMBv3.3a   ", "Cub__7", kQ, kD, t3);
  LISTER_C(c, false, true, 20, 35.5f, 1000.0f, 1.0f, 'P', "PEMBv3.3a   ", "Cub__7", kQ, kD, blank3);
  // The merit is an integer here. Its field is three columns narrower than the 8 of layout C and
  // the volume field three wider, so the volume still ends in column 21.
  LISTER_D(d, false, true, 20, 35, 1000.0f, 1.0f, 'P', "DRUSO90/log ", "Cub__7", kQ, kD, t4);
  LISTER_E(e, false, true, 20, 35.5f, 1000.0f, 1.0f, 'P', "ZEL12/log   ", 12, kQ, kD, t4);
  // Merit, date, time and pedigree go in as text, and the date must come out as 1Jan99 although
  // the test clock stands at 5 March 2002.
  LISTER_T(t, false, true, 20, "   35.50", 1000.0f, 1.0f, 'P', "HURPv6.22a  ", " 1Jan99", "10:00:00", "     12", kQ,
           kD, t4);
  EXPECT_EQ(c.records[0].substr(2, 8), "   35.50");
  EXPECT_EQ(c.records[0].substr(178), "TITLE ");  // 20A3: two groups
  EXPECT_EQ(c.records[1].size(), 178u);            // all blank: no description text, no substitute
  EXPECT_EQ(d.records[0].substr(2, 5), "   35");
  EXPECT_EQ(d.records[0].substr(7, 14), "      1000.000");
  EXPECT_EQ(e.records[0].substr(9, 11), "    1000.00");
  EXPECT_EQ(e.records[0].substr(20, 7), "   1.00");
  EXPECT_EQ(e.records[0].substr(59, 7), "     12");
  EXPECT_EQ(t.records[0].substr(43, 7), " 1Jan99");
  EXPECT_EQ(t.records[0].substr(59, 7), "     12");
  for (const MemoryUnit* m : {&c, &d, &e, &t}) {
    const std::string& r = m->records[0];
    // From the volume ratio on, these offsets hold for all four layouts. Layout E has a ratio
    // field of seven columns, but the last six of them coincide with the others.
    EXPECT_EQ(r.substr(21, 6), "  1.00");
    EXPECT_EQ(r.substr(28, 1), "P");
    EXPECT_EQ(r.substr(66, 9), "  10.0000");
    EXPECT_EQ(r.substr(93, 8), "  90.000");
    EXPECT_EQ(r.substr(178, 5), "TITLE");
  }
}

}  // namespace
}  // namespace halvorin
