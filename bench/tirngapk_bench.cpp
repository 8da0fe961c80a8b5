// TIRNGAPK: the dichotomy over Alpha* and Beta* (box tests down to the seventh level) and
// the whole GAPK stage on the cells it finds, for a monoclinic and a triclinic basis set.
#include <benchmark/benchmark.h>

#include <memory>

#include "gridsearch/tirn_deck.h"
#include "gridsearch/tirn_gapk.h"
#include "gridsearch/tirn_search.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = halvorin::testsupport;
using halvorin::tirngapk::TirnState;

// Builds a fresh search problem from a known cell. Four of the powder constants are handed over,
// q[0], q[1], q[2] and q[5]; q[3] and q[4] stay out, as the search runs over Alpha* and Beta*
// itself.
std::unique_ptr<TirnState> problem(const ts::Cell& cell) {
  auto st = std::make_unique<TirnState>();
  const ts::PowderConstants q = ts::powder_constants_from_cell(cell);
  auto& p = st->prob;
  p.QA = static_cast<float>(q[0]);
  p.QB = static_cast<float>(q[1]);
  p.QC = static_cast<float>(q[2]);
  p.QF = static_cast<float>(q[5]);
  p.WAVEL = 1.54056f;
  p.ALPMIN = 60.0f;
  p.BETMIN = 60.0f;
  p.LRECTAN = 1;
  ts::PatternOptions o;
  o.n_lines = 30;
  o.wavelength = 1.54056;
  o.rounding = ts::Rounding::D;
  o.decimals = 4;
  const auto lines = ts::generate_lines(cell, ts::Centring::P, o);
  p.N = static_cast<int32_t>(lines.size());
  // D is filled from index 1: lines[0] goes to D[1], and the last line to D[N].
  for (size_t i = 0; i < lines.size(); ++i) p.D[i + 1] = static_cast<float>(lines[i].d);
  p.NDECK = p.N;
  return st;
}

void run(benchmark::State& state, const ts::Cell& cell, bool stage) {
  // The search leaves its cells in the state, so each iteration needs a new one; building it is
  // part of the measured time.
  for (auto _ : state) {
    auto st = problem(cell);
    halvorin::tirngapk::line_windows(*st);
    halvorin::tirngapk::search(*st);
    // These steps work on the cells that the search has put into the state, so they must follow
    // it, in this order.
    if (stage) {
      halvorin::tirngapk::print_trial_cells(*st);
      halvorin::tirngapk::MKDECK(*st);
      halvorin::tirngapk::GAPKRUN(*st);
    }
    benchmark::DoNotOptimize(st->store.count);
  }
}

void BM_TirnSearchMonoclinic(benchmark::State& s) { run(s, {9.1, 5.6, 7.3, 90, 104.5, 90}, false); }
void BM_TirnSearchTriclinic(benchmark::State& s) { run(s, {5.1, 6.3, 7.7, 82.0, 95.5, 101.0}, false); }
void BM_TirnWholeRunTriclinic(benchmark::State& s) { run(s, {5.1, 6.3, 7.7, 82.0, 95.5, 101.0}, true); }

BENCHMARK(BM_TirnSearchMonoclinic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TirnSearchTriclinic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TirnWholeRunTriclinic)->Unit(benchmark::kMillisecond);

}  // namespace
