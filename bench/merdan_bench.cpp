// MERDAN91: the cubic search of the bundled-size pattern, whole runs of one system on
// 20-line patterns computed from known cells, and whole runs with all six systems, volumes
// up to 3000 A**3 and the first 20 lines (Cu Ka1) of higher-symmetry cells made by the test
// support, exact or with measurement errors and narrow or wide error windows, each writing its listing to a real file, once on one core (/1) and once on all the
// machine's cores (/0).  The counters beside the times are the work the run did: triclinic
// cells kept by the solution handler, the boxes accepted at each level up to the last kept
// triclinic cell (level 1, levels 1 to 7 together, level 8) and the listing size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dichotomy/control.h"
#include "dichotomy/cubic.h"
#include "dichotomy/input.h"
#include "dichotomy/mdmain.h"
#include "dichotomy/state.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "lib/runtime/unit_table.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace {

namespace ts = halvorin::testsupport;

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

// A pattern of a known cell: the first `n` lines, 2-theta to 0.001 deg; `thin` drops every
// third line from the seventh on (the weak lines a measured list misses).  `tolerance` is the
// error window of the deck (deg 2-theta); `noise` the half-width of the uniform error put on
// every line, as a measured list has.
struct Pattern {
  ts::Cell cell;
  ts::Centring centring;
  int n = 20;
  bool thin = false;
  double tolerance = 0.03;
  double noise = 0.0;
  std::uint64_t seed = 1;
};

std::string deck_of(const Pattern& p) {
  ts::PatternOptions options{.n_lines = p.thin ? 30 : p.n, .rounding = ts::Rounding::TwoTheta, .decimals = 3};
  if (p.noise > 0.0) {
    options.noise = ts::Noise::Uniform;
    options.noise_amplitude = p.noise;
    options.seed = p.seed;
  }
  const auto lines = ts::generate_lines(p.cell, p.centring, options);
  std::vector<double> kept;
  const std::vector<double> tt = ts::two_theta_values(lines);
  for (size_t i = 0; i < tt.size() && kept.size() < static_cast<size_t>(p.n); ++i)
    if (!(p.thin && i >= 6 && i % 3 == 2)) kept.push_back(tt[i]);
  std::ostringstream o;
  o << "bench pattern\n" << kept.size() << " 2 1 1 1 1 1 1\n0 0 0 0 3000 0 0\n0 0 0 0\n" << p.tolerance
    << " 0\n";
  char buf[32];
  for (size_t i = 0; i < kept.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%.3f", kept[i]);
    o << buf << ((i + 1) % 8 == 0 || i + 1 == kept.size() ? "\n" : " ");
  }
  return o.str();
}

// All six systems through the program's own file handling: the deck and the listing are
// real files in a scratch folder.
void all_systems_run(benchmark::State& state, const Pattern& p) {
  const auto workers = static_cast<int32_t>(state.range(0));
  ts::ScratchDir dir("merdanbench");
  dir.write("BENCH.MDD", deck_of(p));
  const std::string deck = (dir / "BENCH.MDD").string(), listing = (dir / "BENCH.MDO").string();
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out;
    halvorin::Console console(in, out);
    halvorin::Arguments args(std::vector<std::string>{deck, listing});
    try {
      halvorin::merdan::run_merdan(args, console, workers);
    } catch (const halvorin::ProgramStop&) {
    }
  }
  const std::vector<std::string> recs = dir.records("BENCH.MDO");
  double solutions = 0, level1 = 0, levels = 0, level8 = 0, bytes = 0;
  for (const std::string& r : recs) {
    bytes += static_cast<double>(r.size() + 1);
    const size_t at = r.find("ITERATION NUMBER AT EACH DICHOTOMY :");
    if (at == std::string::npos) continue;
    solutions += 1;
    // eight I5 fields after the text
    levels = 0;
    for (size_t l = 0; l < 8; ++l) {
      const double n = std::atof(r.substr(at + 37 + 5 * l, 5).c_str());
      if (l == 0) level1 = n;
      if (l < 7) levels += n;
      else level8 = n;
    }
  }
  state.counters["tri_kept_cells"] = solutions;
  state.counters["tri_level1_boxes"] = level1;
  state.counters["tri_boxes_1to7"] = levels;
  state.counters["tri_level8_tables"] = level8;
  state.counters["listing_bytes"] = bytes;
}

#define MERDAN_PATTERN(name, ...)                                                       \
  void BM_MerdanAll_##name(benchmark::State& state) { all_systems_run(state, __VA_ARGS__); } \
  BENCHMARK(BM_MerdanAll_##name)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime()

MERDAN_PATTERN(TetragonalP11Lines, {{4.2, 4.2, 3.1, 90, 90, 90}, ts::Centring::P, 11});
MERDAN_PATTERN(Rhombohedral, {{5.0, 5.0, 13.0, 90, 90, 120}, ts::Centring::R});
MERDAN_PATTERN(TetragonalI, {{5.5, 5.5, 9.0, 90, 90, 90}, ts::Centring::I});
MERDAN_PATTERN(MonoclinicCThinned, {{9.2, 6.1, 8.0, 90, 101, 90}, ts::Centring::C, 20, true});
MERDAN_PATTERN(CubicF, {{10.0, 10.0, 10.0, 90, 90, 90}, ts::Centring::F});
MERDAN_PATTERN(Hexagonal520, {{8.0, 8.0, 9.4, 90, 90, 120}, ts::Centring::P});
MERDAN_PATTERN(Orthorhombic540, {{6.0, 9.0, 10.0, 90, 90, 90}, ts::Centring::P});
MERDAN_PATTERN(TrigonalP, {{6.5, 6.5, 7.0, 90, 90, 120}, ts::Centring::P});
MERDAN_PATTERN(OrthorhombicC, {{5.2, 8.9, 6.4, 90, 90, 90}, ts::Centring::C});
MERDAN_PATTERN(CubicP, {{5.6, 5.6, 5.6, 90, 90, 90}, ts::Centring::P});
MERDAN_PATTERN(Triclinic, {{5.1, 6.2, 7.3, 80, 95, 105}, ts::Centring::P});
// Wider error windows, where the triclinic search below the true cell's volume keeps whole
// families of small cells alive down to the last level.
MERDAN_PATTERN(TetragonalP11LinesWide, {{4.2, 4.2, 3.1, 90, 90, 90}, ts::Centring::P, 11, false, 0.08});
MERDAN_PATTERN(TetragonalPMeasuredWide, {{4.2, 4.2, 3.1, 90, 90, 90}, ts::Centring::P, 20, false, 0.08, 0.02, 1});
MERDAN_PATTERN(MonoclinicCThinnedWide, {{9.2, 6.1, 8.0, 90, 101, 90}, ts::Centring::C, 20, true, 0.08, 0.01, 5});
MERDAN_PATTERN(OrthorhombicCMeasuredWide, {{5.2, 8.9, 6.4, 90, 90, 90}, ts::Centring::C, 20, false, 0.05, 0.01, 15});
MERDAN_PATTERN(RhombohedralMeasuredWide, {{5.0, 5.0, 13.0, 90, 90, 120}, ts::Centring::R, 20, false, 0.05, 0.01, 13});

}  // namespace
