// Malformed and extreme decks found by random deck generation: each must end
// with its expected status, soon, and leave no non-finite number in any
// listing or summary record.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "zone/hurp6_testutil.h"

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
    const fs::path dir = scratch_dir(std::string("fz_") + c.deck);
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
    fs::remove_all(dir);
  }
}

}  // namespace
}  // namespace halvorin::hurp6::test
