// SOVA: a whole problem from the lines alone (zone search, basis sets, the dichotomy per basis
// set, standard form, refinement and report) on patterns of known monoclinic and triclinic
// cells, with the outputs unbound so that the search itself is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gridsearch/sova_driver.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = halvorin::testsupport;
using halvorin::sova::SovaState;

std::vector<std::string> deck(const ts::Cell& cell, int n, double noise) {
  ts::PatternOptions o;
  o.n_lines = n;
  o.wavelength = 1.5406;
  o.rounding = ts::Rounding::TwoTheta;
  o.decimals = 4;
  if (noise > 0.0) {
    o.noise = ts::Noise::Uniform;
    o.noise_amplitude = noise;
  }
  const auto lines = ts::generate_lines(cell, ts::Centring::P, o);
  std::vector<std::string> cards = {"BENCH", "", ""};
  std::string c;
  char buf[32];
  for (size_t i = 0; i < lines.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%10.4f", lines[i].two_theta);
    c += buf;
    if (c.size() == 80 || i + 1 == lines.size()) {
      cards.push_back(c);
      c.clear();
    }
  }
  cards.emplace_back("");
  return cards;
}

void run(benchmark::State& state, const ts::Cell& cell, int n, double noise) {
  const std::vector<std::string> cards = deck(cell, n, noise);
  for (auto _ : state) {
    auto st = std::make_unique<SovaState>();
    halvorin::sova::SovaIo io;
    io.deck = halvorin::zone::Deck(cards, "SOVA.DAT");
    st->io = &io;
    halvorin::sova::run(*st);
    benchmark::DoNotOptimize(st->latt.LATT[1][7]);
  }
}

void BM_SovaMonoclinic24(benchmark::State& s) { run(s, {7.0, 8.0, 9.0, 90.0, 100.0, 90.0}, 24, 0.0); }
void BM_SovaMonoclinic26Noise(benchmark::State& s) { run(s, {10.2, 7.3, 6.1, 90.0, 113.0, 90.0}, 26, 0.01); }
void BM_SovaTriclinic25(benchmark::State& s) { run(s, {5.1, 6.3, 7.7, 82.0, 95.5, 101.0}, 25, 0.0); }
void BM_SovaTriclinic30Noise(benchmark::State& s) { run(s, {6.3, 7.9, 10.4, 99.0, 104.0, 87.0}, 30, 0.01); }

BENCHMARK(BM_SovaMonoclinic24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SovaMonoclinic26Noise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SovaTriclinic25)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SovaTriclinic30Noise)->Unit(benchmark::kMillisecond);

}  // namespace
