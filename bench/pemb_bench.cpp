// PEMB's exhaustive search on 20-line patterns computed from known cells: the whole search of
// one system (or of every system down to monoclinic), with the time per trial cell tested.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "exhaustive/pbdriver.h"
#include "exhaustive/state.h"
#include "lib/runtime/format.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = halvorin::testsupport;

std::vector<std::string> deck(const std::string& letters, const ts::Cell& cell) {
  ts::PatternOptions o;
  o.n_lines = 30;
  o.rounding = ts::Rounding::D;
  o.decimals = 5;
  std::vector<double> d;
  for (double v : ts::d_values(ts::generate_lines(cell, ts::Centring::P, o))) {
    if (!d.empty() && d.back() - v < 0.002) continue;
    if (d.size() == 20) break;
    d.push_back(v);
  }
  std::string head = letters;
  head.resize(12, ' ');
  std::vector<std::string> cards = {head + "BENCH", std::to_string(d.size()) + ",,,,,,,,,,1.540598"};
  for (double v : d) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f", v, v * 3.0e-4);
    cards.emplace_back(card);
  }
  return cards;
}

void run(benchmark::State& state, const std::string& letters, const ts::Cell& cell) {
  const auto cards = deck(letters, cell);
  int64_t trials = 0;
  for (auto _ : state) {
    auto st = std::make_unique<halvorin::pemb::PembState>();
    halvorin::TextSource src(cards, "PEMB.DAT");
    st->io.deck = &src;
    halvorin::pemb::PBDRIVER(*st);
    trials = st->search.NTRIALS;
    benchmark::DoNotOptimize(st->runlog.NSOL);
  }
  state.counters["trial_cells"] = static_cast<double>(trials);
  // Seconds per trial cell tested (the search's whole time over its trials).
  state.counters["time_per_trial"] =
      benchmark::Counter(static_cast<double>(trials), benchmark::Counter::kIsIterationInvariantRate |
                                                          benchmark::Counter::kInvert);
}

void BM_PembCubic(benchmark::State& s) { run(s, "C", {4.0, 4.0, 4.0, 90, 90, 90}); }
void BM_PembTetragonal(benchmark::State& s) { run(s, "T", {4.5, 4.5, 6.2, 90, 90, 90}); }
void BM_PembHexagonal(benchmark::State& s) { run(s, "H", {3.1, 3.1, 5.0, 90, 90, 120}); }
void BM_PembOrthorhombic(benchmark::State& s) { run(s, "O", {4.2, 5.1, 6.3478, 90, 90, 90}); }
void BM_PembMonoclinic(benchmark::State& s) { run(s, "M", {5.1, 6.3, 7.2, 90, 90, 105}); }
// Every search down to monoclinic on a monoclinic pattern, as a run without the triclinic
// letter makes it.
void BM_PembDownToMonoclinic(benchmark::State& s) { run(s, "CTHOM", {5.1, 6.3, 7.2, 90, 90, 105}); }

BENCHMARK(BM_PembCubic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PembTetragonal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PembHexagonal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PembOrthorhombic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PembMonoclinic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PembDownToMonoclinic)->Unit(benchmark::kMillisecond);

}  // namespace
