// Writing 100 000 summary lines through the record layer.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "lib/summary/lister.h"

namespace {

// Unit that keeps nothing of a record but its length, so the timing covers the formatting and no
// file writing.
class NullUnit : public halvorin::Unit {
 public:
  size_t bytes = 0;

 protected:
  void emit(std::string_view r) override { bytes += r.size(); }
};

void BM_SummaryLines(benchmark::State& state) {
  const std::array<float, 6> q{100.123f, 80.5f, 60.25f, -1.5f, 2.25f, 0.0f};
  const std::array<float, 6> d{10.0f, 11.1f, 12.9f, 90.0f, 101.3f, 90.0f};
  std::string title = "Benchmark pattern of a monoclinic cell";
  for (auto _ : state) {
    NullUnit u;
    // The fifth argument runs through seven values, 35.5 to 41.5, so neighbouring lines are not
    // alike.
    for (int i = 0; i < 100000; ++i)
      halvorin::LISTER_B(u, false, true, 20, 35.5f + static_cast<float>(i % 7), 1450.25f, 1.0f, 'P', "HURPv6.22a  ",
                         i, q, d, title);
    // The byte total is used here so that the compiler cannot drop the loop.
    benchmark::DoNotOptimize(u.bytes);
  }
}
BENCHMARK(BM_SummaryLines)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
