#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "gridsearch/tirn_deck.h"
#include "gridsearch/tirn_driver.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/stop.h"
#include "testsupport/deckfuzz.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::tirngapk {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

constexpr double kWavelength = 1.54056;

std::vector<std::string> read_lines(const fs::path& p) { return ts::read_records(p); }

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

using ts::columns;

// TIRN.DAT for the lines of a known cell, with the basis set Q(A), Q(B), Q(C), Q(F) of it.
std::string tirn_dat(const ts::Cell& cell, ts::Centring centring, int n, const std::string& counts = "") {
  const ts::PowderConstants q = ts::powder_constants_from_cell(cell);
  ts::PatternOptions o;
  o.n_lines = n;
  o.wavelength = kWavelength;
  o.rounding = ts::Rounding::D;
  o.decimals = 4;
  const auto lines = ts::generate_lines(cell, centring, o);
  std::string s = "TEST CELL\n";
  s += fmt("%11.5f", q[0]) + fmt("%11.5f", q[1]) + fmt("%11.5f", q[2]) + fmt("%11.5f", q[5]) +
       fmt("%11.5f", kWavelength) + "\n";
  s += counts.empty() ? fmt("%3.0f", static_cast<double>(lines.size())) + "  0  0  1  0.0\n" : counts + "\n";
  s += "  60.00  60.00\n";
  for (const auto& l : lines) s += fmt("%7.4f", l.d) + " 0.0000\n";
  return s;
}

using RunResult = ts::InProcessResult;

// The program in process in a scratch folder (removed with everything in it when the test
// leaves its scope, however it leaves).
RunResult run_tirngapk(const ts::ScratchDir& dir, const std::string& dat,
                       const std::vector<std::string>& arguments = {"DS"}) {
  if (!dat.empty()) dir.write("TIRN.DAT", dat);
  halvorin::Arguments args(arguments);
  auto st = std::make_unique<TirnState>();
  return ts::run_in_process({"", dir.path(), halvorin::ClockReading{2002, 7, 10, 9, 5, 7, 0}},
                            [&](halvorin::Console& console) { TNMAIN(*st, args, console); });
}

struct CellCase {
  const char* name;
  ts::Cell cell;
};

class TrueCells : public ::testing::TestWithParam<CellCase> {};

// The basis set of a known cell with its lines: the best summary line is that lattice.
TEST_P(TrueCells, BestSummaryLineIsTheGeneratingLattice) {
  const CellCase& c = GetParam();
  const ts::ScratchDir dir(std::string("tirngapk_") + c.name);
  const RunResult r = run_tirngapk(dir, tirn_dat(c.cell, ts::Centring::P, 24));
  ASSERT_EQ(r.status, 0) << r.console;
  const auto sum = read_lines(dir / "TIRN.SUM");
  ASSERT_FALSE(sum.empty());
  ts::PowderConstants q{};
  for (int i = 0; i < 6; ++i) q[static_cast<size_t>(i)] = std::stod(columns(sum[0], 118 + 10 * i, 127 + 10 * i));
  EXPECT_TRUE(ts::same_lattice_q(q, ts::Centring::P, c.cell, ts::Centring::P)) << sum[0];
  EXPECT_EQ(columns(sum[0], 31, 42), "TIRNv6.2b   ");
  EXPECT_EQ(columns(sum[0], 1, 2), "20");
  EXPECT_EQ(columns(sum[0], 29, 29), "P");
  EXPECT_NEAR(std::stod(columns(sum[0], 11, 21)), ts::volume(c.cell), 0.002 * ts::volume(c.cell));
  // The deck's lattice cards are the scratch file's solution records, and the stage echoes
  // exactly those cells as it reads them back.
  const auto tmp = read_lines(dir / "TIRN.TMP");
  const auto ref = read_lines(dir / "TIRN.REF");
  const auto out = read_lines(dir / "TIRN.OUT");
  const int nr = std::stoi(columns(ref[1], 41, 44));
  ASSERT_GE(nr, 1);
  std::vector<std::string> echoes;
  for (const auto& l : out)
    if (l.rfind("Solution", 0) == 0 && l.find(": ") != std::string::npos) echoes.push_back(l);
  ASSERT_EQ(echoes.size(), static_cast<size_t>(nr));
  size_t first = 0;
  while (first < ref.size() && ref[first].size() != 98) ++first;
  for (int i = 0; i < nr; ++i) {
    const std::string& card = ref[first + static_cast<size_t>(i)];
    EXPECT_EQ(card, tmp[static_cast<size_t>(i)] + std::string(20, ' '));
    for (int v = 0; v < 6; ++v)
      EXPECT_NEAR(std::stod(columns(echoes[static_cast<size_t>(i)], 15 + 10 * v, 24 + 10 * v)),
                  std::stod(columns(card, 1 + 13 * v, 13 + 13 * v)), 0.006);
  }
  // The run log: start line, title, count line and heading, one line per summary line, finish line.
  const auto log = read_lines(dir / "TIRN.LOG");
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[2], "TEST CELL" + std::string(71, ' '));
  EXPECT_EQ(log[3].substr(4), " solutions found with I20>16 and Merit > 7.0");
  EXPECT_NE(r.console.find("Stop - Program terminated."), std::string::npos);
}

// The listing's records around the direct constants, the notes and the deck reader's title
// page (which the reader writes to the scratch file), against the layouts written out by hand.
TEST(Tirngapk, DensityRecordsNotesAndTitlePage) {
  const ts::Cell cell{7.0, 8.0, 9.0, 90, 100.0, 90};
  const ts::ScratchDir dir(std::string("tirngapk_") + "records");
  const RunResult r = run_tirngapk(dir, tirn_dat(cell, ts::Centring::P, 24));
  ASSERT_EQ(r.status, 0) << r.console;
  const auto out = read_lines(dir / "TIRN.OUT");
  // ('+',67X,'   DCALC=Z*',F8.4) with the density of one formula unit, 0 without a
  // molecular weight, after every row (I2,1X,6F9.3,F11.2,F8.2) of the direct constants.
  const std::string dcalc = "+" + std::string(67, ' ') + "   DCALC=Z*  0.0000";
  size_t at = 0;
  while (at < out.size() && out[at] != std::string(20, ' ') + "The Direct Constants of these Lattices") ++at;
  ASSERT_LT(at + 3, out.size());
  EXPECT_EQ(out[at + 2],
            "         a        b        c      alpha    beta     gamma     Volume    V/V1");
  int rows = 0;
  for (size_t i = at + 3; i + 1 < out.size() && out[i].size() == 2 + 1 + 54 + 11 + 8; i += 2) {
    EXPECT_EQ(std::stoi(columns(out[i], 1, 2)), rows + 1) << out[i];
    EXPECT_EQ(out[i + 1], dcalc) << out[i];
    ++rows;
  }
  EXPECT_GE(rows, 1);
  // The notes end relating the merit to the published M20 with its reference.
  size_t notes = 0;
  while (notes < out.size() && out[notes] != "    due to the Bravais lattice type.") ++notes;
  ASSERT_LT(notes + 4, out.size());
  EXPECT_EQ(out[notes + 1], "");
  EXPECT_EQ(out[notes + 2], "    It is thus closely related to De Wolff's M20 (J.Appl.Cryst.,1960,1972),");
  EXPECT_EQ(out[notes + 3], "    allowing for less than 20 successful indexings.");
  // The title page: the title (19X,20A4), an empty record, the record naming the method's
  // authors with the journal reference, the record of version 6.
  const auto tmp = read_lines(dir / "TIRN.TMP");
  size_t title = 0;
  while (title < tmp.size() && tmp[title] != std::string(19, ' ') + "TEST CELL" + std::string(71, ' ')) ++title;
  ASSERT_LT(title + 3, tmp.size());
  EXPECT_EQ(tmp[title - 2], "THIS PROGRAM TRIES TO FIND THE UNITCELL FROM THE  POWDER PATTERN OF");
  EXPECT_EQ(tmp[title + 1], "");
  EXPECT_NE(tmp[title + 2].find("VORNIK"), std::string::npos) << tmp[title + 2];
  EXPECT_NE(tmp[title + 2].find("ISHIDA AND WATANABE"), std::string::npos) << tmp[title + 2];
  EXPECT_NE(tmp[title + 2].find("(J.APPL.CRYST.)"), std::string::npos) << tmp[title + 2];
  EXPECT_NE(tmp[title + 3].find("VERSION 6"), std::string::npos) << tmp[title + 3];
  // The console begins with the banner, without an empty record before it.
  EXPECT_EQ(r.console.rfind("Powder-Indexing Program TIRNGAPK - Grid-Search by Dichotomy, \n", 0), 0u)
      << r.console.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Cells, TrueCells,
    ::testing::Values(CellCase{"orthorhombic", {5.43, 7.21, 9.87, 90, 90, 90}},
                      CellCase{"monoclinic", {7.0, 8.0, 9.0, 90, 100.0, 90}},
                      CellCase{"triclinic", {5.1, 6.3, 7.7, 82.0, 95.5, 101.0}}),
    [](const auto& p) { return std::string(p.param.name); });

// C-centred monoclinic lattices given their reduced basis, in which Q(B) = Q(C) and Q(F) > 0:
// the reciprocal axes are oblique, and the reflections of the last lines need indices beyond
// sqrt(Q(N)/Q(B)). The best summary line is the generating lattice.
TEST(Tirngapk, ObliqueReducedBasisOfCentredMonoclinicLattices) {
  const std::vector<CellCase> cases = {
      {"9.0 12.0 6.5 beta 110", {9.0, 12.0, 6.5, 90, 110.0, 90}},
      {"10.0 14.0 7.0 beta 105", {10.0, 14.0, 7.0, 90, 105.0, 90}},
      {"7.5 11.0 5.2 beta 104", {7.5, 11.0, 5.2, 90, 104.0, 90}},
      {"10.5 15.0 7.2 beta 108", {10.5, 15.0, 7.2, 90, 108.0, 90}},
      {"11.0 8.0 5.5 beta 115", {11.0, 8.0, 5.5, 90, 115.0, 90}},
  };
  for (const CellCase& c : cases) {
    // The reduced basis; reversing a makes Q(F) positive where it is not.
    const ts::PowderConstants q = ts::powder_constants_from_cell(ts::reduce(c.cell, ts::Centring::C));
    const double qf = std::fabs(q[5]);
    ASSERT_NEAR(q[1], q[2], 1.0e-6 * q[1]) << c.name;
    ASSERT_GT(qf, 1.0) << c.name;
    std::string dat = tirn_dat(c.cell, ts::Centring::C, 30);
    const size_t eol = dat.find('\n');
    dat.replace(eol + 1, 44, fmt("%11.5f", q[0]) + fmt("%11.5f", q[1]) + fmt("%11.5f", q[2]) + fmt("%11.5f", qf));
    const ts::ScratchDir dir("tirngapk_cmono");
    const RunResult r = run_tirngapk(dir, dat);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.console;
    for (const auto& rec : read_lines(dir / "TIRN.OUT"))
      EXPECT_EQ(rec.find("Pas d'Indexation Possible"), std::string::npos) << c.name;
    const auto sum = read_lines(dir / "TIRN.SUM");
    ASSERT_FALSE(sum.empty()) << c.name;
    const ts::Cell found{std::stod(columns(sum[0], 67, 75)),   std::stod(columns(sum[0], 76, 84)),
                         std::stod(columns(sum[0], 85, 93)),   std::stod(columns(sum[0], 94, 101)),
                         std::stod(columns(sum[0], 102, 109)), std::stod(columns(sum[0], 110, 117))};
    const auto cmp =
        ts::compare_lattices(found, ts::centring_from_letter(columns(sum[0], 29, 29)[0]), c.cell, ts::Centring::C);
    EXPECT_TRUE(cmp.same) << c.name << ": " << cmp.report;
    EXPECT_EQ(columns(sum[0], 1, 2), "20") << c.name;
  }
}

// The deck's cards by column, from the deck's layouts.
TEST(Mkdeck, CardsStandInTheirColumns) {
  TirnState st;
  st.prob.TITLE = std::string("DECK") + std::string(76, ' ');
  st.prob.WAVEL = 1.54056f;
  st.prob.NDECK = 2;
  st.prob.D[1] = 3.0f;
  st.prob.D[2] = 2.5f;
  SOLWRITE(st, {100.0f, 200.0f, 300.0f, -123.45678f, 5.0f, 0.0f});
  SOLWRITE(st, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f});
  MKDECK(st);
  const auto& d = st.deck;
  ASSERT_EQ(d.size(), 9u);
  EXPECT_EQ(d[0], st.prob.TITLE);
  EXPECT_EQ(d[1].size(), 80u);
  EXPECT_EQ(columns(d[1], 1, 1), "9");
  EXPECT_EQ(columns(d[1], 21, 30), "  1.540560");
  EXPECT_EQ(columns(d[1], 34, 34), "1");
  EXPECT_EQ(columns(d[1], 41, 44), "   2");
  EXPECT_EQ(columns(d[1], 48, 48), "1");
  EXPECT_EQ(columns(d[1], 51, 70), "     0.000    0.0000");
  EXPECT_EQ(d[2], "  3.000000" + std::string(70, ' '));
  EXPECT_EQ(d[4], "0" + std::string(79, ' '));
  EXPECT_EQ(d[5].size(), 98u);
  EXPECT_EQ(columns(d[5], 40, 52), "   -123.45678");
  EXPECT_EQ(columns(d[5], 1, 13), "    100.00000");
  EXPECT_EQ(d[7], "0" + std::string(79, ' '));
  EXPECT_EQ(d[8], "END" + std::string(77, ' '));
  EXPECT_EQ(st.prob.NSOL, 2);
}

// The number of width `width` that follows the first `label` in `line`.
double field_after(const std::string& line, const std::string& label, int width) {
  const size_t at = line.find(label);
  if (at == std::string::npos) return NAN;
  try {
    return std::stod(line.substr(at + label.size(), static_cast<size_t>(width)));
  } catch (const std::exception&) {
    return NAN;  // a field of asterisks
  }
}

// The trial cells of a triclinic lattice, whose negative Q(E) the second sign pass also
// reaches: every printed cell is the cell of its own Q values (its volume is theirs, the sign
// of cos Beta* is that of Q(E)), and those of the generating lattice print that lattice.
TEST(Tirngapk, PrintedTrialCellsDescribeTheirQValues) {
  const ts::Cell truth{5.1, 6.3, 7.7, 82.0, 95.5, 101.0};
  const ts::ScratchDir dir(std::string("tirngapk_") + "printed");
  const RunResult r = run_tirngapk(dir, tirn_dat(truth, ts::Centring::P, 24));
  ASSERT_EQ(r.status, 0) << r.console;
  const auto out = read_lines(dir / "TIRN.OUT");
  const auto tmp = read_lines(dir / "TIRN.TMP");
  const std::string head = std::string(10, ' ') + "Solution ";
  int solutions = 0, generating = 0;
  for (size_t i = 0; i + 4 < out.size(); ++i) {
    if (out[i].rfind(head, 0) != 0) continue;
    const std::string& qline = out[i + 3];
    const std::string& recip = out[i + 4];
    ASSERT_NE(qline.find("Q(A) ="), std::string::npos) << qline;
    // The scratch file's records stand in the order of the listing's cells (the GAPK stage
    // writes its own text after them).
    ASSERT_LT(static_cast<size_t>(solutions), tmp.size());
    ts::PowderConstants q{};
    const char* labels[6] = {"Q(A) =", "Q(B) =", "Q(C) =", "Q(D) =", "Q(E) =", "Q(F) ="};
    for (size_t v = 0; v < 6; ++v) {
      q[v] = std::stod(columns(tmp[static_cast<size_t>(solutions)], 1 + 13 * static_cast<int>(v), 13 + 13 * static_cast<int>(v)));
      EXPECT_NEAR(field_after(qline, labels[v], 10), q[v], 6e-5) << qline;
    }
    ++solutions;
    const double beta_star = field_after(recip, "Beta*=", 8);
    if (std::fabs(q[4]) > 1.0) {
      EXPECT_EQ(q[4] < 0.0, beta_star > 90.0) << qline << "\n" << recip;
    }
    if (i + 5 >= out.size() || out[i + 5].find("Parametres Directs") == std::string::npos) continue;
    const std::string& direct = out[i + 5];
    const ts::Cell printed{field_after(direct, "a =", 8),     field_after(direct, "b =", 8),
                           field_after(direct, "c =", 8),     field_after(direct, "Alpha =", 8),
                           field_after(direct, "Beta =", 8),  field_after(direct, "Gamma =", 8)};
    const ts::Cell from_q = ts::cell_from_powder_constants(q);
    EXPECT_NEAR(field_after(direct, "V =", 10), ts::volume(from_q), 0.003 * ts::volume(from_q)) << direct;
    const auto same = ts::compare_lattices(printed, ts::Centring::P, from_q, ts::Centring::P, 0.003, 0.3);
    EXPECT_TRUE(same.same) << same.report;
    if (ts::same_lattice_q(q, ts::Centring::P, truth, ts::Centring::P)) {
      ++generating;
      EXPECT_TRUE(ts::same_lattice(printed, ts::Centring::P, truth, ts::Centring::P)) << direct;
    }
  }
  // Both sign passes reach the lattice: the box of the first pass at its obtuse Beta*, the
  // box of the second at the acute angle whose negated Q(E) is the same cell.
  EXPECT_GE(generating, 2);
}

// The true basis of the monoclinic cell with Q(C) doubled indexes no pattern: the
// no-solution texts, no lattice in the deck, an empty summary file, a log of start and finish.
TEST(Tirngapk, WrongBasisGivesTheNoSolutionTexts) {
  const ts::Cell cell{7.0, 8.0, 9.0, 90, 100.0, 90};
  std::string dat = tirn_dat(cell, ts::Centring::P, 24);
  const ts::PowderConstants q = ts::powder_constants_from_cell(cell);
  dat.replace(dat.find('\n') + 23, 11, fmt("%11.5f", 2.0 * q[2]));
  const ts::ScratchDir dir(std::string("tirngapk_") + "wrong");
  const RunResult r = run_tirngapk(dir, dat);
  ASSERT_EQ(r.status, 0) << r.console;
  const auto ref = read_lines(dir / "TIRN.REF");
  EXPECT_EQ(columns(ref[1], 41, 44), "   0");
  EXPECT_TRUE(read_lines(dir / "TIRN.SUM").empty());
  const auto log = read_lines(dir / "TIRN.LOG");
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[1].find("run started"), std::string::npos);
  EXPECT_NE(log[2].find("run finished"), std::string::npos);
}

// A basis set with Q(F) near 2 sqrt(Q(A) Q(B)) and five lines, Q(F) written as given.
std::string acos_deck(const std::string& qf) {
  return "acos\n  613.08191  224.48544  114.92270" + std::string(11 - qf.size(), ' ') + qf +
         "    1.54056\n  5  0  4  1  0.0\n  30.00  30.00\n 9.3282 0.0000\n 4.6641 0.0000\n 4.5575 0.0000\n"
         " 4.4248 0.0000\n 4.3748 0.0000\n";
}

// The trial cells of the listing: for each its number, reciprocal record and the record after it.
struct ListedCell {
  int number;
  std::string reciprocal, next;
};

std::vector<ListedCell> listed_cells(const std::vector<std::string>& out) {
  std::vector<ListedCell> cells;
  const std::string head = std::string(10, ' ') + "Solution ";
  for (size_t i = 0; i + 5 < out.size(); ++i)
    if (out[i].rfind(head, 0) == 0 && out[i + 4].find("Parametres Reciproques") != std::string::npos)
      cells.push_back({std::stoi(out[i].substr(head.size())), out[i + 4], out[i + 5]});
  return cells;
}

// A store that fills: the limit texts, then the stage goes on with the stored cells that span
// a cell (down to Alpha* and Beta* of 0 many of the 5000 do not), each listed, written to the
// scratch file and read back as a lattice of the deck.
TEST(Tirngapk, FullStoreGoesOnWithTheCellsItHolds) {
  std::string dat = "STORE LIMIT\n  100.00000  120.00000  140.00000   25.00000    1.54056\n 24  0 30  0  0.0\n   0.00   0.00\n";
  double d = 10.0;
  for (int i = 0; i < 24; ++i, d *= 0.93) dat += fmt("%7.4f", d) + " 0.0000\n";
  const ts::ScratchDir dir(std::string("tirngapk_") + "full");
  const RunResult r = run_tirngapk(dir, dat);
  ASSERT_EQ(r.status, 0) << r.console;
  const auto out = read_lines(dir / "TIRN.OUT");
  bool limit = false;
  for (size_t i = 0; i + 1 < out.size(); ++i)
    limit = limit || (out[i] == "** SOLUTION STORAGE LIMIT REACHED **" &&
                      out[i + 1] == "Storage provided for 5000 solutions - attempting to store 5001-th.  "
                                    "Abandoning any remaining solutions");
  EXPECT_TRUE(limit);
  const size_t listed = listed_cells(out).size();
  EXPECT_GT(listed, 0u);
  EXPECT_LE(listed, 5000u);
  const auto ref = read_lines(dir / "TIRN.REF");
  EXPECT_EQ(std::stoi(columns(ref[1], 41, 44)), static_cast<int>(listed));
  size_t solutions = 0;
  for (const auto& rec : read_lines(dir / "TIRN.TMP")) solutions += rec.size() == 78 ? 1 : 0;
  EXPECT_EQ(solutions, listed);
  EXPECT_NE(std::find(out.begin(), out.end(), "Lattice input finished:  First" + fmt("%5.0f", static_cast<double>(listed)) +
                                                  " will be processed"),
            out.end());
}

// A basis set whose lattice reaches no line: no trial cell, a deck without lattices, the
// stage ends at once and the run log holds no title.
TEST(Tirngapk, NoTrialCellGivesTheNoIndexingLineAndAnEmptyDeck) {
  const ts::ScratchDir dir(std::string("tirngapk_") + "none");
  // Lines at Q 11 to 25 against axes of Q 500 and more: no reflection comes near them.
  std::string dat = "NOTHING\n  500.00000  600.00000  700.00000    0.00000    1.54056\n  3  0  0  0  0.0\n  60.00  60.00\n";
  dat += "30.0000 0.0000\n25.0000 0.0000\n20.0000 0.0000\n";
  const RunResult r = run_tirngapk(dir, dat);
  ASSERT_EQ(r.status, 0) << r.console;
  const auto out = read_lines(dir / "TIRN.OUT");
  bool none = false, ended = false;
  for (const auto& l : out) {
    none = none || l.find("Pas d'Indexation Possible") != std::string::npos;
    ended = ended || l.find("No solutions to be refined") != std::string::npos;
  }
  EXPECT_TRUE(none);
  EXPECT_TRUE(ended);
  const auto ref = read_lines(dir / "TIRN.REF");
  ASSERT_GE(ref.size(), 3u);
  EXPECT_EQ(ref[ref.size() - 3].substr(0, 1), "0");
  EXPECT_EQ(ref[ref.size() - 2].substr(0, 1), "0");
  EXPECT_EQ(ref.back().substr(0, 3), "END");
  const auto log = read_lines(dir / "TIRN.LOG");
  EXPECT_EQ(log.size(), 3u);  // two start records and the finish record
}

// Near the limit on Q(F) a basis set keeps a Gamma* of a fraction of a degree, and most pairs
// of Alpha* and Beta* then span no cell. The listing shows only cells with a positive V* and
// their direct parameters, numbered 1, 2, ... as the scratch file and the deck hold them.
TEST(Tirngapk, ListsOnlyTrialCellsWithAPositiveReciprocalVolume) {
  const ts::ScratchDir dir(std::string("tirngapk_") + "factv");
  const RunResult r = run_tirngapk(dir, acos_deck("741.90000"));
  ASSERT_EQ(r.status, 0) << r.console;
  const auto out = read_lines(dir / "TIRN.OUT");
  const std::vector<ListedCell> cells = listed_cells(out);
  ASSERT_FALSE(cells.empty());
  // Gamma* = arccos(741.90/(2 sqrt(613.08191 * 224.48544))) = 0.757 degrees.
  EXPECT_NEAR(field_after(cells[0].reciprocal, "Gamma*=", 8), 0.757, 0.0015) << cells[0].reciprocal;
  std::vector<std::string> wrong;  // the cells listed without a positive volume, or out of turn
  for (size_t i = 0; i < cells.size(); ++i) {
    const ListedCell& c = cells[i];
    if (c.number != static_cast<int>(i) + 1 || !(field_after(c.reciprocal, "V*=", 10) > 0.0) ||
        c.next.find("Parametres Directs") == std::string::npos || !(field_after(c.next, "V =", 10) > 0.0))
      wrong.push_back(std::to_string(c.number) + ": " + c.reciprocal + " / " + c.next);
  }
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << cells.size() << ", the first " << wrong.front();
  EXPECT_EQ(std::count_if(out.begin(), out.end(),
                          [](const std::string& rec) { return rec.find("FALSE SOLUTION") != std::string::npos; }),
            0);
  const auto ref = read_lines(dir / "TIRN.REF");
  EXPECT_EQ(std::stoi(columns(ref[1], 41, 44)), static_cast<int>(cells.size()));
  size_t solutions = 0;
  for (const auto& rec : read_lines(dir / "TIRN.TMP")) solutions += rec.size() == 78 ? 1 : 0;
  EXPECT_EQ(solutions, cells.size());
}

// Bases whose Q(F) lies up to 40e-5 under 2 sqrt(Q(A) Q(B)) in the fifth decimal of its
// field: each is refused with the reader's message, or every trial cell it lists has a real
// Gamma* and a positive V*.
TEST(Tirngapk, BasesNearTheLimitOnQfAreRefusedOrListRealCells) {
  std::mt19937_64 rng(1977);
  std::uniform_real_distribution<double> axis(100.0, 900.0);
  int refused = 0, ran = 0;
  const ts::ScratchDir dir(std::string("tirngapk_") + "nearlimit");
  for (int k = 0; k < 40; ++k) {
    const double qa = std::round(axis(rng) * 1e5) / 1e5, qb = std::round(axis(rng) * 1e5) / 1e5;
    const double qf = std::floor(2.0 * std::sqrt(qa * qb) * 1e5) / 1e5 - 1e-5 * static_cast<double>(k);
    const std::string dat = "near\n" + fmt("%11.5f", qa) + fmt("%11.5f", qb) + fmt("%11.5f", 114.9227) +
                            fmt("%11.5f", qf) + fmt("%11.5f", kWavelength) +
                            "\n  5  0  4  1  0.0\n  30.00  30.00\n 9.3282 0.0000\n 4.6641 0.0000\n"
                            " 4.5575 0.0000\n 4.4248 0.0000\n 4.3748 0.0000\n";
    const RunResult r = run_tirngapk(dir, dat);
    if (r.status == 1) {
      ++refused;
      EXPECT_NE(r.console.find("TIRN.DAT: |Q(F)| must be below 2*sqrt(Q(A)*Q(B))"), std::string::npos) << dat;
      continue;
    }
    ASSERT_EQ(r.status, 0) << dat << r.console;
    ++ran;
    int wrong = 0;
    std::string first;
    for (const ListedCell& c : listed_cells(read_lines(dir / "TIRN.OUT")))
      if (!std::isfinite(field_after(c.reciprocal, "Gamma*=", 8)) || !(field_after(c.reciprocal, "V*=", 10) > 0.0))
        if (wrong++ == 0) first = c.reciprocal;
    EXPECT_EQ(wrong, 0) << dat << first;
  }
  EXPECT_GT(ran, 0);
  EXPECT_GT(refused, 0);
}

// Input the search cannot work on is refused before any output is written.
TEST(Tirngapk, UnusableInputIsRefusedBeforeTheOutputs) {
  struct Case {
    const char* name;
    std::string dat;
    const char* message;
  };
  const std::string head = "T\n  100.00000  100.00000  100.00000    0.00000    1.54056\n";
  const std::vector<Case> cases = {
      {"nolines", head + "  0  0  0  0  0.0\n  60.00  60.00\n", "number of observed lines must be 1 to 50"},
      {"toomany", head + " 51  0  0  0  0.0\n  60.00  60.00\n", "number of observed lines must be 1 to 50"},
      {"order", head + "  2  0  0  0  0.0\n  60.00  60.00\n 3.0000 0.0000\n 4.0000 0.0000\n", "decreasing d"},
      {"gamma", "T\n  100.00000  100.00000  100.00000  250.00000    1.54056\n  1  0  0  0  0.0\n  60.00  60.00\n 3.0000 0.0000\n",
       "Q(F)"},
      // 2 sqrt(Q(A) Q(B)) is 741.96486, a hair under this Q(F), yet the comparison in single
      // precision passes it; Q'(F)/(2 a* b*) in single precision is above 1: no Gamma*.
      {"gamma_single", acos_deck("741.96487"), "TIRN.DAT: |Q(F)| must be below 2*sqrt(Q(A)*Q(B))"},
      {"short", head + "  3  0  0  0  0.0\n  60.00  60.00\n 3.0000 0.0000\n", "Unexpected end-of-file while reading TIRN.DAT"},
      {"qc0", "T\n  100.00000  100.00000    0.00000    0.00000    1.54056\n  1  0  0  0  0.0\n  60.00  60.00\n 3.0000 0.0000\n",
       "Q(A), Q(B) and Q(C) must be at least 1.0"},
      {"lmin", "T\n  100.00000  100.00000  100.00000    0.00000    1.54056\n  1 -1  0  0  0.0\n  60.00  60.00\n 3.0000 0.0000\n",
       "Lmin must not be negative"},
  };
  for (const auto& c : cases) {
    const ts::ScratchDir dir(std::string("tirngapk_") + c.name);
    const RunResult r = run_tirngapk(dir, c.dat);
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_NE(r.console.find(c.message), std::string::npos) << c.name << ": " << r.console;
    EXPECT_FALSE(fs::exists(dir / "TIRN.OUT")) << c.name;
  }
  // No dataset name: refused before anything is read.
  const ts::ScratchDir dir(std::string("tirngapk_") + "noarg");
  const RunResult r = run_tirngapk(dir, "", {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find("No valid dataset name supplied as arg %1"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "TNLOG.LNK"));
}

// A value that its field of TIRN.REF cannot hold is refused when TIRN.DAT is read: the real
// program stops with the message before any output is opened, and the outputs of the previous
// run stay as they were.
TEST(Tirngapk, ValuesTheDeckCannotHoldAreRefusedBeforeTheOutputs) {
  struct Case {
    const char* name;
    std::string dat;
    const char* message;
  };
  std::string lines;
  double d = 10.0;
  for (int i = 0; i < 23; ++i, d *= 0.95) lines += fmt("%7.4f", d) + " 0.0000\n";
  const std::string basis = "  100.00000  120.00000  140.00000    0.00000    1.54056\n";
  const std::vector<Case> cases = {
      {"d1000", "T\n" + basis + " 24  0  0  0  0.0\n  60.00  60.00\n1000.00 0.0000\n" + lines,
       "TIRN.DAT: the d-spacing of line 1 does not fit its field of TIRN.REF"},
      {"wavelength", "T\n  100.00000  120.00000  140.00000    0.00000 1000.00000\n  2  0  0  0  0.0\n  60.00  60.00\n"
                     "999.000 0.0000\n900.000 0.0000\n",
       "TIRN.DAT: the wavelength does not fit its field of TIRN.REF"},
      {"basis", "T\n  100.00000 9999999.00 9999999.00    0.00000    1.54056\n 23  0  0  0  0.0\n  60.00  60.00\n" + lines,
       "TIRN.DAT: the basis set does not fit its field of TIRN.REF"},
  };
  for (const auto& c : cases) {
    ts::ScratchDir dir("tirngapk");
    dir.write("TIRN.DAT", c.dat);
    dir.write("TNLOG.LNK", "");
    for (const char* name : {"TIRN.OUT", "TIRN.TMP", "TIRN.REF", "TIRN.LOG", "TIRN.SUM"})
      dir.write(name, std::string("previous ") + name + "\n");
    const auto before = ts::snapshot_folder(dir.path());
    const auto r = ts::run_executable(TIRNGAPK_EXE, {"DS"}, ts::RunOptions{"", dir.path(), 30.0, 0});
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.output;
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty()) << c.name;
  }
}

// A bounded corpus of mutated TIRN.DAT files (fixed seed) read by the input routine: every
// file ends in a stop with status 0 or 1, or gives a problem whose every value the deck's
// cards hold.
TEST(TirngapkFuzz, MutatedInputReadsCleanly) {
  std::string lines;
  double d = 10.0;
  for (int i = 0; i < 23; ++i, d *= 0.95) lines += fmt("%7.4f", d) + " 0.0000\n";
  const std::vector<std::string> seeds = {
      tirn_dat({7.0, 8.0, 9.0, 90, 100.0, 90}, ts::Centring::P, 24),
      // The line that its field of the deck cannot hold.
      "T\n  100.00000  120.00000  140.00000    0.00000    1.54056\n 24  0  0  0  0.0\n  60.00  60.00\n"
      "1000.00 0.0000\n" + lines,
  };
  ts::ScratchDir dir("tirngapk");
  int returned = 0;
  for (const std::string& dat : ts::mutated_corpus(seeds, 300, 1976)) {
    dir.write("TIRN.DAT", dat);
    halvorin::InputFile in;
    ASSERT_TRUE(in.open((dir / "TIRN.DAT").string()));
    auto st = std::make_unique<TirnState>();
    try {
      read_problem(*st, in);
    } catch (const halvorin::ProgramStop& stop) {
      EXPECT_TRUE(stop.status == 0 || stop.status == 1) << dat;
      continue;
    }
    ++returned;
    const auto& p = st->prob;
    ASSERT_GE(p.N, 1) << dat;
    ASSERT_LE(p.N, kMaxObserved) << dat;
    EXPECT_TRUE(deck_misfit(p).empty()) << dat;
    st->prob.NDECK = p.N;
    MKDECK(*st);
    for (const auto& rec : st->deck) EXPECT_EQ(rec.find('*'), std::string::npos) << rec << "\n" << dat;
  }
  EXPECT_GT(returned, 0);
}

}  // namespace
}  // namespace halvorin::tirngapk
