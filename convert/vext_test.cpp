// Replay of mutated decks through VEXT's reader and deck builder: every deck is converted or
// refused with a message, never a crash, a line table past its size or a "nan" in a card.
#include "convert/vext.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/korvfile.h"
#include "lib/runtime/stop.h"
#include "testsupport/deckfuzz.h"
#include "testsupport/harness.h"

namespace halvorin::convert::vext {
namespace {

namespace ts = halvorin::testsupport;

std::string blanks(size_t n) { return std::string(n, ' '); }

// A parameter card "10" (2-theta values, option 0) with one selector column set.
std::string selector_card(int column, char digit) {
  std::string c = "10" + blanks(static_cast<size_t>(column - 3));
  return c + digit;
}

// Damaged decks of every target end cleanly: a deck, a refusal or a stop with a message,
// never a crash, a hang or undefined behaviour (the sanitizer build runs the same corpus).

TEST(Vext, DamagedDecksStopCleanly) {
  const std::string lines = "    28.442100\n    47.302 60\n    56.121 35\n    69.130  8\n\n";
  std::vector<std::string> seeds;
  for (const auto& [column, digit] : std::vector<std::pair<int, char>>{
           {5, '1'}, {5, '2'}, {5, '9'}, {6, '1'}, {6, '9'}, {7, '1'}, {7, '5'}, {8, '1'}, {9, '1'}, {10, '1'},
           {10, '2'}, {10, '3'}}) {
    const bool tirn = column == 6 && digit == '9';
    seeds.push_back("SEED DECK\n" + selector_card(column, digit) + "     0.03     1.54056     100.0       2.5      0.05" +
                    "\n" + (tirn ? "BASIS\nPARAM3\n" : "") + "PASSED THROUGH\nCONT\n" + lines);
  }
  seeds.push_back("T\n" + blanks(20) + "\nCONT\n    20.000\n\n");
  seeds.push_back("T\n80 01\nCONT\n       0.5\n    3.0\n\n");
  const auto corpus = ts::mutated_corpus(seeds, 400, 2027);
  ts::ScratchDir dir("convert");
  for (size_t k = 0; k < corpus.size(); ++k) {
    SCOPED_TRACE("deck " + std::to_string(k) + ":\n" + corpus[k]);
    dir.write("VEXT.DAT", corpus[k]);
    RecordReader in;
    ASSERT_TRUE(in.open((dir / "VEXT.DAT").string()));
    VextState st;
    std::vector<std::string> listing;
    try {
      read_and_convert(in, st, listing);
      const auto d = deck(st);
      EXPECT_LE(st.NPK, kMaxLines);
      for (const auto& r : d) EXPECT_EQ(r.find("nan"), std::string::npos);
    } catch (const ProgramStop& stop) {
      EXPECT_EQ(stop.status, 1);
      EXPECT_FALSE(stop.message.empty());
    } catch (const DeckRefusal& refusal) {
      EXPECT_FALSE(refusal.message.empty());
    }
  }
}

}  // namespace
}  // namespace halvorin::convert::vext
