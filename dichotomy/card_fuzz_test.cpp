// Replay of mutated decks through the card reader (the five cards, the lines, their checks,
// the conversion and the harmonic check): every deck is read or refused with a message,
// never a crash, a write outside a table or a hang.  The corpus is fixed by its seed, so
// the run is bounded and a failure found once is found again; decks that once went wrong
// lead it.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "dichotomy/edge_limits.h"
#include "dichotomy/input.h"
#include "dichotomy/merdan91_test_support.h"
#include "lib/runtime/stop.h"
#include "testsupport/deckfuzz.h"

namespace halvorin::merdan {
namespace {

using namespace halvorin::merdan::testing;

// Decks at the edges of what the reader takes.
const std::vector<std::string>& edge_decks() {
  static const std::vector<std::string> decks = {
      "T\n0 2 1 0 0 0 0 0\n/\n/\n/\n",
      "T\n51 2 1 0 0 0 0 0\n/\n/\n/\n1 2 3\n",
      "T\n-2147483648 2 1 0 0 0 0 0\n/\n/\n/\n",
      "T\n3 9 1 0 0 0 0 0\n/\n/\n/\n10 20 30\n",
      "T\n3 2 1 0 0 0 0 0\n/\n/\n1.0\n10 0.1\n20 0.1\n",
      "T\n3 2 1 0 0 0 0 0\n/\n/\n1.0\n10 -0.1\n20 0.1\n30 1E38\n",
      "T\n3 3 1 0 0 0 0 0\n/\n/\n/\n0.5 0.77 1E-30\n",
      "T\n3 4 1 0 0 0 0 0\n/\n/\n/\n1E30 5000 -1\n",
      "T\n6 2 1 1 1 1 1 1\n0 0 0 0 0 0 0\n-1.5 100 2 0.1\n0 0\n20 40 60 80 100 120\n",
      "T\n6 2 1 0 0 0 0 0\n1E38 1E38 1E38 -1E38 1E38 0 0\n1E38 1E38 1E38 1E38\n1E38 1E38\n"
      "20 40 60 80 100 120\n",
      "T\n2 3 1 0 0 0 0 0\n/\n/\n/\n4.0 2.0\n",
  };
  return decks;
}

const std::string kSeedCubic =
    "Cubic P, a = 4 A, Cu Ka1\n10 2 1 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0\n0 0\n"
    "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n";
const std::string kSeedErrors =
    "D spacings with errors\n4 3 0 1 1 1 1 1\n12 12 12 0 800 92 118\n1.5406 100 2.5 0.1\n1.0 8\n"
    "4.0 0.004\n2.8284 0.003\n2.3094 0.002\n2.0 0.002\n";
// Once ran without end: an edge limit of 1E9 A made the tetragonal scan count boxes up to
// the largest 32-bit integer.
const std::string kSeedEndless =
    "T\n10 2 0 1 0 0 0 0\n0 0 1E9 0 0 0 0\n0 0 0 0\n0 0\n"
    "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n";
const std::string kSeedQ = "Q input\n6,4,1,1,1,1,0,0\n/\n/\n0.05,10\n625 1250 1875 2500 3125 3750\n";

struct ReadOutcome {
  bool stopped = false;
  int status = 0;
  std::vector<std::string> console;
};

ReadOutcome read_deck(const std::string& deck) {
  MemoryRun run;
  MerdanState* s = &run.s;
  halvorin::TextSource source = card_source(deck, "fuzz.mdd");
  ReadOutcome r;
  try {
    if (read_and_list_input(*s, source)) {
      // what the searches rely on once the reader let the deck through
      const LineTab& lt = s->lt;
      EXPECT_GE(lt.NLIN, 6);
      EXPECT_LE(lt.NLIN, kMaxLines);
      EXPECT_LE(lt.NLIN, s->run.NREF);
      for (int32_t i = 0; i < lt.NLIN; ++i) {
        EXPECT_TRUE(std::isfinite(lt.DLIN[i]) && lt.DLIN[i] > 0.0f) << i;
        EXPECT_TRUE(std::isfinite(lt.TTLIN[i])) << i;
        EXPECT_GE(lt.IQLIN[i], 0) << i;
        EXPECT_GE(lt.IQERR[i], 0) << i;
      }
      EXPECT_TRUE(std::isfinite(s->run.ERRMAX));
      // limits every scan can reach the end of
      const InputCards& in = s->in;
      EXPECT_TRUE(in.VOL_MIN >= 0.0f && in.VOL_MIN <= in.VOL_MAX && in.VOL_MAX <= kLargestVolume);
      const EdgeCeilings ceiling = edge_ceilings(*s);
      EXPECT_TRUE(in.A_MAX > 0.0f && in.A_MAX <= ceiling.a) << in.A_MAX;
      EXPECT_TRUE(in.B_MAX > 0.0f && in.B_MAX <= ceiling.b) << in.B_MAX;
      EXPECT_TRUE(in.C_MAX > 0.0f && in.C_MAX <= ceiling.c) << in.C_MAX;
    }
  } catch (const ProgramStop& stop) {
    r.stopped = true;
    r.status = stop.status;
  }
  r.console = run.console();
  return r;
}

// The c limit of 1E9 A excludes no cell of at most 1500 A**3: it is lowered to the longest
// edge such a cell has in the tetragonal scan (1500 / 4 A, at most), and the scan ends.
TEST(CardFuzz, EndlessScanDeckHasItsEdgeLimitLowered) {
  MemoryRun run;
  halvorin::TextSource source = card_source(kSeedEndless, "fuzz.mdd");
  ASSERT_TRUE(read_and_list_input(run.s, source));
  EXPECT_EQ(run.s.in.C_MAX, 375.0f);
  EXPECT_TRUE(contains(run.listing(), " C MAXIMUM OF 1000000000.00 A LOWERED TO 375.00 A : NO CELL OF AT MOST "
                                      "1500.00 A**3 HAS A LONGER EDGE IN THE SEARCH"));
}

TEST(CardFuzz, EdgeDecksAreReadOrRefused) {
  for (const auto& deck : edge_decks()) {
    SCOPED_TRACE(deck);
    const ReadOutcome r = read_deck(deck);
    EXPECT_TRUE(r.status == 0 || r.status == 1);
    // a refusal always says why
    if (r.status == 1) {
      EXPECT_FALSE(r.console.empty());
    }
  }
}

TEST(CardFuzz, MutatedDecksAreReadOrRefused) {
  std::vector<std::string> seeds = edge_decks();
  seeds.push_back(kSeedCubic);
  seeds.push_back(kSeedErrors);
  seeds.push_back(kSeedQ);
  seeds.push_back(kSeedEndless);
  const std::vector<std::string> corpus = testsupport::mutated_corpus(seeds, 10000, 91);
  int refused = 0, searched = 0;
  for (const auto& deck : corpus) {
    SCOPED_TRACE(deck);
    const ReadOutcome r = read_deck(deck);
    EXPECT_TRUE(r.status == 0 || r.status == 1);
    if (r.status == 1) {
      EXPECT_FALSE(r.console.empty());
      ++refused;
    }
    if (!r.stopped) ++searched;
  }
  // the corpus reaches both outcomes
  EXPECT_GT(refused, 0);
  EXPECT_GT(searched, 0);
}

}  // namespace
}  // namespace halvorin::merdan
