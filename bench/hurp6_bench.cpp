// The whole HURP6 problem loop (reader, zone search, reduction, refinement,
// reports) on the bundled monoclinic deck: the reference for speed work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "zone/hurp6_driver.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/stop.h"

namespace {

namespace fs = std::filesystem;

void BM_Hurp6MonoclinicDeck(benchmark::State& state) {
  const fs::path deck = fs::path(HURP6_TESTDATA) / "zonesearch_monoclinic.dat";
  const fs::path dir = fs::temp_directory_path() / ("hurp6_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  // A folder left by an earlier process with the same id may still hold a deck, and a plain copy
  // would then throw.
  fs::copy_file(deck, dir / "HURP6.DAT", fs::copy_options::overwrite_existing);
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  for (auto _ : state) {
    // Streams, console and state are built anew each pass, so none carries over; building them
    // counts in the measured time.
    std::istringstream in;
    std::ostringstream out;
    halvorin::Console console(in, out);
    std::vector<std::string> args{"HURP6", "BENCH"};
    halvorin::Arguments arguments(args);
    halvorin::hurp6::Hurp6State st;
    const int status = halvorin::run_program(console, [&] { halvorin::hurp6::hurp6_run(st, arguments, console); });
    benchmark::DoNotOptimize(status);
  }
  // The working folder belongs to the whole process: step out before deleting, or later benchmarks
  // would start in a folder that is gone.
  fs::current_path(here);
  fs::remove_all(dir);
}
BENCHMARK(BM_Hurp6MonoclinicDeck)->Unit(benchmark::kMillisecond);

}  // namespace
