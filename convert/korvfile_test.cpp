/*
 * Checks the dataset file from both sides: the text of single numbers, records compared with lines
 * spelt out by hand, a write and read back, the older form, and the fault numbers of broken files.
 * two_lines supplies the small dataset that the writing tests start from, and joined turns records
 * into file text for the reader. Expected texts are exact, so a change of layout or rounding shows
 * up here first.
 */
#include "convert/korvfile.h"

#include <gtest/gtest.h>

#include "lib/runtime/clock.h"

namespace halvorin::convert {
namespace {

TEST(NumberText, ShortestDecimalForms) {
  struct Case {
    double value;
    const char* text;
  };
  // 1e15 and 1e16 stand on either side of the switch to exponent form. The float 1.5406f shows its
  // own rounding error once sixteen digits are printed.
  const Case cases[] = {
      {25, "25"},          {0.5, ".5"},       {-0.25, "-.25"},    {1.5406, "1.5406"},
      {0.001, ".001"},     {1e20, "1D+20"},   {0, "0"},           {24.3450, "24.345"},
      {100.0, "100"},      {1e15, "1000000000000000"},  {1e16, "1D+16"},
      {-1234.5, "-1234.5"}, {1.25e-17, "1.25D-17"}, {1e-16, ".0000000000000001"},
      {2.5e-200, "2.5D-200"}, {1.54056, "1.54056"}, {static_cast<double>(1.5406f), "1.540599942207336"},
  };
  for (const auto& c : cases) EXPECT_EQ(number_text(c.value), c.text) << c.value;
}

TEST(NumberText, ConsoleForm) {
  EXPECT_EQ(console_number(int64_t{5}), " 5 ");
  EXPECT_EQ(console_number(int64_t{-3}), "-3 ");
  EXPECT_EQ(console_number(1.5406, 7), " 1.5406 ");
  // Seven digits round the float's error away again, unlike the sixteen-digit case above.
  EXPECT_EQ(console_number(static_cast<double>(1.5406f), 7), " 1.5406 ");
  EXPECT_EQ(console_number(1.234567e-5, 7), " 1.234567E-05 ");
}

// Ctype stays 0, so the written records hold no cell rows unless a test sets it.
Dataset two_lines() {
  Dataset ds;
  ds.Dset = "QUARTZ";
  ds.observed = {{0, 0, 0, 0, 20.859, 100}, {0, 0, 0, 0, 26.639, 0.5}};
  return ds;
}

TEST(Kvd, WrittenRecordsByHand) {
  // The clock has to be set before KVDWRITE, as save_line reads it. One-digit day, hour, minute
  // and second show that leading zeros are filled in.
  ScopedTestClock clock(ClockReading{2002, 7, 3, 9, 5, 7, 12});
  const auto recs = KVDWRITE({"9.30c", "XF2KORV", "v1.7c", "a, b, c"}, two_lines());
  const std::vector<std::string> expected = {
      "\"KORV v9.30c dataset, saved as QUARTZ by XF2KORV v1.7c on 03Jul02 at 09:05:07\"\r",
      "\"a, b, c\"\r",
      "\"To use with KORV versions prior to v9.30, delete these first 3 lines\"\r",
      "\"QUARTZ\",2,0,0,0,0,1.5406,0,1,\"P\"\r",
      "0,0,0,0,20.859,100\r",
      "0,0,0,0,26.639,.5\r",
  };
  EXPECT_EQ(recs, expected);
}

// Adds the line feed that KVDWRITE leaves to its caller.
std::string joined(const std::vector<std::string>& recs) {
  std::string s;
  for (const auto& r : recs) s += r + "\n";
  return s;
}

TEST(Kvd, RoundTripKeepsTitleWithCommasAndEveryItem) {
  Dataset ds = two_lines();
  // Non-zero, so that the six cell rows are written and read as well.
  ds.Ctype = 1;
  ds.cell.DD = {4.913, 4.913, 5.405, 90, 90, 120};
  ds.cell.LL = {-3, 3, -3, 3, 0, 4};
  ds.calculated = {{414.1, 1, 0, 0}, {1236.2, 1, 0, 1}};
  ds.W0 = 1.54056;
  ds.Z2Th = -0.02;
  ds.Abs = "R2";
  const auto text = joined(KVDWRITE({"9.30c", "XF2KORV", "v1.7c", "quartz, low, 25 C"}, ds));
  const KvdContents c = KVDREAD(text);
  EXPECT_TRUE(c.v930);
  EXPECT_EQ(c.title, "quartz, low, 25 C");
  EXPECT_EQ(c.dataset.Dset, "QUARTZ");
  ASSERT_EQ(c.dataset.observed.size(), 2u);
  EXPECT_EQ(c.dataset.observed[1].OT, 26.639);
  EXPECT_EQ(c.dataset.observed[1].OI, 0.5);
  EXPECT_EQ(c.dataset.W0, 1.54056);
  EXPECT_EQ(c.dataset.Z2Th, -0.02);
  EXPECT_EQ(c.dataset.Abs, "R2");
  EXPECT_EQ(c.dataset.cell.DD[2], 5.405);
  EXPECT_EQ(c.dataset.cell.LL[0], -3);
  ASSERT_EQ(c.dataset.calculated.size(), 2u);
  EXPECT_EQ(c.dataset.calculated[1].CL, 1);
}

TEST(Kvd, ReaderAcceptsOlderFormSpreadItemsAndExponentLetters) {
  // The first line ends in a comma, and the item after it is found on the next line. The blank
  // before the last comma is trimmed by real_item.
  const KvdContents c = KVDREAD("\"KORV vX\",1,0,\n0,0,0,1.5406D+00,0,1,\"P\"\n0,0,0,0,1.5406E+00 , 7\n");
  EXPECT_FALSE(c.v930);
  EXPECT_EQ(c.dataset.Dset, "KORV vX");
  EXPECT_EQ(c.dataset.W0, 1.5406);
  ASSERT_EQ(c.dataset.observed.size(), 1u);
  EXPECT_EQ(c.dataset.observed[0].OT, 1.5406);
  EXPECT_EQ(c.dataset.observed[0].OI, 7);
}

TEST(Kvd, FaultsOfBadFiles) {
  struct Case {
    std::string text;
    int fault;
  };
  const std::string head = "\"Q\",";
  // 201 and 5001 are one above the default capacities. 40000 fails sooner, as it does not fit an
  // int16_t, and so gives 6 and not 9.
  const Case cases[] = {
      {head + "2,0,0,0,0,1.5406,0,1,\"P\"\r\n0,0,0,0,20.9,1\r\n", 62},  // one line short
      {head + "201,0,0,0,0,1.5406,0,1,\"P\"\r\n", 9},
      {head + "-1,0,0,0,0,1.5406,0,1,\"P\"\r\n", 9},
      {head + "0,0,5001,0,0,1.5406,0,1,\"P\"\r\n", 9},
      {head + "1,0,0,0,0,abc,0,1,\"P\"\r\n", 13},
      {head + "40000,0,0,0,0,1.5,0,1,\"P\"\r\n", 6},
      {head + "1,0,0,0,0,1.5,0,1,\"P\"\r\n0,0,0,0,1D+999,1\r\n", 6},
      {"", 62},
  };
  for (const auto& c : cases) {
    try {
      KVDREAD(c.text);
      // Reached when KVDREAD returns normally, which for these texts is itself the failure.
      ADD_FAILURE() << "no fault for " << c.text;
    } catch (const KvdFault& f) {
      EXPECT_EQ(f.number, c.fault) << c.text;
    }
  }
}

}  // namespace
}  // namespace halvorin::convert
