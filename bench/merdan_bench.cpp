// MERDAN91: the cubic search of the bundled-size pattern, and whole runs on 20-line
// patterns computed from known cells (Cu Ka1, 2-theta to 0.01 deg) for the searches below
// cubic, the triclinic one included.
#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "dichotomy/control.h"
#include "dichotomy/cubic.h"
#include "dichotomy/input.h"
#include "dichotomy/mdmain.h"
#include "dichotomy/state.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/runtime/unit_table.h"

namespace {

std::vector<std::string> cards(const std::string& flags, const std::string& lines, int n) {
  return {"bench pattern", std::to_string(n) + " 2 " + flags, "/", "/", "/", lines};
}

// Primitive cubic a = 4 A, ten lines.
const char* kCubic = "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39";
// Orthorhombic 6.2 / 5.1 / 4.3 A.
const char* kOrtho =
    "14.27 17.37 20.64 22.56 25.18 27.10 28.78 30.76 33.81 35.16 35.68 38.13 39.94 41.12 41.99 "
    "43.74 43.77 44.57 45.76 46.05";
// Monoclinic 7 / 5 / 6 A, beta 105 deg.
const char* kMono =
    "13.08 15.28 17.37 17.72 22.09 22.63 23.48 24.92 26.34 26.85 28.89 30.22 30.83 31.93 32.36 "
    "33.95 35.16 35.25 35.79 35.89";
// Triclinic 4.9 / 5.4 / 5.4 A, 84 / 96 / 101 deg (V = 138.97 A**3).
const char* kTric =
    "16.56 16.77 18.50 22.59 22.66 23.81 24.67 25.99 26.28 27.29 30.00 32.01 32.17 33.47 33.92 "
    "35.69 36.28 36.59 37.01 37.50";

void whole_run(benchmark::State& state, const std::vector<std::string>& deck) {
  for (auto _ : state) {
    halvorin::MemoryUnits units;
    halvorin::merdan::MerdanState s;
    units.bind(s.units, {halvorin::merdan::Unit::LISTING, halvorin::merdan::Unit::CONSOLE});
    halvorin::TextSource source(deck, "bench.mdd");
    try {
      halvorin::merdan::MDMAIN(s, source);
    } catch (const halvorin::ProgramStop&) {
    }
    benchmark::DoNotOptimize(s.lt.VOLCAP);
  }
}

void BM_MerdanCubicSearch(benchmark::State& state) {
  halvorin::MemoryUnits units;
  halvorin::merdan::MerdanState prepared;
  units.bind(prepared.units, {halvorin::merdan::Unit::LISTING, halvorin::merdan::Unit::CONSOLE});
  halvorin::TextSource deck(cards("1 0 0 0 0 0", kCubic, 10), "cubic.mdd");
  if (!halvorin::merdan::read_and_list_input(prepared, deck)) {
    state.SkipWithError("pattern not usable");
    return;
  }
  halvorin::merdan::set_search_bounds(prepared);
  for (auto _ : state) {
    halvorin::merdan::MerdanState s = prepared;
    units.unit(halvorin::merdan::Unit::LISTING).records.clear();
    units.unit(halvorin::merdan::Unit::CONSOLE).records.clear();
    s.lt.VOLLOW = s.in.VOL_MIN;
    s.lt.VOLHIGH = s.main.VMAXS;
    halvorin::merdan::CUBSRCH(s, s.main.A_LOW, s.in.A_MAX, s.main.N_A);
    benchmark::DoNotOptimize(s.lt.VOLCAP);
  }
}
BENCHMARK(BM_MerdanCubicSearch);

void BM_MerdanOrthorhombicRun(benchmark::State& state) { whole_run(state, cards("0 0 0 1 0 0", kOrtho, 20)); }
BENCHMARK(BM_MerdanOrthorhombicRun)->Unit(benchmark::kMillisecond);

void BM_MerdanMonoclinicRun(benchmark::State& state) { whole_run(state, cards("0 0 0 0 1 0", kMono, 20)); }
BENCHMARK(BM_MerdanMonoclinicRun)->Unit(benchmark::kMillisecond);

void BM_MerdanTriclinicRun(benchmark::State& state) { whole_run(state, cards("0 0 0 0 0 1", kTric, 20)); }
BENCHMARK(BM_MerdanTriclinicRun)->Unit(benchmark::kMillisecond);

}  // namespace
