// Whole runs of the JARV executable on patterns generated from known cells:
// the monoclinic base lines on long axes, the end of a run without any net,
// and what each search reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "indexspace/jarv_test_support.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace halvorin::jarv {
namespace {

namespace ts = halvorin::testsupport;
using testing::pattern_d;
using testing::summary_constants;

std::string deck(const std::string& title, const std::string& assignments, const std::vector<double>& d) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(5);
  s << title << "\n&OPA\n" << assignments << "\nD(1)=\n";
  for (double v : d) s << "  " << v << ",\n";
  s << "/\n";
  return s.str();
}

struct JarvRunFiles {
  ts::ProcessResult result;
  std::vector<std::string> out, sht, sum, ref;
};

JarvRunFiles run_jarv(const std::string& dat) {
  ts::ScratchDir dir("jarv");
  dir.write("JARV.DAT", dat);
  ts::RunOptions o;
  o.folder = dir.path();
  o.timeout_seconds = 120.0;
  JarvRunFiles r;
  r.result = ts::run_executable(JARV_EXE, {"TEST"}, o);
  r.out = dir.records("JARV.OUT");
  r.sht = dir.records("JARV.SHT");
  r.sum = dir.records("JARV.SUM");
  r.ref = dir.records("JARV.REF");
  return r;
}

size_t find_line(const std::vector<std::string>& recs, const std::string& part, size_t from = 0) {
  for (size_t i = from; i < recs.size(); ++i)
    if (recs[i].find(part) != std::string::npos) return i;
  return std::string::npos;
}

bool has_line(const std::vector<std::string>& recs, const std::string& part) {
  return find_line(recs, part) != std::string::npos;
}

// The centring letter of a summary line.
ts::Centring summary_centring(const std::string& line) { return ts::centring_from_letter(line.at(28)); }

// Whether some summary line indexing at least `i20` of the first twenty lines is the lattice of `truth`.
bool finds(const std::vector<std::string>& sum, const ts::Cell& truth, ts::Centring c, int i20) {
  return std::any_of(sum.begin(), sum.end(), [&](const std::string& line) {
    return std::stoi(line.substr(0, 2)) >= i20 &&
           ts::same_lattice_q(summary_constants(line), summary_centring(line), truth, c);
  });
}

// The Q-values (1/A^2) of the monoclinic BASELINES record.
std::vector<double> monoclinic_base_lines(const std::vector<std::string>& out) {
  std::vector<double> q;
  const size_t i = find_line(out, "BASELINES  ");
  if (i == std::string::npos) return q;
  for (size_t at = out[i].find("Q"); at != std::string::npos; at = out[i].find("Q", at + 1))
    q.push_back(std::stod(out[i].substr(at + 3, 8)));
  return q;
}

void expect_normal_end(const JarvRunFiles& r) {
  EXPECT_EQ(r.result.status, 0) << r.result.output << r.result.errors;
  EXPECT_FALSE(r.result.timed_out);
  EXPECT_NE(r.result.output.find("End of JARV v7.01b indexing run"), std::string::npos);
  EXPECT_NE(r.result.output.find("Stop - Program terminated."), std::string::npos);
  ASSERT_FALSE(r.ref.empty());
  EXPECT_EQ(r.ref.back(), "END" + std::string(77, ' '));
}

struct LongCell {
  const char* name;
  ts::Cell cell;
};

class JarvLongAxis : public ::testing::TestWithParam<LongCell> {};

// c near 30 A: the 00l orders fill the first lines; 002 and 003 leave the
// verification set as orders 4 and 9 of line 1, and with a and b near 8 A
// the lines of the short axes come before 004. The long axis is the unique
// axis (its l runs far in the line test) or lies in the oblique net.
TEST_P(JarvLongAxis, MonoclinicSearchFindsTheCell) {
  const ts::Cell& cell = GetParam().cell;
  const JarvRunFiles r = run_jarv(deck("Monoclinic long c", "IORT= 0, IMON= 2,", pattern_d(cell)));
  expect_normal_end(r);
  EXPECT_TRUE(has_line(r.out, "***  SEARCH FOR MONOCLINIC CELLS ***"));
  EXPECT_FALSE(has_line(r.out, "SEARCH FOR TRICLINIC CELLS"));
  EXPECT_TRUE(finds(r.sum, cell, ts::Centring::P, 20));
}

INSTANTIATE_TEST_SUITE_P(Cells, JarvLongAxis,
                         ::testing::Values(LongCell{"unique_c", {7.9, 8.6, 29.5, 90.0, 90.0, 104.0}},
                                           LongCell{"c_in_the_net", {7.9, 8.6, 29.5, 90.0, 104.0, 90.0}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JarvSearch, LongAxisWithShortOtherAxesLeavesTwoOrdersOfOneRowAsBaseLines) {
  // c = 30.2 A against a = 4.1 and b = 5.3 A: the first five lines are the
  // orders 001 to 005. Orders 002 and 003 leave the verification set, 004
  // and 005 do not. Line 1 with any other line spans a net so fine that it
  // holds six lines, so line 1 leaves the base lines and 004 and 005 become
  // the first two. Both lie on the c* row, which no assignment of the
  // monoclinic search gives to two base lines: that is why the generating
  // cell is out of this search's reach.
  const ts::Cell cell{4.1, 5.3, 30.2, 90.0, 96.0, 90.0};
  const JarvRunFiles r = run_jarv(deck("Monoclinic c 30.2", "IORT= 0, IMON= 2,", pattern_d(cell)));
  expect_normal_end(r);
  EXPECT_TRUE(has_line(r.out, "THE LINES WITH FOLLOWING Q-VALUES CAN BE ASSIGNED TO A COMMON RECTANGULAR NET"));
  const std::vector<double> base = monoclinic_base_lines(r.out);
  ASSERT_EQ(base.size(), 4u);
  const double cstar2 = 1.0 / std::pow(cell.c * std::sin(cell.beta * std::acos(-1.0) / 180.0), 2);
  EXPECT_NEAR(base[0], 16.0 * cstar2, 1e-5);
  EXPECT_NEAR(base[1], 25.0 * cstar2, 1e-5);
  // Neither of the other two base lines is an order of c*.
  for (size_t i = 2; i < 4; ++i) {
    const double order = std::sqrt(base[i] / cstar2);
    EXPECT_GT(std::fabs(order - std::round(order)), 0.01) << base[i];
  }
}

TEST(JarvSearch, TriclinicSearchOnlyStopsAfterTheFirstCaseThatFindsTheCell) {
  // Lines 3 and 4 nearly coincide (5.315 and 5.309 A), and line 3 lies on
  // the net of lines 1 and 2: the further base lines are to be taken off it.
  const ts::Cell cell{5.4, 6.5, 7.8, 80.0, 95.0, 100.0};
  const JarvRunFiles r = run_jarv(deck("Triclinic V 265", "IORT= 3,", pattern_d(cell)));
  expect_normal_end(r);
  EXPECT_TRUE(has_line(r.out, " IORT= 3   IUNAB= 1"));
  EXPECT_TRUE(has_line(r.sht, "Triclinic search only (i.e. forced search in triclinic)"));
  EXPECT_NE(r.result.output.find("Triclinic search only (i.e. forced search)\n"), std::string::npos);
  EXPECT_FALSE(has_line(r.out, "SEARCH FOR ORTHORHOMBIC CELLS"));
  EXPECT_FALSE(has_line(r.out, "SEARCH FOR MONOCLINIC CELLS"));
  EXPECT_TRUE(has_line(r.out, "CASE 1  (100) AND (010) FOR THE FIRST TWO D-VALUES (IZE=1)"));
  EXPECT_TRUE(finds(r.sum, cell, ts::Centring::P, 19));
  EXPECT_NE(r.result.output.find("Starting triclinic search: case 1"), std::string::npos);
  EXPECT_EQ(r.result.output.find("Starting triclinic search: case 2"), std::string::npos);
}

// How a run with the monoclinic search goes on: its end test, its time
// limit, and a run without line preparation, whose time limit stays unset.
struct RoadCase {
  const char* name;
  const char* assignments;
  int lines;
  std::vector<std::string> shown;   // in the listing or on the console
  std::vector<std::string> absent;  // in neither
};

class JarvRoad : public ::testing::TestWithParam<RoadCase> {};

TEST_P(JarvRoad, ListingAndConsole) {
  const RoadCase& c = GetParam();
  const ts::Cell cell{5.9, 7.1, 8.2, 90.0, 103.0, 90.0};
  const JarvRunFiles r = run_jarv(deck("Monoclinic", c.assignments, pattern_d(cell, c.lines)));
  expect_normal_end(r);
  auto anywhere = [&](const std::string& t) { return has_line(r.out, t) || r.result.output.find(t) != std::string::npos; };
  for (const auto& t : c.shown) EXPECT_TRUE(anywhere(t)) << t;
  for (const auto& t : c.absent) EXPECT_FALSE(anywhere(t)) << t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JarvRoad,
    ::testing::Values(
        // A monoclinic solution above the limit ends the run before the triclinic cases ...
        RoadCase{"monoclinic_then_triclinic",
                 "IORT= 0, IMON= 1,",
                 25,
                 {"Monoclinic search, then triclinic if no solutions in monoclinic", "BASELINES  "},
                 {"Starting triclinic search", "SECOND TRIAL"}},
        // ... but only with twenty lines or more.
        RoadCase{"nineteen_lines",
                 "IORT= 0, IMON= 1,",
                 19,
                 {"***  SEARCH FOR MONOCLINIC CELLS ***", "Starting triclinic search: case 4"},
                 {}},
        // The time limit of the monoclinic search applies before any candidate, in both trials.
        RoadCase{"monoclinic_time_limit",
                 "IORT= 0, IMON= 2, TILI= -1.0,",
                 25,
                 {"Timelimit applied in MONO", "NO SOLUTION WITH M20 GREATER THAN 10 DETECTED. A SECOND TRIAL",
                  "No solutions retained"},
                 {"Starting triclinic search"}},
        // Without line preparation the monoclinic time limit is never set: the search runs
        // on the first four lines as they stand, without a base-line record or a second trial.
        RoadCase{"no_line_preparation",
                 "IORT= 0, IMON= 2, IUNAB= 0, TILI= -1.0,",
                 25,
                 {"***  SEARCH FOR MONOCLINIC CELLS ***", "NUMBER OF SOLUTIONS"},
                 {"Timelimit applied in MONO", "BASELINES  ", "SECOND TRIAL", "No solutions retained"}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(JarvSearch, NoNetAmongTheFirstLinesEndsTheRunNormally) {
  // Lines 3 on lie beyond every small-index net of lines 1 and 2, and the
  // nets of line 3 with line 1 or 2 would hold less than the volume allows.
  std::vector<double> d{10.0, 9.5};
  for (int i = 0; i < 12; ++i) d.push_back(1.60 - 0.05 * i);
  const JarvRunFiles r = run_jarv(deck("No net", "IORT= 3,", d));
  expect_normal_end(r);
  const size_t none = find_line(r.out, "*** NO SOLUTION POSSIBLE ***");
  ASSERT_NE(none, std::string::npos);
  EXPECT_EQ(r.out[none], std::string(20, ' ') + "*** NO SOLUTION POSSIBLE ***");
  // No triclinic case searched: the final stage follows, then the end lines.
  EXPECT_FALSE(has_line(r.out, "CASE 1  (100) AND (010)"));
  EXPECT_NE(find_line(r.out, "End of JARV v7.01b indexing run", none), std::string::npos);
  EXPECT_TRUE(has_line(r.sht, "No solutions retained"));
  EXPECT_TRUE(r.sum.empty());
  // The deck: title, parameter card with no lattices, the lines largest d first, two "0" cards, END.
  ASSERT_EQ(r.ref.size(), 2u + d.size() + 3u);
  EXPECT_EQ(r.ref[0].substr(0, 6), "No net");
  EXPECT_EQ(r.ref[1].substr(40, 4), "   0");
  EXPECT_EQ(r.ref[2].substr(0, 10), " 10.000000");
  EXPECT_EQ(r.ref[2 + d.size() - 1].substr(0, 10), "  1.050000");
}

}  // namespace
}  // namespace halvorin::jarv
