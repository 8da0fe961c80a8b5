// Whole runs of the JARV executable that must leave the folder as it was: a
// second run while the first holds the flag file, a deck whose title or
// parameter list does not read or holds a value the searches cannot use, an
// output that cannot be opened; and the replay of the parameter-list reader
// over mutated decks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "indexspace/jarv_state.h"
#include "indexspace/jarv_test_support.h"
#include "indexspace/jvmain.h"
#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"
#include "testsupport/deckfuzz.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace halvorin::jarv {
namespace {

namespace ts = halvorin::testsupport;
namespace fs = std::filesystem;
using testing::kOrtho;
using testing::pattern_d;

// The sanitizer build runs the searches many times slower: time bounds scale with it.
#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 25.0;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr double kSlowdown = 25.0;
#else
constexpr double kSlowdown = 1.0;
#endif
#else
constexpr double kSlowdown = 1.0;
#endif

std::string deck(const std::string& assignments, const std::vector<double>& d) {
  std::ostringstream s;
  s.setf(std::ios::fixed);
  s.precision(5);
  s << "Safety run\n&OPA\n" << assignments << "\nD(1)=\n";
  for (double v : d) s << "  " << v << ",\n";
  s << "/\n";
  return s.str();
}

// The pattern with one more d-value at its end, written as given.
std::string deck_with_d(const std::string& extra_d) {
  std::string t = deck("", pattern_d(kOrtho, 24));
  t.insert(t.rfind('/'), "  " + extra_d + ",\n");
  return t;
}

struct Timed {
  ts::ProcessResult result;
  double seconds = 0.0;
};

Timed run_in(const fs::path& folder, double timeout = 60.0) {
  ts::RunOptions o;
  o.folder = folder;
  o.timeout_seconds = timeout * kSlowdown;
  const auto start = std::chrono::steady_clock::now();
  Timed t;
  t.result = ts::run_executable(JARV_EXE, {"TEST"}, o);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return t;
}

// A folder holding the outputs of a good run, then `dat` as the next deck.
void previous_run_then(const ts::ScratchDir& dir, const std::string& dat) {
  dir.write("JARV.DAT", deck("IORT=2,", pattern_d(kOrtho)));
  const Timed good = run_in(dir.path());
  ASSERT_EQ(good.result.status, 0) << good.result.output;
  for (const char* f : {"JARV.OUT", "JARV.SHT", "JARV.LOG", "JARV.SUM", "JARV.TMP", "JARV.REF"})
    ASSERT_FALSE(dir.read(f).empty()) << f;
  dir.write("JARV.DAT", dat);
}

struct RefusedDeck {
  const char* name;
  std::string dat;
  const char* message;
};

class JarvRefusedDeck : public ::testing::TestWithParam<RefusedDeck> {};

// Every refusal: status 1, the message, every earlier file byte-identical, and soon.
TEST_P(JarvRefusedDeck, LeavesThePreviousOutputsAsTheyWere) {
  const RefusedDeck& c = GetParam();
  const ts::ScratchDir dir("jarv_refused");
  previous_run_then(dir, c.dat);
  const auto before = ts::snapshot_folder(dir.path());
  const Timed r = run_in(dir.path(), 20.0);
  EXPECT_FALSE(r.result.timed_out);
  EXPECT_EQ(r.result.status, 1) << r.result.output;
  EXPECT_NE(r.result.output.find(c.message), std::string::npos) << r.result.output;
  EXPECT_EQ(r.result.output.find("Powder-Indexing Program JARV"), std::string::npos) << r.result.output;
  EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(dir.path())), std::vector<std::string>{});
  EXPECT_LT(r.seconds, 5.0 * kSlowdown);
}

std::vector<RefusedDeck> refused_decks() {
  const auto d = pattern_d(kOrtho);
  auto with = [&](const std::string& a) { return deck(a, d); };
  return {
      {"title_only", "Title only\n", "Unexpected end-of-file while reading JARV.DAT"},
      {"unknown_name", with("IMX=2,"), "Error while reading JARV.DAT"},
      {"list_not_closed", "T\n&OPA\nIORT=2,\nD(1)= 5.0, 4.0,\n", "Unexpected end-of-file while reading JARV.DAT"},
      {"d_beyond_int", deck_with_d("2147483648"), "Error while reading JARV.DAT: D(25) = 2.14748e+09 is outside 0.01 to 100"},
      {"d_first_huge", "T\n&OPA\nD(1)= 2147483648, 5.0, 4.0,\n/\n", "D(1) = 2.14748e+09 is outside 0.01 to 100"},
      {"d_thousandth", deck_with_d("0.001"), "D(25) = 0.001 is outside 0.01 to 100"},
      {"d_179", deck_with_d("179.99"), "D(25) = 179.99 is outside 0.01 to 100"},
      {"d_spread", deck_with_d("0.3"), "the largest d-value is more than 16 times the smallest"},
      {"nlm_huge", with("NLM=2147483647,"), "NLM = 2147483647 is outside 1 to 5"},
      {"nlm_zero", with("NLM=0,"), "NLM = 0 is outside 1 to 5"},
      {"h4max_huge", with("H4MAX=2147483647,"), "H4MAX = 2147483647 is outside 0 to 4"},
      {"k4max_huge", with("K4MAX=2147483647,"), "K4MAX = 2147483647 is outside 0 to 4"},
      {"k4max_1000", with("K4MAX=1000,"), "K4MAX = 1000 is outside 0 to 4"},
      {"l4max_5", with("L4MAX=5,"), "L4MAX = 5 is outside 0 to 4"},
      {"hm4_lowest", with("HM4=-2147483648,"), "HM4 = -2147483648 is outside 0 to 9"},
      {"im_lowest", with("IM=-2147483648,"), "IM = -2147483648 is outside 2 to 8"},
      {"im_1000", with("IM=1000,"), "IM = 1000 is outside 2 to 8"},
      {"mom_huge", with("MOM=2147483647,"), "MOM = 2147483647 is outside -99 to 3"},
      {"mom_50", with("MOM=50,"), "MOM = 50 is outside -99 to 3"},
      {"nzmax_zero", with("NZMAX=0,"), "NZMAX = 0 is outside 1 to 99"},
      {"lufm_negative", with("LUFM=-1,"), "LUFM = -1 is outside 0 to 9"},
      {"iter_huge", with("ITER=2147483647,"), "ITER = 2147483647 is outside -9 to 60"},
      {"mqw_past_table", with("MQW=400,"), "MQW = 400 is outside 0 to 399"},
      {"nq_zero", with("NQ=0,"), "NQ = 0 is outside 1 to 2147483647"},
      {"fehl_wide", with("FEHL=0.9,"), "FEHL = 0.9 is outside 0 to 0.05"},
      {"band_below_zero", with("V1Z=1.0, VD1Z=5,"), "V1Z = 1 leaves no volume band above 0"},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, JarvRefusedDeck, ::testing::ValuesIn(refused_decks()),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(JarvSafety, ASecondRunWhileTheFlagFileIsHeldIsRefusedBeforeItTouchesAnOutput) {
  const ts::ScratchDir dir("jarv_locked");
  previous_run_then(dir, deck("IORT=2,", pattern_d(kOrtho)));
  const int fd = ::open((dir / "JVLOG.LNK").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const auto before = ts::snapshot_folder(dir.path());
  const Timed r = run_in(dir.path(), 20.0);
  ::close(fd);
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.output.find("Another run of JARV is using this folder"), std::string::npos) << r.result.output;
  EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(dir.path())), std::vector<std::string>{});
  EXPECT_LT(r.seconds, 5.0 * kSlowdown);
  // Once the lock is given up the next run goes through.
  EXPECT_EQ(run_in(dir.path()).result.status, 0);
}

TEST(JarvSafety, TwoRunsStartedTogetherOneIsRefusedTheOtherCompletes) {
  // A run of a few tenths of a second (one triclinic case), so that both start while one holds the lock.
  const ts::ScratchDir dir("jarv_two");
  dir.write("JARV.DAT", deck("IORT=3, IZE=1,", pattern_d({5.1, 6.2, 7.3, 80.0, 95.0, 100.0})));
  auto a = std::async(std::launch::async, [&] { return run_in(dir.path()); });
  auto b = std::async(std::launch::async, [&] { return run_in(dir.path()); });
  const Timed ra = a.get(), rb = b.get();
  const Timed& refused = ra.result.status == 1 ? ra : rb;
  const Timed& done = ra.result.status == 1 ? rb : ra;
  ASSERT_EQ(refused.result.status, 1) << ra.result.output << rb.result.output;
  EXPECT_NE(refused.result.output.find("Another run of JARV is using this folder"), std::string::npos);
  EXPECT_EQ(refused.result.output.find("Powder-Indexing Program JARV"), std::string::npos);
  EXPECT_EQ(done.result.status, 0) << done.result.output;
  EXPECT_NE(done.result.output.find("End of JARV v7.01b indexing run"), std::string::npos);
  // The first run's outputs are complete.
  const auto ref = dir.records("JARV.REF");
  ASSERT_FALSE(ref.empty());
  EXPECT_EQ(ref.back(), "END" + std::string(77, ' '));
  const auto out = dir.records("JARV.OUT");
  ASSERT_FALSE(out.empty());
  EXPECT_NE(out[out.size() - 1].find("Total elapsed time for run:"), std::string::npos);
  EXPECT_EQ(dir.records("JARV.LOG").back().substr(0, 27), "JARV v7.01b run finished on");
}

// An output that cannot be opened: every other output stays as the previous run left it.
struct Obstacle {
  const char* name;
  void (*make)(const ts::ScratchDir&);
  const char* message;
};

class JarvOutputObstacle : public ::testing::TestWithParam<Obstacle> {};

TEST_P(JarvOutputObstacle, StopsTheRunBeforeAnyOutputIsEmptied) {
  const Obstacle& c = GetParam();
  const ts::ScratchDir dir("jarv_obstacle");
  previous_run_then(dir, deck("IORT=2,", pattern_d(kOrtho)));
  c.make(dir);
  const auto before = ts::snapshot_folder(dir.path());
  const Timed r = run_in(dir.path(), 20.0);
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.output.find(c.message), std::string::npos) << r.result.output;
  EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(dir.path())), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JarvOutputObstacle,
    ::testing::Values(
        Obstacle{"summary_is_a_folder",
                 [](const ts::ScratchDir& d) {
                   fs::remove(d / "JARV.SUM");
                   fs::create_directory(d / "JARV.SUM");
                 },
                 "Error while trying to open JARV.SUM"},
        Obstacle{"scratch_links_to_the_listing",
                 [](const ts::ScratchDir& d) {
                   fs::remove(d / "JARV.TMP");
                   fs::create_symlink("JARV.OUT", d / "JARV.TMP");
                 },
                 "Error while trying to open JARV.TMP"},
        Obstacle{"deck_links_to_the_input",
                 [](const ts::ScratchDir& d) {
                   fs::remove(d / "JARV.REF");
                   fs::create_symlink("JARV.DAT", d / "JARV.REF");
                 },
                 "Error while trying to open JARV.REF"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(JarvSafety, AReadOnlySummaryFileStopsTheRunBeforeAnyOutputIsEmptied) {
  if (::geteuid() == 0) GTEST_SKIP() << "a read-only file is writable for root";
  const ts::ScratchDir dir("jarv_readonly");
  previous_run_then(dir, deck("IORT=2,", pattern_d(kOrtho)));
  fs::permissions(dir / "JARV.SUM", fs::perms::owner_write, fs::perm_options::remove);
  const auto before = ts::snapshot_folder(dir.path());
  const Timed r = run_in(dir.path(), 20.0);
  EXPECT_EQ(r.result.status, 1);
  EXPECT_NE(r.result.output.find("Error while trying to open JARV.SUM"), std::string::npos) << r.result.output;
  EXPECT_EQ(ts::changed_entries(before, ts::snapshot_folder(dir.path())), std::vector<std::string>{});
}

// Values at the edges of their ranges: the run ends normally, in bounded time.
struct EdgeRun {
  const char* name;
  const char* assignments;
  const char* shown;
};

class JarvEdgeRun : public ::testing::TestWithParam<EdgeRun> {};

TEST_P(JarvEdgeRun, EndsNormallyAndSoon) {
  const EdgeRun& c = GetParam();
  const ts::ScratchDir dir("jarv_edge");
  auto d = pattern_d(kOrtho);
  if (std::string(c.name) == "widest_spread") d.back() = d.front() / 15.9;
  dir.write("JARV.DAT", deck(c.assignments, d));
  const Timed r = run_in(dir.path(), 60.0);
  EXPECT_FALSE(r.result.timed_out);
  EXPECT_EQ(r.result.status, 0) << r.result.output;
  EXPECT_NE(r.result.output.find("Stop - Program terminated."), std::string::npos);
  const std::string all = r.result.output + dir.read("JARV.OUT");
  EXPECT_NE(all.find(c.shown), std::string::npos) << c.shown;
  EXPECT_LT(r.seconds, 10.0 * kSlowdown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JarvEdgeRun,
    ::testing::Values(
        EdgeRun{"orthorhombic_time_limit", "IORT=2, TILI=-1.0,", "Timelimit applied in ORTHSCAN"},
        EdgeRun{"largest_walks", "IORT=2, IM=8, LUFM=2,", "SEARCH FOR ORTHORHOMBIC CELLS"},
        EdgeRun{"widest_tolerance", "IORT=2, FEHL=0.05,", "SEARCH FOR ORTHORHOMBIC CELLS"},
        EdgeRun{"largest_monoclinic", "IORT=0, IMON=2, MOM=3,", "SEARCH FOR MONOCLINIC CELLS"},
        EdgeRun{"largest_line_six", "IORT=3, IZE=1, H4MAX=4, K4MAX=4, L4MAX=4,", "CASE 1  (100) AND (010)"},
        EdgeRun{"widest_spread", "IORT=2,", "SEARCH FOR ORTHORHOMBIC CELLS"}),
    [](const auto& p) { return std::string(p.param.name); });

// The parameter-list reader replayed over mutated decks, seeded with the
// reproducers above: every deck reads or is refused with a message, and a
// deck that reads holds only values in their ranges.
TEST(JarvSafety, MutatedParameterListsReadOrAreRefused) {
  std::vector<std::string> seeds = {deck("IORT= 1, IMON= 1,\nLUFM= 0,\nH4MAX=4, K4MAX=4, L4MAX=4,", pattern_d(kOrtho))};
  for (const auto& c : refused_decks()) seeds.push_back(c.dat);
  const auto corpus = ts::mutated_corpus(seeds, 400, 7101);
  int read_ok = 0;
  for (size_t i = 0; i < corpus.size(); ++i) {
    JarvState st;
    TextSource src(ts::split_records(corpus[i]), "JARV.DAT");
    std::istringstream in;
    std::ostringstream out;
    Console console(in, out);
    const int status = run_program(console, [&] { read_deck(st, src); });
    ASSERT_TRUE(status == 0 || status == 1) << "deck " << i;
    if (status == 1) {
      EXPECT_NE(out.str().find("JARV.DAT"), std::string::npos) << "deck " << i << "\n" << out.str();
      continue;
    }
    ++read_ok;
    const Opa& o = st.opa;
    EXPECT_TRUE(o.IM >= 2 && o.IM <= 8 && o.MOM <= 3 && o.NLM >= 1 && o.NLM <= 5 && o.K4MAX <= 4 && o.H4MAX <= 4 &&
                o.L4MAX <= 4 && o.NZMAX >= 1 && o.FEHL > 0.0f && o.FEHL <= 0.05f)
        << "deck " << i;
    for (int32_t j = 1; j <= kMaxLines && o.D[j] >= 1.0e-5f; ++j)
      EXPECT_TRUE(o.D[j] >= 0.01f && o.D[j] <= 100.0f) << "deck " << i;
  }
  EXPECT_GT(read_ok, 0);
}

}  // namespace
}  // namespace halvorin::jarv
