// JARV on 25-line patterns: the whole run (search, evaluation, deck and
// refinement stage) in a scratch folder, orthorhombic and triclinic.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "indexspace/jvmain.h"
#include "lib/runtime/stop.h"

namespace {

namespace fs = std::filesystem;

// Runs JARV on the 25 lowest of the Q-values after the given list opening.
void run_deck(benchmark::State& state, const char* head, const std::set<double>& qs) {
  const fs::path dir = fs::temp_directory_path() / ("jarv_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "JARV.DAT");
    f << head;
    int n = 0;
    for (double q : qs) {
      if (++n > 25) break;
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.5f,", 1.0 / std::sqrt(q));
      f << buf << '\n';
    }
    f << "/\n";
  }
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out;
    halvorin::Console console(in, out);
    halvorin::Arguments args(std::vector<std::string>{"BENCH"});
    const int status = halvorin::run_program(console, [&] { halvorin::jarv::run_jarv(args, console); });
    if (status != 0) state.SkipWithError("JARV run failed");
  }
  fs::current_path(previous);
  fs::remove_all(dir);
}

void BM_JarvOrthorhombic25Lines(benchmark::State& state) {
  std::set<double> qs;
  for (int h = 0; h <= 6; ++h)
    for (int k = 0; k <= 6; ++k)
      for (int l = 0; l <= 6; ++l)
        if (h + k + l > 0) qs.insert(std::round((h * h / 26.01 + k * k / 39.69 + l * l / 59.29) * 1e9) / 1e9);
  run_deck(state, "Orthorhombic benchmark 5.1 6.3 7.7\n&OPA\nIORT=2, IMON=0,\nD(1)=\n", qs);
}
BENCHMARK(BM_JarvOrthorhombic25Lines)->Unit(benchmark::kMillisecond);

// The Q-values (1/A^2) of the lattice points of a cell with |h|, |k| up to 8
// and l up to 14.
std::set<double> cell_qs(double a, double b, double c, double al, double be, double ga) {
  const double deg = std::acos(-1.0) / 180.0;
  const double ca = std::cos(al * deg), cb = std::cos(be * deg), cg = std::cos(ga * deg);
  const double g[3][3] = {{a * a, a * b * cg, a * c * cb}, {a * b * cg, b * b, b * c * ca}, {a * c * cb, b * c * ca, c * c}};
  // Reciprocal metric: the inverse of the direct one by cofactors.
  double r[3][3];
  const double det = g[0][0] * (g[1][1] * g[2][2] - g[1][2] * g[2][1]) - g[0][1] * (g[1][0] * g[2][2] - g[1][2] * g[2][0]) +
                     g[0][2] * (g[1][0] * g[2][1] - g[1][1] * g[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3, i2 = (j + 2) % 3, j1 = (i + 1) % 3, j2 = (i + 2) % 3;
      r[i][j] = (g[i1][j1] * g[i2][j2] - g[i1][j2] * g[i2][j1]) / det;
    }
  std::set<double> qs;
  for (int h = -8; h <= 8; ++h)
    for (int k = -8; k <= 8; ++k)
      for (int l = 0; l <= 14; ++l) {
        const int v[3] = {h, k, l};
        double q = 0.0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) q += v[i] * v[j] * r[i][j];
        if (q > 1e-9) qs.insert(std::round(q * 1e9) / 1e9);
      }
  return qs;
}

// The triclinic search only (IORT=3) on the 25 lowest lines of a = 5.1,
// b = 6.2, c = 7.3, alpha = 80, beta = 95, gamma = 100.
void BM_JarvTriclinic25Lines(benchmark::State& state) {
  run_deck(state, "Triclinic benchmark\n&OPA\nIORT=3,\nD(1)=\n", cell_qs(5.1, 6.2, 7.3, 80, 95, 100));
}
BENCHMARK(BM_JarvTriclinic25Lines)->Unit(benchmark::kMillisecond);

// One triclinic case on its own (IZE = the argument, so that no other case
// follows) on the 25 lowest lines of a = 5.4, b = 6.5, c = 7.8, alpha = 80,
// beta = 95, gamma = 100: what each case costs.
void BM_JarvTriclinicCase(benchmark::State& state) {
  const std::string head = "Triclinic case benchmark\n&OPA\nIORT=3, IZE=" + std::to_string(state.range(0)) + ",\nD(1)=\n";
  run_deck(state, head.c_str(), cell_qs(5.4, 6.5, 7.8, 80, 95, 100));
}
BENCHMARK(BM_JarvTriclinicCase)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

// The monoclinic search only (IORT=0, IMON=2), both trials when the first
// finds nothing above M20 = 10, on a = 5.9, b = 7.1, c = 8.2, beta = 103.
void BM_JarvMonoclinic25Lines(benchmark::State& state) {
  run_deck(state, "Monoclinic benchmark\n&OPA\nIORT=0, IMON=2,\nD(1)=\n", cell_qs(5.9, 7.1, 8.2, 90, 103, 90));
}
BENCHMARK(BM_JarvMonoclinic25Lines)->Unit(benchmark::kMillisecond);

// The long-axis monoclinic pattern: c = 29.5 A is the unique axis.
void BM_JarvMonoclinicLongAxis(benchmark::State& state) {
  run_deck(state, "Monoclinic long axis benchmark\n&OPA\nIORT=0, IMON=2,\nD(1)=\n",
           cell_qs(7.9, 8.6, 29.5, 90, 90, 104));
}
BENCHMARK(BM_JarvMonoclinicLongAxis)->Unit(benchmark::kMillisecond);

}  // namespace
