// Indexing end to end against ground truth: patterns generated from known cells, the
// refined cell read back from the condensed output by column and compared with the
// generating cell, and every line of the final table recomputed from the printed cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "trialerror/druso90_test_support.h"
#include "trialerror/trial_internal.h"
#include "testsupport/testsupport.h"

namespace halvorin::druso::test {
namespace {

namespace ts = halvorin::testsupport;
constexpr double kWave = 1.5405981;

// 2 theta of the first `n` lines, rounded to 0.01 degrees; lines closer than 0.05 degrees
// to the previous one count as unresolved and are left out.
std::vector<double> pattern(const ts::Cell& cell, ts::Centring c, int n) {
  ts::PatternOptions o;
  o.n_lines = n + 10;
  o.wavelength = kWave;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 2;
  std::vector<double> out;
  for (double t : ts::two_theta_values(ts::generate_lines(cell, c, o))) {
    if (!out.empty() && t - out.back() < 0.05) continue;
    out.push_back(t);
    if (static_cast<int>(out.size()) == n) break;
  }
  return out;
}

struct Solution {
  bool found = false;
  ts::Cell cell;
  std::vector<std::string> table;  // records of the last indexed-line table
  int unindexed_in_test = -1;
};

// The last refined cell of the condensed output, read by the columns DRLOG reads.
Solution last_solution(const std::vector<std::string>& cnd) {
  Solution s;
  int at = -1;
  for (int i = 0; i < static_cast<int>(cnd.size()); ++i)
    if (cnd[static_cast<size_t>(i)].compare(0, 6, "   A =") == 0) at = i;
  if (at < 0 || at + 2 >= static_cast<int>(cnd.size())) return s;
  s.found = true;
  const auto& ra = cnd[static_cast<size_t>(at)];
  const auto& rb = cnd[static_cast<size_t>(at + 1)];
  const auto& rc = cnd[static_cast<size_t>(at + 2)];
  s.cell = {field(ra, 7, 16), field(rb, 7, 16), field(rc, 7, 16),
            field(ra, 38, 47), field(rb, 38, 47), field(rc, 38, 47)};
  const int head = find_record(cnd, "    H   K   L SST-OBS", at);
  const int end = find_record(cnd, " NUMBER OF OBS. LINES", at);
  for (int i = head + 1; head >= 0 && i < end; ++i) s.table.push_back(cnd[static_cast<size_t>(i)]);
  const int mt = find_record(cnd, " M-TEST=", at);
  if (mt >= 0) s.unindexed_in_test = static_cast<int>(field(cnd[static_cast<size_t>(mt)], 37, 41));
  return s;
}

std::vector<double> sorted_edges(const ts::Cell& c) {
  std::vector<double> e = {c.a, c.b, c.c};
  std::sort(e.begin(), e.end());
  return e;
}

struct IndexCase {
  std::string name;
  ts::Cell truth;
  ts::Centring centring;
  int lines;
  std::string keywords;
  double gamma;  // expected gamma of the reported cell
};

TEST(Indexing, PatternsFromKnownCells) {
  const std::vector<IndexCase> cases = {
      {"cubic P", {6.0, 6.0, 6.0}, ts::Centring::P, 20, "CHOICE=3,END*", 90},
      {"cubic I", {5.5, 5.5, 5.5}, ts::Centring::I, 22, "CHOICE=3,END*", 90},
      {"cubic F", {8.1, 8.1, 8.1}, ts::Centring::F, 22, "CHOICE=3,END*", 90},
      {"tetragonal", {5.2, 5.2, 7.9}, ts::Centring::P, 22, "CHOICE=3,END*", 90},
      {"hexagonal", {3.9, 3.9, 12.3, 90, 90, 120}, ts::Centring::P, 22, "CHOICE=3,END*", 120},
      {"hexagonal via orthorhombic", {4.1, 4.1, 6.7, 90, 90, 120}, ts::Centring::P, 22,
       "CHOICE=3,OMIT=1,END*", 120},
      {"hexagonal via orthorhombic 2", {6.3, 6.3, 9.1, 90, 90, 120}, ts::Centring::P, 25,
       "CHOICE=3,OMIT=1,END*", 120},
      {"orthorhombic", {5.1, 6.3, 7.7}, ts::Centring::P, 22, "CHOICE=3,END*", 90},
      {"orthorhombic 2", {4.4, 9.3, 6.1}, ts::Centring::P, 24, "CHOICE=3,END*", 90},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = pattern(c.truth, c.centring, c.lines);
    auto r = run_text(block(c.name, lines, c.keywords));
    EXPECT_EQ(r->status, 0);
    EXPECT_TRUE(contains(r->cnd.records, " THIS MAY BE THE SOLUTION !!!"));
    const Solution s = last_solution(r->cnd.records);
    ASSERT_TRUE(s.found);
    const auto found = sorted_edges(s.cell), truth = sorted_edges(c.truth);
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(found[i], truth[i], 0.002) << ts::describe(s.cell);
    EXPECT_NEAR(s.cell.gamma, c.gamma, 1e-4);
    EXPECT_NEAR(ts::volume(s.cell) / ts::volume(c.truth), 1.0, 0.002);
    EXPECT_EQ(s.unindexed_in_test, 0);
    // every table line indexed; sin^2 theta recomputed from the printed cell
    ASSERT_FALSE(s.table.empty());
    const auto q = ts::powder_constants_from_cell(s.cell);
    int indexed = 0;
    for (const auto& rec : s.table) {
      const bool has_hkl = rec.substr(1, 12).find_first_not_of(' ') != std::string::npos;
      ASSERT_TRUE(has_hkl) << "unindexed line: " << rec;
      const int h = static_cast<int>(field(rec, 2, 5)), k = static_cast<int>(field(rec, 6, 9)),
                l = static_cast<int>(field(rec, 10, 13));
      const double calc = field(rec, 23, 31);
      const double expect = ts::q_hkl(q, h, k, l) * 1e-4 * kWave * kWave / 4.0;
      EXPECT_NEAR(calc, expect, 1e-5) << rec;
      if (rec.substr(13, 9).find_first_not_of(' ') != std::string::npos) ++indexed;
    }
    EXPECT_EQ(indexed, static_cast<int>(lines.size()));
  }
}

TEST(Indexing, CubicSixAngstromReport) {
  const auto lines = pattern({6.0, 6.0, 6.0}, ts::Centring::P, 20);
  auto r = run_text(block("CUBIC A=6", lines, "CHOICE=3,END*"));
  EXPECT_EQ(r->status, 0);
  for (auto* u : {&r->out, &r->cnd}) {
    EXPECT_TRUE(contains(u->records, " THIS MAY BE THE SOLUTION !!! "));
    EXPECT_TRUE(contains(u->records, " UNINDEXED IN THE TEST=    0"));
    EXPECT_TRUE(contains(u->records, " DO NOT FORGET TO ADD THE  3 DELETED LINES IN THE"));
    // the repeat uses every line read
    const int maybe = find_record(u->records, " THIS MAY BE THE SOLUTION");
    const int total = find_record(u->records, "   TOTAL NUMBER OF LINES =", maybe);
    ASSERT_GE(total, 0);
    EXPECT_EQ(u->records[static_cast<size_t>(total)], "   TOTAL NUMBER OF LINES =   20");
  }
  const Solution s = last_solution(r->cnd.records);
  EXPECT_NEAR(s.cell.a, 6.0, 0.002);
  const int at = find_record(r->cnd.records, "   A =", find_record(r->cnd.records, " THIS MAY BE"));
  const double sigma = field(r->cnd.records[static_cast<size_t>(at)], 17, 26);
  EXPECT_GT(sigma, 0.0);
  EXPECT_LT(sigma, 0.001);
  int stars = 0;
  for (const auto& rec : r->con.records) stars += rec.compare(0, 6, " *****") == 0 ? 1 : 0;
  EXPECT_EQ(stars, 3);
  // the three skipped higher orders and the test-line cut
  EXPECT_EQ(count_containing(r->con.records, " WILL BE SKIPPED IN THE TRIAL PHASE."), 3);
  EXPECT_TRUE(contains(r->out.records, " NUMBER OF LINES WITH SQ LESS THAN 0.327 NOT EQUAL TO   17"));
  EXPECT_TRUE(contains(r->out.records, " NUMBER OF TEST LINES=   14 IQ REQUIRED=   11"));
}

TEST(Indexing, NegativeControls) {
  // random lines: nothing accepted, the difference analysis is printed
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> u(10.0, 70.0);
  std::vector<double> random_lines;
  for (int i = 0; i < 20; ++i) random_lines.push_back(std::round(u(gen) * 100.0) / 100.0);
  std::sort(random_lines.begin(), random_lines.end());
  auto r = run_text(block("RANDOM", random_lines, "CHOICE=3,END*"));
  EXPECT_EQ(r->status, 0);
  EXPECT_FALSE(contains(r->cnd.records, " THIS MAY BE THE SOLUTION"));
  EXPECT_TRUE(contains(r->out.records, " PROGRAM FOR DIFFERENCE ANALYSIS"));
  EXPECT_TRUE(contains(r->cnd.records, " NO SOLUTION ACCEPTED.....THINK! "));
  EXPECT_TRUE(contains(r->out.records, " TEST FINISHED"));

  // one impurity line, allowed by NIX=1 (a merit of 50 keeps out the large cells that
  // index the impurity too)
  auto lines = pattern({5.1, 6.3, 7.7}, ts::Centring::P, 22);
  lines.insert(lines.begin() + 15, (lines[14] + lines[15]) / 2.0);
  r = run_text(block("IMPURITY", lines, "CHOICE=3,NIX=1,MERIT=50,END*"));
  const Solution s = last_solution(r->cnd.records);
  ASSERT_TRUE(s.found);
  EXPECT_TRUE(contains(r->cnd.records, " THIS MAY BE THE SOLUTION !!! "));
  const auto found = sorted_edges(s.cell);
  EXPECT_NEAR(found[0], 5.1, 0.002);
  EXPECT_NEAR(found[2], 7.7, 0.002);
  EXPECT_EQ(s.unindexed_in_test, 1);

  // a merit nobody reaches
  r = run_text(block("MERIT", pattern({5.1, 6.3, 7.7}, ts::Centring::P, 22), "CHOICE=3,MERIT=999,END*"));
  EXPECT_FALSE(contains(r->out.records, " THIS MAY BE THE SOLUTION"));
  EXPECT_TRUE(contains(r->cnd.records, " NO SOLUTION ACCEPTED.....THINK! "));
}

TEST(Records, ColumnsReadByThePostProcessor) {
  auto r = run_text(block("COLUMNS", pattern({5.2, 5.2, 7.9}, ts::Centring::P, 22), "CHOICE=3,END*"));
  for (auto* u : {&r->out, &r->cnd}) {
    int cells = 0, tests = 0;
    const auto& recs = u->records;
    for (size_t i = 0; i < recs.size(); ++i) {
      const std::string& rec = recs[i];
      if (rec.compare(0, 6, "   A =") == 0) {
        // a with alpha, then b with beta and c with gamma, at columns 7-16 and 38-47
        for (size_t k = 0; k < 3; ++k) {
          const std::string& cr = recs[i + k];
          std::istringstream words(cr.substr(6));
          double v1 = 0, s1 = 0, v2 = 0, s2 = 0;
          std::string unit, name, eq;
          words >> v1 >> s1 >> unit >> name >> eq >> v2 >> s2;
          EXPECT_DOUBLE_EQ(field(cr, 7, 16), v1) << cr;
          EXPECT_DOUBLE_EQ(field(cr, 38, 47), v2) << cr;
          EXPECT_EQ(cr.substr(26, 11), k == 2 ? " A  GAMMA =" : (k == 1 ? " A   BETA =" : " A   ALFA ="));
        }
        ++cells;
      }
      if (rec.compare(0, 8, " M-TEST=") == 0) {
        std::istringstream words(rec.substr(8));
        int m = 0, n = 0;
        std::string w1, w2, w3, w4;
        words >> m >> w1 >> w2 >> w3 >> w4 >> n;
        EXPECT_EQ(field(rec, 9, 13), m);
        EXPECT_EQ(rec.substr(13, 23), " UNINDEXED IN THE TEST=");
        EXPECT_EQ(field(rec, 37, 41), n);
        EXPECT_EQ(rec.size(), 41u);
        ++tests;
      }
    }
    EXPECT_GE(cells, 1);
    EXPECT_EQ(cells, tests);
    const int lim = find_record(recs, " MAX CEL");
    ASSERT_GE(lim, 0);
    EXPECT_DOUBLE_EQ(field(recs[static_cast<size_t>(lim)], 16, 20), 25.0);
    EXPECT_DOUBLE_EQ(field(recs[static_cast<size_t>(lim)], 38, 47), 2000.0);
    EXPECT_GE(find_record(recs, " STOP LIMITS"), 0);
    EXPECT_GE(find_record(recs, " ** CUBIC TEST *"), 0);
    EXPECT_GE(find_record(recs, " ** TETRAGONAL T"), 0);
  }
}


// The reduced cell and the system line that the reduction printed last.
struct ReducedCell {
  bool found = false;
  ts::Cell cell;
  double volume = 0;
  std::string system;
};

ReducedCell last_reduction(const std::vector<std::string>& cnd) {
  ReducedCell r;
  int at = -1;
  for (int i = 0; i < static_cast<int>(cnd.size()); ++i)
    if (cnd[static_cast<size_t>(i)] == "       *** REDUCED-CELL *** ") at = i;
  if (at < 0 || at + 4 >= static_cast<int>(cnd.size())) return r;
  const auto& e = cnd[static_cast<size_t>(at + 1)];
  const auto& a = cnd[static_cast<size_t>(at + 2)];
  r.cell = {field(e, 9, 17), field(e, 21, 29), field(e, 33, 41), field(a, 12, 19), field(a, 26, 33), field(a, 41, 48)};
  const int v = find_record(cnd, "      VOLUME OF THE REDUCED CELL=", at);
  if (v >= 0) r.volume = field(cnd[static_cast<size_t>(v)], 35, 44);
  const int h = find_record(cnd, "       *** CONVENTIONAL CELL", at);
  if (h >= 0 && h + 1 < static_cast<int>(cnd.size())) r.system = cnd[static_cast<size_t>(h + 1)];
  r.found = true;
  return r;
}

struct LowSymmetryCase {
  std::string name;
  ts::Cell cell;
  std::string keywords;
  std::vector<std::string> texts;   // phase texts that must appear on the console
  std::string system;               // system line of the conventional cell
};

TEST(LowSymmetry, PatternsIndexedAndReducedToTheirLattice) {
  const std::vector<LowSymmetryCase> cases = {
      {"monoclinic", {7.2, 5.4, 8.8, 90, 97, 90}, "CHOICE=3,MONO=120,END*",
       {" ** MONOCLINIC TEST ****", " (020)-SEARCH", " MONOCLINIC DOMINANT ZONE TEST  "},
       "      MONOCLINIC P"},
      {"triclinic", {5.1, 6.3, 7.2, 80, 95, 105}, "CHOICE=3,TRIC=1,END*",
       {" ** TRICLINIC TEST ****", " TRICLINIC DOMINANT ZONE TEST "}, "      TRICLINIC P"},
      {"triclinic, obtuse", {4.9, 5.8, 7.7, 85, 99, 101}, "CHOICE=3,TRIC=1,END*",
       {" ** TRICLINIC TEST ****"}, "      TRICLINIC P"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = run_text(block("LOW SYMMETRY", pattern(c.cell, ts::Centring::P, 25), c.keywords));
    EXPECT_EQ(r->status, 0) << r->stop_message;
    for (const auto& text : c.texts) EXPECT_TRUE(contains(r->con.records, text)) << text;
    EXPECT_TRUE(contains(r->cnd.records, " THIS MAY BE THE SOLUTION !!! "));
    const ReducedCell red = last_reduction(r->cnd.records);
    ASSERT_TRUE(red.found);
    EXPECT_TRUE(ts::same_lattice(red.cell, ts::Centring::P, c.cell, ts::Centring::P)) << ts::describe(red.cell);
    EXPECT_NEAR(red.volume, ts::volume(c.cell), 0.003 * ts::volume(c.cell));
    EXPECT_EQ(red.system, c.system);
    // the reduction went to both listings
    EXPECT_EQ(count_containing(r->out.records, "REDUCED FORM NUMBER ="), 1);
  }
}

TEST(LowSymmetry, SwitchesLeaveOutTheirPhases) {
  const auto lines = pattern({7.2, 5.4, 8.8, 90, 97, 90}, ts::Centring::P, 25);
  struct Case {
    std::string keywords, absent;
  };
  const std::vector<Case> cases = {
      {"CHOICE=3,MONO=0,END*", " ** MONOCLINIC TEST"},
      {"CHOICE=3,MONO=0,END*", " ** TRICLINIC TEST"},
      {"CHOICE=3,MONO=-120,END*", " (020)-SEARCH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keywords + " " + c.absent);
    const auto r = run_text(block("SWITCHES", lines, c.keywords));
    EXPECT_EQ(r->status, 0) << r->stop_message;
    EXPECT_FALSE(contains(r->con.records, c.absent));
    EXPECT_FALSE(contains(r->out.records, c.absent));
  }
  // a negative MONO still writes its header and runs the dominant-zone test, but never the
  // general test, however often the phase is entered
  const auto r = run_text(block("NEGATIVE MONO", lines, "CHOICE=3,MONO=-120,MERIT=100000,TRIC=-1,END*"));
  EXPECT_TRUE(contains(r->out.records, " ** MONOCLINIC TEST ****"));
  EXPECT_TRUE(contains(r->con.records, " MONOCLINIC DOMINANT ZONE TEST  "));
  EXPECT_FALSE(contains(r->out.records, " BASE LINE FOUR."));
}

TEST(LowSymmetry, SixLinesWithTriclinicTrialsFinish) {
  const auto lines = pattern({5.1, 6.3, 7.2, 80, 95, 105}, ts::Centring::P, 6);
  const auto r = run_text(block("SIX LINES", lines, "CHOICE=3,TRIC=1,MERIT=100000,END*"));
  EXPECT_EQ(r->status, 0) << r->stop_message;
  EXPECT_TRUE(contains(r->con.records, " END OF TRICLINIC TEST "));
}


TEST(Refinement, OrthorhombicCellThatFailsItsRepeatEndsTheDatasetAsSolved) {
  // a 5 x 6 x 7 A cell meets MERIT with the reduced list; with line 7 raised by 0.00018 the
  // repeat over every line falls short of it.  The first stage met the criteria, so the
  // reduced list is restored and the dataset ends as solved, with the repeat's figures.
  std::vector<double> s;
  for (int h = 0; h < 8; ++h)
    for (int k = 0; k < 8; ++k)
      for (int l = 0; l < 8; ++l) {
        if (h + k + l == 0) continue;
        const double v = kWave * kWave / 4 * (h * h / 25.0 + k * k / 36.0 + l * l / 49.0);
        if (std::find_if(s.begin(), s.end(), [v](double x) { return std::fabs(x - v) < 5e-7; }) == s.end())
          s.push_back(v);
      }
  std::sort(s.begin(), s.end());
  s.resize(24);
  s[6] += 0.00018;
  const auto r = run_text(block("ORTHO 5 6 7", s, "OMIT=1,IDIV=0,MERIT=1000,END*"));
  EXPECT_EQ(r->status, 0) << r->stop_message;
  const auto& cnd = r->cnd.records;
  EXPECT_EQ(count_containing(cnd, " THIS MAY BE THE SOLUTION !!! "), 1);
  EXPECT_EQ(count_containing(cnd, " CYCLE RESULTS"), 1);
  EXPECT_FALSE(contains(cnd, " NO SOLUTION ACCEPTED.....THINK! "));
  const int end = find_record(cnd, " IF YOU WANT TO LOOK FOR A BETTER SOLUTION YOU ");
  ASSERT_GE(end, 0);
  // the message names the M-test of the failed repeat, the last one evaluated
  const int mt = find_record(cnd, " M-TEST=");
  ASSERT_GE(mt, 0);
  EXPECT_LT(field(cnd[static_cast<size_t>(mt)], 9, 13), 1000);
  EXPECT_EQ(field(cnd[static_cast<size_t>(end + 1)], 48, 52), field(cnd[static_cast<size_t>(mt)], 9, 13));
}


TEST(LowSymmetry, NegativeVolumeRunsTheMonoclinicPhaseAtHalfThenFullVolume) {
  const auto lines = pattern({7.2, 5.4, 8.8, 90, 97, 90}, ts::Centring::P, 25);
  const auto r = run_text(block("HALF THEN FULL", lines, "CHOICE=3,VOL=-1500,MERIT=100000,END*"));
  EXPECT_EQ(r->status, 0) << r->stop_message;
  const auto& out = r->out.records;
  const int half = find_record(out, " ** MONOCLINIC TEST **************** MAX. VOLUME=  750.");
  const int full = find_record(out, " ** MONOCLINIC TEST **************** MAX. VOLUME= 1500.");
  ASSERT_GE(half, 0);
  ASSERT_GT(full, half);
  // every 25 cells of the general test move the limit; the console and the listing show it
  const int limit = find_record(out, " NEW MONOCLINIC VOLUME LIMIT=", half);
  ASSERT_GE(limit, 0);
  EXPECT_TRUE(contains(r->con.records, out[static_cast<size_t>(limit)]));
  // one general test per pass, each announced once
  EXPECT_EQ(count_containing(out, " SELECTED BASE LINES (1,2,3,4) (1,2,3,5) (1,2,4,5)"), 2);
  EXPECT_GE(find_record(out, " ** TRICLINIC TEST ***************** MAX. VOLUME= 1500.", full), 0);
}

// The statistics record, read by column (record layouts derived by hand): with LIST every
// cell that a trial counts is also listed on the console, so each count equals the number of
// its trial lines there.
TEST(Statistics, CountsEqualTheTrialsListed) {
  const std::vector<std::pair<ts::Cell, std::string>> cases = {
      {{7.2, 5.4, 8.8, 90, 97, 90}, "CHOICE=3,MONO=120,LIST=1,MERIT=100000,END*"},
      {{5.1, 6.3, 7.2, 80, 95, 105}, "CHOICE=3,TRIC=1,LIST=1,MERIT=100000,END*"},
  };
  for (const auto& [cell, keywords] : cases) {
    SCOPED_TRACE(keywords);
    const auto r = run_text(block("STATISTICS", pattern(cell, ts::Centring::P, 20), keywords));
    ASSERT_EQ(r->status, 0) << r->stop_message;
    const int at = find_record(r->out.records, " NUMBER OF CELLS WITH ");
    ASSERT_GE(at, 0);
    ASSERT_LT(at + 4, static_cast<int>(r->out.records.size()));
    const auto rec = [&](int i) { return r->out.records[static_cast<size_t>(at + i)]; };
    EXPECT_EQ(rec(0).substr(25), " OR MORE INDEXABLE LINES ");
    EXPECT_EQ(rec(1).substr(0, 27), " IN MONOCLINIC (020)-TESTS ");
    EXPECT_EQ(rec(2).substr(0, 35), " IN MONOCLINIC DOMINANT ZONE TESTS ");
    EXPECT_EQ(rec(3).substr(0, 29), " IN MONOCLINIC GENERAL TESTS ");
    EXPECT_EQ(rec(4).substr(0, 20), " IN TRICLINIC TESTS ");
    EXPECT_EQ(rec(4).substr(25), " SOLUTIONS ");
    EXPECT_EQ(static_cast<int>(field(rec(0), 23, 25)), r->st->kw.IQ);
    const int n020 = static_cast<int>(field(rec(1), 28, 32));
    const int nzone = static_cast<int>(field(rec(2), 36, 40));
    const int ngeneral = static_cast<int>(field(rec(3), 30, 34));
    const int ntric = static_cast<int>(field(rec(4), 21, 25));
    const auto& con = r->con.records;
    EXPECT_EQ(n020, count_containing(con, " MONOCLINIC (-20) K="));
    EXPECT_EQ(nzone, count_containing(con, " DOMINANT ZONE TEST. K="));
    EXPECT_EQ(ngeneral, count_containing(con, " MONOCLINIC TEST. K="));
    int tric_lines = count_containing(con, "  TRICL. K=");
    for (const auto& c : con) tric_lines += c.compare(0, 2, "K=") == 0 ? 1 : 0;
    EXPECT_EQ(ntric, tric_lines);
    EXPECT_GT(n020 + nzone + ngeneral + ntric, 0);  // something was counted
  }
}

// A test state with the lines given (sin^2 theta) as observed and as test lines.
void set_lines(Druso& st, const std::vector<float>& lines, int32_t use) {
  st.ln.NOBS = static_cast<int32_t>(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) st.ln.SSTOBS[i] = lines[i];
  st.kw.USE = use;
  st.kw.D1 = 0.0002f;
  st.kw.D2 = 0.0004f;
  st.kw.SSQTL = 0.05f;
  st.ts.ID1 = 20;
  st.ts.ID2 = 40;
  st.ts.ISSQTL = 5000;
  for (int32_t i = 0; i < use; ++i) st.ts.ISST[static_cast<size_t>(i)] = static_cast<int32_t>(std::lround(lines[static_cast<size_t>(i)] * 100000.0f));
  st.ts.ITOP = st.ts.ISST[static_cast<size_t>(use - 1)] + 60;
}

TEST(Monoclinic, FastTestBoundsEachIndexByTheWholeForm) {
  // ceiling 3060 with X 0.04, Z 0.01, U 0.02: IX h^2 <= 3060 alone leaves h = 0, but
  // (-101) = 0.04 - 0.02 + 0.01 = 0.0300 lies under the ceiling, so both lines are indexed;
  // the form bounds h^2 (4 IX IZ - IU^2) <= 4 IZ ceiling: h^2 <= 12240000 / 12000000, h <= 1
  Druso st;
  set_lines(st, {0.0100f, 0.0300f}, 2);
  EXPECT_EQ(FASTIDX4(st, 0.04f, 1.0f, 0.01f, 0.02f), 2);
  EXPECT_EQ(FASTIDX4(st, 0.03f, 1.0f, 0.01f, 0.01f), 2);  // (-101) = 0.03 - 0.01 + 0.01
  // without the cross term the lines are (001) 0.0100 and nothing at 0.0300
  EXPECT_EQ(FASTIDX4(st, 0.04f, 1.0f, 0.01f, 0.0f), 1);
}

// sin^2 theta = (lambda^2 / 4) 1e-4 Q for Q = 1e4 / d^2.
constexpr double kSin2PerQ = kWave * kWave / 4.0 * 1e-4;

// The test lines that the fast test's integer form marks, over every index from -40 to 40: no
// index bound at all, only the ceiling.
std::array<bool, kMaxTest> marks_by_enumeration(const Druso& st, float X, float Y, float Z, float U) {
  const auto trunc = [](float v) { return static_cast<int64_t>(v * 100000.0f); };
  const int64_t IX = trunc(X), IY = trunc(Y), IZ = trunc(Z), IU = trunc(U);
  std::array<bool, kMaxTest> marked{};
  for (int64_t h = -40; h <= 40; ++h)
    for (int64_t k = -40; k <= 40; ++k)
      for (int64_t l = -40; l <= 40; ++l) {
        const int64_t q = IX * h * h + IY * k * k + IZ * l * l + IU * h * l;
        if (q <= 0 || q > st.ts.ITOP) continue;
        const int64_t tol = q >= st.ts.ISSQTL ? st.ts.ID2 : st.ts.ID1;
        for (int32_t i = 0; i < st.kw.USE; ++i)
          if (std::llabs(st.ts.ISST[static_cast<size_t>(i)] - q) <= tol) marked[static_cast<size_t>(i)] = true;
      }
  return marked;
}

TEST(Monoclinic, FastTestIndexesEveryLineOfObliqueSettings) {
  struct Case {
    std::string name;
    ts::Cell cell;
    ts::Centring centring;
  };
  const std::vector<Case> cases = {
      {"beta 100", {7.2, 5.4, 8.8, 90, 100, 90}, ts::Centring::P},
      {"beta 120", {6.1, 7.3, 9.4, 90, 120, 90}, ts::Centring::P},
      {"beta 130", {8.3, 5.9, 6.7, 90, 130, 90}, ts::Centring::P},
      {"beta 140", {7.0, 8.1, 5.9, 90, 140, 90}, ts::Centring::P},
      {"diopside, conventional C cell", {9.75, 8.90, 5.25, 90, 105.6, 90}, ts::Centring::C},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::PatternOptions o;
    o.n_lines = 20;
    o.wavelength = kWave;
    std::vector<float> lines;
    for (double q : ts::q_values(ts::generate_lines(c.cell, c.centring, o))) lines.push_back(static_cast<float>(q * kSin2PerQ));
    ASSERT_EQ(lines.size(), 20u);
    Druso st;
    set_lines(st, lines, 20);
    // the cell's own form; Q(E), the h l term, is positive for beta above 90 degrees
    const auto q = ts::powder_constants_from_cell(c.cell);
    const float X = static_cast<float>(q[0] * kSin2PerQ), Y = static_cast<float>(q[1] * kSin2PerQ),
                Z = static_cast<float>(q[2] * kSin2PerQ), U = static_cast<float>(q[4] * kSin2PerQ);
    ASSERT_GE(U, 0.0f);
    const auto expected = marks_by_enumeration(st, X, Y, Z, U);
    EXPECT_EQ(fast_marks4(st, X, Y, Z, U), expected);
    // the lines come from the cell, so the cell indexes every one of them
    EXPECT_EQ(std::count(expected.begin(), expected.end(), true), 20);
    EXPECT_EQ(FASTIDX4(st, X, Y, Z, U), 20);
  }
}

TEST(Monoclinic, FormIndexBound) {
  // without a cross term the bound of a m^2 <= ceiling, exactly
  for (int32_t a : {1, 7, 999, 1000, 1001, 4000, 250000})
    for (int32_t c : {1, 13, 1000, 60000})
      for (int32_t top : {1, 999, 1000, 3060, 40000, 100060}) {
        SCOPED_TRACE(std::to_string(a) + " " + std::to_string(c) + " " + std::to_string(top));
        EXPECT_EQ(form_index_bound(a, 0, c, top), std::min(index_bound(a, top), kMaxFormIndex));
      }
  // with one: m^2 <= 4 c ceiling / (4ac - b^2), and every (m, n) with a m^2 + b m n + c n^2
  // at most the ceiling has |m| within it (below the cap)
  struct Case {
    int32_t a, b, c, top, bound;
  };
  const std::vector<Case> cases = {
      {4000, 2000, 1000, 3060, 1},     // 4 * 1000 * 3060 / (16e6 - 4e6) = 1.02
      {4000, 3900, 1000, 40000, 14},   // 1.6e8 / (1.6e7 - 1.521e7) = 202.5
      {1000, 1000, 1000, 30000, 6},    // 1.2e8 / 3e6 = 40
      {1000, 1999, 1000, 100000, 200}, // nearly flat: the cap
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.b));
    const int32_t m = form_index_bound(c.a, c.b, c.c, c.top);
    EXPECT_EQ(m, c.bound);
    if (m == kMaxFormIndex) continue;
    for (int64_t h = -300; h <= 300; ++h)
      for (int64_t l = -300; l <= 300; ++l)
        if (c.a * h * h + c.b * h * l + c.c * l * l <= c.top) {
          EXPECT_LE(std::llabs(h), m) << h << " " << l;
        }
  }
  // not positive definite: no bound, and the fast test indexes nothing
  EXPECT_EQ(form_index_bound(1000, 2000, 1000, 30000), -1);
  EXPECT_EQ(form_index_bound(1000, 3000, 1000, 30000), -1);
  Druso st;
  set_lines(st, {0.0100f, 0.0300f}, 2);
  EXPECT_EQ(FASTIDX4(st, 0.01f, 1.0f, 0.01f, 0.03f), 0);
}

TEST(Monoclinic, LargeBetaPatternsGiveTheirLattice) {
  // cells whose own setting has beta near 130 degrees: the trials find them in that setting,
  // and a fast test that drops lines of the oblique form left them out
  struct Case {
    ts::Cell cell;
    std::string keywords;
  };
  const std::vector<Case> cases = {
      {{9.37, 5.07, 7.98, 90, 129.7, 90}, "CHOICE=3,OMIT=1,MONO=140,VOL=800,END*"},
      {{5.20, 6.32, 5.27, 90, 129.3, 90}, "CHOICE=3,OMIT=1,MONO=140,VOL=800,END*"},
      {{7.51, 9.78, 7.33, 90, 128.1, 90}, "CHOICE=3,MONO=135,MERIT=20,END*"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ts::describe(c.cell) + " " + c.keywords);
    const auto r = run_text(block("LARGE BETA", pattern(c.cell, ts::Centring::P, 25), c.keywords));
    ASSERT_EQ(r->status, 0) << r->stop_message;
    EXPECT_TRUE(contains(r->cnd.records, " THIS MAY BE THE SOLUTION !!! "));
    const Solution s = last_solution(r->cnd.records);
    ASSERT_TRUE(s.found);
    EXPECT_TRUE(ts::compare_lattices(s.cell, ts::Centring::P, c.cell, ts::Centring::P).same) << ts::describe(s.cell);
    const ReducedCell red = last_reduction(r->cnd.records);
    ASSERT_TRUE(red.found);
    EXPECT_TRUE(ts::same_lattice(red.cell, ts::Centring::P, c.cell, ts::Centring::P)) << ts::describe(red.cell);
    EXPECT_EQ(red.system, "      MONOCLINIC P");
  }
}

TEST(Monoclinic, LinePairsOf020SearchMoveTheirStartPastTheSkippedLine) {
  // zone X h^2 + Y k^2 with X 0.01, Y 0.02: line 1 (0.0100) is indexed, lines 2 to 6 are not;
  // line 3 is the (m30) line.  j1 = 2; the second search starts at 3, passes over line 3 to 4
  // and the start moves with it, so the pairs are (2,4), (2,5), (2,6)
  Druso st;
  set_lines(st, {0.0100f, 0.0123f, 0.0137f, 0.0151f, 0.0177f, 0.0189f}, 6);
  using P = std::pair<int32_t, int32_t>;
  EXPECT_EQ(line_pairs_020(st, 0.01f, 0.02f, 3, 6), (std::vector<P>{{2, 4}, {2, 5}, {2, 6}}));
  // line 2 as (m30): the first search passes over it too
  EXPECT_EQ(line_pairs_020(st, 0.01f, 0.02f, 2, 6), (std::vector<P>{{3, 4}, {3, 5}, {3, 6}}));
}

TEST(Monoclinic, DominantZoneTestRunsOnSixObservedLinesWhateverUse) {
  // the first six lines are the h0l zone X 0.015, Z 0.02, U 0.005: (100) 0.015, (001) 0.02,
  // (-101) 0.03, (101) 0.04, (200) 0.06, (-201) 0.07; lines 7 and 8 lie outside it
  Druso st;
  MemoryUnit con, out, cnd;
  st.units.bind(CON, &con);
  st.units.bind(OUT, &out);
  st.units.bind(CND, &cnd);
  set_lines(st, {0.015f, 0.02f, 0.03f, 0.04f, 0.06f, 0.07f, 0.0712f, 0.0833f}, 5);
  st.kw.IQ = 2;
  MONZONE(st);
  ASSERT_GE(st.mono.NZONE, 1);
  bool held = false;
  for (int32_t i = 0; i < st.mono.NZONE; ++i) {
    const auto& z = st.mono.ZONES[static_cast<size_t>(i)];
    held = held || (std::fabs(z[0] - 0.02f) < 1e-5f && std::fabs(z[1] - 0.015f) < 1e-5f && std::fabs(z[2] - 0.005f) < 1e-5f);
  }
  EXPECT_TRUE(held);
  // no test line from the seventh on: the zone yields no cell
  EXPECT_TRUE(contains(con.records, " INDEX RETURNED AS ZERO."));
}

}  // namespace
}  // namespace halvorin::druso::test
