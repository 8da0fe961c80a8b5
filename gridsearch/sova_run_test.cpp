// SOVA: the real program on decks made from known cells, its files checked by column against
// records derived from their layouts, and the basis-set bookkeeping on a fresh state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gridsearch/sova_bsets.h"
#include "gridsearch/sova_reader.h"
#include "gridsearch/sova_state.h"
#include "lib/runtime/unit_table.h"
#include "lib/runtime/stop.h"
#include "testsupport/deckfuzz.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace halvorin::sova {
namespace {

namespace ts = halvorin::testsupport;

constexpr double kWavelength = 1.5406;
const ts::Cell kMonoclinic{7.0, 8.0, 9.0, 90.0, 100.0, 90.0};

std::string fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

using ts::columns;

// An 80-column card with `text` placed from column `at` (1-based) onward.
std::string card(std::initializer_list<std::pair<size_t, std::string>> fields) {
  std::string c(80, ' ');
  for (const auto& [at, text] : fields) c.replace(at - 1, text.size(), text);
  while (!c.empty() && c.back() == ' ') c.pop_back();
  return c;
}

std::vector<ts::PatternLine> pattern(const ts::Cell& cell, int n) {
  ts::PatternOptions o;
  o.n_lines = n;
  o.wavelength = kWavelength;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 4;
  return ts::generate_lines(cell, ts::Centring::P, o);
}

std::string line_cards(const std::vector<ts::PatternLine>& lines) {
  std::string s, c;
  for (size_t i = 0; i < lines.size(); ++i) {
    c += fmt("%10.5f", lines[i].two_theta);
    if (c.size() == 80 || i + 1 == lines.size()) {
      s += c + "\n";
      c.clear();
    }
  }
  return s + "\n";
}

struct DeckParts {
  std::string param = card({{43, " 1"}});  // NR = 1
  std::string dichotomy;                   // all defaults
  int lines = 24;
  std::vector<std::array<double, 6>> lattices;
  bool end_lattices = true;
};

std::string sova_dat(const ts::Cell& cell, const DeckParts& p) {
  std::string s = "MONOCLINIC TEST CELL\n" + p.param + "\n" + p.dichotomy + "\n";
  s += line_cards(pattern(cell, p.lines));
  for (const auto& q : p.lattices) {
    std::string c;
    for (double v : q) c += fmt("%10.2f", v);
    s += c + "\n";
  }
  if (p.end_lattices) s += "\n";
  return s;
}

// The true constants, each 0.3 % off: a lattice near the true one.
std::array<double, 6> near_truth(const ts::Cell& cell) {
  const ts::PowderConstants q = ts::powder_constants_from_cell(cell);
  std::array<double, 6> r{};
  for (size_t i = 0; i < 6; ++i) r[i] = q[i] * 1.003;
  return r;
}

ts::ProcessResult run_sova(const ts::ScratchDir& dir, const std::vector<std::string>& args = {"DEMO"}) {
  return ts::run_executable(SOVA_EXE, args, ts::RunOptions{"", dir.path(), 60.0, 0});
}

bool has_record(const std::vector<std::string>& recs, const std::string& text) {
  for (const auto& r : recs)
    if (r.find(text) != std::string::npos) return true;
  return false;
}

// ---------------------------------------------------------------- given lattices

TEST(SovaGivenLattices, RefinesReducesAndReportsTheTrueCell) {
  ts::ScratchDir dir("sova");
  DeckParts p;
  p.lattices = {near_truth(kMonoclinic)};
  dir.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  const auto r = run_sova(dir);
  ASSERT_EQ(r.status, 0) << r.output << r.errors;

  const auto sum = dir.records("SOVA.SUM");
  ASSERT_EQ(sum.size(), 1u);
  const std::string& s = sum[0];
  // Summary line, form B: I20 1-2, V 11-21, Bravais letter 29, IndexProg 31-42, pedigree 60-66,
  // a b c 67-93, angles 94-117.
  EXPECT_EQ(columns(s, 1, 2), "20");
  EXPECT_NEAR(std::stod(columns(s, 11, 21)), ts::volume(kMonoclinic), 0.5);
  EXPECT_EQ(columns(s, 29, 29), "P");
  EXPECT_EQ(columns(s, 31, 42), "SOVAv6.23b  ");
  EXPECT_EQ(columns(s, 60, 66), "      1");
  const ts::Cell found{std::stod(columns(s, 67, 75)),   std::stod(columns(s, 76, 84)),   std::stod(columns(s, 85, 93)),
                       std::stod(columns(s, 94, 101)),  std::stod(columns(s, 102, 109)), std::stod(columns(s, 110, 117))};
  const auto cmp = ts::compare_lattices(found, ts::Centring::P, kMonoclinic, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
  EXPECT_EQ(columns(s, 179, 198), "MONOCLINIC TEST CELL");

  const auto log = dir.records("SOVA.LOG");
  EXPECT_TRUE(has_record(log, "   1 solutions found with I20>15 and Merit >  9.0"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("SOVA v6.23b run finished on", 0), 0u) << log.back();
  EXPECT_EQ(dir.read("SOVA.BSL"), " 0\n");
}

TEST(SovaGivenLattices, RanksByLinesAndMeritAndRejectsOnMerit) {
  // Lattice 1 has the c axis doubled (Q(C)/4, Q(E)/2): it indexes every line with twice the
  // calculated lines, so the true lattice 2 ranks first and lattice 1 has V/V1 = 2.
  ts::ScratchDir dir("sova");
  const std::array<double, 6> truth = near_truth(kMonoclinic);
  std::array<double, 6> doubled = truth;
  doubled[2] /= 4.0;
  doubled[4] /= 2.0;
  DeckParts p;
  p.lattices = {doubled, truth};
  dir.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  ASSERT_EQ(run_sova(dir).status, 0);
  const auto sum = dir.records("SOVA.SUM");
  ASSERT_EQ(sum.size(), 2u);
  EXPECT_EQ(columns(sum[0], 60, 66), "      2");
  EXPECT_EQ(columns(sum[0], 22, 27), "  1.00");
  EXPECT_EQ(columns(sum[1], 60, 66), "      1");
  EXPECT_EQ(columns(sum[1], 22, 27), "  2.00");
  const double m1 = std::stod(columns(sum[0], 3, 10)), m2 = std::stod(columns(sum[1], 3, 10));
  EXPECT_GT(m1, m2);

  // With FOMMIN between the two merits the doubled lattice is listed as rejected: the label
  // (3A4,A3) after (6F9.1,I7,F10.1,7X,A1,I9,F9.1,F7.3,1X) starts in column 106.
  ts::ScratchDir dir2("sova");
  const std::string fommin = fmt("%4.0f", std::floor((m1 + m2) / 2.0));
  p.dichotomy = card({{51, fommin}});
  dir2.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  ASSERT_EQ(run_sova(dir2).status, 0);
  EXPECT_EQ(dir2.records("SOVA.SUM").size(), 1u);
  int rejected = 0;
  for (const auto& r : dir2.records("SOVA.OUT"))
    if (r.size() >= 120 && columns(r, 106, 120) == "REJECT ON MERIT") {
      ++rejected;
      EXPECT_EQ(columns(r, 80, 88), "        1");  // the pedigree, I9 after the letter
    }
  EXPECT_EQ(rejected, 1);
}

TEST(SovaGivenLattices, CellContentsAndSystemPreference) {
  // WMOL 200, DOBS 1.5 and a preference for orthorhombic lattices, none for monoclinic ones.
  ts::ScratchDir dir("sova");
  DeckParts p;
  p.param = card({{5, " 1-1 0"}, {43, " 1"}, {51, "  200.0000    1.5000"}});
  p.lattices = {near_truth(kMonoclinic)};
  dir.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  ASSERT_EQ(run_sova(dir).status, 0);
  const auto sum = dir.records("SOVA.SUM");
  ASSERT_EQ(sum.size(), 1u);
  const double v = std::stod(columns(sum[0], 11, 21));
  // DX1 = WMOL/(0.6025 V), Z = trunc(1.1 DOBS/DX1), DX = Z DX1, overprinting the cell line:
  // ('+',68X,'   Z=',I2,'   DX=',F7.4,'   Dobs=',F7.4).
  const double dx1 = 200.0 / (0.6025 * v);
  const int z = static_cast<int>(1.1 * 1.5 / dx1);
  const auto out = dir.records("SOVA.OUT");
  int density = 0;
  for (const auto& r : out)
    if (r.size() >= 100 && r[0] == '+' && columns(r, 70, 74) == "   Z=") {
      ++density;
      EXPECT_EQ(columns(r, 75, 76), fmt("%2.0f", z));
      EXPECT_NEAR(std::stod(columns(r, 83, 89)), z * dx1, 2e-4);
      EXPECT_EQ(columns(r, 90, 104), "   Dobs= 1.5000");
    }
  EXPECT_EQ(density, 1);
  EXPECT_TRUE(has_record(dir.records("SOVA.SHT"), "   Dobs= 1.5000"));
  EXPECT_TRUE(has_record(out, "ORTHORHOMBIC lattices are printed"));
  EXPECT_TRUE(has_record(out, "MONOCLINIC   lattices are not printed"));
  // The monoclinic solution (one cross term) is not shown in detail.
  EXPECT_FALSE(has_record(out, "Solution  1  -  MONOCLINIC TEST CELL"));
}

TEST(SovaGivenLattices, EchoesEveryCardAndPrintsTheLimitsWithDefaults) {
  ts::ScratchDir dir("sova");
  DeckParts p;
  p.lattices = {near_truth(kMonoclinic)};
  const std::string deck = sova_dat(kMonoclinic, p);
  dir.write("SOVA.DAT", deck);
  ASSERT_EQ(run_sova(dir).status, 0);
  // (I3,4X,A): the card number, four blanks, the card up to its last non-blank character.
  const auto ver = dir.records("SOVA.VER");
  const auto cards = ts::split_records(deck);
  ASSERT_GE(ver.size(), 4 + cards.size());
  EXPECT_EQ(ver[0], "Input verification - the data file as read by SOVA (excl trailing spaces):");
  EXPECT_EQ(ver[2], "Line   Contents");
  for (size_t i = 0; i < cards.size(); ++i) {
    std::string text = cards[i];
    while (!text.empty() && text.back() == ' ') text.pop_back();
    EXPECT_EQ(ver[4 + i], fmt("%3.0f", static_cast<double>(i + 1)) + "    " + text);
  }
  // The default VOLMAX: the three lowest lines as 200, 020, 002 of an orthorhombic cell,
  // rounded up in steps of 500 from 1500.
  const auto lines = pattern(kMonoclinic, 24);
  const double v = 8.0 * lines[0].d * lines[1].d * lines[2].d;
  const double volmax = std::max(1500.0, (std::floor(v / 500.0) + 1.0) * 500.0);
  const auto out = dir.records("SOVA.OUT");
  for (const std::string& want :
       {std::string("Indexing tolerance for zone evaluation (TOLZ) is  3.00"),
        std::string("Indexing tolerance for lattices (TOLG) is  6.00"),
        std::string("The tolerance on the trial Q(F) is 3.0 (Col 11-15)"),
        std::string("The tolerance used for finding Q(C) is 4.5 (Col 16-20)"),
        "Eliminate cells with volume greater than" + fmt("%6.0f", volmax) + ".",
        std::string("Eliminate refined cells with figures of merit below   9.00"),
        std::string("The wavelength is   1.5406"),
        std::string("24 lines will be used for zone-finding and evaluating solutions"),
        std::string("   (the first 20 for dichotomy searches)")})
    EXPECT_TRUE(has_record(out, want)) << want;
  EXPECT_TRUE(has_record(out, "Input lattice no.  1"));
  EXPECT_TRUE(has_record(out, "Lattice input finished - first   1 will be processed"));
}

// ---------------------------------------------------------------- errors and stops

TEST(SovaErrors, NineteenLinesAbortTheRun) {
  ts::ScratchDir dir("sova");
  DeckParts p;
  p.lines = 19;
  p.lattices = {near_truth(kMonoclinic)};
  dir.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  const auto r = run_sova(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_record(dir.records("SOVA.OUT"), "so this problem cannot be run"));
  EXPECT_TRUE(has_record(dir.records("SOVA.SHT"), "so this problem cannot be run"));
  const auto log = dir.records("SOVA.LOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("SOVA v6.23b run aborted on", 0), 0u) << log.back();
}

TEST(SovaErrors, DeckCutAfterTheLinesStopsInEcho) {
  ts::ScratchDir dir("sova");
  DeckParts p;
  p.end_lattices = false;  // NR = 1 and no lattice card
  dir.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  const auto r = run_sova(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("** SOVA: unexpected end of data file SOVA.DAT in ECHO"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("** Cannot proceed with this run **"), std::string::npos);
}

TEST(SovaErrors, MissingArgumentLeavesEveryFileAsItWas) {
  ts::ScratchDir dir("sova");
  DeckParts p;
  p.lattices = {near_truth(kMonoclinic)};
  dir.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  dir.write("SOVA.OUT", "old listing\n");
  const auto before = ts::snapshot_folder(dir.path());
  const auto r = run_sova(dir, {});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("No valid dataset name supplied as arg %1"), std::string::npos);
  EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
}

TEST(SovaErrors, MissingDeckTouchesNoOutput) {
  ts::ScratchDir dir("sova");
  dir.write("SOVA.SUM", "old summary\n");
  const auto r = run_sova(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("Error while trying to open SOVA.DAT"), std::string::npos);
  EXPECT_EQ(dir.read("SOVA.SUM"), "old summary\n");
}

// SOVA reads one problem per run: a deck whose first title is END holds none, so the run ends
// with the end lines and then an error stop, never the normal end.
TEST(SovaErrors, EndTitleEndsTheRunWithTheEndLines) {
  for (const char* deck : {"END\n", " END\n", "END\r\n"}) {
    SCOPED_TRACE(deck);
    ts::ScratchDir dir("sova");
    dir.write("SOVA.DAT", deck);
    dir.write("SOVA.SUM", "old summary\n");
    const auto r = run_sova(dir);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(has_record(dir.records("SOVA.OUT"), "End of SOVA v6.23b indexing run ["));
    EXPECT_TRUE(has_record(dir.records("SOVA.SHT"), "   Total elapsed time for run:"));
    EXPECT_NE(r.output.find("For an overview of the results, see the short output file"), std::string::npos);
    EXPECT_EQ(r.output.find("Stop - Program terminated."), std::string::npos);
    const auto lines = ts::split_records(r.output);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "** SOVA.DAT holds no problem **");
    // Every output is written anew: no stale summary survives.
    EXPECT_EQ(dir.read("SOVA.SUM"), "");
  }
}

// Input the run cannot work on, refused with a message (table of cases).
TEST(SovaErrors, UnusableInputIsRefused) {
  struct Case {
    const char* name;
    DeckParts parts;
    int status;
    std::vector<std::string> out;  // expected in SOVA.OUT, each in a record of its own
    const char* log_end;           // the start of the last record of SOVA.LOG
  };
  auto lattices = [](std::vector<std::array<double, 6>> cards) {
    DeckParts p;
    p.lattices = std::move(cards);
    return p;
  };
  const char* finished = "SOVA v6.23b run finished on";
  const char* aborted = "SOVA v6.23b run aborted on";
  const std::vector<std::string> every_refused = {"Every input lattice was refused", "so this problem cannot be run"};
  std::vector<Case> cases = {
      {"axis not positive", lattices({{-50.0, 150.0, 120.0, 0.0, 10.0, 0.0}, near_truth(kMonoclinic)}), 0,
       {"Input lattice refused - Q(A), Q(B) and Q(C) must be positive:    -50.00    150.00    120.00"}, finished},
      // cos(beta*) = 250/(2*sqrt(100*100)) = 1.25: no real cell
      {"no real cell, then the true lattice", lattices({{100.0, 100.0, 100.0, 0.0, 250.0, 0.0}, near_truth(kMonoclinic)}),
       0,
       {"Input lattice refused - these Q-constants give no real cell:    100.00    100.00    100.00      0.00    250.00"
        "      0.00"},
       finished},
      {"axis zero, no other lattice", lattices({{50.0, 0.0, 120.0, 0.0, 0.0, 0.0}}), 1, every_refused, aborted},
      {"axis negative, no other lattice", lattices({{-5.0, 5.0, 5.0, 0.0, 0.0, 0.0}}), 1, every_refused, aborted},
      // cos(alpha*) = 170/(2*sqrt(5*5)) = 17, and so on
      {"cosines beyond 1, no other lattice", lattices({{5.0, 5.0, 5.0, 170.0, 170.0, 170.0}}), 1, every_refused, aborted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("sova");
    dir.write("SOVA.DAT", sova_dat(kMonoclinic, c.parts));
    const auto r = run_sova(dir);
    EXPECT_EQ(r.status, c.status) << r.output;
    const auto out = dir.records("SOVA.OUT");
    for (const auto& text : c.out) EXPECT_NE(std::find(out.begin(), out.end(), text), out.end()) << text;
    const auto log = dir.records("SOVA.LOG");
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind(c.log_end, 0), 0u) << log.back();
    if (c.status == 0) {
      // The refused card is no lattice of the run: the true one is ranked first, under its number.
      const auto sum = dir.records("SOVA.SUM");
      ASSERT_FALSE(sum.empty());
      EXPECT_EQ(columns(sum[0], 60, 66), "      1");
      continue;
    }
    // Nothing was searched: no zone search in its place, and the console says why.
    EXPECT_FALSE(has_record(out, "The search for zones commences"));
    EXPECT_EQ(r.output.find("possible zones found"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\n\nEvery input lattice was refused\n"), std::string::npos) << r.output;
    EXPECT_EQ(ts::split_records(r.output).back(), "so this problem cannot be run");
    for (const auto& text : every_refused)
      EXPECT_TRUE(has_record(dir.records("SOVA.SHT"), text)) << text;
    EXPECT_EQ(dir.read("SOVA.SUM"), "");
  }
}

TEST(SovaErrors, LineBeyondHalfTheWavelengthIsRefused) {
  ts::ScratchDir dir("sova");
  // Q input (values above 180): 20 lines, the last one at d = 0.70 A, below 1.5406/2.
  std::string deck = "Q INPUT\n" + card({{43, " 1"}}) + "\n\n";
  std::string c;
  for (int i = 1; i <= 20; ++i) {
    const double q = i < 20 ? 200.0 + 50.0 * i : 10000.0 / (0.70 * 0.70);
    c += fmt("%10.3f", q);
    if (c.size() == 80) {
      deck += c + "\n";
      c.clear();
    }
  }
  deck += c + "\n\n" + fmt("%10.2f", 200.0) + fmt("%10.2f", 250.0) + fmt("%10.2f", 300.0) + "\n\n";
  dir.write("SOVA.DAT", deck);
  const auto r = run_sova(dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(has_record(dir.records("SOVA.OUT"), "lies beyond the reach of the wavelength"));
}

TEST(SovaInput, DichotomyDefaultsWithoutTheLineAndNegativeCounts) {
  // INP = 7: the lines come from the file named by the next argument, and no dichotomy line
  // is read; its defaults apply and the listing says so.
  ts::ScratchDir dir("sova");
  const auto lines = pattern(kMonoclinic, 24);
  std::string linefile = fmt("%10.0f", static_cast<double>(lines.size())) + "\n";
  std::string rec;
  for (size_t i = 0; i < lines.size(); ++i) {
    rec += fmt("%10.5f", lines[i].two_theta) + std::string(10, ' ');
    if ((i + 1) % 4 == 0 || i + 1 == lines.size()) {
      linefile += rec + "\n";
      rec.clear();
    }
  }
  dir.write("LINES.TXT", linefile);
  std::string deck = "FROM A LINE FILE\n" + card({{43, " 1"}, {45, " 7"}}) + "\n";
  for (double v : near_truth(kMonoclinic)) deck += fmt("%10.2f", v);
  deck += "\n\n";
  dir.write("SOVA.DAT", deck);
  const auto r = run_sova(dir, {"DEMO", "LINES.TXT"});
  ASSERT_EQ(r.status, 0) << r.output;
  const auto out = dir.records("SOVA.OUT");
  EXPECT_TRUE(has_record(out, "so no dichotomy line is read:"));
  EXPECT_TRUE(has_record(out, "Eliminate refined cells with figures of merit below   9.00"));
  EXPECT_TRUE(has_record(out, "Indexing tolerance for lattices (TOLG) is  6.00"));
  EXPECT_EQ(dir.records("SOVA.SUM").size(), 1u);

  // A line file that is one of the run's own files is refused.
  ts::ScratchDir dir2("sova");
  dir2.write("SOVA.DAT", deck);
  const auto r2 = run_sova(dir2, {"DEMO", "SOVA.DAT"});
  EXPECT_EQ(r2.status, 1);
  EXPECT_NE(r2.output.find("Error while trying to open SOVA.DAT"), std::string::npos);
}

TEST(SovaInput, NegativeNrtirnTakesTheDefault) {
  ts::ScratchDir dir("sova");
  DeckParts p;
  p.dichotomy = card({{58, "-12"}});
  p.lattices = {near_truth(kMonoclinic)};
  dir.write("SOVA.DAT", sova_dat(kMonoclinic, p));
  ASSERT_EQ(run_sova(dir).status, 0);
  EXPECT_TRUE(has_record(dir.records("SOVA.OUT"), "   (the first 20 for dichotomy searches)"));
}

// ---------------------------------------------------------------- routines on a fresh state

TEST(SovaRoutines, ToleranceWindowsAndDefaultVolume) {
  auto st = std::make_unique<SovaState>();
  st->lines.NOBS = 2;
  st->lines.QOBS[1] = 999.9f;
  st->lines.QOBS[2] = 2000.0f;
  OBSTOL(*st, 4.5f);
  EXPECT_FLOAT_EQ(st->lines.QHIGH[1] - st->lines.QOBS[1], 4.5f);
  EXPECT_FLOAT_EQ(st->lines.QHIGH[2] - st->lines.QOBS[2], 9.0f);
  EXPECT_FLOAT_EQ(st->par.TOLCUR, 4.5f);

  struct Case {
    std::vector<double> d;
    float volmax;
  };
  const std::vector<Case> cases = {
      {{10.0, 8.0, 5.0, 4.0}, 3500.0f},        // V = 3200
      {{5.0, 4.0, 3.0, 2.0}, 1500.0f},         // V = 480
      {{10.0, 10.0, 8.0, 5.0, 4.0}, 3500.0f},  // a repeated value is skipped
  };
  for (const auto& c : cases) {
    zone::LineData ln;
    ln.NOBS = static_cast<int32_t>(c.d.size());
    for (size_t i = 0; i < c.d.size(); ++i) ln.QOBS[i + 1] = static_cast<float>(10000.0 / (c.d[i] * c.d[i]));
    EXPECT_FLOAT_EQ(default_volmax(ln), c.volmax);
  }
}

TEST(SovaRoutines, BasisSetTallyAndList) {
  auto st = std::make_unique<SovaState>();
  halvorin::MemoryUnits mem;
  mem.bind(st->units, {kBslUnit});
  BSETCLR(*st);
  for (int32_t b = 1; b <= 3; ++b) {
    auto& row = st->latt.LATT[static_cast<size_t>(b)];
    row[1] = 100.0f * static_cast<float>(b);
    row[2] = 200.0f;
    row[3] = 300.0f;
    row[6] = -12.5f;
    BSETREC(*st, b, b);
    st->bsets.NSAVED[static_cast<size_t>(b)] = 10 * b;
  }
  PEDTALLY(*st, 7, 20, 99.0f);       // a given lattice: basis set 0, no entry
  PEDTALLY(*st, 30007, 19, 25.5f);   // basis set 3
  PEDTALLY(*st, 30001, 20, 80.0f);   // later line of basis set 3: no change
  PEDTALLY(*st, 210004, 20, 50.0f);  // basis set 21: beyond the table
  PEDTALLY(*st, 10002, 17, 12.25f);  // basis set 1
  BSLWRITE(*st);
  // (I2), then (4F12.5,I4,F8.2,I6,I3) in the order 3, 1 (with summary lines), then 2.
  const std::vector<std::string> want = {
      " 3",
      "   300.00000   200.00000   300.00000   -12.50000  19   25.50    30  3",
      "   100.00000   200.00000   300.00000   -12.50000  17   12.25    10  1",
      "   200.00000   200.00000   300.00000   -12.50000   0    0.00    20  2",
  };
  EXPECT_EQ(mem.records(kBslUnit), want);
}

}  // namespace
}  // namespace halvorin::sova

namespace halvorin::sova {
namespace {

// ---------------------------------------------------------------- indexing from the lines alone

std::string search_deck(const ts::Cell& cell, int n, double noise, const std::string& param = "",
                        const std::string& dichotomy = "") {
  ts::PatternOptions o;
  o.n_lines = n;
  o.wavelength = kWavelength;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 4;
  if (noise > 0.0) {
    o.noise = ts::Noise::Uniform;
    o.noise_amplitude = noise;
    o.seed = 7;
  }
  return "MONOCLINIC TEST CELL\n" + param + "\n" + dichotomy + "\n" + line_cards(ts::generate_lines(cell, ts::Centring::P, o));
}

ts::Cell summary_cell(const std::string& s) {
  return {std::stod(columns(s, 67, 75)),  std::stod(columns(s, 76, 84)),   std::stod(columns(s, 85, 93)),
          std::stod(columns(s, 94, 101)), std::stod(columns(s, 102, 109)), std::stod(columns(s, 110, 117))};
}

TEST(SovaSearch, MonoclinicCellFromTheLinesAlone) {
  ts::ScratchDir dir("sova");
  dir.write("SOVA.DAT", search_deck(kMonoclinic, 24, 0.0));
  const auto r = run_sova(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto sum = dir.records("SOVA.SUM");
  ASSERT_FALSE(sum.empty());
  const std::string& s = sum[0];
  EXPECT_EQ(columns(s, 1, 2), "20");
  EXPECT_NEAR(std::stod(columns(s, 11, 21)), ts::volume(kMonoclinic), 0.001 * ts::volume(kMonoclinic));
  EXPECT_EQ(columns(s, 22, 27), "  1.00");
  const auto cmp = ts::compare_lattices(summary_cell(s), ts::Centring::P, kMonoclinic, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
  const auto out = dir.records("SOVA.OUT");
  for (const char* heading : {"The search for zones commences", "Zones after evaluation, in descending order",
                              "Zones selected for further refinement", "2-dimensional search by dichotomy for Alpha*",
                              "Lattices reduced and put into standard form",
                              "Trial lattices after indexing and LS refinement"})
    EXPECT_TRUE(has_record(out, heading)) << heading;
  EXPECT_NE(r.output.find("Zone search:"), std::string::npos);
  EXPECT_NE(r.output.find("Processing basis set"), std::string::npos);

  // The basis-set list: the count (I2, at most 20), then the basis sets, the one that gave the
  // first summary line first; its number ends the record (I3 in columns 67-69, after
  // 4F12.5, I4, F8.2 and I6).
  const auto bsl = dir.records("SOVA.BSL");
  ASSERT_GE(bsl.size(), 2u);
  const int nbs = std::stoi(bsl[0]);
  EXPECT_GE(nbs, 1);
  EXPECT_LE(nbs, 20);
  EXPECT_EQ(bsl.size(), static_cast<size_t>(nbs) + 1);
  const int ped = std::stoi(columns(s, 60, 66));
  EXPECT_EQ(std::stoi(columns(bsl[1], 67, 69)), ped / 10000);
  EXPECT_EQ(columns(bsl[1], 49, 52), "  20");  // BI20 (I4 after 4F12.5)
}

TEST(SovaSearch, IndexGridCriterionFindsTheCell) {
  ts::ScratchDir dir("sova");
  dir.write("SOVA.DAT", search_deck(kMonoclinic, 24, 0.0, card({{47, "1"}})));
  const auto r = run_sova(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(has_record(dir.records("SOVA.OUT"), "Use the original ZEL v6 criterion for zone evaluation"));
  const auto sum = dir.records("SOVA.SUM");
  ASSERT_FALSE(sum.empty());
  const auto cmp = ts::compare_lattices(summary_cell(sum[0]), ts::Centring::P, kMonoclinic, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
}

TEST(SovaSearch, SmallVolmaxDiscardsEveryBasisSet) {
  ts::ScratchDir dir("sova");
  dir.write("SOVA.DAT", search_deck(kMonoclinic, 24, 0.0, "", card({{41, "     100.0"}})));
  const auto r = run_sova(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto out = dir.records("SOVA.OUT");
  EXPECT_TRUE(has_record(out, "Discard this basis set - Smallest cell has volume ="));
  EXPECT_TRUE(has_record(dir.records("SOVA.SHT"), "which exceeds VOLMAX [  100.00 A(3) ]"));
  EXPECT_NE(r.output.find("\nDiscard this basis set, since the smallest cell has volume ="), std::string::npos);
  EXPECT_TRUE(has_record(out, "** No acceptable solutions found - terminate run **"));
  EXPECT_EQ(dir.read("SOVA.SUM"), "");
  const auto log = dir.records("SOVA.LOG");
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().rfind("SOVA v6.23b run finished on", 0), 0u);
}

// Wide error limits and two spurious lines fill the store of 5000 cells within the first basis
// sets. Each basis set reports as saved the cells the store took, and the cells it turned away
// apart, so the counts add up to the store: the saved counts to the last "total now", each
// basis set's cells within VOLMAX to its saved and turned-away ones, the turned-away ones to
// the "not stored" records, and the basis-set list to the same saved counts.
TEST(SovaSearch, FullStoreReportsWhatItTookAndWhatItTurnedAway) {
  const ts::Cell cell{7.31, 5.62, 9.84, 90.0, 106.5, 90.0};
  ts::ScratchDir dir("sova");
  dir.write("SOVA.DAT", search_deck(cell, 24, 0.0, card({{1, "9"}}), card({{1, "      0.10"}, {34, "  2"}})));
  const auto r = run_sova(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto out = dir.records("SOVA.OUT"), sht = dir.records("SOVA.SHT"), bsl = dir.records("SOVA.BSL");
  ASSERT_TRUE(has_record(out, "** Solution store full - max.5000 solutions **"));  // the store did fill
  const std::string kNotStored = " ** Store full - max.5000 solutions - this solution has not been stored **";
  const std::string kSaved = "  saved for refinement and evaluation (total now";
  const std::string kTurned = "  not stored - solution store full (max.5000 solutions)";
  // The records of SOVA.SHT in order: the generated and saved counts of each basis set (I5), a
  // turned-away count (I5) after a basis set that met the full store, and the cells turned away.
  int generated = 0, over = 0, saved_total = 0, total_now = 0, basis_sets = 0, turned_total = 0, not_stored = 0;
  int current = 0;                  // the basis set of the search heading ('Basis set',I3)
  std::map<int, int> saved_per_set;  // by basis-set number
  for (size_t i = 0; i < sht.size(); ++i) {
    const std::string& rec = sht[i];
    if (rec == kNotStored) ++not_stored;
    if (rec.rfind("Basis set", 0) == 0) current = std::stoi(columns(rec, 10, 12));
    if (rec.find("  solutions generated for this basis set:") == 5) {
      generated = std::stoi(columns(rec, 1, 5));
      over = std::stoi(columns(rec, 47, 51));
      continue;
    }
    if (rec.find(kSaved) == 5) {
      ++basis_sets;
      const int saved = std::stoi(columns(rec, 1, 5));
      saved_per_set[current] = saved;
      saved_total += saved;
      total_now = std::stoi(columns(rec, 54, 58));
      EXPECT_EQ(total_now, saved_total) << rec;
      int turned = 0;
      if (i + 1 < sht.size() && sht[i + 1].find(kTurned) == 5) turned = std::stoi(columns(sht[i + 1], 1, 5));
      turned_total += turned;
      EXPECT_EQ(generated - over, saved + turned) << rec;
    }
  }
  ASSERT_GE(basis_sets, 1);
  EXPECT_EQ(total_now, 5000);
  EXPECT_GT(turned_total, 0);
  EXPECT_EQ(turned_total, not_stored);
  // The console and SOVA.OUT carry the same counts.
  EXPECT_NE(r.output.find(kTurned), std::string::npos) << r.output;
  EXPECT_EQ(static_cast<int>(std::count_if(out.begin(), out.end(),
                                           [&](const std::string& rec) { return rec.find(kTurned) == 5; })),
            static_cast<int>(std::count_if(sht.begin(), sht.end(),
                                           [&](const std::string& rec) { return rec.find(kTurned) == 5; })));
  // SOVA.BSL keeps each basis set's saved count (I6 in columns 61-66), by its number.
  ASSERT_GE(bsl.size(), 2u);
  int bsl_total = 0;
  for (size_t b = 1; b < bsl.size(); ++b) {
    const int number = std::stoi(columns(bsl[b], 67, 69));
    const int saved = std::stoi(columns(bsl[b], 61, 66));
    bsl_total += saved;
    const auto it = saved_per_set.find(number);
    EXPECT_EQ(saved, it == saved_per_set.end() ? 0 : it->second) << bsl[b];
  }
  EXPECT_EQ(bsl_total, 5000);
}

TEST(SovaSearch, HostileParametersEndNormally) {
  const auto lines = pattern(kMonoclinic, 24);
  // LINCO = 99 zone cards: line pairs of every low line and given zones, more zones than the
  // table's 200 rows.
  std::string zones;
  for (int i = 0; i < 99; ++i) {
    const double qa = lines[static_cast<size_t>(i % 8)].q, qb = lines[static_cast<size_t>((i / 8) % 12)].q;
    zones += fmt("%10.2f", qa) + fmt("%10.2f", qb);
    if (i % 3 == 2) zones += fmt("%10.2f", 0.08) + fmt("%10.1f", 5.0);
    zones += "\n";
  }
  struct Case {
    const char* name;
    std::string param, dichotomy, tail;
  };
  const std::vector<Case> cases = {
      {"negative NRTIRN and NSPURI", "", card({{34, " -3"}, {58, " -5"}}), ""},
      {"NQ1 = NQ2 = 60", card({{35, "6060"}}), "", ""},
      {"99 zone cards", card({{31, "99"}}), "", zones},
  };
  for (const auto& c : cases) {
    ts::ScratchDir dir("sova");
    dir.write("SOVA.DAT", search_deck(kMonoclinic, 24, 0.0, c.param, c.dichotomy) + c.tail);
    const auto r = run_sova(dir);
    EXPECT_EQ(r.status, 0) << c.name << "\n" << r.output;
    EXPECT_FALSE(r.timed_out) << c.name;
    const auto log = dir.records("SOVA.LOG");
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.back().rfind("SOVA v6.23b run finished on", 0), 0u) << c.name;
    if (c.tail.empty()) continue;
    EXPECT_TRUE(has_record(dir.records("SOVA.OUT"), "Search for zones terminated - storage for 200 zones maximum"));
  }
}

// The records of `seq` stand consecutively somewhere in `recs`.
bool has_sequence(const std::vector<std::string>& recs, const std::vector<std::string>& seq) {
  for (size_t i = 0; i + seq.size() <= recs.size(); ++i)
    if (std::equal(seq.begin(), seq.end(), recs.begin() + static_cast<long>(i))) return true;
  return false;
}

// The instruction texts and the pictures of a search run, against records written out by
// hand from the layouts; the console starts with the banner.
TEST(SovaListing, InstructionTextsAndPictures) {
  ts::ScratchDir dir("sova");
  dir.write("SOVA.DAT", search_deck(kMonoclinic, 24, 0.0, card({{2, "1"}})));
  const auto r = run_sova(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.rfind("****  Powder-Indexing Program SOVA - Automatic Grid-Search by Dichotomy  ****\n", 0), 0u)
      << r.output.substr(0, 200);
  const auto out = dir.records("SOVA.OUT");
  // The manual: (/,10X,'***  INSTRUCTION  MANUAL  ***',20X,'--  SOVA v622  ---'); items 5 and
  // 6 with ('5. ...','current problem.',/), ('   Parts 1 to 5 ...',/,'6. ...',/) and the table's heading.
  EXPECT_TRUE(has_sequence(out, {"", std::string(10, ' ') + "***  INSTRUCTION  MANUAL  ***" + std::string(20, ' ') +
                                         "--  SOVA v622  ---"}));
  EXPECT_TRUE(has_sequence(
      out, {"5. A blank line, to terminate input of powder lines for the current problem.", "",
            "   Parts 1 to 5 can be repeated as many times as there are problems, followed by:",
            "6. A line containing the word  END  in the first    three columns, to terminate all input.", "",
            "The parameter line contains the following parameters:", "Column  Format  Name   Default   Meaning"}));
  // The special features: the heading and every paragraph open with an empty record in place of
  // the control character; the trial-lattice paragraph in this program's layout.
  size_t at = 0;
  while (at < out.size() && out[at] != " INSTRUCTIONS FOR SPECIAL FEATURES *** VERSION 6 ***") ++at;
  ASSERT_LT(at, out.size());
  EXPECT_EQ(out[at - 1], "");
  EXPECT_EQ(out[at + 1], "");
  EXPECT_EQ(out[at + 2].rfind(" INTENSITIES.", 0), 0u) << out[at + 2];
  EXPECT_TRUE(has_sequence(
      out, {"", "   WHEN YOU WANT TO ENTER A NUMBER OF TRIAL LATTICES OF YOUR OWN, YOU CAN DO THIS BY SETTING NR>0. ",
            " THE PROGRAM WILL NOW EXPECT CARDS WITH TRIAL LATTICES AFTER THE INPUT OF THE LINES (+BLANK CARD).  ",
            " THERE SHOULD BE 6 DATA PER CARD (FORMAT 6F10.2), THE COEFFICIENTS A,B,C,D,E AND F OF" +
                std::string(15, ' '),
            "  Q=H*H*A+K*K*B+L*L*C+K*L*D+L*H*E+H*K*F" + std::string(11, ' '),
            " WHERE Q=10000/(D*D)  (D=INTERPLANAR SPACING IN A)",
            " THE TRIAL LATTICES ARE TERMINATED BY A CARD WITH ZERO OR BLANK IN COLS 1-10." + std::string(23, ' ')}));
  int paragraphs = 0;
  size_t end = at;
  while (end < out.size() && out[end].rfind("This program will try to find the unit cell", 0) != 0) {
    if (out[end].empty()) ++paragraphs;
    EXPECT_TRUE(out[end].empty() || out[end][0] == ' ') << out[end];
    ++end;
  }
  EXPECT_EQ(paragraphs, 7);  // the seven features, each after an empty record
  // Zone pictures, like the lattice picture, end at their last non-blank character.
  int pictures = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i].find("PRINTED OUT FOR INSPECTION") == std::string::npos) continue;
    ++pictures;
    for (size_t j = i + 2; j < out.size() && out[j].find("AFTER REFINEMENT") == std::string::npos; ++j) {
      ASSERT_FALSE(out[j].empty());
      EXPECT_NE(out[j].back(), ' ') << j << ": " << out[j];
    }
  }
  EXPECT_GE(pictures, 1);
  for (const auto& rec : out) EXPECT_LT(rec.size(), 133u) << rec;
}

// Lattices asked for on the parameter line, but no lattice card: the count of lattices read
// is 0, so the run is a search run from the line pairs (no zone card follows the lines), and
// it finds the true cell at rank 1, as the same deck with NR blank does.
TEST(SovaInput, ParameterNrWithoutALatticeCardRunsTheSearch) {
  struct Case {
    const char* name;
    ts::Cell cell;
    std::string param;
  };
  const std::vector<Case> cases = {
      {"beta monoclinic, NR 1", kMonoclinic, card({{43, " 1"}})},
      {"gamma monoclinic, NR 2", {7.0, 8.0, 9.0, 90.0, 90.0, 100.0}, card({{43, " 2"}})},
      {"gamma monoclinic, NR 2 and LINCO 3", {7.0, 8.0, 9.0, 90.0, 90.0, 100.0}, card({{31, " 3"}, {43, " 2"}})},
  };
  for (const Case& c : cases) {
    ts::ScratchDir dir("sova");
    DeckParts p;
    p.param = c.param;  // no lattice card before the ending card
    dir.write("SOVA.DAT", sova_dat(c.cell, p));
    const auto r = run_sova(dir);
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.output;
    const auto out = dir.records("SOVA.OUT");
    EXPECT_TRUE(has_record(out, "Lattice input finished - first   0 will be processed")) << c.name;
    EXPECT_TRUE(has_record(out, "The program will combine the first   3  lines with the first   6")) << c.name;
    EXPECT_TRUE(has_record(out, "The search for zones commences")) << c.name;
    EXPECT_FALSE(has_record(out, "** No acceptable solutions found - terminate run **")) << c.name;
    EXPECT_EQ(r.output.find("Zone search:    0 possible zones"), std::string::npos) << c.name;
    const auto sum = dir.records("SOVA.SUM");
    ASSERT_FALSE(sum.empty()) << c.name;
    EXPECT_EQ(columns(sum[0], 1, 2), "20") << c.name;
    const auto cmp = ts::compare_lattices(summary_cell(sum[0]), ts::Centring::P, c.cell, ts::Centring::P);
    EXPECT_TRUE(cmp.same) << c.name << ": " << cmp.report;
    const auto log = dir.records("SOVA.LOG");
    ASSERT_FALSE(log.empty()) << c.name;
    EXPECT_EQ(log.back().rfind("SOVA v6.23b run finished on", 0), 0u) << c.name;
  }
}

// A second line file (INP not 5) that cannot be read is refused before any output is opened:
// every output of the previous run stays as it was.
TEST(SovaErrors, LineFileIsCheckedBeforeTheOutputs) {
  struct Case {
    const char* name;
    std::string param;
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing", card({{45, " 7"}}), "MISSING.TXT", "Error while trying to open MISSING.TXT"},
      {"columns 44-45", card({{44, " 7"}}), "MISSING.TXT", "Error while trying to open MISSING.TXT"},
      {"own output", card({{45, " 7"}}), "SOVA.SUM", "Error while trying to open SOVA.SUM"},
      {"folder", card({{45, " 7"}}), "ADIR", "Error while trying to open ADIR"},
  };
  for (const auto& c : cases) {
    ts::ScratchDir dir("sova");
    dir.write("SOVA.DAT", "FROM A LINE FILE\n" + c.param + "\n\n");
    dir.write("SVLOG.LNK", "");
    for (const char* name : {"SOVA.OUT", "SOVA.SHT", "SOVA.VER", "SOVA.LOG", "SOVA.SUM", "SOVA.BSL"})
      dir.write(name, std::string("previous ") + name + "\n");
    std::filesystem::create_directory(dir / "ADIR");
    const auto before = ts::snapshot_folder(dir.path());
    const auto r = run_sova(dir, {"DEMO", c.file});
    EXPECT_EQ(r.status, 1) << c.name << ": " << r.output;
    EXPECT_FALSE(r.timed_out) << c.name;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << ": " << r.output;
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty()) << c.name;
  }
}

// Patterns of known cells of the low-symmetry systems, exact and with 0.01 degree noise: the
// true lattice at rank 1, decided by the reduced-cell comparison.
struct KnownCell {
  const char* name;
  ts::Cell cell;
  int lines;
  double noise;
};

class SovaKnownCell : public ::testing::TestWithParam<KnownCell> {};

TEST_P(SovaKnownCell, TrueLatticeAtRankOne) {
  const KnownCell& c = GetParam();
  ts::ScratchDir dir("sova");
  dir.write("SOVA.DAT", search_deck(c.cell, c.lines, c.noise));
  const auto r = run_sova(dir);
  ASSERT_EQ(r.status, 0) << r.output;
  const auto sum = dir.records("SOVA.SUM");
  ASSERT_FALSE(sum.empty());
  EXPECT_EQ(columns(sum[0], 1, 2), "20");
  EXPECT_EQ(columns(sum[0], 29, 29), "P");
  const auto cmp = ts::compare_lattices(summary_cell(sum[0]), ts::Centring::P, c.cell, ts::Centring::P);
  EXPECT_TRUE(cmp.same) << cmp.report;
}

INSTANTIATE_TEST_SUITE_P(
    LowSymmetry, SovaKnownCell,
    ::testing::Values(KnownCell{"orthorhombic", {5.3, 7.1, 9.6, 90.0, 90.0, 90.0}, 24, 0.0},
                      KnownCell{"orthorhombic_noise", {5.3, 7.1, 9.6, 90.0, 90.0, 90.0}, 24, 0.01},
                      KnownCell{"monoclinic", {10.2, 7.3, 6.1, 90.0, 113.0, 90.0}, 26, 0.0},
                      KnownCell{"monoclinic_noise", {10.2, 7.3, 6.1, 90.0, 113.0, 90.0}, 26, 0.01},
                      KnownCell{"triclinic", {5.1, 6.3, 7.7, 82.0, 95.5, 101.0}, 25, 0.0},
                      KnownCell{"triclinic_noise", {5.1, 6.3, 7.7, 82.0, 95.5, 101.0}, 25, 0.01},
                      KnownCell{"triclinic_30", {6.3, 7.9, 10.4, 99.0, 104.0, 87.0}, 30, 0.0},
                      KnownCell{"triclinic_30_noise", {6.3, 7.9, 10.4, 99.0, 104.0, 87.0}, 30, 0.01}),
    [](const ::testing::TestParamInfo<KnownCell>& p) { return std::string(p.param.name); });

// A bounded corpus of mutated decks (fixed seed) read by the problem reader: every deck ends
// in a stop with status 0 or 1 or returns a problem of at least 20 finite, positive lines.
TEST(SovaFuzz, MutatedDecksReadCleanly) {
  DeckParts p;
  p.lattices = {near_truth(kMonoclinic), near_truth(kMonoclinic)};
  std::string zones;
  const auto lines = pattern(kMonoclinic, 24);
  for (size_t i = 0; i < 3; ++i) zones += fmt("%10.2f", lines[i].q) + fmt("%10.2f", lines[i + 1].q) + "\n";
  const std::vector<std::string> seeds = {
      sova_dat(kMonoclinic, p),
      search_deck(kMonoclinic, 24, 0.0, card({{31, " 3"}, {47, "1"}, {50, "1"}}), card({{41, "    2000.0"}})) + zones,
      "END\n",
      // Lattices asked for on the parameter line, and none given.
      sova_dat(kMonoclinic, DeckParts{}),
      // Line positions from another file (INP 7 in columns 45-46, and 44-45).
      "FROM A LINE FILE\n" + card({{45, " 7"}}) + "\n\n",
      "FROM A LINE FILE\n" + card({{44, " 7"}}) + "\n\n",
  };
  int returned = 0;
  for (const std::string& deck : ts::mutated_corpus(seeds, 300, 4242)) {
    auto st = std::make_unique<SovaState>();
    SovaIo io;
    io.deck = zone::Deck(ts::split_records(deck), "SOVA.DAT");
    st->io = &io;
    int32_t nz1 = 0, nz2 = 0, nr = 0;
    float wmol = 0.0f, dobs = 0.0f;
    try {
      READER(*st, nz1, nz2, nr, wmol, dobs);
    } catch (const halvorin::ProgramStop& stop) {
      EXPECT_TRUE(stop.status == 0 || stop.status == 1) << deck;
      continue;
    }
    ++returned;
    const auto& ln = st->lines;
    ASSERT_GE(ln.NOBS, kMinLines) << deck;
    for (int32_t i = 1; i <= ln.NOBS; ++i) {
      const float q = ln.QOBS[static_cast<size_t>(i)];
      EXPECT_TRUE(std::isfinite(q) && q > 0.0f) << deck;
    }
    EXPECT_GE(st->dich.NRTIRN, 1);
    EXPECT_LE(st->dich.NRTIRN, ln.NOBS);
    EXPECT_LE(st->par.NQ2, ln.NOBS);
    EXPECT_LE(nr, kSolutionRows);
  }
  EXPECT_GT(returned, 0);
}

}  // namespace
}  // namespace halvorin::sova
