// The post-processors on the real output of their producers, on small listings laid out
// column by column where a producer cannot be made to write the case, and on bad arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/summary/reader.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace ts = halvorin::testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kTestdata = POSTPROC_TESTDATA;

// Columns first..last (from 1) of a record; a record too short for them is reported.
using ts::columns;
using ts::holds_at;
double num(const std::string& record, size_t first, size_t last) { return std::stod(columns(record, first, last)); }

// The cell of a summary line (a b c 67-93, angles 94-117; the same in layouts A, D and E).
ts::Cell cell_of(const std::string& line) {
  return {num(line, 67, 75), num(line, 76, 84), num(line, 85, 93),
          num(line, 94, 101), num(line, 102, 109), num(line, 110, 117)};
}

std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}
std::string fixed_width(double v, int width, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", width, decimals, v);
  return buf;
}

ts::ProcessResult run(const std::string& exe, const std::vector<std::string>& args, const ts::ScratchDir& dir,
                      const std::string& input = "") {
  ts::RunOptions o;
  o.folder = dir.path();
  o.input = input;
  return ts::run_executable(exe, args, o);
}

bool printed(const ts::ProcessResult& r, const std::string& text) {
  return r.output.find(text) != std::string::npos;
}

// ---- MERDAN91 -> MDLOG ----------------------------------------------------------------------

enum class Kind { theta2 = 2, d = 3, q = 4 };

struct MerdanCase {
  std::string name;
  ts::Cell truth;
  Kind kind;
  bool line_errors;
  int lines;
  std::string flags;     // the six search switches, cubic to triclinic
  std::string pedigree;  // of the true cell
  double noise = 0.0;    // uniform error of every 2-theta, degrees
  double error = 0.02;   // individual error of a line, in degrees 2-theta
};

// The position of a line in the unit of the data kind, and its error there for an error of
// `error` degrees 2-theta (dd = d dtheta / tan theta, dQ = 2 Q dd / d).
double position(const ts::PatternLine& l, Kind kind) {
  return kind == Kind::theta2 ? l.two_theta : kind == Kind::d ? l.d : l.q;
}
double line_error(const ts::PatternLine& l, Kind kind, double error) {
  const double pi = std::acos(-1.0);
  const double dtheta = error / 2 * pi / 180.0, tan_theta = std::tan(l.theta * pi / 180.0);
  if (kind == Kind::theta2) return error;
  const double dd = l.d * dtheta / tan_theta;
  return kind == Kind::d ? dd : 2.0 * l.q * dd / l.d;
}

// A MERDAN91 input: title, counts and search switches, limits, wavelength, tolerance and
// merit, the lines (each with its own error when asked).  2-theta to 0.01 degree, d and Q
// with five decimals, as a diffractometer's peak list gives them.
std::string merdan_deck(const MerdanCase& c) {
  ts::PatternOptions o;
  o.n_lines = c.lines;
  if (c.noise > 0) {
    o.noise = ts::Noise::Uniform;
    o.noise_amplitude = c.noise;
  }
  if (c.kind == Kind::theta2) {
    o.rounding = ts::Rounding::TwoTheta;
    o.decimals = 2;
  }
  const auto lines = ts::generate_lines(c.truth, ts::Centring::P, o);
  std::string deck = c.name + "\n";
  deck += std::to_string(lines.size()) + " " + std::to_string(static_cast<int>(c.kind)) + " " + c.flags + "\n";
  deck += "0 0 0 0 0 0 0\n0 0 0 0\n";
  deck += c.line_errors ? "1 0\n" : "0 0\n";
  for (const auto& l : lines) {
    deck += fixed(position(l, c.kind), 5);
    deck += c.line_errors ? " " + fixed(line_error(l, c.kind, c.error), 6) + "\n" : "\n";
  }
  return deck;
}

// A solution as the listing prints it: the system of its heading (the pedigree code), its
// merit field as printed, and whether it is the unrefined repeat of the solution before.
struct Listed {
  std::string code, merit;
  bool repeat = false;
};

std::vector<Listed> listed_solutions(const std::vector<std::string>& listing) {
  const std::vector<std::pair<std::string, std::string>> headings = {
      {" C U B I", "Cub"}, {"T E T R ", "Tet"}, {"H E X A ", "Hex"},
      {"O R T H ", "Ort"}, {"M O N O ", "Mon"}, {"T R I C ", "Tri"}};
  std::vector<Listed> out;
  bool repeat = false;
  for (const auto& rec : listing) {
    if (rec.find("THE NEXT SOLUTION IS SAME THAN THE LATER SOLUTION") != std::string::npos) repeat = true;
    for (const auto& [key, code] : headings)
      if (holds_at(rec, 1, std::string(20, ' ') + key)) {
        out.push_back({code, "", repeat});
        repeat = false;
      }
    if (holds_at(rec, 18, "1.- M(") && !out.empty() && out.back().merit.empty())
      out.back().merit = columns(rec, 30, 36);
  }
  return out;
}

// MERDAN91 on a pattern computed from a known cell, then MDLOG on its listing: one summary
// line per refined solution, ranked by the merit the listing printed, the best the cell the
// pattern came from.
TEST(Mdlog, MerdanListingsOfKnownCellsGiveTheirCells) {
  const std::vector<MerdanCase> cases = {
      {"cubic 2-theta", {6.0, 6.0, 6.0}, Kind::theta2, false, 25, "1 0 0 0 0 0", "Cub__1"},
      {"cubic d with line errors", {5.0, 5.0, 5.0}, Kind::d, true, 12, "1 0 0 0 0 0", "Cub__1"},
      {"cubic Q", {4.5, 4.5, 4.5}, Kind::q, false, 15, "1 0 0 0 0 0", "Cub__1"},
      {"tetragonal 2-theta", {5.0, 5.0, 3.2, 90, 90, 90}, Kind::theta2, false, 20, "0 1 0 0 0 0", "Tet__1"},
      {"tetragonal Q with line errors", {5.0, 5.0, 3.2, 90, 90, 90}, Kind::q, true, 22, "0 1 0 0 0 0", "Tet__1"},
      {"hexagonal d", {4.1, 4.1, 6.7, 90, 90, 120}, Kind::d, false, 20, "0 0 1 0 0 0", "Hex__1"},
      {"hexagonal 2-theta with line errors", {4.1, 4.1, 6.7, 90, 90, 120}, Kind::theta2, true, 18, "0 0 1 0 0 0",
       "Hex__1"},
      {"orthorhombic Q", {6.2, 5.1, 4.3, 90, 90, 90}, Kind::q, false, 20, "0 0 0 1 0 0", "Ort__1"},
      {"orthorhombic d with line errors", {6.2, 5.1, 4.3, 90, 90, 90}, Kind::d, true, 20, "0 0 0 1 0 0", "Ort__1"},
      {"monoclinic 2-theta", {7.0, 5.0, 6.0, 90, 105, 90}, Kind::theta2, false, 20, "0 0 0 0 1 0", ""},
      {"monoclinic d with line errors", {7.0, 5.0, 6.0, 90, 105, 90}, Kind::d, true, 20, "0 0 0 0 1 0", ""},
      {"triclinic 2-theta", {4.9, 5.4, 5.4, 84, 96, 101}, Kind::theta2, false, 20, "0 0 0 0 0 1", ""},
      {"triclinic Q", {4.9, 5.4, 5.4, 84, 96, 101}, Kind::q, false, 20, "0 0 0 0 0 1", ""},
      // Several systems searched: the solutions of all rank together.
      {"tetragonal down to monoclinic", {5.0, 5.0, 3.2, 90, 90, 90}, Kind::theta2, false, 20, "1 1 1 1 1 0", "",
       0.01},
      // Errors given smaller than the scatter: the refined cell is listed again unrefined.
      {"orthorhombic errors below the scatter", {6.2, 5.1, 4.3, 90, 90, 90}, Kind::theta2, true, 20, "0 0 0 1 0 0",
       "Ort__1", 0.012, 0.004},
      {"orthorhombic noisy", {6.2, 5.1, 4.3, 90, 90, 90}, Kind::theta2, false, 20, "0 0 0 1 1 0", "Ort__1", 0.02},
      {"hexagonal noisy", {4.1, 4.1, 6.7, 90, 90, 120}, Kind::theta2, false, 20, "1 1 1 1 0 0", "Hex__1", 0.02},
      {"monoclinic noisy", {7.0, 5.0, 6.0, 90, 105, 90}, Kind::theta2, false, 20, "0 0 0 0 1 0", "", 0.02},
  };
  size_t repeats = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("mdlog");
    dir.write("RUN.MDD", merdan_deck(c));
    const auto producer = run(MERDAN91_EXE, {"RUN.MDD", "RUN.MDO"}, dir);
    ASSERT_EQ(producer.status, 0) << producer.output;
    const auto r = run(MDLOG_EXE, {"RUN"}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto listing = dir.records("RUN.MDO");
    // The refined solutions of the listing, without the unrefined repeats.
    std::vector<Listed> expected;
    for (const auto& s : listed_solutions(listing)) {
      if (!s.repeat) expected.push_back(s);
      repeats += s.repeat ? 1 : 0;
    }
    const auto lines = dir.records("RUN.MDM");
    ASSERT_EQ(lines.size(), expected.size()) << r.output;
    ASSERT_FALSE(lines.empty());
    // Ranked by merit, each line one listed solution: pedigrees number the solutions of a
    // system in listing order.
    std::vector<std::pair<std::string, std::string>> want, got;
    std::map<std::string, int> per_system;
    for (const auto& s : expected) {
      char pedigree[16];
      std::snprintf(pedigree, sizeof pedigree, "%s%3d", s.code.c_str(), ++per_system[s.code]);
      std::string p = pedigree;
      if (p[3] == ' ') p[3] = '_';
      if (p[4] == ' ') p[4] = '_';
      want.emplace_back(p, s.merit);
    }
    double previous = 1e30;
    for (const auto& line : lines) {
      got.emplace_back(columns(line, 61, 66), columns(line, 3, 9));
      const double merit = columns(line, 3, 9).find('*') != std::string::npos ? 1e29 : num(line, 3, 9);
      EXPECT_LE(merit, previous) << line;
      previous = merit;
      EXPECT_EQ(num(line, 1, 2), std::min(c.lines, 20));
      EXPECT_EQ(columns(line, 29, 29), "P");
      EXPECT_EQ(columns(line, 31, 42), "MERDAN91/log");
      EXPECT_EQ(columns(line, 179, 178 + c.name.size()), c.name);
      EXPECT_NEAR(num(line, 10, 21), ts::volume(cell_of(line)), 0.01 * ts::volume(cell_of(line)) + 0.01);
    }
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // The best-ranked solution is the lattice the pattern came from.
    const std::string& best = lines[0];
    EXPECT_TRUE(ts::same_lattice(cell_of(best), ts::Centring::P, c.truth, ts::Centring::P))
        << best << "\n" << ts::compare_lattices(cell_of(best), ts::Centring::P, c.truth, ts::Centring::P).report;
    if (!c.pedigree.empty()) {
      EXPECT_EQ(columns(best, 61, 66), c.pedigree);
    }
    EXPECT_EQ(num(best, 22, 27), 1.0);

    const auto log = dir.records("RUN.MDG");
    ASSERT_EQ(log.size(), 9 + lines.size());
    EXPECT_EQ(log[0], "");
    EXPECT_EQ(columns(log[1], 1, 46), "MERDAN91 post-processor MDLOG v2.1 started on ");
    std::string words = c.name;
    words.resize(4 * ((c.name.size() + 3) / 4), ' ');
    EXPECT_EQ(log[2], words);
    char reported[32];
    std::snprintf(reported, sizeof reported, "%3zu solutions reported:", lines.size());
    EXPECT_EQ(log[3], reported);
    EXPECT_EQ(log[4].size(), 177u);
    // Each line is stamped when it is written, so a second may turn between the two files:
    // the stamp (columns 44-59) is compared as a stamp only.
    auto unstamped = [](std::string rec) { return rec.size() >= 59 ? rec.replace(43, 16, 16, '#') : rec; };
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(unstamped(log[5 + i]), unstamped(lines[i].substr(0, 176)));
      EXPECT_EQ(columns(log[5 + i], 51, 51), " ");
      EXPECT_EQ(columns(log[5 + i], 54, 54), ":");
    }
    // The time lines say what the listing reported, read from its own columns; a time it
    // gives, 0.000 included, is reported.
    auto reported_seconds = [&](const std::string& key, size_t key_at, size_t first,
                                size_t last) -> std::optional<double> {
      for (const auto& rec : listing)
        if (holds_at(rec, key_at, key)) return std::stod(columns(rec, first, last));
      return std::nullopt;
    };
    const auto tort = reported_seconds("DOWN TO ORTH", 36, 67, 75);
    const auto tmon = reported_seconds("DOWN TO MONO", 36, 65, 73);
    const auto ttot = reported_seconds("T O T A ", 8, 38, 48);
    const size_t t = 5 + lines.size();
    EXPECT_EQ(log[t], tort ? "Elapsed time in MERDAN91 down to orthorhombic:" + fixed_width(*tort, 9, 3) + " sec"
                           : "(MERDAN91 did not report the elapsed time down to orthorhombic)");
    EXPECT_EQ(log[t + 1], tmon ? "Elapsed time in MERDAN91 down to monoclinic:" + fixed_width(*tmon, 11, 3) + " sec"
                               : "(MERDAN91 did not report the elapsed time down to monoclinic)");
    EXPECT_EQ(log[t + 2], ttot ? "Total elapsed time reported by MERDAN91:" + fixed_width(*ttot, 15, 3) + " sec"
                               : "(MERDAN91 did not report a total elapsed time)");
    EXPECT_EQ(columns(log[t + 3], 1, 22), "MDLOG run finished on ");
  }
  // At least one listing repeats a refined cell unrefined, and that repeat gave no line.
  EXPECT_GT(repeats, 0u);
}

TEST(Mdlog, ListingEdgeCases) {
  ts::ScratchDir dir("mdlog");
  dir.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
  const auto r = run(MDLOG_EXE, {"EDGE"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  // d values carry their point in column 17: three lines counted.
  EXPECT_TRUE(printed(r, "  3 observed lines counted"));
  // The tetragonal cell has no merit record: only it is dropped.
  EXPECT_TRUE(printed(r, "No M( record after a Tet cell: solution dropped"));
  const auto m = dir.records("EDGE.MDM");
  ASSERT_EQ(m.size(), 5u);
  struct Expect {
    std::string merit, pedigree;
    ts::Cell cell;
  };
  // Ranked by merit; asterisks are the largest merit, 1234.5 is read whole, the unrefined
  // repeat of the hexagonal cell is not a solution of its own.
  const std::vector<Expect> expect = {
      {"*******", "Cub__1", {4, 4, 4, 90, 90, 90}},
      {" 1234.5", "Hex__1", {6, 6, 9, 90, 90, 120}},
      {"   45.6", "Ort__1", {5.1, 6.3, 7.7, 90, 90, 90}},
      {"   30.0", "Mon__1", {6, 5, 7, 90, 100, 90}},
      {"    9.5", "Tri__1", {5, 6, 7, 80, 85, 95}},
  };
  for (size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(expect[i].pedigree);
    EXPECT_EQ(columns(m[i], 1, 2), " 3");
    EXPECT_EQ(columns(m[i], 3, 9), expect[i].merit);
    EXPECT_EQ(columns(m[i], 61, 66), expect[i].pedigree);
    const ts::Cell c = cell_of(m[i]);
    EXPECT_NEAR(c.a, expect[i].cell.a, 1e-4);
    EXPECT_NEAR(c.c, expect[i].cell.c, 1e-4);
    EXPECT_NEAR(c.beta, expect[i].cell.beta, 1e-3);
    EXPECT_NEAR(c.gamma, expect[i].cell.gamma, 1e-3);
    EXPECT_NEAR(num(m[i], 10, 21), ts::volume(expect[i].cell), 0.01);
    EXPECT_NEAR(num(m[i], 22, 27), ts::volume(expect[i].cell) / 64.0, 0.006);
  }
  const auto log = dir.records("EDGE.MDG");
  EXPECT_NE(std::find(log.begin(), log.end(), "Elapsed time in MERDAN91 down to orthorhombic:    1.500 sec"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "(MERDAN91 did not report the elapsed time down to monoclinic)"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "Total elapsed time reported by MERDAN91:         12.250 sec"),
            log.end());
}

// A time the listing gives as 0.000 is still a time it gave: the console says it was read and
// the log reports it, where a time the listing lacks is one MERDAN91 did not report.
TEST(Mdlog, ElapsedTimeOfZeroIsReportedAsRead) {
  struct Case {
    std::string was, now, console, log;
  };
  const std::vector<Case> cases = {
      {"SYMMETRY :    1.500 SEC.", "SYMMETRY :    0.000 SEC.",
       "Elapsed time in MERDAN91 down to orthorhombic:    0.000",
       "Elapsed time in MERDAN91 down to orthorhombic:    0.000 sec"},
      {"TIME :    12.2500 SEC.", "TIME :     0.0000 SEC.",
       "Total elapsed time in MERDAN91 read as:           0.000",
       "Total elapsed time reported by MERDAN91:          0.000 sec"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    ts::ScratchDir dir("mdlog");
    std::string listing = ts::read_file(kTestdata + "/edge.MDO");
    ASSERT_NE(listing.find(c.was), std::string::npos);
    listing.replace(listing.find(c.was), c.was.size(), c.now);
    dir.write("EDGE.MDO", listing);
    const auto r = run(MDLOG_EXE, {"EDGE"}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto lines = r.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), c.console), lines.end()) << r.output;
    // No record at all: no console line, and the log says so.
    EXPECT_FALSE(printed(r, "down to monoclinic:"));
    const auto log = dir.records("EDGE.MDG");
    EXPECT_NE(std::find(log.begin(), log.end(), c.log), log.end()) << dir.read("EDGE.MDG");
    EXPECT_NE(std::find(log.begin(), log.end(), "(MERDAN91 did not report the elapsed time down to monoclinic)"),
              log.end());
  }
}

TEST(Mdlog, NoSolutionsGiveAnEmptySummaryAndTheDatasetAsTitle) {
  ts::ScratchDir dir("mdlog");
  dir.write("NOSOLS.MDO", "1\n       " + std::string(68, '-') + "\n       |" + std::string(66, ' ') + "|\n");
  const auto r = run(MDLOG_EXE, {"NOSOLS"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto lines = r.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "No success counting observed lines:  20 assumed"), lines.end())
      << r.output;
  EXPECT_TRUE(dir.exists("NOSOLS.MDM"));
  EXPECT_EQ(dir.read("NOSOLS.MDM"), "");
  const auto log = dir.records("NOSOLS.MDG");
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[2], "NOSOLS  ");
  EXPECT_EQ(log[3], "No valid solutions were reported");
  EXPECT_TRUE(printed(r, "   0 solutions processed"));
}

// ---- DRUSO90 -> DRLOG -----------------------------------------------------------------------

std::string druso_block(const std::string& title, const ts::Cell& cell, int n, const std::string& keywords) {
  std::string s = title + "\n";
  for (const auto& l : ts::generate_lines(cell, ts::Centring::P, {.n_lines = n})) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%16.6f\n", l.two_theta);
    s += buf;
  }
  return s + "        0.000000\n" + keywords + "\n";
}

// DRUSO90 asks for its input, output and condensed output file names.
ts::ProcessResult run_druso(const ts::ScratchDir& dir, const std::string& deck, const std::string& output) {
  dir.write("in.dat", deck);
  return run(DRUSO90_EXE, {}, dir, "in.dat\n" + output + "\ncond.lst\n");
}

// DRUSO90 on a deck of three blocks (CONTINUE), each a pattern of a known cell with its own
// title and number of lines, then DRLOG: every block is reported under its own title, with
// its own line count, I20, ranking and V/V1, in the order of the deck.
TEST(Drlog, EachDatasetBlockReportedOnItsOwn) {
  struct BlockCase {
    std::string title;
    ts::Cell truth;
    int lines;
    std::string code;  // pedigree code of the true cell
  };
  const std::vector<BlockCase> blocks = {
      {"FIRST ORTHORHOMBIC", {5.1, 6.3, 7.7, 90, 90, 90}, 22, "Ort"},
      {"SECOND TETRAGONAL", {5.2, 5.2, 7.9, 90, 90, 90}, 18, "Tet"},
      {"THIRD CUBIC", {4.1, 4.1, 4.1, 90, 90, 90}, 15, "Cub"},
  };
  std::string deck;
  for (size_t b = 0; b < blocks.size(); ++b)
    deck += druso_block(blocks[b].title, blocks[b].truth, blocks[b].lines,
                        b + 1 < blocks.size() ? "CHOICE=3,CONTINUE=1,END*" : "CHOICE=3,END*");
  ts::ScratchDir dir("drlog");
  const auto producer = run_druso(dir, deck, "RUN.DRO");
  ASSERT_EQ(producer.status, 0) << producer.output;
  const auto r = run(DRLOG_EXE, {"RUN"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto m = dir.records("RUN.DRM");
  const auto log = dir.records("RUN.DRG");
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(columns(log[1], 1, 45), "DRUSO90 post-processor DRLOG v1.2 started on ");
  size_t at = 0, in_log = 2;  // the next summary line, the next log record
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.title);
    // The console names the block's title as it reads it.
    EXPECT_TRUE(printed(r, "Title read from RUN.DRO     :\n" + b.title)) << r.output;
    std::vector<std::string> lines;
    while (at < m.size() && holds_at(m[at], 179, b.title)) lines.push_back(m[at++]);
    ASSERT_FALSE(lines.empty()) << r.output;
    const int i20max = std::min(b.lines, 20);
    long previous = 1L << 40;
    for (const auto& line : lines) {
      const long key = std::stol(columns(line, 1, 2)) * 100000 + std::stol(columns(line, 3, 7));
      EXPECT_LE(key, previous) << line;
      previous = key;
      EXPECT_LE(num(line, 1, 2), i20max) << line;
      EXPECT_EQ(columns(line, 31, 42), "DRUSO90/log ");
      EXPECT_EQ(line.size(), 178 + 4 * ((b.title.size() + 3) / 4)) << line;
    }
    // The block's best is its own known cell, indexing all its test lines, and the volume
    // ratios are to it.
    EXPECT_EQ(columns(lines[0], 1, 2), fixed_width(i20max, 2, 0));
    EXPECT_EQ(columns(lines[0], 61, 63), b.code);
    EXPECT_TRUE(ts::same_lattice(cell_of(lines[0]), ts::Centring::P, b.truth, ts::Centring::P)) << lines[0];
    EXPECT_EQ(columns(lines[0], 22, 27), "  1.00");
    for (const auto& line : lines)
      EXPECT_NEAR(num(line, 22, 27), num(line, 8, 21) / num(lines[0], 8, 21), 0.0051) << line;
    // In the log: the title, the count with the block's own lines, the heading and the same
    // lines without description.
    ASSERT_GE(log.size(), in_log + 3 + lines.size());
    std::string words = b.title;
    words.resize(4 * ((b.title.size() + 3) / 4), ' ');
    EXPECT_EQ(log[in_log], words);
    char reported[64];
    std::snprintf(reported, sizeof reported, "%3zu solutions reported (up to %2d obs lines, ", lines.size(), b.lines);
    EXPECT_EQ(columns(log[in_log + 1], 1, 44), reported);
    EXPECT_EQ(log[in_log + 2].size(), 177u);
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(columns(log[in_log + 3 + i], 1, 43), columns(lines[i], 1, 43));
    in_log += 3 + lines.size();
  }
  EXPECT_EQ(at, m.size());
  ASSERT_EQ(log.size(), in_log + 2);
  EXPECT_EQ(log[in_log], "(DRUSO90 does not report elapsed times)");
  EXPECT_EQ(columns(log[in_log + 1], 1, 22), "DRLOG run finished on ");
  char processed[64];
  std::snprintf(processed, sizeof processed, "%4zu solutions processed", m.size());
  EXPECT_TRUE(printed(r, processed)) << r.output;

  // The same output read in N-DRUSO mode.
  dir.write("RUN.NDO", dir.read("RUN.DRO"));
  const auto nd = run(DRLOG_EXE, {"RUN", "NDX"}, dir);
  ASSERT_EQ(nd.status, 0) << nd.output;
  EXPECT_TRUE(printed(nd, "DRLOG v2.1, 17May02 (in N-DRUSO mode)"));
  EXPECT_TRUE(dir.exists("NDLOG.LNK"));
  const auto ndm = dir.records("RUN.NDM");
  ASSERT_EQ(ndm.size(), m.size());
  EXPECT_EQ(columns(ndm[0], 31, 42), "N_DRUSO/log ");
  EXPECT_EQ(columns(dir.records("RUN.NDG")[1], 1, 8), "N_DRUSO ");

  // A later block that DRUSO90 refuses stops it there: the blocks before it are reported.
  ts::ScratchDir refused("drlog");
  const std::string first = druso_block(blocks[0].title, blocks[0].truth, blocks[0].lines, "CHOICE=3,CONTINUE=1,END*");
  ASSERT_EQ(run_druso(refused, first + druso_block(blocks[1].title, blocks[1].truth, blocks[1].lines,
                                                   "CHOICE=3,NOSUCH=1,END*"),
                      "RUN.DRO")
                .status,
            1);
  const auto kept = run(DRLOG_EXE, {"RUN"}, refused);
  ASSERT_EQ(kept.status, 0) << kept.output;
  const auto kept_lines = refused.records("RUN.DRM");
  ASSERT_FALSE(kept_lines.empty());
  for (const auto& line : kept_lines) EXPECT_TRUE(holds_at(line, 179, blocks[0].title)) << line;
  EXPECT_FALSE(printed(kept, blocks[1].title));
}

// DRUSO90 on patterns computed from known cells of four systems, then DRLOG on its output:
// every accepted cell one line, ranked by lines indexed and then merit, the first the cell
// the pattern came from.
TEST(Drlog, DrusoRunsOfFourSystems) {
  struct Case {
    std::string name;
    ts::Cell truth;
    std::string keywords, system;  // pedigree code of the best
  };
  const std::vector<Case> cases = {
      {"CUBIC", {6.0, 6.0, 6.0, 90, 90, 90}, "CHOICE=3,END*", "Cub"},
      {"ORTHORHOMBIC", {4.4, 9.3, 6.1, 90, 90, 90}, "CHOICE=3,END*", "Ort"},
      {"MONOCLINIC", {7.2, 5.4, 8.8, 90, 97, 90}, "CHOICE=3,MONO=120,END*", "Mon"},
      {"TRICLINIC", {5.1, 6.3, 7.2, 80, 95, 105}, "CHOICE=3,TRIC=1,END*", "Tri"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("drlog");
    const auto producer = run_druso(dir, druso_block(c.name, c.truth, 25, c.keywords), "SYS.DRO");
    ASSERT_EQ(producer.status, 0) << producer.output;
    const auto r = run(DRLOG_EXE, {"SYS"}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    const auto m = dir.records("SYS.DRM");
    ASSERT_FALSE(m.empty()) << r.output;
    long previous = 1L << 40;
    for (const auto& line : m) {
      const long key = std::stol(columns(line, 1, 2)) * 100000 + std::stol(columns(line, 3, 7));
      EXPECT_LE(key, previous) << line;
      previous = key;
      EXPECT_GE(num(line, 1, 2), 1);
      EXPECT_LE(num(line, 1, 2), 20);
      EXPECT_EQ(columns(line, 31, 42), "DRUSO90/log ");
      EXPECT_EQ(columns(line, 179, 178 + c.name.size()), c.name);
    }
    EXPECT_EQ(columns(m[0], 61, 63), c.system);
    EXPECT_TRUE(ts::same_lattice(cell_of(m[0]), ts::Centring::P, c.truth, ts::Centring::P))
        << m[0] << "\n" << ts::compare_lattices(cell_of(m[0]), ts::Centring::P, c.truth, ts::Centring::P).report;
    EXPECT_NEAR(num(m[0], 8, 21), ts::volume(c.truth), 0.003 * ts::volume(c.truth));
    const auto log = dir.records("SYS.DRG");
    char reported[64];
    std::snprintf(reported, sizeof reported, "%3zu solutions reported (up to 25 obs lines, ", m.size());
    EXPECT_EQ(columns(log[3], 1, 44), reported);
  }
}

TEST(Drlog, OutputEdgeCases) {
  // Laid out from DRUSO90's records: the trial-print echo among the lines, a solution whose
  // cell was not refined, and an accepted cell without a first-stage summary.
  const std::vector<std::string> records = {
      " VERSION JANUARY 1990 ",
      "EDGE CASES",
      "       11.480000       ",
      "       14.050000       ",
      " PRINT ALL TRIALS WITH IQ GE   14",
      " STOP LIMITS",
      " MAX CELL EDGE= 25.0 MAX CELL VOLUME=    2000.0",
      " ** CUBIC TEST ********************* MAX. VOLUME= 2000.",
      " NOT REFINED UNIT CELL ",
      "  A=  4.000  B=  4.000  C=  4.000",
      " AL= 90.000 BE= 90.000 GA= 90.000  CELL VOLUME=  64.00 A**3",
      " M-TEST=   12 UNINDEXED IN THE TEST=    0",
      " THIS MAY BE THE SOLUTION !!! ",
      " ** TETRAGONAL TEST **************** MAX. VOLUME= 2000.",
      " THIS MAY BE THE SOLUTION !!! ",
      "   A =  5.200000  0.000077 A   ALFA = 90.000000  0.000000 DEG",
      "   B =  5.200000  0.000077 A   BETA = 90.000000  0.000000 DEG",
      "   C =  7.900000  0.000100 A  GAMMA = 90.000000  0.000000 DEG",
      " M-TEST=   40 UNINDEXED IN THE TEST=    1",
  };
  std::string text;
  for (const auto& r : records) text += r + "\n";
  ts::ScratchDir dir("drlog");
  dir.write("EDGE.DRO", text);
  const auto r = run(DRLOG_EXE, {"EDGE"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(printed(r, "Solution  1:  Cub__1, M20 =    0 (Not refined)"));
  EXPECT_TRUE(printed(r, "Solution  2:  Tet__1, M20 =   40"));
  const auto m = dir.records("EDGE.DRM");
  ASSERT_EQ(m.size(), 2u);
  // Two lines observed: the not-refined cell indexes both (I20 2), the other misses one.
  EXPECT_EQ(columns(m[0], 1, 7), " 2    0");
  EXPECT_EQ(columns(m[0], 61, 66), "Cub__1");
  EXPECT_NEAR(num(m[0], 8, 21), 64.0, 1e-9);  // the volume printed with the cell
  EXPECT_EQ(columns(m[1], 1, 7), " 1   40");
  EXPECT_EQ(columns(m[1], 61, 66), "Tet__1");
  EXPECT_EQ(columns(dir.records("EDGE.DRG")[3], 1, 29), "  2 solutions reported (up to");
  EXPECT_EQ(columns(dir.records("EDGE.DRG")[3], 31, 34), " 2 o");
}

// ---- ZLLOG ----------------------------------------------------------------------------------

TEST(Zllog, BothTablesWithTheShortListingCells) {
  ts::ScratchDir dir("zllog");
  dir.write("RR.ZLO", ts::read_file(kTestdata + "/rerun.ZLO"));
  dir.write("RR.ZLS", ts::read_file(kTestdata + "/rerun.ZLS"));
  const auto r = run(ZLLOG_EXE, {"RR"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(printed(r, "   2 solutions processed (scan 1)"));
  EXPECT_TRUE(printed(r, "   1 solutions processed (scan 2)"));
  const auto m = dir.records("RR.ZLM");
  ASSERT_EQ(m.size(), 3u);
  const ts::Cell first{5.1234, 7.4561, 9.8712, 90, 90, 90};
  const double v1 = 377.03;  // printed volume of the first solution of the first pass
  const double vfirst = (v1 + ts::volume(first)) / 2;
  EXPECT_EQ(columns(m[0], 1, 9), "20   55.5");
  EXPECT_NEAR(num(m[0], 10, 20), vfirst, 0.006);
  EXPECT_NEAR(num(m[0], 21, 27), vfirst / v1, 0.006);
  EXPECT_EQ(columns(m[0], 29, 29), "P");
  EXPECT_EQ(columns(m[0], 31, 42), "ZEL12/log   ");
  EXPECT_EQ(columns(m[0], 60, 66), "    123");
  EXPECT_EQ(columns(m[0], 67, 75), "   5.1234");  // the short listing's four decimals
  // Q(A) from the cell, not the table's value.
  EXPECT_NEAR(num(m[0], 118, 126), 1e4 / (5.1234 * 5.1234), 0.002);
  EXPECT_EQ(columns(m[1], 29, 29), "C");
  EXPECT_EQ(columns(m[2], 60, 66), "    789");
  EXPECT_EQ(columns(m[2], 67, 75), "   5.1235");
  const ts::Cell rerun{5.1235, 7.4562, 9.8713, 90, 90, 90};
  EXPECT_NEAR(num(m[2], 21, 27), (377.03 + ts::volume(rerun)) / 2 / v1, 0.006);
  const auto log = dir.records("RR.ZLG");
  ASSERT_EQ(log.size(), 12u);
  EXPECT_EQ(columns(log[1], 1, 42), "ZEL12 post-processor ZLLOG v1.2 started on");
  EXPECT_EQ(log[3], "  2 \"most probable\" solutions reported (scan 1):");
  EXPECT_EQ(log[7], " Indexing re-run with zones resorted");
  EXPECT_EQ(log[8], "  1 \"most probable\" solutions reported (scan 2):");
  EXPECT_EQ(columns(log[11], 1, 22), "ZLLOG run finished on ");
  EXPECT_EQ(log[11].substr(41), " (ZEL12 elapsed time not available)");

  // Without the short listing the listing's three-decimal cells stay.
  ts::ScratchDir bare("zllog");
  bare.write("RR.ZLO", ts::read_file(kTestdata + "/rerun.ZLO"));
  ASSERT_EQ(run(ZLLOG_EXE, {"RR"}, bare).status, 0);
  EXPECT_EQ(columns(bare.records("RR.ZLM")[0], 67, 75), "   5.1230");
}

// A table of most probable solutions as ZEL12 prints it: from the listing the lines indexed,
// merit, pedigree and Bravais letter of each row and the printed volume of its cell; from the
// short listing the four-decimal cell.
struct Probable {
  std::string lines, merit, pedigree, letter;
  double volume = 0;
  std::string short_cell;  // columns 2-55 of the short listing's cell record
  ts::Cell cell;
};

std::vector<std::vector<Probable>> probable_tables(const std::vector<std::string>& listing,
                                                   const std::vector<std::string>& short_listing) {
  std::vector<std::vector<Probable>> tables;
  for (size_t i = 0; i < listing.size(); ++i) {
    if (!holds_at(listing[i], 38, "MOST PROBABLE")) continue;
    const int n = std::stoi(columns(listing[i], 34, 36));
    std::vector<Probable> t(static_cast<size_t>(n));
    size_t at = i;
    while (!holds_at(listing[at], 5, "Q(A)")) ++at;
    for (auto& p : t) {
      const std::string& row = listing[++at];
      p = {columns(row, 56, 63), columns(row, 65, 73), columns(row, 74, 81), columns(row, 91, 91), 0, "", {}};
    }
    while (!holds_at(listing[at], 6, "A")) ++at;
    for (auto& p : t) {
      while (holds_at(listing[++at], 1, "+")) {
      }
      p.volume = num(listing[at], 56, 67);
    }
    tables.push_back(t);
  }
  size_t at = 0, table = 0;
  for (; at < short_listing.size() && table < tables.size(); ++at) {
    if (!holds_at(short_listing[at], 28, "MOST PROBABLE")) continue;
    while (!holds_at(short_listing[at], 6, "A")) ++at;
    for (auto& p : tables[table]) {
      const std::string& row = short_listing[++at];
      p.short_cell = columns(row, 2, 55);
      p.cell = {num(row, 2, 10), num(row, 11, 19), num(row, 20, 28), num(row, 29, 37), num(row, 38, 46),
                num(row, 47, 55)};
    }
    ++table;
  }
  return tables;
}

// A problem of a ZEL12 deck: title, parameter card 1 (manual left out; molecular weight and
// density in columns 51-70), a blank parameter card 2, the 2-theta values eight to a card, a
// blank card.  A deck is its problems and END.
std::string zel12_problem(const std::string& title, std::vector<double> two_theta, double wmol, double dobs) {
  std::sort(two_theta.begin(), two_theta.end());
  std::string deck = title + "\n9" + std::string(49, ' ') + fixed_width(wmol, 10, 5) + fixed_width(dobs, 10, 5) +
                     "\n\n";
  for (size_t i = 0; i < two_theta.size(); ++i)
    deck += fixed_width(two_theta[i], 10, 4) + ((i + 1) % 8 == 0 || i + 1 == two_theta.size() ? "\n" : "");
  return deck + "\n";
}

std::string zel12_deck(const std::string& title, std::vector<double> two_theta, double wmol, double dobs) {
  return zel12_problem(title, std::move(two_theta), wmol, dobs) + "END\n";
}

TEST(Zllog, Zel12RunWithARerun) {
  // An orthorhombic pattern with three lines of an impurity among the first twenty: the first
  // run indexes 17 of them at best, so ZEL12 runs the problem again with its zones resorted.
  const ts::Cell truth{5.123, 7.456, 9.871, 90, 90, 90};
  auto lines = ts::two_theta_values(ts::generate_lines(truth, ts::Centring::P, {.n_lines = 21, .wavelength = 1.5406}));
  lines.insert(lines.end(), {15.3, 19.7, 26.1});
  ts::ScratchDir dir("zllog");
  dir.write("deck.dat", zel12_deck("ORTHORHOMBIC WITH IMPURITY", lines, 200.0, 2.0));
  const auto producer = run(ZEL12_EXE, {}, dir, "deck.dat\nORTH.ZLO\nORTH.ZLS\n");
  ASSERT_EQ(producer.status, 0) << producer.output;
  const auto listing = dir.records("ORTH.ZLO");
  ASSERT_NE(std::find(listing.begin(), listing.end(),
                      " **  PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES  ***"),
            listing.end());
  const auto tables = probable_tables(listing, dir.records("ORTH.ZLS"));
  ASSERT_EQ(tables.size(), 2u);

  const auto r = run(ZLLOG_EXE, {"ORTH"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  char count[64];
  for (int scan = 1; scan <= 2; ++scan) {
    std::snprintf(count, sizeof count, "%4zu solutions processed (scan%2d)", tables[scan - 1].size(), scan);
    EXPECT_TRUE(printed(r, count)) << count;
  }
  const auto m = dir.records("ORTH.ZLM");
  ASSERT_EQ(m.size(), tables[0].size() + tables[1].size());
  // The first pass's first printed volume is the denominator of V/V1 in both passes.
  const double v1 = tables[0][0].volume;
  size_t k = 0;
  for (const auto& table : tables)
    for (const auto& p : table) {
      const std::string& line = m[k++];
      SCOPED_TRACE(line);
      EXPECT_EQ(columns(line, 1, 2), p.lines.substr(6, 2));
      EXPECT_EQ(columns(line, 3, 9), p.merit.substr(2, 7));
      EXPECT_EQ(columns(line, 29, 29), p.letter);
      EXPECT_EQ(columns(line, 31, 42), "ZEL12/log   ");
      EXPECT_EQ(columns(line, 60, 66), p.pedigree.substr(1, 7));
      // The short listing's cell, its volume the mean of the printed and the computed one,
      // its powder constants computed from it.
      for (int e = 0; e < 3; ++e) EXPECT_EQ(columns(line, 67 + 9 * e, 75 + 9 * e), p.short_cell.substr(9 * e, 9));
      const double v = (p.volume + ts::volume(p.cell)) / 2;
      EXPECT_NEAR(num(line, 10, 20), v, 0.006 + 1e-5 * v);
      EXPECT_NEAR(num(line, 21, 27), v / v1, 0.0051);
      const auto q = ts::powder_constants_from_cell(p.cell);
      for (int e = 0; e < 3; ++e) EXPECT_NEAR(num(line, 118 + 10 * e - (e > 0 ? 1 : 0), 126 + 10 * e), q[e], 0.002);
      EXPECT_EQ(columns(line, 179, 204), "ORTHORHOMBIC WITH IMPURITY");
    }
  // The best of the first pass is the lattice the pattern came from.
  EXPECT_TRUE(ts::same_lattice(cell_of(m[0]), ts::Centring::P, truth, ts::Centring::P)) << m[0];
  const auto log = dir.records("ORTH.ZLG");
  std::snprintf(count, sizeof count, "%3zu \"most probable\" solutions reported (scan 2):", tables[1].size());
  const auto rerun = std::find(log.begin(), log.end(), " Indexing re-run with zones resorted");
  ASSERT_NE(rerun, log.end());
  EXPECT_EQ(*(rerun + 1), count);
  EXPECT_EQ((rerun + 2)->size(), 177u);  // the heading again
  EXPECT_EQ(static_cast<size_t>(log.end() - rerun), 3 + tables[1].size() + 1);

  // Without the short listing the cells are the listing's three-decimal ones.
  fs::remove(dir / "ORTH.ZLS");
  ASSERT_EQ(run(ZLLOG_EXE, {"ORTH"}, dir).status, 0);
  const auto bare = dir.records("ORTH.ZLM");
  ASSERT_EQ(bare.size(), m.size());
  for (size_t i = 0; i < bare.size(); ++i)
    for (int e = 0; e < 6; ++e) {
      const size_t first = e < 3 ? 67 + 9 * e : 94 + 8 * (e - 3), last = e < 3 ? first + 8 : first + 7;
      const double value = num(bare[i], first, last);
      EXPECT_NEAR(value, std::round(value * 1000) / 1000, 1e-9) << bare[i];
    }
}

// ZEL12 on a deck of four problems from known cells: a clean orthorhombic pattern, one of too
// few lines that ZEL12 skips, the orthorhombic pattern with impurity lines that it reruns
// with its zones resorted, and a tetragonal I pattern.  ZLLOG reports each problem under its
// own title, the rerun table as scan 2 of its own problem only, V/V1 against the problem's
// own first solution, and the skipped problem with no solutions.
TEST(Zllog, EachProblemReportedOnItsOwn) {
  const ts::Cell ortho{6.1, 7.9, 10.2, 90, 90, 90}, impure{5.123, 7.456, 9.871, 90, 90, 90},
      tetragonal{6.52, 6.52, 9.84, 90, 90, 90};
  auto impurity = ts::two_theta_values(ts::generate_lines(impure, ts::Centring::P, {.n_lines = 21, .wavelength = 1.5406}));
  impurity.insert(impurity.end(), {15.3, 19.7, 26.1});
  struct Problem {
    std::string title;
    std::vector<double> lines;
    bool skipped, rerun;
    ts::Cell truth;
    ts::Centring centring;
  };
  const std::vector<Problem> problems = {
      {"FIRST CLEAN ORTHORHOMBIC",
       ts::two_theta_values(ts::generate_lines(ortho, ts::Centring::P, {.n_lines = 24, .wavelength = 1.5406})), false,
       false, ortho, ts::Centring::P},
      {"SECOND TOO FEW LINES",
       ts::two_theta_values(ts::generate_lines(ortho, ts::Centring::P, {.n_lines = 12, .wavelength = 1.5406})), true,
       false, ortho, ts::Centring::P},
      {"THIRD WITH IMPURITY LINES", impurity, false, true, impure, ts::Centring::P},
      {"FOURTH TETRAGONAL I",
       ts::two_theta_values(ts::generate_lines(tetragonal, ts::Centring::I, {.n_lines = 30, .wavelength = 1.5406})),
       false, false, tetragonal, ts::Centring::I},
  };
  std::string deck;
  for (const auto& p : problems) deck += zel12_problem(p.title, p.lines, 0.0, 0.0);
  ts::ScratchDir dir("zllog");
  dir.write("deck.dat", deck + "END\n");
  const auto producer = run(ZEL12_EXE, {}, dir, "deck.dat\nFOUR.ZLO\nFOUR.ZLS\n");
  ASSERT_EQ(producer.status, 0) << producer.output;
  // The listing bears the deck out: a title block per problem, the skip and the rerun.
  const auto listing = dir.records("FOUR.ZLO");
  std::vector<size_t> starts;
  for (size_t i = 0; i < listing.size(); ++i)
    if (holds_at(listing[i], 1, "1THIS PROGRAM")) starts.push_back(i);
  ASSERT_EQ(starts.size(), problems.size());
  starts.push_back(listing.size());
  const auto tables = probable_tables(listing, dir.records("FOUR.ZLS"));
  size_t table = 0;
  std::vector<std::vector<std::vector<Probable>>> per_problem(problems.size());
  for (size_t p = 0; p < problems.size(); ++p) {
    SCOPED_TRACE(problems[p].title);
    bool skipped = false, rerun = false;
    for (size_t i = starts[p]; i < starts[p + 1]; ++i) {
      skipped = skipped || listing[i].find("THIS PROBLEM IS SKIPPED") != std::string::npos;
      rerun = rerun || listing[i] == " **  PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES  ***";
      if (holds_at(listing[i], 38, "MOST PROBABLE")) per_problem[p].push_back(tables[table++]);
    }
    EXPECT_EQ(skipped, problems[p].skipped);
    EXPECT_EQ(rerun, problems[p].rerun);
    EXPECT_EQ(per_problem[p].size(), problems[p].skipped ? 0u : problems[p].rerun ? 2u : 1u);
  }

  const auto r = run(ZLLOG_EXE, {"FOUR"}, dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto m = dir.records("FOUR.ZLM");
  const auto log = dir.records("FOUR.ZLG");
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(columns(log[1], 1, 42), "ZEL12 post-processor ZLLOG v1.2 started on");
  std::string console;  // the count records the console shows, in order
  size_t at = 0, in_log = 2;
  for (size_t p = 0; p < problems.size(); ++p) {
    const Problem& problem = problems[p];
    SCOPED_TRACE(problem.title);
    std::string words = problem.title;
    words.resize(4 * ((problem.title.size() + 3) / 4), ' ');
    ASSERT_GT(log.size(), in_log + 1);
    EXPECT_EQ(log[in_log++], words);
    char count[80];
    if (per_problem[p].empty()) {
      EXPECT_EQ(log[in_log++], "  0 \"most probable\" solutions reported (scan 1):");
      console += "   0 solutions processed (scan 1)\n";
      continue;
    }
    const double v1 = per_problem[p][0][0].volume;
    for (size_t scan = 1; scan <= per_problem[p].size(); ++scan) {
      const auto& t = per_problem[p][scan - 1];
      ASSERT_GT(log.size(), in_log + 2 + t.size());
      if (scan == 2) {
        EXPECT_EQ(log[in_log++], " Indexing re-run with zones resorted");
      }
      std::snprintf(count, sizeof count, "%3zu \"most probable\" solutions reported (scan %zu):", t.size(), scan);
      EXPECT_EQ(log[in_log++], count);
      EXPECT_EQ(log[in_log++].size(), 177u);
      std::snprintf(count, sizeof count, "%4zu solutions processed (scan %zu)\n", t.size(), scan);
      console += count;
      for (const auto& s : t) {
        ASSERT_LT(at, m.size());
        const std::string& line = m[at++];
        SCOPED_TRACE(line);
        EXPECT_EQ(columns(line, 1, 2), s.lines.substr(6, 2));
        EXPECT_EQ(columns(line, 60, 66), s.pedigree.substr(1, 7));
        const double v = (s.volume + ts::volume(s.cell)) / 2;
        EXPECT_NEAR(num(line, 21, 27), v / v1, 0.0051);
        EXPECT_TRUE(holds_at(line, 179, problem.title));
        EXPECT_EQ(columns(log[in_log++], 1, 43), columns(line, 1, 43));
      }
    }
    // The best of the problem's first table is its known lattice.
    const std::string& best = m[at - per_problem[p].back().size() -
                                (per_problem[p].size() == 2 ? per_problem[p][0].size() : 0)];
    EXPECT_TRUE(ts::same_lattice(cell_of(best), ts::centring_from_letter(columns(best, 29, 29)[0]), problem.truth,
                                 problem.centring))
        << best;
  }
  EXPECT_EQ(at, m.size());
  ASSERT_EQ(log.size(), in_log + 1);
  EXPECT_EQ(columns(log[in_log], 1, 22), "ZLLOG run finished on ");
  EXPECT_EQ(r.output, "\nZLLOG v2.1, 13Jul02\n" + console + "\nStop - Program terminated.\n");
}

TEST(Zllog, AnnouncedCountsOutsideTheTable) {
  struct Case {
    int announced, rows;
    size_t kept;
    bool full_message;
  };
  // Eleven announced: the first ten are kept.  None, or a count below zero: no line, and no
  // ratio to a first volume that does not exist.
  const std::vector<Case> cases = {{11, 11, 10, true}, {10, 10, 10, false}, {0, 0, 0, false}, {-1, 0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    char head[128];
    std::snprintf(head, sizeof head, "%33s%3d MOST PROBABLE SOLUTIONS\n    Q(A)\n", "", c.announced);
    std::string text = "1THIS PROGRAM\n\n\n" + std::string(20, ' ') + "COUNTS\n" + head;
    for (int i = 1; i <= c.rows; ++i) {
      char buf[128];
      std::snprintf(buf, sizeof buf, " %9.2f%9.2f%9.2f%9.2f%9.2f%9.2f%8d %9.1f%8d         P\n", 100.0, 100.0,
                    100.0, 0.0, 0.0, 0.0, 20, 10.0 + i, i);
      text += buf;
    }
    text += "     A\n";
    for (int i = 1; i <= c.rows; ++i) {
      char buf[128];
      const double a = 10.0 + 0.1 * i;
      std::snprintf(buf, sizeof buf, " %9.3f%9.3f%9.3f%9.3f%9.3f%9.3f%12.2f\n", a, a, a, 90.0, 90.0, 90.0,
                    a * a * a);
      text += buf;
    }
    ts::ScratchDir dir("zllog");
    dir.write("COUNTS.ZLO", text);
    const auto r = run(ZLLOG_EXE, {"COUNTS"}, dir);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(printed(r, "** ZLLOG can't process any more solutions: max   10"), c.full_message);
    const auto m = dir.records("COUNTS.ZLM");
    ASSERT_EQ(m.size(), c.kept);
    if (c.kept > 0) {
      EXPECT_EQ(columns(m.back(), 60, 66), "     10");
      EXPECT_EQ(columns(m.back(), 21, 27), fixed_width(std::pow(11.0, 3) / std::pow(10.1, 3), 7, 2));
    }
    const auto log = dir.records("COUNTS.ZLG");
    ASSERT_EQ(log.size(), 6 + c.kept);
    char reported[64];
    std::snprintf(reported, sizeof reported, "%3zu \"most probable\" solutions reported (scan 1):", c.kept);
    EXPECT_EQ(log[3], reported);
  }
}

// ---- summary lines read back ---------------------------------------------------------------

// Where a layout puts its fields: the merit, volume and V/V1, the pedigree, the powder
// constants and the description; every other column is common to the three.
struct LayoutColumns {
  std::string name;
  halvorin::SummaryLayout layout;
  size_t merit_first, merit_last, volume_first, ratio_first, pedigree_first;
  bool integer_merit, integer_pedigree;
};

TEST(PostProcessors, SummaryLinesReadBackColumnByColumn) {
  // One real run of each producer and its post-processor.
  ts::ScratchDir md("readback"), dr("readback"), zl("readback");
  md.write("RB.MDD", merdan_deck({"read back", {6.2, 5.1, 4.3, 90, 90, 90}, Kind::theta2, false, 20,
                                  "0 0 0 1 1 0", "Ort__1", 0.02}));
  ASSERT_EQ(run(MERDAN91_EXE, {"RB.MDD", "RB.MDO"}, md).status, 0);
  ASSERT_EQ(run(MDLOG_EXE, {"RB"}, md).status, 0);
  const ts::Cell ortho{5.1, 6.3, 7.7, 90, 90, 90};
  ASSERT_EQ(run_druso(dr, druso_block("READ BACK", ortho, 22, "CHOICE=3,END*"), "RB.DRO").status, 0);
  ASSERT_EQ(run(DRLOG_EXE, {"RB"}, dr).status, 0);
  const ts::Cell zortho{5.123, 7.456, 9.871, 90, 90, 90};
  auto lines = ts::two_theta_values(ts::generate_lines(zortho, ts::Centring::P, {.n_lines = 21, .wavelength = 1.5406}));
  lines.insert(lines.end(), {15.3, 19.7, 26.1});
  zl.write("deck.dat", zel12_deck("READ BACK", lines, 0.0, 0.0));
  ASSERT_EQ(run(ZEL12_EXE, {}, zl, "deck.dat\nRB.ZLO\nRB.ZLS\n").status, 0);
  ASSERT_EQ(run(ZLLOG_EXE, {"RB"}, zl).status, 0);

  using halvorin::SummaryLayout;
  const std::vector<std::pair<LayoutColumns, std::vector<std::string>>> cases = {
      {{"A", SummaryLayout::A, 3, 9, 10, 22, 61, false, false}, md.records("RB.MDM")},
      {{"D", SummaryLayout::D, 3, 7, 8, 22, 61, true, false}, dr.records("RB.DRM")},
      {{"E", SummaryLayout::E, 3, 9, 10, 21, 60, false, true}, zl.records("RB.ZLM")},
  };
  for (const auto& [c, records] : cases) {
    SCOPED_TRACE("layout " + c.name);
    ASSERT_FALSE(records.empty());
    for (size_t i = 0; i < records.size(); ++i) {
      const std::string& rec = records[i];
      SCOPED_TRACE(rec);
      halvorin::SummaryLine line;
      const auto result = halvorin::read_summary_line(rec, c.layout, line, "RB", static_cast<int32_t>(i + 1));
      ASSERT_TRUE(result.ok()) << result.detail;
      EXPECT_EQ(line.I20, std::stoi(columns(rec, 1, 2)));
      if (c.integer_merit)
        EXPECT_EQ(line.M20_int, std::stoi(columns(rec, c.merit_first, c.merit_last)));
      else
        EXPECT_FLOAT_EQ(line.M20, static_cast<float>(num(rec, c.merit_first, c.merit_last)));
      EXPECT_FLOAT_EQ(line.V, static_cast<float>(num(rec, c.volume_first, 21)));
      EXPECT_FLOAT_EQ(line.VOLRATIO, static_cast<float>(num(rec, c.ratio_first, 27)));
      EXPECT_EQ(std::string(1, line.BL), columns(rec, 29, 29));
      EXPECT_EQ(line.INDXPROG, columns(rec, 31, 42));
      EXPECT_EQ(line.DATE, columns(rec, 44, 50));
      EXPECT_EQ(line.TIME, columns(rec, 52, 59));
      if (c.integer_pedigree)
        EXPECT_EQ(line.IPEDIG, std::stoi(columns(rec, c.pedigree_first, 66)));
      else
        EXPECT_EQ(line.APEDIG, columns(rec, c.pedigree_first, 66));
      const ts::Cell cell = cell_of(rec);
      const std::array<double, 6> edges_angles{cell.a, cell.b, cell.c, cell.alpha, cell.beta, cell.gamma};
      for (size_t e = 0; e < 6; ++e) EXPECT_FLOAT_EQ(line.DCELL[e], static_cast<float>(edges_angles[e]));
      // From column 118: A and E start with an F9.3 and go on in F10.3, D has six F10.4.
      for (size_t e = 0; e < 6; ++e) {
        const size_t last = (c.layout == SummaryLayout::D ? 127 : 126) + 10 * e;
        const size_t first = e == 0 ? 118 : last - 9;
        EXPECT_FLOAT_EQ(line.QCELL[e], static_cast<float>(num(rec, first, last)));
      }
      std::string description = rec.substr(178);
      description.resize(80, ' ');
      EXPECT_EQ(line.DESCR, description);
      // The gap before the description: one blank after D's last F10.4, two after A's and E's F10.3.
      EXPECT_EQ(columns(rec, 178, 178), " ");
      if (c.layout != SummaryLayout::D) {
        EXPECT_EQ(columns(rec, 177, 177), " ");
      }
    }
  }
}

// ---- arguments and files --------------------------------------------------------------------

struct ArgumentCase {
  std::string exe;
  std::vector<std::string> args;
  std::string message;
};

TEST(PostProcessors, BadArgumentsAndMissingListings) {
  const std::vector<ArgumentCase> cases = {
      {MDLOG_EXE, {}, "No valid dataset name supplied as arg %1"},
      {MDLOG_EXE, {"NINECHARS"}, "No valid dataset name supplied as arg %1"},
      {MDLOG_EXE, {"MISSING"}, "Error while trying to open \"MISSING.MDO \""},
      {DRLOG_EXE, {}, "** DRLOG: Dataset name not supplied as arg %1 **"},
      {DRLOG_EXE, {"NINECHARS"}, "** DRLOG: Invalid dataset name in arg %1 **"},
      {DRLOG_EXE, {"T1", "nd"}, "** DRLOG: Unrecognised mode (arg %2) = \"nd\" **"},
      {DRLOG_EXE, {"MISSING"}, "Error while trying to open \"MISSING.DRO \""},
      {ZLLOG_EXE, {}, "No valid dataset name supplied as arg %1"},
      {ZLLOG_EXE, {"NINECHARS"}, "No valid dataset name supplied as arg %1"},
      {ZLLOG_EXE, {"ABC"}, "Error while trying to open \"ABC     .ZLO\" (scan 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    ts::ScratchDir dir("args");
    const auto r = run(c.exe, c.args, dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(printed(r, c.message)) << r.output;
    // Nothing is left behind: no output, no flag file.
    EXPECT_TRUE(ts::snapshot_folder(dir.path()).empty());
  }
}

TEST(PostProcessors, EarlierOutputsSurviveAFailedRun) {
  ts::ScratchDir dir("outputs");
  dir.write("KEEP.MDG", "old log\n");
  dir.write("KEEP.MDM", "old summary\n");
  dir.write("KEEP.MDO", "1\n");  // no title rule: the run ends on an unexpected end of file
  const auto before = ts::snapshot_folder(dir.path());
  const auto r = run(MDLOG_EXE, {"KEEP"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(printed(r, "Unexpected end-of-file while reading \"KEEP.MDO    \""));
  const auto changed = ts::changed_entries(before, ts::snapshot_folder(dir.path()));
  EXPECT_EQ(changed, std::vector<std::string>{"MDLOG.LNK"});
}

}  // namespace

namespace {

TEST(PostProcessors, FlagFileKeptAndOutputOntoTheListingRefused) {
  ts::ScratchDir dir("files");
  dir.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
  dir.write("MDLOG.LNK", "kept as it is\n");
  fs::permissions(dir / "MDLOG.LNK", fs::perms::owner_read);
  ASSERT_EQ(run(MDLOG_EXE, {"EDGE"}, dir).status, 0);
  EXPECT_EQ(dir.read("MDLOG.LNK"), "kept as it is\n");

  // A log that is the listing itself, through a link: refused, the listing intact.
  ts::ScratchDir linked("files");
  linked.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
  fs::create_symlink("EDGE.MDO", linked / "EDGE.MDG");
  const auto r = run(MDLOG_EXE, {"EDGE"}, linked);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(printed(r, "Error while trying to open \"EDGE.MDG    \"")) << r.output;
  EXPECT_EQ(linked.read("EDGE.MDO"), ts::read_file(kTestdata + "/edge.MDO"));
  EXPECT_FALSE(linked.exists("EDGE.MDM"));
}

// The post-processors' outputs are refused as every output is, and written through a link
// to the file it leads to; a refused run leaves every earlier file as it was.
TEST(PostProcessors, OutputsCheckedLikeEveryOutput) {
  struct Case {
    const char* what;
    std::string exe;
    std::vector<std::string> args;
    std::function<void(ts::ScratchDir&)> prepare;
    int status;
    const char* message;
  };
  auto zllog_inputs = [](ts::ScratchDir& d) {
    d.write("RR.ZLO", ts::read_file(kTestdata + "/rerun.ZLO"));
    d.write("RR.ZLS", ts::read_file(kTestdata + "/rerun.ZLS"));
  };
  const std::vector<Case> cases = {
      {"MDLOG summary a folder", MDLOG_EXE, {"EDGE"}, [](ts::ScratchDir& d) { fs::create_directory(d / "EDGE.MDM"); }, 1,
       "Error while trying to open \"EDGE.MDM    \""},
      {"MDLOG summary a link to its log", MDLOG_EXE, {"EDGE"},
       [](ts::ScratchDir& d) {
         d.write("EDGE.MDG", "old log\n");
         fs::create_symlink("EDGE.MDG", d / "EDGE.MDM");
       },
       1, "Error while trying to open \"EDGE.MDM    \""},
      {"MDLOG log read-only", MDLOG_EXE, {"EDGE"},
       [](ts::ScratchDir& d) {
         d.write("EDGE.MDG", "old log\n");
         fs::permissions(d / "EDGE.MDG", fs::perms::owner_read);
       },
       1, "Error while trying to open \"EDGE.MDG    \""},
      {"MDLOG log a link to its title file", MDLOG_EXE, {"EDGE"},
       [](ts::ScratchDir& d) {
         d.write("EDGE.MDD", "cubic 2-theta\n");
         fs::create_symlink("EDGE.MDD", d / "EDGE.MDG");
       },
       1, "Error while trying to open \"EDGE.MDG    \""},
      {"MDLOG summary a link to its title file", MDLOG_EXE, {"EDGE"},
       [](ts::ScratchDir& d) {
         d.write("EDGE.MDD", "cubic 2-theta\n");
         fs::create_symlink("EDGE.MDD", d / "EDGE.MDM");
       },
       1, "Error while trying to open \"EDGE.MDM    \""},
      {"MDLOG log through a dangling link", MDLOG_EXE, {"EDGE"},
       [](ts::ScratchDir& d) { fs::create_symlink("REAL.LOG", d / "EDGE.MDG"); }, 0, "solutions processed"},
      {"ZLLOG summary a FIFO", ZLLOG_EXE, {"RR"},
       [&](ts::ScratchDir& d) {
         zllog_inputs(d);
         ASSERT_EQ(::mkfifo((d / "RR.ZLM").c_str(), 0666), 0);
       },
       1, "Error while trying to open"},
      {"ZLLOG summary a link to its short listing", ZLLOG_EXE, {"RR"},
       [&](ts::ScratchDir& d) {
         zllog_inputs(d);
         fs::create_symlink("RR.ZLS", d / "RR.ZLM");
       },
       1, "Error while trying to open \"RR      .ZLM\""},
      {"ZLLOG log a link to its short listing", ZLLOG_EXE, {"RR"},
       [&](ts::ScratchDir& d) {
         zllog_inputs(d);
         fs::create_symlink("RR.ZLS", d / "RR.ZLG");
       },
       1, "Error while trying to open \"RR      .ZLG\""},
      {"ZLLOG log through a link", ZLLOG_EXE, {"RR"},
       [&](ts::ScratchDir& d) {
         zllog_inputs(d);
         d.write("REAL.LOG", "old log\n");
         fs::create_symlink("REAL.LOG", d / "RR.ZLG");
       },
       0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Permissions do not stop the superuser from writing.
    if (::geteuid() == 0 && std::string(c.what).find("read-only") != std::string::npos) continue;
    ts::ScratchDir dir("files");
    dir.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
    c.prepare(dir);
    const auto before = ts::snapshot_folder(dir.path());
    const auto r = run(c.exe, c.args, dir);
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_TRUE(printed(r, c.message)) << r.output;
    const auto after = ts::snapshot_folder(dir.path());
    const auto changed = ts::changed_entries(before, after);
    for (const auto& name : changed) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    if (c.status == 1) {
      for (const auto& name : changed) EXPECT_TRUE(name == "MDLOG.LNK" || name == "ZLLOG.LNK") << name;
    } else {
      EXPECT_NE(after.at("REAL.LOG"), "old log\n");
      EXPECT_EQ(after.at(c.exe == MDLOG_EXE ? "EDGE.MDG" : "RR.ZLG").rfind("-> ", 0), 0u) << "the link stays";
    }
  }
}

// Under a file-size limit with SIGXFSZ at its default, the write error stops the run with
// its message; the earlier outputs stay and no temporary file is left.
TEST(PostProcessors, FileSizeLimitIsAWriteError) {
  ts::ScratchDir dir("files");
  dir.write("EDGE.MDO", ts::read_file(kTestdata + "/edge.MDO"));
  dir.write("EDGE.MDG", "old log\n");
  dir.write("EDGE.MDM", "old summary\n");
  dir.write("MDLOG.LNK", "");
  const auto before = ts::snapshot_folder(dir.path());
  ts::RunOptions o;
  o.folder = dir.path();
  o.file_size_limit = 600;
  o.file_size_signal = true;
  const auto r = ts::run_executable(MDLOG_EXE, {"EDGE"}, o);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_TRUE(printed(r, "Error while writing EDGE.MD")) << r.output;
  EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(dir.path())), std::vector<std::string>{});
}

}  // namespace
