// Replay of mutated decks through the block reader (title, line cards, keyword cards and
// their checks): every deck is read or refused with a message, never a crash, a write
// outside a table or a hang.  The corpus is fixed by its seed, so the run is bounded and a
// failure found once is found again; the reproducers of faults found earlier lead it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/runtime/stop.h"
#include "testsupport/deckfuzz.h"
#include "trialerror/druso90_test_support.h"

namespace halvorin::druso::test {
namespace {

constexpr const char* kLines =
    "       14.750000\n       20.920000\n       25.700000\n       29.760000\n"
    "       33.370000\n       36.660000\n       42.580000\n       45.310000\n        0.000000\n";

std::string seed_deck(const std::string& keywords) { return "CUBIC A=6\n" + std::string(kLines) + keywords + "\n"; }

// Faults found before: each must stay a clean refusal.
const std::vector<std::string>& reproducers() {
  static const std::vector<std::string> decks = {
      "T\n       14.750000\n        0.000000\n=2,END*\n",
      "T\n       14.750000\n        0.000000\n=,END*\n",
      "T\n       14.750000\n        0.000000\n=7.5,END*\n",
      seed_deck("CHOICE=3,D1=1.0,END*"),
      seed_deck("CHOICE=3,D2=7.5,END*"),
      seed_deck("CHOICE=3,VOL=-1E38,END*"),
      seed_deck("CHOICE=3,KH=2147483647,END*"),
  };
  return decks;
}

// Reads one block; the stop, if any, is caught and returned.
struct ReadOutcome {
  int status = 0;
  std::string message;
};

ReadOutcome read_block(const std::string& deck) {
  auto st = std::make_unique<Druso>();
  MemoryUnit con, out, cnd;
  TextSource src(testsupport::split_records(deck), "fuzz.dat");
  st->units.bind(CON, &con);
  st->units.bind(OUT, &out);
  st->units.bind(CND, &cnd);
  st->io.input = &src;
  ReadOutcome r;
  try {
    RDINPUT(*st);
    // a block that was read holds what the trials rely on
    EXPECT_GE(st->kw.USE, 0);
    EXPECT_LE(st->kw.USE, kMaxTest);
    EXPECT_GE(st->kw.IQ, 1);
    EXPECT_LE(st->kw.IQ, st->kw.USE);
    EXPECT_LT(st->kw.D1, 1.0f);
    EXPECT_LT(st->kw.D2, 1.0f);
    EXPECT_GT(st->kw.VOL, 0.0f);
  } catch (const ProgramStop& stop) {
    r.status = stop.status;
    r.message = stop.message;
  }
  return r;
}

TEST(KeywordCardFuzz, ReproducersAreRefusedCleanly) {
  for (const auto& deck : reproducers()) {
    SCOPED_TRACE(deck);
    const ReadOutcome r = read_block(deck);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.message.empty());
  }
}

TEST(KeywordCardFuzz, MutatedDecksAreReadOrRefused) {
  std::vector<std::string> seeds = reproducers();
  for (const char* kw : {"CHOICE=3,END*", "CHOICE=3,MONO=120,TRIC=1,VOL=-1500,END*",
                         "CHOICE=3,OH1=3,KS=5,LIST=1,USE=8,IQ=5,D1=0.0003,SSQTL=0.1,END*",
                         "CHOICE=3,DENS=2.5,MOLW=120.0,EDENS=0.1,CONTINUE=1,END*",
                         "CHOICE=3,\nMERIT=20,NIX=2,\nWAVE=1.54056,END*", "CHOICE=3,MONO=-2147483648,END*",
                         // fewer test lines than the six lines the dominant-zone test takes
                         "CHOICE=3,USE=5,IQ=2,MONO=120,END*"})
    seeds.push_back(seed_deck(kw));
  const std::vector<std::string> corpus = testsupport::mutated_corpus(seeds, 3000, 90);
  int refused = 0;
  for (const auto& deck : corpus) {
    SCOPED_TRACE(deck);
    const ReadOutcome r = read_block(deck);
    EXPECT_TRUE(r.status == 0 || r.status == 1);
    if (r.status == 1) {
      EXPECT_FALSE(r.message.empty());
      ++refused;
    }
  }
  // the corpus reaches both outcomes
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, static_cast<int>(corpus.size()));
}

}  // namespace
}  // namespace halvorin::druso::test
