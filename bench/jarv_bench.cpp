// JARV on a 25-line orthorhombic pattern (a = 5.1, b = 6.3, c = 7.7): the
// whole run (search, evaluation, deck and refinement stage) in a scratch folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "indexspace/jvmain.h"
#include "lib/runtime/stop.h"

namespace {

namespace fs = std::filesystem;

void BM_JarvOrthorhombic25Lines(benchmark::State& state) {
  std::set<double> qs;
  for (int h = 0; h <= 6; ++h)
    for (int k = 0; k <= 6; ++k)
      for (int l = 0; l <= 6; ++l)
        if (h + k + l > 0) qs.insert(std::round((h * h / 26.01 + k * k / 39.69 + l * l / 59.29) * 1e9) / 1e9);
  const fs::path dir = fs::temp_directory_path() / ("jarv_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "JARV.DAT");
    f << "Orthorhombic benchmark 5.1 6.3 7.7\n&OPA\nIORT=2, IMON=0,\nD(1)=\n";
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
BENCHMARK(BM_JarvOrthorhombic25Lines)->Unit(benchmark::kMillisecond);

}  // namespace
