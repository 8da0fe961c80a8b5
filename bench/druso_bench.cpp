// DRUSO90's lower-symmetry trials on 25-line patterns generated from known cells: the
// monoclinic passes and the triclinic stage each run to their end (no cell is good enough
// to stop them), so the figure is the cost of the whole search of that system.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "lib/runtime/stop.h"
#include "lib/runtime/unit.h"
#include "testsupport/testsupport.h"
#include "trialerror/druso.h"

namespace {

namespace ts = halvorin::testsupport;
using halvorin::druso::Druso;

std::vector<std::string> deck(const ts::Cell& cell, const std::string& keywords) {
  ts::PatternOptions o;
  o.n_lines = 25;
  o.wavelength = 1.5405981;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 2;
  std::vector<std::string> cards = {"BENCH"};
  double last = 0;
  for (double t : ts::two_theta_values(ts::generate_lines(cell, ts::Centring::P, o))) {
    if (t - last < 0.05) continue;
    last = t;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%16.6f", t);
    cards.emplace_back(buf);
  }
  cards.emplace_back("        0.000000");
  cards.push_back(keywords);
  return cards;
}

void run(benchmark::State& state, const ts::Cell& cell, const std::string& keywords) {
  const auto cards = deck(cell, keywords);
  for (auto _ : state) {
    halvorin::MemoryUnit con, out, cnd;
    halvorin::TextSource src(cards, "bench.dat");
    auto st = std::make_unique<Druso>();
    st->units.bind(halvorin::druso::CON, &con);
    st->units.bind(halvorin::druso::OUT, &out);
    st->units.bind(halvorin::druso::CND, &cnd);
    st->io.input = &src;
    try {
      halvorin::druso::run_blocks(*st);
    } catch (const halvorin::ProgramStop&) {
    }
    benchmark::DoNotOptimize(out.records.size());
  }
}

// The orthogonal phases are left out (OMIT=1 starts at orthorhombic); MERIT is out of reach.
void BM_DrusoMonoclinicTrials(benchmark::State& state) {
  run(state, {7.2, 5.4, 8.8, 90, 97, 90}, "CHOICE=3,OMIT=1,MONO=120,MONOGAM=0,MERIT=100000,TRIC=-1,END*");
}
void BM_DrusoTriclinicTrials(benchmark::State& state) {
  run(state, {5.1, 6.3, 7.2, 80, 95, 105}, "CHOICE=3,TRIC=1,MERIT=100000,END*");
}
BENCHMARK(BM_DrusoMonoclinicTrials)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_DrusoTriclinicTrials)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
