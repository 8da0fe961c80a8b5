// Time of the cubic search over the default limits on the bundled pattern.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dichotomy/cubic.h"
#include "lib/runtime/format.h"
#include "dichotomy/control.h"
#include "dichotomy/input.h"
#include "dichotomy/printer.h"
#include "dichotomy/state.h"

namespace {

// Reads the cards as one record a line; a file that cannot be opened gives no records.
std::vector<std::string> bundled_cards() {
  std::ifstream f(std::string(MERDAN_TESTDATA) + "/cubicp.mdd");
  std::vector<std::string> records;
  std::string line;
  while (std::getline(f, line)) records.push_back(line);
  return records;
}

void BM_CubicSearch(benchmark::State& state) {
  halvorin::merdan::MemoryPrinter printer;
  halvorin::merdan::MerdanState prepared;
  // The state holds a pointer, so each copy made in the loop writes to this same printer.
  prepared.out = &printer;
  halvorin::TextSource cards(bundled_cards(), "cubicp.mdd");
  if (!halvorin::merdan::read_and_list_input(prepared, cards)) {
    state.SkipWithError("bundled pattern not usable");
    return;
  }
  halvorin::merdan::set_search_bounds(prepared);
  for (auto _ : state) {
    // The search changes its state, so each iteration starts from the prepared one; the time of
    // this copy is part of the measurement.
    halvorin::merdan::MerdanState s = prepared;
    // Without clearing, the records of all iterations would pile up in memory.
    printer.listing_records.clear();
    printer.console_records.clear();
    s.lt.VOLLOW = s.in.VOL_MIN;
    s.lt.VOLHIGH = s.main.VMAXS;
    halvorin::merdan::CUBSRCH(s, s.main.A_LOW, s.in.A_MAX, s.main.N_A);
    benchmark::DoNotOptimize(s.lt.VOLCAP);
  }
}
BENCHMARK(BM_CubicSearch);

}  // namespace

BENCHMARK_MAIN();
