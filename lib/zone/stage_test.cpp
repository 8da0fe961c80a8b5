// The refinement stage's shared steps: UNTCEL's density record under each program's rule,
// the stage's deck reader (lattice table, blank TOLG, a skipped problem, the END card), and the
// stage's set-up, which names every piece it is given.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "lib/runtime/unit_table.h"
#include "lib/zone/stage_reader.h"
#include "lib/zone/stage_run.h"
#include "lib/zone/system_selection.h"
#include "lib/zone/unit_cell.h"

namespace halvorin::zone {
namespace {
// Own names: the test files of the engine are compiled together.
namespace stage_test {

std::string fixed(const char* f, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// ---------------------------------------------------------------- UNTCEL

const Layout kRow("('R',I2,6F9.3,F11.2,F8.2)");
const Layout kRowConsole("('C',I2,6F9.3,F11.2,F8.2)");
const Layout kZ("('Z',I3,F8.4,F8.4)");
const Layout kD("('D',F8.4)");

struct DensityCase {
  const char* name;
  DensityRecord rule;
  float wmol, dobs;
  const char* record;  // the density record expected, "" for none
};

class UnitCellDensity : public ::testing::TestWithParam<DensityCase> {};

// A cubic cell of 5 A (V = 125): the density of one formula unit is WMOL/(125*0.6025), and
// with DOBS 2.0 and WMOL 100 (DX = 1.3278) Z = trunc(1.1*2.0/1.3278) = 1.
TEST_P(UnitCellDensity, WritesTheDensityRecordOfTheRule) {
  const DensityCase& c = GetParam();
  LatticeTable latt(3);
  latt.WORK = {0, 400, 400, 400, 0, 0, 0, 0, 0, 0, 0};
  std::vector<std::string> listing, console, density;
  auto to = [](std::vector<std::string>& v) {
    return [&v](int32_t, const Layout& l, std::initializer_list<halvorin::OutItem> items) {
      for (const auto& r : l.write(std::vector<halvorin::OutItem>(items))) v.push_back(r);
    };
  };
  const UnitCellProgram p{kRow, kRowConsole, kZ, kD, c.rule, false, 5, to(listing), to(console), to(density)};
  const float V = unit_cell(latt, c.wmol, c.dobs, 1, 1, p);
  EXPECT_NEAR(V, 125.0f, 0.01f);
  EXPECT_NEAR(latt.WORK[1], 5.0f, 1e-4f);
  EXPECT_NEAR(latt.WORK[4], 90.0f, 1e-3f);
  EXPECT_FLOAT_EQ(latt.V1, V);
  ASSERT_EQ(listing.size(), 1u);
  EXPECT_EQ(listing[0], "R 1    5.000    5.000    5.000   90.000   90.000   90.000     125.00    1.00");
  EXPECT_EQ(console, std::vector<std::string>{"C" + listing[0].substr(1)});
  if (std::string(c.record).empty())
    EXPECT_TRUE(density.empty());
  else
    EXPECT_EQ(density, std::vector<std::string>{c.record});
}

INSTANTIATE_TEST_SUITE_P(
    Rules, UnitCellDensity,
    ::testing::Values(DensityCase{"weight_none", DensityRecord::with_weight, 0.0f, 2.0f, ""},
                      DensityCase{"weight_dcalc", DensityRecord::with_weight, 100.0f, 0.0f, "D  1.3278"},
                      DensityCase{"weight_z", DensityRecord::with_weight, 100.0f, 2.0f, "Z  1  1.3278  2.0000"},
                      DensityCase{"always_zero", DensityRecord::always, 0.0f, 2.0f, "D  0.0000"},
                      DensityCase{"always_z", DensityRecord::always, 100.0f, 2.0f, "Z  1  1.3278  2.0000"},
                      DensityCase{"volume_zero", DensityRecord::with_volume, 0.0f, 2.0f, "D  0.0000"},
                      DensityCase{"volume_z", DensityRecord::with_volume, 100.0f, 2.0f, "Z  1  1.3278  2.0000"}),
    [](const ::testing::TestParamInfo<DensityCase>& i) { return std::string(i.param.name); });

// Row 1 sets V1 without print-out only where the program's rule says so.
TEST(UnitCell, SetsV1WithoutPrintOutOnlyByTheRule) {
  for (const bool rule : {false, true}) {
    LatticeTable latt(3);
    latt.WORK = {0, 400, 400, 400, 0, 0, 0, 0, 0, 0, 0};
    auto none = [](int32_t, const Layout&, std::initializer_list<halvorin::OutItem>) {};
    const UnitCellProgram p{kRow, kRowConsole, kZ, kD, DensityRecord::always, rule, 5, none, none, none};
    unit_cell(latt, 0.0f, 0.0f, 0, 1, p);
    EXPECT_FLOAT_EQ(latt.V1, rule ? 125.0f : 0.0f);
  }
}

// ---------------------------------------------------------------- the stage's reader

const Layout kEnd("('END OF STAGE')");
const Layout kNone("('NO LATTICES')");
const Layout kLineCard("(8F10.6)");
const Layout kLineCardIntens("(8(F7.3,A3))");
const Layout kLatticeCard("(8F13.5)");
const Layout kCount("('COUNT',I4)");
const Layout kValues("(10(1X,F8.3,1X,A3))");
const Layout kTooMany("('TOO MANY',2I4)");
const Layout kTwice("('TWICE',F10.5)");
const Layout kKind("('KIND')");
const Layout kTwoThetas("('TWO THETAS')");
const Layout kQValues("('Q VALUES')");
const Layout kDValues("('D VALUES')");
const Layout kWavelength("('WAVELENGTH',F8.4)");
const Layout kUsed("('USED',I4)");
const Layout kLeads("('LEADS')");
const Layout kQList("(10(1X,F7.1,2X,A3))");
const Layout kClose("('CLOSE',I3,F6.2,F5.2)");
const Layout kMinimum("('MINIMUM')");
const Layout kIntermediate("('INTERMEDIATE')");
const Layout kTest("('TEST')");
const Layout kLower("('LOWER',F8.2)");
const Layout kFollows("('FOLLOWS')");
const Layout kToRefine("('TO REFINE')");
const Layout kExceeds("('EXCEEDS',I5)");
const Layout kEcho("('ECHO',I4,8F10.2)");
const Layout kFinished("('FINISHED',I5)");
const Layout kExtra("('EXTRA ',A)");
const Layout kWeight("('WEIGHT',F10.3)");
const Layout kDensity("('DENSITY',F10.4)");

constexpr int32_t kListing = 6, kOwn = 8;

// A parameter card: NR in columns 41-44, K (intermediate output) 1, and TOLG as given in
// columns 71-80 (blank when empty).
std::string parameter_card(int nr, const std::string& tolg = "") {
  std::string c(80, ' ');
  c.replace(20, 10, fixed("%10.5f", 1.54056));
  c.replace(32, 2, " 1");
  c.replace(40, 4, fixed("%4.0f", nr));
  if (!tolg.empty()) c.replace(70, 10, tolg);
  return c;
}

// n lines as 2-theta, eight to a card, then the blank card that ends them.
std::vector<std::string> line_cards(int n) {
  std::vector<std::string> cards;
  std::string c;
  for (int i = 0; i < n; ++i) {
    c += fixed("%10.6f", 10.0 + 2.0 * i);
    if (i % 8 == 7) cards.push_back(c), c.clear();
  }
  if (!c.empty()) cards.push_back(c);
  cards.emplace_back("");
  return cards;
}

// `n` lattice cards (row i: 100 i, 200, 300, 0, 0, 0, then 7 and 8) and the "0" card.
std::vector<std::string> lattice_cards(int n) {
  std::vector<std::string> cards;
  for (int i = 1; i <= n; ++i) {
    std::string c;
    for (double v : {100.0 * i, 200.0, 300.0, 0.0, 0.0, 0.0, 7.0, 8.0}) c += fixed("%13.5f", v);
    cards.push_back(c);
  }
  cards.push_back(fixed("%13.5f", 0.0));
  return cards;
}

std::vector<std::string> problem(const std::string& title, int nr, int lines, int lattices,
                                 const std::string& tolg = "") {
  std::vector<std::string> d{title, parameter_card(nr, tolg)};
  for (const auto& c : line_cards(lines)) d.push_back(c);
  for (const auto& c : lattice_cards(lattices)) d.push_back(c);
  return d;
}

struct ReaderRun {
  explicit ReaderRun(std::vector<std::string> cards, int32_t rows = 5) : st(rows), deck(std::move(cards), "DECK") {
    units.bind(st.units, {kListing, kOwn, 0});
  }
  int32_t read(float tolg_blank = 6.0f, bool tenth_blank = true) {
    const StageReader r{.st = st,
                        .deck = deck,
                        .card = card,
                        .texts = texts,
                        .listing = kListing,
                        .own = kOwn,
                        .min_lines = 20,
                        .tolg_blank = tolg_blank,
                        .tolg_tenth_blank = tenth_blank,
                        .e0_override = 0.0f,
                        .title_page = [] {},
                        .skipped = [this](int32_t nobs) { skipped.push_back(nobs); },
                        .tolerances = [] {}};
    return read_stage_problem(r);
  }
  int count(int32_t unit, const std::string& start) const {
    int n = 0;
    for (const auto& rec : units.records(unit)) n += rec.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
  const StageReaderTexts texts{.end = kEnd,
                               .no_solutions = kNone,
                               .line_card = kLineCard,
                               .line_card_intens = kLineCardIntens,
                               .lattice_card = kLatticeCard,
                               .input_count = kCount,
                               .input_values = kValues,
                               .too_many = &kTooMany,
                               .duplicate = kTwice,
                               .input_kind = kKind,
                               .two_thetas = kTwoThetas,
                               .q_values = kQValues,
                               .d_values = kDValues,
                               .wavelength = kWavelength,
                               .lines_used = kUsed,
                               .leads_to = kLeads,
                               .q_list = kQList,
                               .lines_used_at = LinesUsedAt::q_list,
                               .limits_head = nullptr,
                               .limits = nullptr,
                               .close_lines = kClose,
                               .minimum_output = kMinimum,
                               .intermediate_output = kIntermediate,
                               .test_output = kTest,
                               .lower_limit = kLower,
                               .lattices_follow = kFollows,
                               .to_be_refined = kToRefine,
                               .exceeds = kExceeds,
                               .echo = kEcho,
                               .echo_values = 6,
                               .finished = kFinished,
                               .extra_chance = kExtra,
                               .weight = kWeight,
                               .density = kDensity};
  EngineState st;
  Deck deck;
  StageCard card;
  halvorin::MemoryUnits units;
  std::vector<int32_t> skipped;
};

// Every lattice card is read up to the "0" card whatever NR says; the first rows() fill the
// table (active, numbered), the one after them is reported once, each is echoed.
TEST(StageReader, FillsTheTableUpToTheZeroCard) {
  ReaderRun run(problem("PROBLEM", 1, 25, 4), 3);
  EXPECT_EQ(run.read(), 3);
  EXPECT_EQ(run.st.latt.NLATT, 3);
  for (int i = 1; i <= 3; ++i) {
    const auto& row = run.st.latt.LATT[static_cast<size_t>(i)];
    EXPECT_FLOAT_EQ(row[1], 100.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(row[3], 300.0f);
    EXPECT_FLOAT_EQ(row[kColI20], 99.0f);
    EXPECT_FLOAT_EQ(row[kColMerit], static_cast<float>(i));
  }
  EXPECT_EQ(run.count(kListing, "EXCEEDS    3"), 1);
  EXPECT_EQ(run.count(kListing, "ECHO"), 4);
  EXPECT_EQ(run.count(kListing, "FINISHED    3"), 1);
  EXPECT_EQ(run.st.lines.NOBS, 25);
  EXPECT_EQ(run.count(kOwn, "USED  25"), 1);
  EXPECT_TRUE(run.skipped.empty());
  EXPECT_EQ(run.st.title.TITLE.substr(0, 7), "PROBLEM");
}

// A blank TOLG takes the program's value; 0.1 counts as blank only by the program's rule.
TEST(StageReader, TakesTheProgramsBlankTolg) {
  {
    ReaderRun run(problem("P", 1, 25, 1));
    run.read(6.0f, true);
    EXPECT_FLOAT_EQ(run.card.TOLG, 6.0f);
  }
  {
    ReaderRun run(problem("P", 1, 25, 1, "   0.10000"));
    run.read(3.0f, true);
    EXPECT_FLOAT_EQ(run.card.TOLG, 3.0f);
  }
  {
    ReaderRun run(problem("P", 1, 25, 1, "   0.10000"));
    run.read(3.0f, false);
    EXPECT_FLOAT_EQ(run.card.TOLG, 0.1f);
  }
}

// A problem with too few useful lines is reported and passed over with its lattice cards;
// the next problem is read; the END card then ends the stage.
TEST(StageReader, PassesOverASkippedProblemAndEndsAtEnd) {
  std::vector<std::string> deck = problem("SHORT", 2, 5, 2);
  for (const auto& c : problem("FULL", 2, 25, 2)) deck.push_back(c);
  deck.emplace_back("END");
  ReaderRun run(deck);
  EXPECT_EQ(run.read(), 2);
  EXPECT_EQ(run.skipped, std::vector<int32_t>{5});
  EXPECT_EQ(run.st.title.TITLE.substr(0, 4), "FULL");
  EXPECT_EQ(run.count(kListing, "ECHO"), 2);
  run.st.latt.clear();
  EXPECT_EQ(run.read(), -1);
  EXPECT_EQ(run.count(kListing, "END OF STAGE"), 1);
}

// A parameter card without lattices ends the stage at once.
TEST(StageReader, EndsWithoutLattices) {
  ReaderRun run(problem("P", 0, 25, 0));
  EXPECT_EQ(run.read(), -1);
  EXPECT_EQ(run.units.records(kListing), (std::vector<std::string>{"NO LATTICES", "END OF STAGE"}));
}


// ---------------------------------------------------------------- the set-up of the stage

// A program's set-up of the stage names every field. Each concept below holds when its set-up
// compiles: the whole set-up, and the same with one routine or one optional record left out.
// A set-up with a piece missing must not compile, rather than stop the run when the stage
// first calls the piece.

template <class Run>
concept RunWithEveryPiece = requires(EngineState& st, const StageCard& card, const StageRunTexts& texts) {
  Run{.st = st, .card = card, .texts = texts, .units = {kListing, -1, 3, 4}, .i20min = 16, .fommin = 7.0f,
      .indxprog = "PROG", .untyped_letter = 'P', .rerank_all = true, .qualified_most_probable = true,
      .hints_for_all_rows = true, .read = [] { return -1; }, .norm3 = [] {},
      .reduced_row = [](int32_t, const LatticeRow&) {}, .refine = [](int32_t rows) { return rows; },
      .print_pass = [](int32_t) {}, .untcel = [](int32_t, int32_t) { return 0.0f; }, .symchk = [](float) {},
      .count_line = [](int32_t) {}, .probable_heads = [] {}, .closing = [] {}};
};

template <class Run>
concept RunWithoutSymchk = requires(EngineState& st, const StageCard& card, const StageRunTexts& texts) {
  Run{.st = st, .card = card, .texts = texts, .units = {kListing, -1, 3, 4}, .i20min = 16, .fommin = 7.0f,
      .indxprog = "PROG", .untyped_letter = 'P', .rerank_all = true, .qualified_most_probable = true,
      .hints_for_all_rows = true, .read = [] { return -1; }, .norm3 = [] {},
      .reduced_row = [](int32_t, const LatticeRow&) {}, .refine = [](int32_t rows) { return rows; },
      .print_pass = [](int32_t) {}, .untcel = [](int32_t, int32_t) { return 0.0f; },
      .count_line = [](int32_t) {}, .probable_heads = [] {}, .closing = [] {}};
};

template <class Reader>
concept ReaderWithEveryPiece = requires(EngineState& st, Deck& deck, StageCard& card, const StageReaderTexts& texts) {
  Reader{.st = st, .deck = deck, .card = card, .texts = texts, .listing = kListing, .own = kOwn, .min_lines = 20,
         .tolg_blank = 6.0f, .tolg_tenth_blank = true, .e0_override = 0.0f, .title_page = [] {},
         .skipped = [](int32_t) {}, .tolerances = [] {}};
};

template <class Reader>
concept ReaderWithoutSkipped = requires(EngineState& st, Deck& deck, StageCard& card, const StageReaderTexts& texts) {
  Reader{.st = st, .deck = deck, .card = card, .texts = texts, .listing = kListing, .own = kOwn, .min_lines = 20,
         .tolg_blank = 6.0f, .tolg_tenth_blank = true, .e0_override = 0.0f, .title_page = [] {},
         .tolerances = [] {}};
};

template <class Texts>
concept RunTextsWithEveryRecord = requires(const Layout& l) {
  Texts{.reduced_head = l, .found_console = nullptr, .discard = l, .discard_console = l, .refined_head = l,
        .refined_row = l, .notes = l, .best_shown = l, .printed = l, .not_printed = l, .probable_row = l,
        .probable_row_console = l, .direct_head = l, .direct_head_console = l, .no_further = &l,
        .no_further_console = &l};
};

template <class Texts>
concept RunTextsWithoutNoFurther = requires(const Layout& l) {
  Texts{.reduced_head = l, .found_console = nullptr, .discard = l, .discard_console = l, .refined_head = l,
        .refined_row = l, .notes = l, .best_shown = l, .printed = l, .not_printed = l, .probable_row = l,
        .probable_row_console = l, .direct_head = l, .direct_head_console = l, .no_further_console = &l};
};

static_assert(RunWithEveryPiece<StageRun>);
static_assert(!RunWithoutSymchk<StageRun>, "a stage set up without SYMCHK must not compile");
static_assert(ReaderWithEveryPiece<StageReader>);
static_assert(!ReaderWithoutSkipped<StageReader>, "a reader set up without its report of a skipped problem must not compile");
static_assert(RunTextsWithEveryRecord<StageRunTexts>);
static_assert(!RunTextsWithoutNoFurther<StageRunTexts>, "a record the program does not write is said with nullptr");

// A piece that is given is the routine it was given.
TEST(StageSetUp, APieceCallsTheRoutineItWasGiven) {
  int32_t called = 0;
  const StagePiece<int32_t(int32_t)> piece = [&called](int32_t n) { return called = n + 1; };
  EXPECT_EQ(piece(4), 5);
  EXPECT_EQ(called, 5);
  const OptionalRecord none = nullptr, some = &kEnd;
  EXPECT_FALSE(none);
  ASSERT_TRUE(some);
  EXPECT_EQ(&*some, &kEnd);
}


// Rows of the three systems: no cross term above the equality limit (orthorhombic), one
// (monoclinic), two (triclinic); a cross term at the limit counts as none.
TEST(SystemSelection, NamesTheSelectedSystemsAndPrintsTheirLattices) {
  const float qequal = 0.5f;
  LatticeRow ortho{}, mono{}, tri{}, at_limit{};
  ortho[1] = mono[1] = tri[1] = at_limit[1] = 100.0f;
  mono[5] = 20.0f;
  tri[4] = 10.0f;
  tri[6] = -15.0f;
  at_limit[5] = 0.5f;
  const struct {
    std::array<int32_t, 4> NSYST;
    std::string named;  // system and P(rinted) or N(ot printed), in the order named
    bool prefer;
    bool ortho, mono, tri;
  } cases[] = {
      {{0, 0, 0, 0}, "", false, true, true, true},
      {{0, 0, -1, 0}, "", false, true, true, true},  // a refusal alone asks for nothing
      {{0, 1, 0, 0}, "1P", true, true, false, false},
      {{0, 0, 1, 1}, "2P3P", true, false, true, true},
      {{0, 1, -1, 0}, "1P2N", true, true, false, true},
      {{0, -1, 0, 1}, "1N3P", true, false, true, true},
  };
  for (const auto& c : cases) {
    std::string named;
    const SystemSelection s = select_systems(c.NSYST, [&](size_t system, bool printed) {
      named += std::to_string(system) + (printed ? "P" : "N");
    });
    EXPECT_EQ(named, c.named);
    EXPECT_EQ(s.prefer, c.prefer);
    EXPECT_EQ(s.prints(ortho, qequal), c.ortho);
    EXPECT_EQ(s.prints(mono, qequal), c.mono);
    EXPECT_EQ(s.prints(tri, qequal), c.tri);
    EXPECT_EQ(s.prints(at_limit, qequal), c.ortho);
  }
}

}  // namespace stage_test
}  // namespace
}  // namespace halvorin::zone
