// Keyword cards, value fields, the higher-order check, base-line sets and index steppers.
#include <gtest/gtest.h>

#include "trialerror/druso90_test_support.h"

namespace halvorin::druso::test {
namespace {

// sin^2 theta of the first lines of a primitive cubic cell a = 6 A (Cu K-alpha1).
std::vector<double> cubic6_sin2() {
  // Bragg's law gives sin^2 theta = n * lambda^2 / (4 a^2) for a cubic cell, so unit is 2.37344 /
  // 144 = 0.016482, and the last line, n = 26, lies at about 0.4285.
  const double unit = 1.5405981 * 1.5405981 / (4.0 * 36.0);
  std::vector<double> v;
  // 7, 15 and 23 are absent because they are not sums of three squares. 4, 8 and 9 are left out
  // too, although a primitive cell allows them. Tests below rely on the positions in this list as
  // well as on its values.
  for (int n : {1, 2, 3, 5, 6, 10, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 22, 24, 25, 26})
    v.push_back(unit * n);
  return v;
}

// A refused row leaves echo empty, since the refused branch of the loop checks only the error
// records.
struct KeywordCase {
  std::string cards;
  bool accepted;
  std::vector<std::string> echo;  // records expected in both outputs
};

TEST(KeywordCards, TableOfOneBlockInputs) {
  // The accepted rows show conversions as well as echoes: 10.7 for MERIT is cut to 10, not
  // rounded, and VOL=-1500 is printed as a positive volume. The refused rows cover a repeated
  // keyword, an unknown one, an exponent, an overlong number, a missing value and an integer
  // beyond 32 bits.
  const std::vector<KeywordCase> cases = {
      {"USE = 12 , IQ = 10 , END*", true, {" NUMBER OF TEST LINES=   12 IQ REQUIRED=   10"}},
      {"MERIT=10.7,END*", true, {" FIGURE OF MERIT REQUIRED=   10"}},
      {"WAVE=2,END*", true, {" D1=  0.000200 SSQTL=  0.050000 D2=  0.000400 WAVE=  2.000000"}},
      {"VOL=-1500,END*", true, {" MAX CELL EDGE= 25.0 MAX CELL VOLUME=    1500.0"}},
      {"MERIT=12,\nNIX=0,END*", true, {" FIGURE OF MERIT REQUIRED=   12",
                                      " MAX NUMBER OF UNINDEXED LINES IN FIGURE OF MERIT TEST=    0"}},
      {"MONO=5,MONO=6,END*", false, {}},
      {"FOO=1,END*", false, {}},
      {"WAVE=1.5E0,END*", false, {}},
      {"USE=000000000000000000000012,END*", false, {}},
      {"USE,END*", false, {}},
      {"MERIT=99999999999,END*", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards);
    auto r = run_text(block("KEYWORDS", cubic6_sin2(), c.cards));
    const std::string err = " **ERROR** PROGRAM CONTROL CARD INVALID.";
    if (c.accepted) {
      EXPECT_EQ(r->status, 0);
      EXPECT_FALSE(contains(r->out.records, err));
      EXPECT_TRUE(contains(r->out.records, " ** CUBIC TEST ***"));
      for (const auto& e : c.echo) {
        EXPECT_TRUE(contains(r->out.records, e)) << e;
        EXPECT_TRUE(contains(r->cnd.records, e)) << e;
      }
    } else {
      EXPECT_EQ(r->status, 1);
      // The three error records must stand together and in this order in both outputs. The two
      // ASSERT lines guard the indexing below them, and a failure there leaves the whole test, so
      // later rows do not run.
      for (auto* unit : {&r->out, &r->cnd}) {
        const int at = find_record(unit->records, err);
        ASSERT_GE(at, 0);
        ASSERT_LT(at + 2, static_cast<int>(unit->records.size()));
        EXPECT_EQ(unit->records[static_cast<size_t>(at + 1)], " PROBABLY MISSING COMMA OR DELIMITER KEYWORD");
        EXPECT_EQ(unit->records[static_cast<size_t>(at + 2)], " OR UNIDENTIFIED KEYWORD.");
        EXPECT_FALSE(contains(unit->records, " ** CUBIC TEST"));
      }
    }
  }
}

TEST(KeywordCards, NegativeVolumeSetsTheMonoclinicFields) {
  // The minus sign acts as a switch: it is remembered in NEGVOL and also changes two monoclinic
  // settings. MonoclinicSets below passes the same MONOSET value of 7 to MONSETS and gets seven
  // base-line sets.
  auto r = run_text(block("VOL", cubic6_sin2(), "VOL=-1500,END*"));
  EXPECT_EQ(r->st->kw.MONO, 135);
  EXPECT_EQ(r->st->kw.MONOSET, 7);
  EXPECT_EQ(r->st->run.NEGVOL, 1);
}

TEST(KeywordCards, LargestTricDoesNotOverflowTheSwitch) {
  // 2147483647 is the largest int32_t, so adding even 1 to it in that type would overflow. A sum
  // wrapped to a negative value would fail the TRICSW check.
  auto r = run_text(block("TRIC", cubic6_sin2(), "TRIC=2147483647,END*"));
  EXPECT_EQ(r->status, 0);
  EXPECT_EQ(r->st->kw.TRIC, 2147483647);
  EXPECT_GT(r->st->run.TRICSW, 3);  // neither a triclinic pass nor a suppressed record
}

TEST(KeywordCards, InputEndingBeforeTheEndItem) {
  // The trailing comma leaves the card list open, so reading goes on past the last card and ends
  // the run with a stop message instead of accepting USE=12 alone.
  auto r = run_text(block("EOF", cubic6_sin2(), "USE=12,"));
  EXPECT_EQ(r->status, 1);
  EXPECT_EQ(r->stop_message, "Unexpected end-of-file while reading test.dat");
}

TEST(KeywordCards, StatusOfTheSlots) {
  struct Case {
    std::string card;
    int32_t status;
  };
  // 0, 4 and 5 go with usable cards: 4 marks a decimal number given for an integer keyword, 5 a
  // whole number given for a real one. 1 is an overlong name or value, 2 an unknown or repeated
  // keyword, and 3 a malformed number. An empty item between two commas is passed over.
  const std::vector<Case> cases = {{"USE=12,END*", 0}, {"MERIT=10.7,END*", 4}, {"WAVE=2,END*", 5},
                                   {"MONO=5,MONO=6,END*", 2}, {"FOO=1,END*", 2},
                                   {"WAVE=1.5E0,END*", 3}, {"ABCDEFGHIJK=1,END*", 1},
                                   {"D1=1234567890123456,END*", 1}, {"USE=12,,END*", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.card);
    Druso st;
    // The input is held by pointer, so src has to outlive the KEYCARD call. A new Druso and new
    // slots for each row keep a keyword seen in one row from counting as a repeat in the next.
    TextSource src({c.card});
    st.io.input = &src;
    auto ints = default_int_slots();
    auto reals = default_real_slots();
    // Starting at -1, which no row expects, makes a status that KEYCARD failed to write show up
    // even in the rows that expect 0.
    int32_t status = -1;
    KEYCARD(st, ints, reals, status);
    EXPECT_EQ(status, c.status);
  }
}

TEST(KeywordCards, ValuesReachTheirSlots) {
  Druso st;
  // The list runs over two cards, with blanks after a comma and at the start of the second card,
  // and none of this may disturb the names or values.
  TextSource src({"MERIT=10.7, WAVE=2,", " KS=0,D1=.0003,END*"});
  st.io.input = &src;
  auto ints = default_int_slots();
  auto reals = default_real_slots();
  int32_t status = 0;
  KEYCARD(st, ints, reals, status);
  Keywords kw;
  // KEYCARD fills only the slot tables. The values reach the Keywords fields through this separate
  // step, which must come after it.
  slots_to_keywords(ints, reals, kw);
  EXPECT_EQ(kw.MERIT, 10);
  EXPECT_FLOAT_EQ(kw.WAVE, 2.0f);
  EXPECT_EQ(kw.KS, 0);
  EXPECT_FLOAT_EQ(kw.D1, 0.0003f);
  EXPECT_EQ(kw.KH, 4);  // untouched default
}

TEST(NumberFields, KindsAndValues) {
  struct Case {
    std::string text;
    int32_t kind;
    double value;
  };
  // Kind 1 is an integer, 2 a decimal number and 3 a refused field, whose value is not compared.
  // Blanks are dropped even between digits, so " 1 2 " is 12, and an empty field is integer 0. A
  // minus sign is allowed but a plus sign is not. Leading zeros are harmless at 15 characters,
  // while values just outside the int32_t range are refused, not wrapped.
  const std::vector<Case> cases = {{"12", 1, 12},       {"-1500", 1, -1500}, {" 1 2 ", 1, 12},
                                   {"", 1, 0},          {"10.7", 2, 10.7},   {"-.5", 2, -0.5},
                                   {"1.5E0", 3, 0},     {"+3", 3, 0},        {"2147483647", 1, 2147483647.0},
                                   {"2147483648", 3, 0}, {"1.2.3", 3, 0},
                                   {"-2147483648", 1, -2147483648.0}, {"-2147483649", 3, 0},
                                   {"000000000000012", 1, 12}, {"100000000000000", 3, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int32_t kind = 0, iv = 0;
    float rv = 0;
    NUMFLD(c.text, kind, rv, iv);
    EXPECT_EQ(kind, c.kind);
    if (kind == 1) {
      EXPECT_EQ(static_cast<double>(iv), c.value);
    }
    if (kind == 2) {
      // A float near 10.7 has a spacing of about 9.5e-7, so rounding alone can be off by nearly
      // 4.8e-7; the tolerance has to stay above that.
      EXPECT_NEAR(rv, c.value, 1e-6);
    }
  }
  int32_t d = 0, e = 0;
  DIGIDX('7', d, e);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(e, 0);
  // For a character that is not a digit only the error flag is checked, so no value of d is
  // promised here.
  DIGIDX('x', d, e);
  EXPECT_EQ(e, 1);
}

TEST(InputChecks, RefusedBlocks) {
  struct Case {
    std::vector<double> lines;
    std::string cards;
    std::string message;
  };
  const auto good = cubic6_sin2();
  std::vector<double> unsorted = good;
  // This exchanges the lines for n = 5 and n = 6, so 0.0989 comes before 0.0824 while every value
  // stays within range.
  std::swap(unsorted[3], unsorted[4]);
  // Several rows sit right at a limit: IQ=0 is just below its range and KH=26 just above the index
  // limit. 46341 is the smallest whole number whose square exceeds 2147483647, so the limit must
  // be tested before such an index is squared in 32 bits.
  const std::vector<Case> cases = {
      {unsorted, "END*", " **ERROR** OBSERVED LINES NOT IN ASCENDING ORDER."},
      {{0.01, 0.02, 1.5, 1.6, 1.7}, "END*", " **ERROR** SINE SQUARE THETA OUT OF RANGE."},
      {good, "VOL=0,END*", " **ERROR** VOL MUST NOT BE 0."},
      {good, "CEM=0,END*", " **ERROR** CEM MUST BE POSITIVE."},
      {good, "WAVE=-1.5,END*", " **ERROR** WAVE MUST BE POSITIVE."},
      {good, "DENS=2.5,END*", " **ERROR** DENS GIVEN WITHOUT A POSITIVE MOLW."},
      {good, "IQ=15,USE=12,END*", " **ERROR** IQ MUST LIE BETWEEN 1 AND THE NUMBER OF TEST LINES."},
      {good, "IQ=0,USE=12,END*", " **ERROR** IQ MUST LIE BETWEEN 1 AND THE NUMBER OF TEST LINES."},
      {good, "THL=2147483647,END*", " **ERROR** AN INDEX LIMIT ABOVE 25 IS NOT ALLOWED."},
      {good, "WAVE=99999999.,END*", " **ERROR** WAVE, CEM OR VOL OUT OF RANGE."},
      {good, "DENS=99999999.,MOLW=0.000000000001,END*",
       " **ERROR** DENSITY WINDOW OUT OF RANGE: CHECK DENS, EDENS AND MOLW."},
      {good, "KH=26,END*", " **ERROR** AN INDEX LIMIT ABOVE 25 IS NOT ALLOWED."},
      {good, "ML4=46341,END*", " **ERROR** AN INDEX LIMIT ABOVE 25 IS NOT ALLOWED."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cards);
    auto r = run_text(block("REFUSED", c.lines, c.cards));
    EXPECT_EQ(r->status, 1);
    // Only the start of the stop message is compared, which leaves room for text after it.
    EXPECT_EQ(r->stop_message.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(contains(r->out.records, " ** CUBIC TEST"));
  }
}

TEST(InputChecks, ExplicitUseIsCappedAtTheLines) {
  auto lines = cubic6_sin2();
  lines.resize(8);  // 8 lines, none a higher order of another among 1,2,3,5,6,10,11,12
  auto r = run_text(block("CAP", lines, "USE=15,IQ=5,END*"));
  // Asking for more test lines than exist is not an error: USE drops from 15 to 8 with a notice,
  // and IQ stays at 5 because it still fits.
  EXPECT_TRUE(contains(r->out.records, " NUMBER OF TEST LINES LIMITED TO    8"));
  EXPECT_TRUE(contains(r->out.records, " NUMBER OF TEST LINES=    8 IQ REQUIRED=    5"));
}

TEST(InputChecks, DensityTable) {
  // molar weight 100, density 2 +- 0.2: Z up to the first whose densest volume passes 2000
  auto r = run_text(block("DENSITY", cubic6_sin2(), "DENS=2.0,MOLW=100,END*"));
  EXPECT_TRUE(contains(r->out.records, " MOLAR WEIGHT=   100.000 DENSITY=     2.000"));
  // At Z = 26 the volume is 2600 / 1.32506 = 1962.2, still below 2000; at Z = 27 it is 2037.7. The
  // entry that passes the limit is counted, hence 27 and not 26.
  EXPECT_EQ(r->st->ts.NDW, 27);  // 100 Z / (2.2 * 0.6023) > 2000 first at Z = 27
  EXPECT_FALSE(r->st->ts.density_full);
  r = run_text(block("DENSITY", cubic6_sin2(), "DENS=2.0,MOLW=1,END*"));
  // With molar weight 1 each Z adds only about 0.755 to the volume, so 2000 would need Z = 2651
  // and the table fills at 100 first.
  EXPECT_EQ(r->st->ts.NDW, 100);
  EXPECT_TRUE(contains(r->out.records, " DENSITY TABLE FULL: ONLY THE FIRST 100 Z VALUES ARE USED"));
}

TEST(InputChecks, ConversionByChoice) {
  // 2 theta = 30 degrees gives sin^2(15 degrees)
  auto r = run_text(block("CHOICE", {30.0, 40.0, 50.0, 60.0, 70.0}, "CHOICE=3,IDIV=0,IQ=1,END*"));
  const double s15 = std::sin(15.0 * M_PI / 180.0);
  // sin^2 of 15 degrees is about 0.06699. Using the angle without halving it would give 0.25.
  EXPECT_NEAR(r->st->ln.SSTOBS[0], s15 * s15, 2e-7);
}

TEST(InputChecks, DefaultUseAndIq) {
  // 25 lines: USE 19, IQ 16; 10 lines: USE 10, IQ 7 (no higher orders among them)
  std::vector<double> many;
  // The quadratic term widens the gaps steadily, so the lines ascend from 0.011 to about 0.3667
  // without even spacing.
  for (int i = 0; i < 25; ++i) many.push_back(0.011 + 0.0117 * i + 0.00013 * i * i);
  auto r = run_text(block("DEFAULTS", many, "IDIV=0,MERIT=999,END*"));
  // USE stops at 19 although 25 lines are given, and IQ follows as USE - 3. With 10 lines the same
  // rule gives 10 and 7.
  EXPECT_TRUE(contains(r->out.records, " NUMBER OF TEST LINES=   19 IQ REQUIRED=   16"));
  many.resize(10);
  r = run_text(block("DEFAULTS", many, "IDIV=0,MERIT=999,END*"));
  EXPECT_TRUE(contains(r->out.records, " NUMBER OF TEST LINES=   10 IQ REQUIRED=    7"));
}

TEST(HigherOrders, SecondOrderOfTheFirstLineIsSkipped) {
  Druso st;
  MemoryUnit con, out, cnd;
  st.units.bind(CON, &con);
  st.units.bind(OUT, &out);
  st.units.bind(CND, &cnd);
  st.kw.IDIV = 0;
  const float lines[] = {0.0100f, 0.0200f, 0.0400f, 0.0530f, 0.0710f};
  for (int i = 0; i < 5; ++i) st.ln.SSTOBS[static_cast<size_t>(i)] = lines[i];
  st.ln.NOBS = 5;
  int32_t use = 5, iq = 2;
  // HIORDER changes use and iq in place. The third line, 0.0400, is 4 times the first, so it
  // leaves the working list and both counts drop by one, keeping their difference.
  HIORDER(st, use, iq);
  EXPECT_EQ(st.ln.NOBS, 4);
  EXPECT_EQ(use, 4);
  EXPECT_EQ(iq, 1);
  EXPECT_FLOAT_EQ(st.ln.SSTOBS[2], 0.0530f);
  // The full list keeps the skipped line: SSTALL still has 0.0400 at index 2, where SSTOBS now has
  // 0.0530. An index into one list is therefore not valid for the other after a skip.
  EXPECT_EQ(st.ln.NALL, 5);
  EXPECT_FLOAT_EQ(st.ln.SSTALL[2], 0.0400f);
  const std::vector<std::string> expected = {
      " LINE NUMBER=  3 SHOULD NOT BE INCLUDED IN THE DRUSO",
      " BASE LINE SETS. SINE SQUARE THETA FOR THIS LINE =  4",
      " TIMES SINE SQUARE THETA FOR LINE NUMBER =  1",
      " LINE NUMBER=  3 WILL BE SKIPPED IN THE TRIAL PHASE."};
  EXPECT_EQ(out.records, expected);
  EXPECT_EQ(cnd.records, expected);
  EXPECT_EQ(con.records, expected);
}

TEST(HigherOrders, AdjustmentBeforeSkipping) {
  Druso st;
  MemoryUnit sink;
  // One unit serves all three outputs because this test looks only at the numbers, not at the
  // records.
  for (UnitNo u : {CON, OUT, CND}) st.units.bind(u, &sink);
  st.kw.IDIV = 1;
  const float lines[] = {0.01003f, 0.0150f, 0.0400f};
  for (int i = 0; i < 3; ++i) st.ln.SSTOBS[static_cast<size_t>(i)] = lines[i];
  st.ln.NOBS = 3;
  int32_t use = 3, iq = 0;
  HIORDER(st, use, iq);
  // With IDIV = 1 the first line, 0.01003, is replaced by a quarter of its second order, 0.0400 /
  // 4 = 0.0100. This has to happen before the skip, which removes the 0.0400 it is taken from.
  EXPECT_FLOAT_EQ(st.ln.SSTOBS[0], 0.0400f / 4.0f);
  EXPECT_EQ(st.ln.NOBS, 2);
  EXPECT_EQ(st.ln.NSKIP, 0);
}

TEST(BaseLineSets, OrthorhombicSets) {
  struct Case {
    int32_t select;
    std::vector<std::array<int32_t, 3>> sets;
  };
  const std::vector<Case> cases = {
      {0, {{1, 2, 3}, {1, 2, 4}, {1, 2, 5}, {1, 3, 4}, {2, 3, 4}, {1, 2, 6}}},
      {2, {{2, 1, 2}, {2, 1, 3}, {2, 2, 3}}}};
  for (const auto& c : cases) {
    std::vector<std::array<int32_t, 3>> got;
    int32_t step = 1;
    for (;;) {
      int32_t a = 0, b = 0, d = 0;
      ORTSETS(a, b, d, step, c.select);
      // ORTSETS advances step itself and sets it to 0 once the sets are used up. That last call
      // delivers no set, so the test must come before the push.
      if (step == 0) break;
      got.push_back({a, b, d});
    }
    EXPECT_EQ(got, c.sets);
  }
}

TEST(BaseLineSets, MonoclinicSets) {
  Druso st;
  MemoryUnit sink;
  for (UnitNo u : {OUT, CND}) st.units.bind(u, &sink);
  // Each call starts again at step 1 but writes to the same st and sink, so records pile up across
  // the three calls below.
  auto sets = [&](int32_t select, int32_t monoset) {
    std::vector<std::array<int32_t, 4>> got;
    int32_t step = 1;
    for (;;) {
      int32_t a = 0, b = 0, c = 0, d = 0;
      MONSETS(st, a, b, c, d, step, select, monoset);
      if (step == 0) break;
      got.push_back({a, b, c, d});
    }
    return got;
  };
  EXPECT_EQ(sets(4, 0), (std::vector<std::array<int32_t, 4>>{{1, 2, 3, 4}, {1, 2, 3, 5}, {1, 2, 4, 5}}));
  EXPECT_EQ(sets(6, 0), (std::vector<std::array<int32_t, 4>>{{6, 1, 2, 3}, {6, 1, 2, 4}, {6, 1, 3, 4}}));
  EXPECT_EQ(sets(0, 7).size(), 7u);
  // The sink is not cleared in between, so a total of 8 also proves that the two calls with
  // monoset 0 wrote nothing.
  EXPECT_EQ(sink.records.size(), 8u);  // the four added sets, each to both outputs
  EXPECT_EQ(sink.records[0], " SELECTED BASE LINES=  1  3  4  5");
}

TEST(IndexSteppers, Sequences) {
  using Triples = std::vector<std::array<int32_t, 3>>;
  // A stepper gets the current triple and moves it on, returning 1 while there is a next one.
  // (0,0,0) is the starting mark and is not delivered; at the end the indices return to it, so the
  // same variables can begin a new run.
  auto run3 = [](auto step) {
    Triples got;
    int32_t h = 0, k = 0, l = 0;
    while (step(h, k, l) == 1) got.push_back({h, k, l});
    EXPECT_EQ(h, 0);
    EXPECT_EQ(k, 0);
    EXPECT_EQ(l, 0);
    return got;
  };
  // h >= k >= l, h+k+l <= 3, each at most 2
  EXPECT_EQ(run3([](int32_t& h, int32_t& k, int32_t& l) { return NEXTORD(2, 2, 2, 3, 0, h, k, l); }),
            (Triples{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}, {1, 1, 1}}));
  // mode 1: l restarts h and k at 0, (0,0,l) given
  EXPECT_EQ(run3([](int32_t& h, int32_t& k, int32_t& l) { return NEXTORD(2, 1, 1, 2, 1, h, k, l); }),
            (Triples{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}}));
  // Here h and k are independent, so (0,1,0) follows (1,0,0), with h running fastest and l
  // slowest. (1,1,1) is missing because its sum of 3 exceeds the limit of 2.
  EXPECT_EQ(run3([](int32_t& h, int32_t& k, int32_t& l) { return NEXTHKL(1, 1, 1, 2, 1, h, k, l); }),
            (Triples{{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}));
  // Mode 2 adds negative h after the positive ones. (-1,0,0) is not given, as it would repeat the
  // reflection (1,0,0), but with l = 1 the two signs differ.
  EXPECT_EQ(run3([](int32_t& h, int32_t& k, int32_t& l) { return NEXTHKL(1, 0, 1, 2, 2, h, k, l); }),
            (Triples{{1, 0, 0}, {0, 0, 1}, {1, 0, 1}, {-1, 0, 1}}));
  std::vector<std::array<int32_t, 2>> pairs;
  int32_t h = 0, k = 0;
  while (NEXTHK(2, 1, 2, 2, h, k) == 1) pairs.push_back({h, k});
  // (2,1) and (-2,1) are both missing, so the sum limit of 2 counts the size of h without its
  // sign.
  EXPECT_EQ(pairs, (std::vector<std::array<int32_t, 2>>{{1, 0}, {2, 0}, {0, 1}, {1, 1}, {-1, 1}}));
}

TEST(CandidateTable, KeepsFiveByCountThenProduct) {
  Druso st;
  // (K, X): cubic cells, product X^3
  const std::vector<std::pair<int32_t, float>> offers = {
      {10, 0.010f}, {12, 0.020f}, {12, 0.030f}, {11, 0.015f}, {10, 0.012f}, {12, 0.030f}, {9, 0.05f}, {13, 0.001f}};
  // The first five offers fill the table. The second (12, 0.030) is a duplicate and is dropped,
  // (9, 0.05) fails on count despite its large product, and (13, 0.001) enters at the top and
  // pushes out (10, 0.010). Count decides first; the product only breaks ties, the larger one
  // leading.
  for (const auto& [k, x] : offers) KEEPBEST(st, CUBIC, k, x, x, x);
  ASSERT_EQ(st.cand.NCAND, 5);
  const std::vector<std::pair<int32_t, float>> expected = {
      {13, 0.001f}, {12, 0.030f}, {12, 0.020f}, {11, 0.015f}, {10, 0.012f}};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(st.cand.CANDN[i], expected[i].first) << i;
    EXPECT_FLOAT_EQ(st.cand.CANDQ[i][0], expected[i].second) << i;
  }
  // orthorhombic coefficients are held in descending order
  Druso o;
  // The coefficients arrive as 0.02, 0.05, 0.01 and are sorted on entry, so the order in which the
  // axes were found is not kept.
  KEEPBEST(o, ORTHORHOMBIC, 5, 0.02f, 0.05f, 0.01f);
  EXPECT_FLOAT_EQ(o.cand.CANDQ[0][0], 0.05f);
  EXPECT_FLOAT_EQ(o.cand.CANDQ[0][1], 0.02f);
  EXPECT_FLOAT_EQ(o.cand.CANDQ[0][2], 0.01f);
}

TEST(Solvers, TwoAndThreeBaseLines) {
  float X = 0, Z = 0;
  // tetragonal: (1,0,0) and (0,0,1)
  ASSERT_TRUE(SOLVE2(1, 0, 0, 0, 0, 1, TETRAGONAL, 0.02f, 0.01f, X, Z, 0.001f, 0.001f));
  EXPECT_FLOAT_EQ(X, 0.02f);
  EXPECT_FLOAT_EQ(Z, 0.01f);
  // Equal indices give the same equation twice, which cannot fix two unknowns, so the solver
  // reports failure. X and Z are not checked after that and should not be used.
  EXPECT_FALSE(SOLVE2(1, 0, 0, 1, 0, 0, TETRAGONAL, 0.02f, 0.02f, X, Z, 0.001f, 0.001f));
  // With a single unknown the second line is all zeros: 4 + 1 + 1 = 6 and 0.06 / 6 = 0.01. X still
  // held 0.02 from the first solution, so the check also shows that it was overwritten.
  ASSERT_TRUE(SOLVE2(2, 1, 1, 0, 0, 0, 1, 0.06f, 0, X, Z, 0.001f, 0));
  EXPECT_FLOAT_EQ(X, 0.01f);
  float Y = 0;
  // The line (1,0) gives X = 0.02 directly, and (1,1) then leaves Y = 0.05 - 0.02 = 0.03.
  ASSERT_TRUE(SOLVEZ2(1, 0, 1, 1, 0.02f, 0.05f, X, Y, 0.001f));
  EXPECT_FLOAT_EQ(X, 0.02f);
  EXPECT_FLOAT_EQ(Y, 0.03f);
}

}  // namespace
}  // namespace halvorin::druso::test
