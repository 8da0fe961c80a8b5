// Malformed and extreme decks found by random deck generation: each must end
// with its expected status, soon, and leave no non-finite number in any
// listing or summary record.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "testsupport/deckfuzz.h"
#include "testsupport/harness.h"
#include "zone/hurp6_test_support.h"

namespace halvorin::hurp6::test {
namespace {

struct FuzzCase {
  const char* deck;    // fixture in testdata/
  int status;          // expected exit status
  const char* expect;  // text the console must show ("" for none)
};

const std::vector<FuzzCase>& fuzz_cases() {
  static const std::vector<FuzzCase> kCases = {
      // Lines at 2-theta 0.1 give tiny zone constants whose lattices would
      // visit tens of millions of points per refinement pass.
      {"tiny_lines.dat", 0, "Stop - Program terminated."},
      // A deck of blank cards: a thousand problems without lines, each skipped with its
      // message; read card by card, the listing grows with the problems and nothing more.
      // Nothing was searched, so the run ends in an error stop.
      {"blank_deck.dat", 1, "** Every problem of HURP6.DAT was skipped **"},
      // A given monoclinic lattice whose only cross term is Q(F) (gamma unique).
      {"gamma_unique_given.dat", 0, "Stop - Program terminated."},
  };
  return kCases;
}

bool has_non_finite(const std::vector<std::string>& lines) {
  static const std::regex kNonFinite("(^|[^A-Za-z])-?(nan|inf)([^A-Za-z]|$)", std::regex::icase);
  for (const auto& l : lines)
    if (std::regex_search(l, kNonFinite)) return true;
  return false;
}

TEST(Hurp6Fuzz, MalformedDecksEndCleanlyAndSoon) {
  for (const auto& c : fuzz_cases()) {
    const ts::ScratchDir scratch(std::string("fz_") + c.deck);
    const fs::path& dir = scratch.path();
    fs::copy_file(fs::path(HURP6_TESTDATA) / c.deck, dir / "HURP6.DAT");
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_hurp6(dir, {"HURP6", "FUZZ"});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, c.status) << c.deck << "\n" << r.console;
    EXPECT_NE(r.console.find(c.expect), std::string::npos) << c.deck << "\n" << r.console;
    EXPECT_LT(seconds, 2.0) << c.deck;
    for (const char* f : {"HURP6.OUT", "HURP6.SHT", "HURP6.LOG", "HURP6.SUM"})
      EXPECT_FALSE(has_non_finite(read_lines(dir / f))) << c.deck << " " << f;
  }
}

// A bounded corpus of mutated decks (fixed seed, so the same decks every run) drawn from the
// bundled example, the reproducers above and a deck with an unreadable field: every deck
// ends with status 0 or 1, soon, and leaves no non-finite number in a listing.
TEST(Hurp6Fuzz, MutatedDecksReplayCleanly) {
  std::vector<std::string> seeds = {ts::read_file(fs::path(HURP6_TESTDATA) / "demo" / "HURP6.DAT"),
                                    "BAD FIELD\n9\n    11.219    15.8x2\n",
                                    // lines from a unit whose file is never named
                                    "LINES ELSEWHERE\n9                                          1 7\n"
                                    "    162.66    163.47    882.16      0.00      0.00      0.00\nEND\n"};
  for (const auto& c : fuzz_cases()) seeds.push_back(ts::read_file(fs::path(HURP6_TESTDATA) / c.deck));
  const auto corpus = ts::mutated_corpus(seeds, 60, 20021);
  const ts::ScratchDir scratch("mutated");
  const fs::path& dir = scratch.path();
  for (size_t i = 0; i < corpus.size(); ++i) {
    ts::write_file(dir / "HURP6.DAT", corpus[i]);
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = run_hurp6(dir, {"FUZZ"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(r.status == 0 || r.status == 1) << "deck " << i << "\n" << corpus[i];
    EXPECT_LT(seconds, 10.0) << "deck " << i;
    for (const char* f : {"HURP6.OUT", "HURP6.SHT", "HURP6.SUM"})
      EXPECT_FALSE(has_non_finite(read_lines(dir / f))) << "deck " << i << " " << f;
  }
}

}  // namespace
}  // namespace halvorin::hurp6::test
