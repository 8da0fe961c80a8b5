// PEMB's whole run, as a user starts it, on patterns computed from known cells: letters CTHOM,
// VMAX 4000, the first 20 d-values of the cell (fewer where the listing would pass gigabytes),
// in a scratch folder where every output file is written for real; with one core and with all
// of them.  The expensive patterns are the higher-symmetry lattices searched again in the
// lower systems, which accept (and list) many trial cells.  Work counters beside the times:
// trial cells, refinement steps, window values, subtrees (and those searched again),
// solutions listed and the listing's size.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "exhaustive/pbmain.h"
#include "lib/runtime/files.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

struct Pattern {
  const char* title;
  ts::Cell cell;
  ts::Centring centring;
  int count = 20;
  int thin = 0;        // every thin-th line left out (the weak ones of a measured list)
  bool noisy = false;  // 2-theta with noise, rounded to 0.001 degree
};

// The first `count` d-values of the cell (lines closer than 0.002 A in d as one), each with a
// deviation of 3E-4 of its value.
std::string deck(const Pattern& p) {
  ts::PatternOptions o;
  o.n_lines = 80;
  o.rounding = ts::Rounding::D;
  o.decimals = 5;
  if (p.noisy) {
    o.noise = ts::Noise::Gaussian;
    o.noise_amplitude = 0.008;
    o.seed = 7;
    o.rounding = ts::Rounding::TwoTheta;
    o.decimals = 3;
  }
  std::vector<double> d;
  int seen = 0;
  for (double v : ts::d_values(ts::generate_lines(p.cell, p.centring, o))) {
    if (!d.empty() && d.back() - v < 0.002) continue;
    ++seen;
    if (p.thin > 0 && seen % p.thin == 0) continue;
    if (static_cast<int>(d.size()) == p.count) break;
    d.push_back(v);
  }
  std::string text = "CTHOM       " + std::string(p.title) + "\n" + std::to_string(d.size()) + ",,,,,4000,,,,,1.540598\n";
  for (double v : d) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f\n", v, v * 3.0e-4);
    text += card;
  }
  return text;
}

// range(0): the cores, 0 for all the machine has.
void run(benchmark::State& state, const Pattern& p) {
  ts::ScratchDir dir("pemb_bench");
  dir.write("PEMB.DAT", deck(p));
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  halvorin::pemb::Workers workers;
  if (state.range(0) > 0) workers.count = static_cast<int32_t>(state.range(0));
  halvorin::pemb::RunReport report;
  uintmax_t listing = 0;
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream console;
    const int status =
        halvorin::pemb::run_pemb(halvorin::Arguments(std::vector<std::string>{"BENCH"}), in, console, {}, &workers, &report);
    if (status != 0) state.SkipWithError("PEMB ended with a failure status");
    listing = fs::file_size(dir / "PEMB.OUT");
  }
  fs::current_path(previous);
  state.counters["cores"] = workers.count;
  state.counters["trials"] = static_cast<double>(report.counts.trials);
  state.counters["refinements"] = static_cast<double>(report.counts.refinements);
  state.counters["window_values"] = static_cast<double>(report.counts.window_values);
  state.counters["subtrees"] = static_cast<double>(report.subtrees);
  state.counters["reruns"] = static_cast<double>(report.reruns);
  state.counters["solutions"] = report.solutions;
  state.counters["listing_MB"] = static_cast<double>(listing) / 1.0e6;
}

using C = ts::Centring;
void BM_PembTetragonalI(benchmark::State& s) { run(s, {"tetragonal I", {5.2, 5.2, 10.7, 90, 90, 90}, C::I}); }
void BM_PembHexagonal520(benchmark::State& s) { run(s, {"hexagonal 520 A3", {8.0, 8.0, 9.4, 90, 90, 120}, C::P}); }
void BM_PembOrthorhombicP(benchmark::State& s) { run(s, {"orthorhombic P", {4.2, 5.1, 6.3478, 90, 90, 90}, C::P}); }
void BM_PembRhombohedral(benchmark::State& s) { run(s, {"rhombohedral", {5.0, 5.0, 13.0, 90, 90, 120}, C::R}); }
void BM_PembMonoclinicCThinned(benchmark::State& s) {
  run(s, {"monoclinic C thinned", {7.45, 5.93, 10.21, 90, 103.6, 90}, C::C, 20, 3});
}
void BM_PembTetragonalP(benchmark::State& s) { run(s, {"tetragonal P", {6.2, 6.2, 4.3, 90, 90, 90}, C::P}); }
void BM_PembTrigonal(benchmark::State& s) { run(s, {"trigonal", {4.91, 4.91, 5.40, 90, 90, 120}, C::P}); }
// A measured-like cubic P list: with 20 lines its listing passes 7 GB; 14 lines keep it small.
void BM_PembCubicPMeasured(benchmark::State& s) {
  run(s, {"cubic P measured", {6.1, 6.1, 6.1, 90, 90, 90}, C::P, 14, 0, true});
}
// The long case: a cubic F cell near a = 10 A, a listing near 1.7 GB.
void BM_PembCubicF10(benchmark::State& s) { run(s, {"cubic F a=10", {10, 10, 10, 90, 90, 90}, C::F}); }

// The light patterns with one core and with all of them; the heavy ones (20 s and more on
// one core) with all cores only, so that every iteration stays short.
#define PEMB_BENCH(name) BENCHMARK(name)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()
#define PEMB_BENCH_ALL_CORES(name) BENCHMARK(name)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime()
PEMB_BENCH(BM_PembTetragonalI);
PEMB_BENCH(BM_PembHexagonal520);
PEMB_BENCH(BM_PembOrthorhombicP);
PEMB_BENCH(BM_PembRhombohedral);
PEMB_BENCH(BM_PembTetragonalP);
PEMB_BENCH_ALL_CORES(BM_PembMonoclinicCThinned);
PEMB_BENCH_ALL_CORES(BM_PembTrigonal);
PEMB_BENCH_ALL_CORES(BM_PembCubicPMeasured);
PEMB_BENCH_ALL_CORES(BM_PembCubicF10);

}  // namespace
