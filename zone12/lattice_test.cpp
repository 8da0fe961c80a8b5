// Whole problems in memory: the lattice part judged against the cells the patterns were
// computed from, by an independent comparison of lattices.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "zone12/driver.h"
#include "zone12/listing_layouts.h"
#include "zone12/zel12_memory_run_test_support.h"
#include "zone12/zel12_test_support.h"
#include "zone12/zel12_io.h"

namespace halvorin::zel12::test {
namespace {

// Each test builds one or more problems, runs them in a single call of run_in_memory and judges
// the records that the run left in the listing and the short listing. Results are cut out of those
// records by column, so a shifted field fails a test just as a wrong number does. Powder constants
// read from the first most-probable table go on to the lattice comparison. Problems of one run
// share the listing in the order given, so tests with two problems find the second title and
// search before or after it.
struct Probable {
  std::array<float, 6> q{};
  int32_t lines = 0, pedigree = 0;
  float merit = 0;
  std::string letter;
};

// The first most-probable table of the listing, read by column as its reader does.
std::vector<Probable> probable_table(const std::vector<std::string>& out, int from = 0) {
  // The fields fill columns 2-55, 56-63, 65-73 and 74-81, with the letter in column 91. The
  // pointers below must follow this order, in which merit comes before pedigree, unlike the
  // members of Probable.
  static const Layout kRow("(1X,6F9.2,I8,1X,F9.1,I8,9X,A1)");
  std::vector<Probable> rows;
  int head = -1;
  // The length test comes first because substr throws when its start lies beyond the record; 50 is
  // 37 + 13, the end of the heading text.
  for (int i = from; i < static_cast<int>(out.size()); ++i)
    if (out[i].size() >= 50 && out[i].substr(37, 13) == "MOST PROBABLE") {
      head = i;
      break;
    }
  // Without a heading the result is empty, so callers must check for rows before they use rows[0].
  if (head < 0) return rows;
  const int n = std::stoi(out[head].substr(33, 3));
  // The search starts at the heading, so that the column titles found belong to this table; its n
  // rows are the records directly below them.
  int q = find_record(out, "    Q(A)", head);
  for (int i = 1; i <= n; ++i) {
    Probable p;
    auto res = kRow.read_record(out[q + i],
                                {&p.q[0], &p.q[1], &p.q[2], &p.q[3], &p.q[4], &p.q[5], &p.lines, &p.merit,
                                 &p.pedigree, &p.letter});
    EXPECT_TRUE(res.ok()) << out[q + i];
    rows.push_back(p);
  }
  return rows;
}

// The centring letter is not carried over and has to be passed to the comparison separately.
ts::PowderConstants as_q(const Probable& p) {
  return {p.q[0], p.q[1], p.q[2], p.q[3], p.q[4], p.q[5]};
}

TEST(Zel12Lattice, PatternsFromKnownCellsGiveTheTrueLatticeFirst) {
  struct Case {
    std::string name;
    ts::Cell cell;
    ts::Centring centring;
    int lines;
    double noise, shift;
  };
  // LINEIN skips a problem with fewer than 20 lines, so the counts must stay at or above that; 24
  // also takes its branch for fewer than 30 lines.
  const std::vector<Case> cases = {
      {"orthorhombic", kOrtho, ts::Centring::P, 24, 0.0, 0.0},
      {"orthorhombic noisy shifted", kOrtho, ts::Centring::P, 30, 0.01, 0.03},
      {"monoclinic", {7.45, 5.93, 10.21, 90, 103.6, 90}, ts::Centring::P, 30, 0.0, 0.0},
      {"monoclinic noisy shifted", {7.45, 5.93, 10.21, 90, 103.6, 90}, ts::Centring::P, 30, 0.01, 0.03},
      {"triclinic", {6.11, 7.37, 8.52, 101.3, 94.2, 106.9}, ts::Centring::P, 30, 0.0, 0.0},
      {"triclinic noisy shifted", {6.11, 7.37, 8.52, 101.3, 94.2, 106.9}, ts::Centring::P, 30, 0.01, 0.03},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::PatternOptions o;
    o.n_lines = c.lines;
    o.wavelength = 1.5406;
    o.zero_shift = c.shift;
    if (c.noise > 0) {
      o.noise = ts::Noise::Uniform;
      o.noise_amplitude = c.noise;
    }
    Problem p;
    // LINEIN tells the kind of input by its values: ascending and ending below 180 is taken as two
    // theta.
    p.lines = ts::two_theta_values(ts::generate_lines(c.cell, c.centring, o));
    auto r = run_in_memory({p});
    EXPECT_EQ(r->status, 0);
    const auto rows = probable_table(r->io.records(Out::LISTING));
    // A failure here ends the whole test, so the cases after this one are not run.
    ASSERT_FALSE(rows.empty());
    // Only the first row is compared: a true lattice that stands lower in the table fails the
    // case.
    const auto cmp = ts::compare_lattices(ts::cell_from_powder_constants(as_q(rows[0])),
                                          ts::centring_from_letter(rows[0].letter[0]), c.cell, c.centring,
                                          0.003, 0.3);
    EXPECT_TRUE(cmp.same) << cmp.report;
  }
}

TEST(Zel12Lattice, ListingColumnsForThePostProcessor) {
  Problem p;
  p.lines = ortho_two_theta();
  p.card1.wmol = 150.0;
  p.card1.dobs = 2.65;
  auto r = run_in_memory({p});
  const auto& out = r->io.records(Out::LISTING);
  const auto& sht = r->io.records(Out::SHORT);
  // Heading records: "MOST PROBABLE" and the count by column in each file.
  const int h = find_record(out, "MOST PROBABLE");
  ASSERT_GE(h, 0);
  EXPECT_EQ(out[h].substr(37, 13), "MOST PROBABLE");
  // This takes the last two of the three count columns that probable_table reads, which gives the
  // same number below 100. In the short listing both heading fields stand ten columns further
  // left.
  const int n = std::stoi(out[h].substr(34, 2));
  EXPECT_GE(n, 1);
  const int hs = find_record(sht, "MOST PROBABLE");
  ASSERT_GE(hs, 0);
  EXPECT_EQ(sht[hs].substr(27, 13), "MOST PROBABLE");
  EXPECT_EQ(std::stoi(sht[hs].substr(24, 2)), n);
  // The title page: key, two records, title from column 21.
  const int t = find_record(out, "1THIS PROGRAM");
  ASSERT_GE(t, 0);
  EXPECT_EQ(out[t].substr(0, 13), "1THIS PROGRAM");
  EXPECT_EQ(out[t + 3].substr(20, 12), "TEST PROBLEM");
  // Rows consecutive after the column heading, read by column.
  const auto rows = probable_table(out);
  ASSERT_EQ(static_cast<int>(rows.size()), n);
  EXPECT_EQ(rows[0].lines, 20);
  EXPECT_EQ(rows[0].letter, "P");
  // Direct cells: heading with "A" in column 6, then each cell record followed by its
  // density overprint.
  const int dh = find_record(out, "     A        B        C       ALFA", h);
  ASSERT_GE(dh, 0);
  EXPECT_EQ(out[dh][5], 'A');
  static const Layout kCell("(1X,6F9.3,F12.2)");
  // Each cell takes two records, so cell i = 1 is at dh + 3 and its overprint at dh + 4.
  for (int i = 0; i < n; ++i) {
    const std::string& rec = out[dh + 1 + 2 * i];
    float c[7];
    EXPECT_TRUE(kCell.read_record(rec, {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6]}).ok()) << rec;
    const std::string& z = out[dh + 2 + 2 * i];
    // The carriage control "+" prints this record over the one before. The cell record ends at
    // column 67, so Z, from column 70 on, lands to its right.
    EXPECT_EQ(z.substr(0, 1), "+");
    EXPECT_EQ(z.substr(69, 5), "   Z=") << z;
  }
  // Volume 377.04 A^3, 150 g/mol: DX = 150/(377.04*0.6025) = 0.6603, DOBS/DX = 4.01: Z = 4.
  EXPECT_EQ(out[dh + 2].substr(69, 7), "   Z= 4");
  const int ds = find_record(sht, "     A        B        C       ALFA", hs);
  ASSERT_GE(ds, 0);
  static const Layout kCellShort("(1X,6F9.4)");
  // The short listing has no overprint records, so the cells follow one another directly.
  for (int i = 1; i <= n; ++i) {
    float c[6];
    EXPECT_TRUE(kCellShort.read_record(sht[ds + i], {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5]}).ok());
  }
}

TEST(Zel12Lattice, GivenLattices) {
  const auto q = ts::powder_constants_from_cell(kOrtho);
  // A direct cell, and the same lattice as powder constants.
  Problem direct;
  direct.title = "GIVEN DIRECT CELL";
  direct.card1.nr = 1;
  direct.lines = ortho_two_theta();
  // The second angle is 90.5 where the orthorhombic cell has 90, so the card does not give the
  // expected lattice exactly. The blank card ends the lattice input.
  direct.after = {fixed(9.871, 10, 3) + fixed(5.123, 10, 3) + fixed(7.456, 10, 3) + fixed(90, 10, 2) +
                      fixed(90.5, 10, 2) + fixed(90, 10, 2),
                  ""};
  Problem impossible = direct;
  impossible.title = "IMPOSSIBLE CELL";
  // Angles of 60, 170 and 60 cannot meet in a corner, since 60 + 60 = 120 is less than 170.
  impossible.after = {fixed(5, 10, 2) + fixed(6, 10, 2) + fixed(7, 10, 2) + fixed(60, 10, 2) + fixed(170, 10, 2) +
                          fixed(60, 10, 2),
                      ""};
  auto r = run_in_memory({direct, impossible});
  const auto& out = r->io.records(Out::LISTING);
  EXPECT_EQ(r->status, 0);
  const int second = find_record(out, "IMPOSSIBLE CELL");
  ASSERT_GE(second, 0);
  // The first problem has its lattice given and must not reach the zone search; if the heading
  // occurs at all, its first occurrence has to lie in the second problem.
  const int zones = find_record(out, "ZONES SELECTED FOR FURTHER REFINEMENT");
  EXPECT_TRUE(zones < 0 || zones > second);
  const auto rows = probable_table(out);
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(ts::same_lattice_q(as_q(rows[0]), ts::Centring::P, kOrtho, ts::Centring::P));
  EXPECT_GE(find_record(out, " INPUT LATTICE NR.  1 IS NOT A POSSIBLE DIRECT CELL; THE CARD IS SKIPPED"), 0);
  (void)q;

  // 151 lattice cards: the first 150 are processed.
  Problem many;
  many.card1.nr = 1;
  many.lines = ortho_two_theta();
  // The first constant grows by 0.01 per card, the smallest step that two decimals keep, so all
  // 151 cards differ.
  for (int i = 0; i < 151; ++i)
    many.after.push_back(fixed(q[0] + 0.01 * i, 10, 2) + fixed(q[1], 10, 2) + fixed(q[2], 10, 2));
  many.after.emplace_back("");
  auto rm = run_in_memory({many});
  const auto& mo = rm->io.records(Out::LISTING);
  EXPECT_EQ(rm->status, 0);
  EXPECT_GE(find_record(mo, "0** EXCEEDS STORAGE ALLOCATED, ONLY FIRST 150 WILL BE PROCESSED **"), 0);
  EXPECT_GE(find_record(mo, "0LATTICE INPUT FINISHED, FIRST 150 WILL BE PROCESSED"), 0);
}

TEST(Zel12Lattice, CubicHintAndNoneLeftForTheNextProblem) {
  const ts::Cell cubic{5.431, 5.431, 5.431, 90, 90, 90};
  ts::PatternOptions o;
  o.n_lines = 20;
  o.wavelength = 1.5406;
  Problem c;
  c.title = "CUBIC 5.431";
  c.lines = ts::two_theta_values(ts::generate_lines(cubic, ts::Centring::P, o));
  Problem ortho;
  ortho.title = "ORTHORHOMBIC AFTER CUBIC";
  ortho.lines = ortho_two_theta();
  // Both problems go through one run, so that anything left over from the cubic one can show up in
  // the second.
  auto r = run_in_memory({c, ortho});
  const auto& out = r->io.records(Out::LISTING);
  EXPECT_EQ(r->status, 0);
  const int second = find_record(out, "ORTHORHOMBIC AFTER CUBIC");
  ASSERT_GE(second, 0);
  // The cubic hint with the true edge.
  bool cubic_hint = false;
  for (int i = 0; i < second; ++i) {
    const auto& rec = out[i];
    if (rec.find(" CUBIC WITH A RECIPROCAL LATTICE CONSTANT OF") == std::string::npos) continue;
    // Two numbers are expected after "OF", and the second is compared with the direct edge.
    const auto v = numbers(rec.substr(rec.find("OF") + 2));
    if (v.size() == 2 && std::fabs(v[1] - 5.431) < 0.01) cubic_hint = true;
  }
  EXPECT_TRUE(cubic_hint);
  // The high-symmetry indexing: every cell whose candidates index all lines has the cube
  // edge among its constants; of equal candidates the smallest cell is reported (for a
  // primitive cube the tetragonal cell a/sqrt(2), c = a, which indexes the same lines).
  const int idx = find_record(out, " INDEXED ON HIGH-SYMMETRY LATTICE");
  EXPECT_LT(idx, 0);  // that heading goes to the short listing only
  int direct = find_record(out, " THE DIRECT CONSTANT IS    A=");
  // The wording depends on the solution: one constant for a cube, several for the other lattices.
  if (direct < 0) direct = find_record(out, " THE DIRECT CONSTANTS ARE  A=");
  ASSERT_GE(direct, 0);
  EXPECT_LT(direct, second);
  const auto& rec = out[direct];
  bool edge = false;
  for (double v : numbers(rec.substr(rec.find("A=") + 2)))
    if (std::fabs(v - 5.431) < 0.003) edge = true;
  // The step sets at to npos, so this runs at most once. It serves the tetragonal answer, where a
  // = 5.431/1.4142 = 3.840 and only c is the cube edge.
  for (size_t at = rec.find("C="); at != std::string::npos && !edge; at = std::string::npos)
    for (double v : numbers(rec.substr(at + 2)))
      if (std::fabs(v - 5.431) < 0.003) edge = true;
  EXPECT_TRUE(edge) << rec;
  EXPECT_GE(find_record(r->io.records(Out::SHORT), " INDEXED ON HIGH-SYMMETRY LATTICE"), 0);
  // Nothing of the cubic problem reaches the second one.
  for (const char* key : {" CUBIC  INDEXING", " TETRAGONAL INDEXING", " RHOMBOHEDRAL INDEXING",
                          " HEXAGONAL INDEXING", " THE SYMMETRICAL LATTICE", " THE RHOMBOHEDRAL LATTICE"})
    EXPECT_LT(find_record(out, key, second), 0) << key;
  EXPECT_GE(find_record(out, "0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX ALL LINES. ", second), 0);
}

TEST(Zel12Lattice, RandomLinesRunTwiceAndEndNormally) {
  Problem p;
  p.title = "RANDOM LINES";
  double tt = 9.0;
  uint32_t seed = 12345;
  // The generator wraps modulo 2^32 and has a fixed seed, so every run gets the same lines. Steps
  // lie between 0.4 and 2.398, so the values ascend and end below 9 + 25 * 2.398 = 68.95, which
  // LINEIN takes as two theta.
  for (int i = 0; i < 25; ++i) {
    seed = seed * 1103515245u + 12345u;
    tt += 0.4 + static_cast<double>((seed >> 16) % 1000) / 500.0;
    p.lines.push_back(tt);
  }
  auto r = run_in_memory({p});
  const auto& out = r->io.records(Out::LISTING);
  EXPECT_EQ(r->status, 0);
  EXPECT_GE(find_record(out, " **  PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES  ***"), 0);
  int selected = 0;
  for (const auto& rec : out)
    if (rec.find("ZONES SELECTED FOR FURTHER REFINEMENT") != std::string::npos) ++selected;
  // Two headings mean the first pass and exactly one rerun; a third would show that the rerun
  // repeats itself.
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
  for (const auto& rec : out) EXPECT_EQ(rec.find("NAN"), std::string::npos) << rec;
  for (const auto& rec : out) EXPECT_EQ(rec.find("nan"), std::string::npos) << rec;
}

}  // namespace
}  // namespace halvorin::zel12::test
