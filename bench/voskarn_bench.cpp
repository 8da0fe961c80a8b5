// VOSKARN on a summary file of 1000 solutions of all crystal systems: the whole run,
// reading, analysis, listing and running summary, in a scratch folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "symmetry/vosmain.h"

namespace {

namespace fs = std::filesystem;

void BM_Voskarn1000Solutions(benchmark::State& state) {
  struct Cell {
    double a, b, c, al, be, ga;
    char letter;
  };
  const Cell cells[] = {{5.43, 5.43, 5.43, 90, 90, 90, 'F'}, {4, 4, 9, 90, 90, 90, 'I'},   {3, 3, 5, 90, 90, 120, 'P'},
                        {5, 5, 12, 90, 90, 120, 'R'},        {5, 7, 9, 90, 90, 90, 'C'},   {6, 5, 7, 90, 100, 90, 'P'},
                        {5.1, 6.2, 7.3, 81, 95, 102, 'P'},   {5, 6, 7, 90, 90.3, 90, 'P'}, {5, 5.05, 7, 90, 90, 90, 'P'},
                        {10.2, 11.7, 8.3, 90, 97.5, 90, 'C'}};
  // The process id keeps two benchmark runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("voskarn_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The stream lives in its own block, so the file is flushed and closed before the timed run
    // reads it.
    std::ofstream f(dir / "BENCH.SUM");
    char buf[400];
    for (int i = 0; i < 1000; ++i) {
      // The divisor must equal the length of the table: each of the ten cells is written 100
      // times.
      const Cell& c = cells[i % 10];
      // The fields take 177 columns and the title 19, so a record of 196 characters fits the
      // buffer well.
      std::snprintf(buf, sizeof buf,
                    "%2d%8s%11.3f%6.2f %c %-12s %-7s %-8s%7s%9.4f%9.4f%9.4f%8.3f%8.3f%8.3f%10.4f%10.4f%10.4f%10.4f%10.4f%10.4f"
                    " Benchmark solution",
                    20, "    50.0", 100.0, 1.0, c.letter, "HURP6 v6", "17Dec26", "01:02:03", "   1234", c.a, c.b, c.c, c.al,
                    c.be, c.ga, 100.0, 100.0, 100.0, 0.0, 0.0, 0.0);
      f << buf << '\n';
    }
  }
  // The run is given the bare name BENCH, so the scratch folder must be the current one; the old
  // folder is restored before the scratch folder is removed.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out;
    const int status = halvorin::voskarn::run_voskarn(halvorin::Arguments({"BENCH", "auto"}), in, out);
    if (status != 0) state.SkipWithError("VOSKARN run failed");
    benchmark::DoNotOptimize(out.str().size());
  }
  fs::current_path(previous);
  fs::remove_all(dir);
}
BENCHMARK(BM_Voskarn1000Solutions)->Unit(benchmark::kMillisecond);

}  // namespace
