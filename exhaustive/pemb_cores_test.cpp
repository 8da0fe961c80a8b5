// The manager's subtrees searched on several cores: every output is the serial search's,
// whether the copies' logs are committed or every subtree is searched again on the state
// itself; and the commit of a log holds to the tests it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "exhaustive/pbdriver.h"
#include "exhaustive/pbsearch.h"
#include "exhaustive/pemb_test_support.h"
#include "exhaustive/subtrees.h"
#include "testsupport/testsupport.h"

namespace halvorin::pemb {
namespace {

namespace ts = halvorin::testsupport;

// d values of a known cell, lines closer than 0.002 A as one, each with a deviation of
// REL of its d; EXTRA is an extraneous d value put among them.
std::vector<std::string> deck(const std::string& letters, const std::string& params, const ts::Cell& cell, ts::Centring centring, int lines,
                              double rel, double extra = 0.0) {
  std::vector<double> d = testing::merged_d_values(cell, centring, lines);
  if (extra > 0.0) d.push_back(extra);
  std::string head = letters;
  head.resize(12, ' ');
  std::vector<std::string> cards = {head + "cores", params};
  for (double v : d) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f", v, v * rel);
    cards.emplace_back(card);
  }
  return cards;
}

// Every unit's records with the date, time and elapsed seconds blanked.
std::map<int32_t, std::vector<std::string>> outputs(const std::vector<std::string>& cards, int32_t workers,
                                                     bool rerun_all, int64_t* subtrees = nullptr) {
  testing::Bench b(cards);
  b.st.workers.count = workers;
  b.st.workers.rerun_all = rerun_all;
  b.st.workers.serial_seconds = 0.0;  // every subtree on the cores, however small the search
  PBDRIVER(b.st);
  if (subtrees) *subtrees = b.st.workers.subtrees;
  std::map<int32_t, std::vector<std::string>> all;
  for (int32_t lu : {0, 1, 2, 3, 4, 6, 7, 8, 9, 15}) {
    auto records = b.records(lu);
    for (auto& r : records) {
      if ((lu == 2 || lu == 4 || lu == 1) && r.size() >= 59) r.replace(43, 16, std::string(16, ' '));
      const size_t done = r.find("search completed");
      if (done != std::string::npos) r.resize(done);
    }
    all[lu] = std::move(records);
  }
  return all;
}

TEST(PembCores, OutputsOfAllCoresAndOfEveryRerunAreTheSerialOnes) {
  using C = ts::Centring;
  struct Case {
    const char* name;
    std::vector<std::string> cards;
  };
  const std::vector<Case> cases = {
      // many solutions: shared numbering, Q limits and best counts from many subtrees
      {"tetragonal I", deck("TO", "10,,,,,4000", {5.2, 5.2, 10.7, 90, 90, 90}, C::I, 10, 3.0e-4)},
      // one extraneous line allowed and present: the Q limit tests of unindexed lines
      {"orthorhombic P with an extraneous line",
       deck("O", "11,1", {4.2, 5.1, 6.3478, 90, 90, 90}, C::P, 10, 3.0e-4, 2.01234)},
      {"monoclinic P", deck("M", "8", {5.1, 6.3, 7.2, 90, 105, 90}, C::P, 8, 3.0e-4)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto serial = outputs(c.cards, 1, false);
    int64_t subtrees = 0;
    const auto cores = outputs(c.cards, 8, false, &subtrees);
    const auto rerun = outputs(c.cards, 8, true);
    EXPECT_GT(subtrees, 50);
    const auto& listing = serial.at(6);
    EXPECT_TRUE(std::any_of(listing.begin(), listing.end(), [](const std::string& r) { return r.rfind("Solution", 0) == 0; }));
    for (const auto& [lu, records] : serial) {
      SCOPED_TRACE("unit " + std::to_string(lu));
      EXPECT_EQ(cores.at(lu), records);
      EXPECT_EQ(rerun.at(lu), records);
    }
  }
}

TEST(PembCores, ALogWhoseQLimitTestComesOutOtherwiseDoesNotFit) {
  SharedValues v;
  v.QTAB.fill(1.0e-6f);
  for (auto& list : v.QLIST) list.fill(1.0e-6f);
  SubtreeLog log;
  log.test(SharedEvent::Kind::qtab_test, 1, 2.0e-6f, false);  // not below the limit
  EXPECT_TRUE(log_fits(log, v));
  // a volume inserted before the test raises the limit of one unindexed line above it
  SubtreeLog raised;
  raised.test(SharedEvent::Kind::qtab_insert, 1, 1.0e-5f, true);
  for (int k = 0; k < 9; ++k) raised.test(SharedEvent::Kind::qtab_insert, 1, 1.0e-5f, true);
  raised.test(SharedEvent::Kind::qtab_test, 1, 2.0e-6f, false);
  EXPECT_FALSE(log_fits(raised, v));
}

TEST(PembCores, ARejectedTrialsRecordsStandOnTheBestCountAtTheCommit) {
  testing::Bench b;
  SubtreeLog log;
  b.st.log = &log;
  for (int32_t nidx : {7, 5, 9}) {
    ASSERT_TRUE(beats_best(b.st, nidx));  // a copy writes the records always
    log.record(6, "trial " + std::to_string(nidx));
    end_best(b.st);
  }
  raise_best(b.st, 12);
  ASSERT_TRUE(beats_best(b.st, 11));
  log.record(6, "trial 11");
  end_best(b.st);
  b.st.log = nullptr;
  b.st.search.NBEST = 6;
  commit_log(b.st, log);
  EXPECT_EQ(b.out(), (std::vector<std::string>{"trial 7", "trial 9"}));
  EXPECT_EQ(b.st.search.NBEST, 12);
}

}  // namespace
}  // namespace halvorin::pemb
