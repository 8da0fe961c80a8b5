// ZEL12 on a 24-line pattern, the whole problem from the deck to the end card: the
// orthorhombic pattern that the first run solves, and random lines that take both runs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "lib/runtime/stop.h"
#include "zone12/driver.h"
#include "zone12/zel12_io.h"

namespace {

// Makes the cards of one problem: three head cards, the 2-theta values, a blank card and END.
std::vector<std::string> deck(const std::vector<double>& two_theta) {
  std::vector<std::string> cards = {"BENCH", "9", ""};
  std::string card;
  for (size_t i = 0; i < two_theta.size(); ++i) {
    char f[16];
    std::snprintf(f, sizeof f, "%10.4f", two_theta[i]);
    card += f;
    // Eight fields of ten columns fill a card; the second condition writes a shorter last card.
    // The 24 lines here give three full ones.
    if (i % 8 == 7 || i + 1 == two_theta.size()) {
      cards.push_back(card);
      card.clear();
    }
  }
  cards.emplace_back("");
  cards.emplace_back("END");
  return cards;
}

// The set sorts the values and merges equal ones. Each is 1E4/d**2 rounded to 0.001, hence the
// division by 200 below: for 001, x = 102.631 gives 2-theta near 8.95.
std::vector<double> orthorhombic_lines() {
  const double a = 5.123, b = 7.456, c = 9.871, lambda = 1.5406;
  std::set<double> q;
  for (int h = 0; h <= 6; ++h)
    for (int k = 0; k <= 8; ++k)
      for (int l = 0; l <= 10; ++l)
        if (h + k + l > 0) q.insert(std::round(1e7 * (h * h / (a * a) + k * k / (b * b) + l * l / (c * c))) / 1e3);
  std::vector<double> tt;
  for (double x : q) {
    if (tt.size() == 24) break;
    tt.push_back(2.0 * std::asin(std::sqrt(x) * lambda / 200.0) * 180.0 / M_PI);
  }
  return tt;
}

// Fixed seed, so each run gets the same list. Steps lie between 0.4 and 2.398 degrees, which keeps
// the angles ascending and below 67.
std::vector<double> random_lines() {
  std::vector<double> tt;
  double t = 9.0;
  uint32_t seed = 12345;
  for (int i = 0; i < 24; ++i) {
    seed = seed * 1103515245u + 12345u;
    t += 0.4 + static_cast<double>((seed >> 16) % 1000) / 500.0;
    tt.push_back(t);
  }
  return tt;
}

void run_deck(benchmark::State& state, const std::vector<std::string>& cards) {
  for (auto _ : state) {
    halvorin::zel12::Zel12State st;
    halvorin::zel12::CapturedIo io;
    io.attach(st, cards);
    // ZONEMAIN may end by throwing ProgramStop; that ends the problem and not the benchmark.
    try {
      halvorin::zel12::ZONEMAIN(st);
    } catch (const halvorin::ProgramStop&) {
    }
    benchmark::DoNotOptimize(io.records(halvorin::zel12::Out::LISTING).size());
  }
}

void BM_Zel12Orthorhombic24(benchmark::State& state) { run_deck(state, deck(orthorhombic_lines())); }
void BM_Zel12RandomBothRuns24(benchmark::State& state) { run_deck(state, deck(random_lines())); }

BENCHMARK(BM_Zel12Orthorhombic24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zel12RandomBothRuns24)->Unit(benchmark::kMillisecond);

}  // namespace
