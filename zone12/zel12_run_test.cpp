// ZEL12 as a user runs it: the file dialogue piped in, the files it leaves, and its
// listings read back by record.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "testsupport/deckfuzz.h"
#include "zone12/zel12_test_support.h"

namespace halvorin::zel12::test {
namespace {

constexpr const char* kAnswers = "deck.dat\nout.lst\nsht.lst\n";

struct Result {
  ts::ProcessResult run;
  std::vector<std::string> out, sht, verif;
};

Result run_deck(const std::string& deck) {
  ts::ScratchDir dir("zel12");
  dir.write("deck.dat", deck);
  Result r;
  r.run = ts::run_executable(ZEL12_PATH, {}, {kAnswers, dir.path()});
  r.out = dir.records("out.lst");
  r.sht = dir.records("sht.lst");
  r.verif = dir.records("zel_verif");
  return r;
}

// Q values of the list after "THE INPUT LEADS TO" (or after the Q-input record).
std::vector<double> q_list(const std::vector<std::string>& out) {
  int i = find_record(out, "THE INPUT LEADS TO THE FOLLOWING Q-VALUES");
  if (i < 0) i = find_record(out, " Q-VALUES.");
  std::vector<double> q;
  for (int k = i + 1; k < static_cast<int>(out.size()); ++k) {
    const auto v = numbers(out[k].substr(1));
    if (v.empty()) break;
    q.insert(q.end(), v.begin(), v.end());
  }
  return q;
}

const ts::PowderConstants kOrthoQ = ts::powder_constants_from_cell(kOrtho);

bool has_zone(const std::vector<std::vector<double>>& rows, double a, double b, double* shift) {
  for (const auto& r : rows)
    if (std::fabs(r[0] - a) < 1.0 && std::fabs(r[1] - b) < 1.0 && std::fabs(r[2]) < 1.0) {
      if (shift) *shift = r[8];
      return true;
    }
  return false;
}

TEST(Zel12Program, MinimalOrthorhombicDeck) {
  Problem p;
  p.title = "ORTHORHOMBIC 5.123 7.456 9.871";
  p.lines = ortho_two_theta();
  const std::string deck = deck_text({p});
  const Result r = run_deck(deck);
  EXPECT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_NE(r.run.output.find("Stop - Program terminated."), std::string::npos);
  // The card-image file: heading, then every card numbered.
  ASSERT_GE(r.verif.size(), 7u);
  EXPECT_EQ(r.verif[0], " ON THIS PAGE THE CARD IMAGES OF THE INPUT CARDS ARE PRINTED. ");
  const auto cards = ts::split_records(deck);
  int first = find_record(r.verif, "   1     ");
  ASSERT_GE(first, 0);
  for (size_t i = 0; i < cards.size(); ++i) {
    std::string want = cards[i];
    want.resize(80, ' ');
    char num[32];
    std::snprintf(num, sizeof num, " %3zu     ", i + 1);
    EXPECT_EQ(r.verif[static_cast<size_t>(first) + i], num + want);
  }
  // The listing.
  EXPECT_GE(find_record(r.out, "+                        TWO THETAS."), 0);
  EXPECT_GE(find_record(r.out, " (COL 71-78) TOLG, THE TOLERANCE ON TWO THETA IS"), 0);
  const int sel = find_record(r.out, "0ZONES SELECTED FOR FURTHER REFINEMENT");
  ASSERT_GE(sel, 0);
  const int twoth = find_record(r.out, "0ZONES AFTER REFINEMENT ON TWOTHETA", sel);
  ASSERT_GE(twoth, 0);
  const auto rows = zone_rows(r.out, twoth);
  // Principal zones (a*, b*, c* in pairs) with a zero shift close to 0.
  const double qa = kOrthoQ[0], qb = kOrthoQ[1], qc = kOrthoQ[2];
  int principal = 0;
  for (auto [x, y] : {std::pair{qc, qb}, std::pair{qc, qa}, std::pair{qb, qa}}) {
    double shift = 1;
    if (has_zone(rows, x, y, &shift)) {
      ++principal;
      EXPECT_LT(std::fabs(shift), 0.01) << x << " " << y;
    }
  }
  EXPECT_GE(principal, 2);
  // Solved in the first run: the most probable solutions, the best indexing all lines.
  EXPECT_LT(find_record(r.out, " **  PROBLEM IS RERUN WITH A DIFFERENT SORTING OF THE ZONES  ***"), 0);
  const int mp = find_record(r.out, " MOST PROBABLE SOLUTIONS ");
  ASSERT_GE(mp, 0);
  EXPECT_EQ(r.out[mp].substr(30, 4), "THE ");
  const int qa_head = find_record(r.out, "    Q(A)", mp);
  ASSERT_GE(qa_head, 0);
  const std::string& row1 = r.out[qa_head + 1];
  ASSERT_GE(row1.size(), 101u);
  EXPECT_EQ(row1.substr(55, 9), "      20.");
  EXPECT_EQ(row1[90], 'P');
  EXPECT_LT(std::fabs(std::stod(row1.substr(91, 10))), 0.002);
  const int dc = find_record(r.out, "     A        B        C       ALFA", mp);
  ASSERT_GE(dc, 0);
  auto cell = numbers(r.out[dc + 1]);
  ASSERT_EQ(cell.size(), 7u);
  std::vector<double> edges(cell.begin(), cell.begin() + 3);
  std::sort(edges.begin(), edges.end());
  EXPECT_NEAR(edges[0], 5.123, 0.003);
  EXPECT_NEAR(edges[1], 7.456, 0.003);
  EXPECT_NEAR(edges[2], 9.871, 0.003);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(cell[i], 90.0, 0.05);
  EXPECT_NEAR(cell[6], 377.04, 0.3);
  EXPECT_GE(find_record(r.out, "0THE BEST SOLUTION IS NOW USED TO TRY AND INDEX ALL LINES. "), 0);
  EXPECT_GE(find_record(r.out, " THE NUMBER OF UNINDEXED LINES AMONG THE FIRST 20  INDEXED LINES IS   0=X20"), 0);
  EXPECT_LT(find_record(r.out, "XXXXXXXX"), 0);
  EXPECT_EQ(r.out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
  EXPECT_GE(find_record(r.sht, " ZONES AFTER EVALUATION AND REFINEMENT ON TWOTHETA"), 0);
}

TEST(Zel12Program, TwoThetaQAndDInputGiveTheSameLines) {
  const auto lines = ts::generate_lines(kOrtho, ts::Centring::P, {.n_lines = 24, .wavelength = 1.5406});
  Problem tt, q, d;
  tt.lines = ts::two_theta_values(lines);
  tt.decimals = 5;
  q.lines = ts::q_values(lines);
  q.decimals = 4;
  d.lines = ts::d_values(lines);  // descending, as d values are punched
  d.decimals = 5;
  const Result rt = run_deck(deck_text({tt}));
  const Result rq = run_deck(deck_text({q}));
  const Result rd = run_deck(deck_text({d}));
  EXPECT_GE(find_record(rq.out, "+                        Q-VALUES."), 0);
  EXPECT_GE(find_record(rd.out, "+                        D-VALUES."), 0);
  const auto qt = q_list(rt.out), qq = q_list(rq.out), qd = q_list(rd.out);
  ASSERT_EQ(qt.size(), 24u);
  ASSERT_EQ(qq.size(), qt.size());
  ASSERT_EQ(qd.size(), qt.size());
  for (size_t i = 0; i < qt.size(); ++i) {
    EXPECT_NEAR(qq[i], qt[i], 0.11) << i;
    EXPECT_NEAR(qd[i], qt[i], 0.11) << i;
    EXPECT_NEAR(qt[i], lines[i].q, 0.06) << i;
  }
  auto table = [](const Result& r) {
    return zone_rows(r.out, find_record(r.out, "0ZONES SELECTED FOR FURTHER REFINEMENT"));
  };
  const auto zt = table(rt), zq = table(rq), zd = table(rd);
  ASSERT_EQ(zq.size(), zt.size());
  ASSERT_EQ(zd.size(), zt.size());
  for (size_t i = 0; i < zt.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      EXPECT_NEAR(zq[i][c], zt[i][c], 0.3) << i;
      EXPECT_NEAR(zd[i][c], zt[i][c], 0.3) << i;
    }
}

TEST(Zel12Program, MissingSecondParameterCardKeepsEveryLine) {
  Problem p;
  p.with_card2 = false;
  p.lines = ortho_two_theta();
  const Result r = run_deck(deck_text({p}));
  EXPECT_EQ(r.run.status, 0);
  EXPECT_GE(find_record(r.out, " *    YOU FORGOT TO INSERT THE 2ND PARAMETER CARD*"), 0);
  EXPECT_GE(find_record(r.out, "0THE INPUT CONSISTED OF THE FOLLOWING  24 LINES"), 0);
  EXPECT_EQ(q_list(r.out).size(), 24u);
  // With intensity codes the line card is read in its own layout.
  Problem c = p;
  c.card1.intens = '1';
  c.lines.clear();
  std::vector<std::string> cards = {c.title, card1(c.card1)};
  const auto tt = ortho_two_theta();
  for (size_t i = 0; i < tt.size(); i += 8) {
    std::string card;
    for (size_t j = i; j < i + 8 && j < tt.size(); ++j) card += fixed(tt[j], 7, 3) + "VS ";
    cards.push_back(card);
  }
  std::string deck;
  for (auto& s : cards) deck += s + "\n";
  deck += "\nEND\n";
  const Result ri = run_deck(deck);
  EXPECT_EQ(ri.run.status, 0) << ri.run.output;
  EXPECT_GE(find_record(ri.out, "0THE INPUT CONSISTED OF THE FOLLOWING  24 LINES"), 0);
}

// The row of fit counts of the zero-error table and the shift with the most fits.
int best_shift(const std::vector<std::string>& out) {
  const int s = find_record(out, " SHIFTS (X0.01)");
  EXPECT_GE(s, 0);
  if (s < 0) return 99;
  const auto shifts = numbers(out[s].substr(15));
  const auto fits = numbers(out[s + 1].substr(15));
  const auto dev = numbers(out[s + 2].substr(15));
  EXPECT_EQ(shifts.size(), 21u);
  EXPECT_EQ(fits.size(), 21u);
  EXPECT_EQ(dev.size(), 21u);
  // The most higher orders, and among equals the smallest mean deviation.
  size_t best = 0;
  for (size_t i = 0; i < fits.size() && i < dev.size(); ++i)
    if (fits[i] > fits[best] || (fits[i] == fits[best] && dev[i] < dev[best])) best = i;
  return static_cast<int>(shifts[best]);
}

TEST(Zel12Program, TestPositionsAndZeroErrorCheck) {
  Problem p;
  p.lines = ortho_two_theta();
  p.card1.ntst = 3;
  Result r = run_deck(deck_text({p}));
  EXPECT_GE(find_record(r.out, "0TEST OUTPUT **  3 **   MAINLY FROM SUBROUTINE  ** EVALU8 **"), 0);
  EXPECT_LT(find_record(r.out, "0TEST OUTPUT **  2 **"), 0);
  EXPECT_LT(find_record(r.out, "0TEST OUTPUT **  4 **"), 0);
  p.card1.ntst = 22;
  r = run_deck(deck_text({p}));
  for (const char* key : {"0TEST OUTPUT **  2 **", "0TEST OUTPUT **  3 **", "0TEST OUTPUT **  4 **"})
    EXPECT_GE(find_record(r.out, key), 0) << key;
  EXPECT_LT(find_record(r.out, "0TEST OUTPUT **  1 **"), 0);

  struct Case {
    double shift;
    std::string card2;
    int best;
  };
  const std::vector<Case> cases = {{0.0, "", 0}, {0.05, "", -5}, {0.05, "    -0.050", 0}};
  for (const auto& c : cases) {
    Problem z;
    z.lines = ortho_two_theta(c.shift, 30);
    z.card1.lzerck = 1;
    z.card2 = c.card2;
    z.decimals = 4;
    const Result rz = run_deck(deck_text({z}));
    EXPECT_EQ(rz.run.status, 0);
    EXPECT_EQ(best_shift(rz.out), c.best) << "shift " << c.shift << " card2 [" << c.card2 << "]";
  }
}

TEST(Zel12Program, BadInputStopsWithTheMessage) {
  Problem good;
  good.lines = ortho_two_theta();
  const std::string deck = deck_text({good});
  struct Case {
    std::string name;
    std::string deck;          // empty: no deck file
    std::string answers;
    bool short_exists;
    std::string console;       // expected on the console
    std::string listing;       // expected last listing record ("" no listing)
    int status;
  };
  const std::vector<Case> cases = {
      {"missing deck", "", kAnswers, false, " INPUT FILE ERROR ", "", 1},
      {"existing short output", deck, kAnswers, true,
       " OUTPUT FILE ERROR \n THE SHORT OUTPUT FILE sht.lst EXISTS ALREADY: IT MUST BE A NEW FILE\n", "", 1},
      {"output is the deck", deck, "deck.dat\ndeck.dat\nsht.lst\n", false, " OUTPUT FILE ERROR ", "", 1},
      {"output is the deck by another path", deck, "deck.dat\n./deck.dat\nsht.lst\n", false,
       " OUTPUT FILE ERROR ", "", 1},
      {"short output is the deck", deck, "deck.dat\nout.lst\ndeck.dat\n", false, " OUTPUT FILE ERROR ",
       "", 1},
      {"no END card", deck_text({good}, false), kAnswers, false, "UNEXPECTED END OF INPUT",
       "0UNEXPECTED END OF INPUT, PROGRAM STOPS", 1},
      {"letter in a line field", "T\n\n\n    12.34    1X.500\n\nEND\n", kAnswers, false,
       "Error while reading deck.dat (record 4)", "0ERROR IN INPUT, PROGRAM STOPS.", 1},
      {"console input ends", deck, "deck.dat\nout.lst\n", false,
       "Unexpected end-of-file while reading console input", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("zel12");
    if (!c.deck.empty()) dir.write("deck.dat", c.deck);
    if (c.short_exists) dir.write("sht.lst", "previous run\n");
    const ts::ProcessResult run = ts::run_executable(ZEL12_PATH, {}, {c.answers, dir.path()});
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.output.find(c.console), std::string::npos) << run.output;
    if (!c.deck.empty()) {
      EXPECT_EQ(dir.read("deck.dat"), c.deck);
    }
    if (c.short_exists) {
      EXPECT_EQ(dir.read("sht.lst"), "previous run\n");
    }
    if (c.listing.empty()) {
      EXPECT_FALSE(dir.exists("out.lst"));
      EXPECT_FALSE(dir.exists("zel_verif"));
    } else {
      const auto out = dir.records("out.lst");
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), c.listing);
    }
  }
}

TEST(Zel12Program, SkippedProblemsAndLineLimits) {
  // 19 lines and a trial-lattice card, then a good problem.
  Problem few;
  few.title = "NINETEEN LINES";
  few.card1.nr = 1;
  few.lines = ortho_two_theta(0.0, 19);
  few.after = {"     381.0     179.9     102.6", ""};
  Problem good;
  good.title = "SECOND PROBLEM";
  good.lines = ortho_two_theta();
  Result r = run_deck(deck_text({few, good}));
  EXPECT_EQ(r.run.status, 0) << r.run.output;
  int skips = 0;
  for (const auto& rec : r.out)
    if (rec == " THIS PROBLEM IS SKIPPED") ++skips;
  EXPECT_EQ(skips, 1);
  EXPECT_GE(find_record(r.out, "SECOND PROBLEM"), 0);
  EXPECT_GE(find_record(r.out, "0ZONES SELECTED FOR FURTHER REFINEMENT"), 0);
  EXPECT_EQ(r.out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
  // The console names the skipped problem and why; the second one was searched.
  EXPECT_NE(r.run.output.find("PROBLEM  1 IS SKIPPED: ONLY  19 USEFUL LINES, THE PROGRAM NEEDS AT LEAST 20\n"),
            std::string::npos)
      << r.run.output;
  EXPECT_EQ(r.run.output.find("PROBLEM  2 IS SKIPPED"), std::string::npos);

  // 45 lines: the first 40 are used; with NQ1 = NQ2 = 40 the trial table fills up.
  Problem many;
  many.lines = ortho_two_theta(0.0, 45);
  many.card1.nq1 = 40;
  many.card1.nq2 = 40;
  r = run_deck(deck_text({many}));
  EXPECT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_GE(find_record(r.out, "0THE INPUT CONSISTED OF THE FOLLOWING  45 LINES"), 0);
  EXPECT_GE(find_record(r.out, "0THE NUMBER OF LINES THAT WILL BE USED IS  40"), 0);
  EXPECT_GE(find_record(r.out, "0** EXCEEDS STORAGE ALLOCATED, ONLY FIRST 150 WILL BE PROCESSED **"), 0);
  EXPECT_EQ(r.out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
}

// A deck whose every problem is skipped searched nothing: each skip is named on the console
// with its reason, the listing ends with its usual last record, and the run is an error stop.
TEST(Zel12Program, EveryProblemSkippedEndsInAnErrorStop) {
  Problem few;
  few.title = "NINETEEN LINES";
  few.lines = ortho_two_theta(0.0, 19);
  Problem one_zone;
  one_zone.title = "ONE ZONE";
  one_zone.card1.linco = 1;
  one_zone.lines = ortho_two_theta();
  one_zone.after = {"      58.7     104.5", ""};
  Problem large;
  large.title = "LARGE CELL";
  ts::PatternOptions o;
  o.n_lines = 24;
  o.wavelength = 1.5406;
  large.lines = ts::two_theta_values(ts::generate_lines({25.0, 7.456, 9.871, 90, 90, 90}, ts::Centring::P, o));
  const Result r = run_deck(deck_text({few, one_zone, large}));
  EXPECT_EQ(r.run.status, 1) << r.run.output;
  for (const char* shown : {"PROBLEM  1 IS SKIPPED: ONLY  19 USEFUL LINES, THE PROGRAM NEEDS AT LEAST 20\n",
                            "PROBLEM  2 IS SKIPPED: THE INPUT CONSISTED OF ONLY ONE ZONE\n",
                            "PROBLEM  3 IS SKIPPED: FROM THE DATA ONE EXPECTS A VERY LARGE UNIT CELL\n"})
    EXPECT_NE(r.run.output.find(shown), std::string::npos) << shown << "\n" << r.run.output;
  const std::string last = "\nEVERY PROBLEM WAS SKIPPED, PROGRAM STOPS\n";
  ASSERT_GE(r.run.output.size(), last.size());
  EXPECT_EQ(r.run.output.substr(r.run.output.size() - last.size()), last) << r.run.output;
  EXPECT_EQ(r.run.output.find("Stop - Program terminated."), std::string::npos);
  EXPECT_EQ(r.out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
  EXPECT_LT(find_record(r.out, "0ZONES SELECTED FOR FURTHER REFINEMENT"), 0);
}

// A problem left without a trial lattice to refine (every card refused, or none given) is
// skipped as a problem with too few lines is: named on the console, and counted, so that a
// deck of such problems alone ends in an error stop. Each row: the cards after the lines and
// the listing's word on the first card.
TEST(Zel12Program, ProblemWithoutAUsableTrialLatticeIsSkipped) {
  struct Case {
    const char* what;
    std::vector<std::string> cards;  // lattice cards, the closing blank card added
    std::vector<const char*> refusals;  // the listing's records for the cards
  };
  auto lattice = [](std::initializer_list<double> v) {
    std::string c;
    for (double x : v) c += fixed(x, 10, 2);  // a blank field reads as 0
    return c;
  };
  const char* not_direct = " INPUT LATTICE NR.  1 IS NOT A POSSIBLE DIRECT CELL; THE CARD IS SKIPPED";
  const char* no_real = " INPUT LATTICE NR.  1 GIVES NO REAL CELL; THE CARD IS SKIPPED";
  const std::vector<Case> cases = {
      // a direct cell by its fifth value (170 >= 2*sqrt(5*5)) whose angles close no cell
      {"direct cell of angles 170", {lattice({5, 5, 5, 170, 170, 170})}, {not_direct}},
      // powder constants, cos(beta*) = 250/(2*100) = 1.25
      {"reciprocal cosine beyond 1", {lattice({100, 100, 100, 0, 250, 0})}, {no_real}},
      {"Q(B) negative", {lattice({100, -5, 100, 0, 0, 0})}, {no_real}},
      {"Q(C) zero", {lattice({100, 100, 0, 0, 0, 0})}, {no_real}},
      // the second card takes the number of the refused first one
      {"two cards, both refused", {lattice({5, 5, 5, 170, 170, 170}), lattice({100, 100, 100, 0, 250, 0})},
       {not_direct, no_real}},
      // (a first value below 0.01, a negative Q(A) too, closes the list like the blank card)
      {"no lattice card", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Problem p;
    p.title = "NO USABLE LATTICE";
    p.card1.nr = 1;
    p.lines = ortho_two_theta();
    p.after = c.cards;
    p.after.emplace_back("");
    const Result r = run_deck(deck_text({p}));
    EXPECT_EQ(r.run.status, 1) << r.run.output;
    for (const char* refusal : c.refusals) EXPECT_GE(find_record(r.out, refusal), 0) << refusal;
    EXPECT_GE(find_record(r.out, "0LATTICE INPUT FINISHED, FIRST   0 WILL BE PROCESSED"), 0);
    EXPECT_GE(find_record(r.out, "0NO POSSIBLE TRIAL LATTICE WAS GIVEN.  THIS PROBLEM IS SKIPPED."), 0);
    // No zone search stands in for the refinement.
    EXPECT_LT(find_record(r.out, "POSSIBLE LATTICES BASED ON"), 0);
    EXPECT_LT(find_record(r.out, "NOT ONE ACCEPTABLE LATTICE"), 0);
    EXPECT_NE(r.run.output.find("PROBLEM  1 IS SKIPPED: NO POSSIBLE TRIAL LATTICE WAS GIVEN\n"), std::string::npos)
        << r.run.output;
    EXPECT_EQ(ts::split_records(r.run.output).back(), "EVERY PROBLEM WAS SKIPPED, PROGRAM STOPS");
    EXPECT_EQ(r.out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
  }
  // A refused card followed by a usable one: the problem is refined, and the run ends normally.
  Problem p;
  p.title = "ONE CARD REFUSED";
  p.card1.nr = 1;
  p.lines = ortho_two_theta();
  const auto q = ts::powder_constants_from_cell(kOrtho);
  p.after = {lattice({100, 100, 100, 0, 250, 0}), lattice({q[0], q[1], q[2], 0, 0, 0}), ""};
  const Result r = run_deck(deck_text({p}));
  EXPECT_EQ(r.run.status, 0) << r.run.output;
  EXPECT_GE(find_record(r.out, no_real), 0);
  EXPECT_GE(find_record(r.out, "0LATTICE INPUT FINISHED, FIRST   1 WILL BE PROCESSED"), 0);
  EXPECT_EQ(r.run.output.find("IS SKIPPED"), std::string::npos) << r.run.output;
}

// A deck that holds no problem, or whose only problem the END card cuts short, runs nothing:
// the listing ends as always, the console says no problem was run, and the status is 1.
TEST(Zel12Program, DeckWithoutAProblemEndsInAnErrorStop) {
  Problem cut;
  cut.title = "CUT SHORT";
  cut.lines = ortho_two_theta();
  std::string cut_deck;
  const auto cards = problem_cards(cut);
  for (size_t i = 0; i < 4; ++i) cut_deck += cards[i] + "\n";  // title, two parameter cards, one line card
  for (const std::string& deck : {std::string("END\n"), std::string(" END\n"), cut_deck + "END\n"}) {
    SCOPED_TRACE(deck);
    const Result r = run_deck(deck);
    EXPECT_EQ(r.run.status, 1) << r.run.output;
    const std::string last = "NO PROBLEM WAS RUN, PROGRAM STOPS\n";  // after the prompts, on their line
    ASSERT_GE(r.run.output.size(), last.size());
    EXPECT_EQ(r.run.output.substr(r.run.output.size() - last.size()), last) << r.run.output;
    EXPECT_EQ(r.run.output.find("Stop - Program terminated."), std::string::npos);
    EXPECT_EQ(r.out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
  }
}

TEST(Zel12Program, LinesFromAnotherUnitByTheFileNameRule) {
  Problem p;
  p.title = "LINES ELSEWHERE";
  p.card1.indat = 7;
  p.lines = ortho_two_theta();
  const auto cards = problem_cards(p);
  std::string deck = cards[0] + "\n" + cards[1] + "\nEND\n";
  std::string lines;
  for (size_t i = 2; i < cards.size(); ++i) lines += cards[i] + "\n";
  struct Case {
    std::string answers;
    int status;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"deck.dat\nout.lst\nsht.lst\nlines.dat\n", 0, "File name missing or blank - please enter file name"},
      {"deck.dat\nout.lst\nsht.lst\nout.lst\n", 1, "Error while trying to open out.lst"},
      {"deck.dat\nout.lst\nsht.lst\nzel_verif\n", 1, "Error while trying to open zel_verif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    ts::ScratchDir dir("zel12");
    dir.write("deck.dat", deck);
    dir.write("lines.dat", lines);
    const ts::ProcessResult run = ts::run_executable(ZEL12_PATH, {}, {c.answers, dir.path()});
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.console), std::string::npos) << run.output;
    EXPECT_EQ(dir.read("lines.dat"), lines);
    if (c.status == 0) {
      const auto out = dir.records("out.lst");
      EXPECT_GE(find_record(out, "0ZONES SELECTED FOR FURTHER REFINEMENT"), 0);
      EXPECT_EQ(out.back(), "0END OF INPUT,  NORMAL END OF PROGRAM");
    }
  }
}

}  // namespace
}  // namespace halvorin::zel12::test

namespace halvorin::zel12::test {
namespace {

// A line file the deck names (INDAT) is asked for and opened before any output is touched:
// when it cannot be had the run stops with its message on a line of its own and leaves the
// earlier run's files exactly as they were.
TEST(Zel12Program, LineFileThatCannotBeOpenedLeavesTheOutputs) {
  Problem inline_lines;
  inline_lines.title = "LINES IN THE DECK";
  inline_lines.lines = ortho_two_theta();
  Problem elsewhere;
  elsewhere.title = "LINES ELSEWHERE";
  elsewhere.card1.indat = 7;
  elsewhere.lines = ortho_two_theta();
  const auto cards = problem_cards(elsewhere);
  const std::string elsewhere_deck = cards[0] + "\n" + cards[1] + "\n";
  std::string lines;
  for (size_t i = 2; i < cards.size(); ++i) lines += cards[i] + "\n";
  struct Case {
    std::string name;
    std::string deck;
    std::string answers;  // after the good run's files, a new short-output name
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing line file", elsewhere_deck + "END\n", "deck.dat\nout.lst\nsht2.lst\nMISSING.TXT\n",
       "Error while trying to open MISSING.TXT"},
      {"missing line file of the second problem", deck_text({inline_lines}, false) + elsewhere_deck + "END\n",
       "deck.dat\nout.lst\nsht2.lst\nMISSING.TXT\n", "Error while trying to open MISSING.TXT"},
      {"line file is a folder", elsewhere_deck + "END\n", "deck.dat\nout.lst\nsht2.lst\nsub\n",
       "Error while trying to open sub"},
      {"answers end at the line file", elsewhere_deck + "END\n", "deck.dat\nout.lst\nsht2.lst\n",
       "Unexpected end-of-file while reading console input"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("zel12");
    dir.write("deck.dat", elsewhere_deck + "END\n");
    dir.write("lines.dat", lines);
    std::filesystem::create_directory(dir.path() / "sub");
    const ts::ProcessResult good =
        ts::run_executable(ZEL12_PATH, {}, {"deck.dat\nout.lst\nsht.lst\nlines.dat\n", dir.path()});
    ASSERT_EQ(good.status, 0) << good.output;
    dir.write("deck.dat", c.deck);
    const ts::FolderSnapshot before = ts::snapshot_folder(dir.path());
    const ts::ProcessResult run = ts::run_executable(ZEL12_PATH, {}, {c.answers, dir.path(), 20.0});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("\n" + c.message + "\n"), std::string::npos) << run.output;
    EXPECT_TRUE(ts::changed_entries(before, ts::snapshot_folder(dir.path())).empty());
  }
}

}  // namespace
}  // namespace halvorin::zel12::test

namespace halvorin::zel12::test {
namespace {

// A bounded corpus of mutated decks (fixed seed, so the same decks every run) drawn from the
// decks of the faults found so far: a deck whose lines come from a missing line file, a
// tetragonal and a cubic pattern, given lattices whose only cross term is Q(F) or none, and
// a deck of blank cards. Every deck ends with status 0 or 1, soon; a run that stops with an
// error leaves no short output behind it unless it had started the problems.
TEST(Zel12Fuzz, MutatedDecksReplayCleanly) {
  auto pattern = [](const ts::Cell& cell, int n) {
    ts::PatternOptions o;
    o.n_lines = n;
    o.wavelength = 1.5406;
    return ts::two_theta_values(ts::generate_lines(cell, ts::Centring::P, o));
  };
  auto given = [&](const ts::Cell& cell) {
    Problem p;
    p.title = "GIVEN LATTICE";
    p.card1.nr = 1;
    p.lines = pattern(cell, 30);
    p.after = {fixed(cell.a, 10, 3) + fixed(cell.b, 10, 3) + fixed(cell.c, 10, 3) + fixed(cell.alpha, 10, 2) +
                   fixed(cell.beta, 10, 2) + fixed(cell.gamma, 10, 2),
               ""};
    return deck_text({p});
  };
  Problem elsewhere;
  elsewhere.card1.indat = 7;
  elsewhere.lines = ortho_two_theta();
  const auto cards = problem_cards(elsewhere);
  Problem tetragonal;
  tetragonal.lines = pattern({6.512, 6.512, 4.217, 90, 90, 90}, 30);
  Problem cubic;
  cubic.lines = pattern({7.831, 7.831, 7.831, 90, 90, 90}, 30);
  const std::vector<std::string> seeds = {
      cards[0] + "\n" + cards[1] + "\nEND\n",
      deck_text({tetragonal}),
      deck_text({cubic}),
      given({7.214, 9.102, 5.631, 90, 90, 103.4}),
      given({6.512, 6.512, 4.217, 90, 90, 90}),
      std::string(400, '\n'),
  };
  const auto corpus = ts::mutated_corpus(seeds, 24, 61021);
  for (size_t i = 0; i < corpus.size(); ++i) {
    ts::ScratchDir dir("zel12fuzz");
    dir.write("deck.dat", corpus[i]);
    const ts::ProcessResult run =
        ts::run_executable(ZEL12_PATH, {}, {"deck.dat\nout.lst\nsht.lst\nMISSING.TXT\n", dir.path(), 20.0});
    EXPECT_TRUE(run.status == 0 || run.status == 1) << "deck " << i << "\n" << corpus[i] << run.output;
    if (run.output.find("Error while trying to open MISSING.TXT") != std::string::npos) {
      EXPECT_FALSE(dir.exists("out.lst")) << "deck " << i;
      EXPECT_FALSE(dir.exists("sht.lst")) << "deck " << i;
    }
  }
}

}  // namespace
}  // namespace halvorin::zel12::test
