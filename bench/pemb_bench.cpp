// PEMB's whole run, as a user starts it, on patterns computed from known cells: letters CTHOM,
// VMAX 4000, the first d-values of the cell, in a scratch folder where every output file is
// written for real.  The expensive patterns are the higher-symmetry lattices searched again in
// the lower systems, which accept (and list) many trial cells.  Work counters beside the times:
// the solutions listed and the listing's size.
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

// The first `count` d-values of the cell (lines closer than 0.002 A in d as one), each with a
// deviation of 3E-4 of its value.
std::string deck(const std::string& title, const ts::Cell& cell, ts::Centring centring, int count) {
  ts::PatternOptions o;
  o.n_lines = 60;
  o.rounding = ts::Rounding::D;
  o.decimals = 5;
  std::vector<double> d;
  for (double v : ts::d_values(ts::generate_lines(cell, centring, o))) {
    if (!d.empty() && d.back() - v < 0.002) continue;
    if (static_cast<int>(d.size()) == count) break;
    d.push_back(v);
  }
  std::string text = "CTHOM       " + title + "\n" + std::to_string(d.size()) + ",,,,,4000,,,,,1.540598\n";
  for (double v : d) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f\n", v, v * 3.0e-4);
    text += card;
  }
  return text;
}

void run(benchmark::State& state, const std::string& title, const ts::Cell& cell, ts::Centring centring, int count) {
  ts::ScratchDir dir("pemb_bench");
  dir.write("PEMB.DAT", deck(title, cell, centring, count));
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  size_t solutions = 0;
  uintmax_t listing = 0;
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream console;
    const int status = halvorin::pemb::run_pemb(halvorin::Arguments(std::vector<std::string>{"BENCH"}), in, console);
    if (status != 0) state.SkipWithError("PEMB ended with a failure status");
    solutions = dir.records("PEMB.SUM").size();
    listing = fs::file_size(dir / "PEMB.OUT");
  }
  fs::current_path(previous);
  state.counters["solutions"] = static_cast<double>(solutions);
  state.counters["listing_MB"] = static_cast<double>(listing) / 1.0e6;
}

using C = ts::Centring;
void BM_PembMonoclinicP(benchmark::State& s) { run(s, "monoclinic P", {5.1, 6.3, 7.2, 90, 105, 90}, C::P, 10); }
void BM_PembMonoclinicC(benchmark::State& s) { run(s, "monoclinic C", {7.45, 5.93, 10.21, 90, 103.6, 90}, C::C, 8); }
void BM_PembOrthorhombicP(benchmark::State& s) { run(s, "orthorhombic P", {4.2, 5.1, 6.3478, 90, 90, 90}, C::P, 10); }
void BM_PembTetragonalI(benchmark::State& s) { run(s, "tetragonal I", {5.2, 5.2, 10.7, 90, 90, 90}, C::I, 10); }
void BM_PembRhombohedral(benchmark::State& s) { run(s, "rhombohedral", {5.0, 5.0, 13.0, 90, 90, 120}, C::R, 10); }
void BM_PembHexagonal520(benchmark::State& s) { run(s, "hexagonal 520 A3", {8.0, 8.0, 9.4, 90, 90, 120}, C::P, 10); }
// The long case: a cubic F cell near a = 10 A (about a minute, a listing over a gigabyte).
void BM_PembCubicF10(benchmark::State& s) { run(s, "cubic F a=10", {10, 10, 10, 90, 90, 90}, C::F, 12); }

BENCHMARK(BM_PembMonoclinicP)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PembMonoclinicC)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PembOrthorhombicP)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PembTetragonalI)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PembRhombohedral)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PembHexagonal520)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_PembCubicF10)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
