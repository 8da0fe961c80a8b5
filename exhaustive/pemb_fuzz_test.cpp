// Replay of mutated decks through the card reader (deck pass, header and parameter cards,
// line cards, checks and index limits): every deck is read or refused with a message, never
// a crash, a write outside a table or a non-finite value in the line table.  The corpus is fixed
// by its seed, so the run is bounded and a failure found once is found again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "exhaustive/pbcards.h"
#include "exhaustive/pbsearch.h"
#include "exhaustive/pemb_test_support.h"
#include "lib/runtime/stop.h"
#include "testsupport/deckfuzz.h"
#include "testsupport/harness.h"

namespace halvorin::pemb {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;
using testing::join;

// Decks that once went wrong, and decks that reach the corners of the reader.
const std::vector<std::string>& seed_decks() {
  static const std::vector<std::string> decks = {
      ts::read_file(fs::path(PEMB_TESTDATA) / "PEMB.DAT"),
      // a wavelength beyond single precision
      "A           Huge wavelength\n,,,,,,,,,," + std::string(40, '1') +
          "\n  20.00000   0.01000\n  30.00000   0.01000\n  40.00000   0.01000\n",
      // angles without a wavelength, theta and 4-theta letters, Q values, given indices
      "CA1         T\n3\n  20.00000   0.02000\n  30.00000   0.02000\n",
      "Q4          T\n4,1,3,8,0.5,2000,6,,,,1.54056\n    625.0      1.0\n   1250.0      1.0 P  1  1  0\n"
      "   1875.0      1.0\n   2500.0      1.0   2  0  0\n",
      "12345678V   numbered\n10,2,25,4,0.5,2000,6,120,2.0,0.01,1.54056\n   4.00000   0.00200\n**\nH next\n",
  };
  return decks;
}

struct ReadOutcome {
  int status = 0;
  std::string message;
};

ReadOutcome read_deck(const std::string& deck, bool& finite) {
  testing::Bench b(ts::split_records(deck));
  ReadOutcome r;
  try {
    list_deck(b.st);
    if (read_dataset(b.st) == DataOutcome::read && b.st.deck.NERR == 0 && b.st.params.NEXTR <= 100) {
      upper_limits(b.st);
      const auto& L = b.st.lines;
      EXPECT_GE(b.st.params.NLINE, 3);
      EXPECT_LE(b.st.params.NLINE, kMaxLine);
      for (int32_t i = 1; i <= b.st.params.NLINE; ++i) {
        EXPECT_GT(L.QOBS[i], 0.0f);
        EXPECT_GT(L.ER[i], 0.0f);
      }
      for (int32_t j = 1; j <= kMaxBas; ++j) {
        EXPECT_GE(b.st.search.LIMH[j], 1);
        EXPECT_LE(b.st.search.LIMH[j], kMaxIndexSum);
      }
    }
  } catch (const halvorin::ProgramStop& stop) {
    r.status = stop.status;
    r.message = stop.message;
  }
  finite = true;
  const auto& L = b.st.lines;
  for (int32_t i = 0; i <= std::min(b.st.params.NLINE, kMaxLine); ++i) {
    for (float v : {L.TTH[i], L.DTTH[i], L.QOBS[i], L.DOBS[i], L.ER[i], L.WL[i]}) finite = finite && std::isfinite(v);
  }
  return r;
}

TEST(PembCardFuzz, MutatedDecksAreReadOrRefused) {
  const auto corpus = ts::mutated_corpus(seed_decks(), 3000, 20020611);
  const auto start = std::chrono::steady_clock::now();
  size_t replayed = 0;
  for (const auto& deck : corpus) {
    // a bounded time: the corpus is replayed in its fixed order until the time is used
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
    bool finite = true;
    const ReadOutcome r = read_deck(deck, finite);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << deck;
    if (r.status != 0) {
      EXPECT_FALSE(r.message.empty()) << deck;
    }
    EXPECT_TRUE(finite) << deck;
    ++replayed;
  }
  EXPECT_GT(replayed, 100u);
}

// A deck held in memory that can be started again, as the run frame's deck file can.
class RewindableDeck : public halvorin::RecordSource {
 public:
  explicit RewindableDeck(std::vector<std::string> records) : records_(std::move(records)) {}
  bool next(std::string& record) override {
    if (pos_ >= records_.size()) return false;
    record = records_[pos_++];
    return true;
  }
  const std::string& name() const override { return name_; }
  int32_t record_number() const override { return static_cast<int32_t>(pos_); }
  void rewind() { pos_ = 0; }

 private:
  std::vector<std::string> records_;
  size_t pos_ = 0;
  std::string name_ = "PEMB.DAT";
};

// Restart files of the example deck's cubic search: the one a run suspended at its first
// check leaves, and one of a search suspended three levels deep after a trial.
std::vector<std::string> seed_restart_files(const std::vector<std::string>& deck) {
  std::vector<std::string> files;
  {
    testing::Bench b(deck);
    list_deck(b.st);
    EXPECT_EQ(read_dataset(b.st), DataOutcome::read);
    b.st.search.N = 1;
    b.st.search.JN[1] = 1;
    for (int32_t n = 1; n <= kQtabSize; ++n) {
      b.st.lines.QTAB[n] = b.st.lines.QLIM;
      b.st.lines.QLIST[n].fill(b.st.lines.QLIM);
    }
    files.push_back(join(restart_records(b.st)));
    b.st.search.N = 3;
    b.st.search.JN.fill(0);
    b.st.search.LP.fill(0);
    for (int32_t k = 1; k <= 3; ++k) {
      b.st.search.JN[k] = std::array<int32_t, 3>{2, 5, 9}[k - 1];
      b.st.search.LP[k] = std::array<int32_t, 3>{1, 2, 4}[k - 1];
    }
    b.st.search.NMAX = 4;
    b.st.tstat.STAT[1][2] = 17;
    files.push_back(join(restart_records(b.st, true)));
  }
  return files;
}

// Mutated restart files replayed through the check the run makes before it touches an
// output, and then through the reading of the run itself: either the check stops with a
// message (the outputs are never reached) or the run's reading neither stops nor crashes,
// so no output is emptied by a restart file that fails only later.
TEST(PembRestartFuzz, MutatedRestartFilesStopBeforeTheOutputsOrRead) {
  const std::vector<std::string> deck = ts::split_records(seed_decks()[0]);
  const auto corpus = ts::mutated_corpus(seed_restart_files(deck), 2000, 20020612);
  const auto start = std::chrono::steady_clock::now();
  size_t replayed = 0, stopped = 0, resumed = 0;
  for (const auto& text : corpus) {
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(15)) break;
    const std::vector<std::string> records = ts::split_records(text);
    RewindableDeck source(deck);
    bool stop = false;
    try {
      check_restart(records, source, [&source] { source.rewind(); });
    } catch (const halvorin::ProgramStop& s) {
      stop = true;
      EXPECT_EQ(s.status, 1) << text;
      EXPECT_NE(s.message.find("PEMB.RST"), std::string::npos) << s.message;
    }
    ++replayed;
    if (stop) {
      ++stopped;
      continue;
    }
    testing::Bench b(deck);
    list_deck(b.st);
    ASSERT_EQ(read_dataset(b.st), DataOutcome::read);
    try {
      if (read_restart(b.st, records) == RestartOutcome::resumed) {
        ++resumed;
        for (int32_t k = 1; k <= kMaxBas; ++k) {
          EXPECT_GE(b.st.lines.JSTART[k], 0);  // 0: a level the file does not hold
          EXPECT_LE(b.st.lines.JSTART[k], kMaxTable);
          EXPECT_GE(b.st.lines.LPSTART[k], 0);
          EXPECT_LE(b.st.lines.LPSTART[k], b.st.params.NLINE + 1);
        }
        EXPECT_TRUE(std::isfinite(b.st.lines.QLIM) && b.st.lines.QLIM > 0.0f) << text;
      }
    } catch (const halvorin::ProgramStop& s) {
      ADD_FAILURE() << "the run stopped on a restart file its check passed: " << s.message << "\n" << text;
    }
  }
  EXPECT_GT(replayed, 100u);
  EXPECT_GT(stopped, 0u);
  EXPECT_GT(resumed, 0u);
}

}  // namespace
}  // namespace halvorin::pemb
