// The formatted-record layer on a typical listing record: ten I/F/A fields of one layout,
// written the way the programs write their listings.  Bytes counted are the record bytes a
// unit receives (no end of line).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "lib/runtime/console.h"
#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace {

using halvorin::Layout;

class NullUnit : public halvorin::Unit {
 public:
  size_t bytes = 0;

 protected:
  void emit(std::string_view r) override { bytes += r.size(); }
};

// A candidate line of a listing: serial, three cell edges, volume, a letter code, hkl, merit.
const Layout kRecord("(I5,3F10.4,F9.2,2X,A4,3I4,F8.3)");

struct Values {
  int32_t n;
  float a, b, c, v;
  const char* code;
  int32_t h, k, l;
  float merit;
};

std::array<Values, 64> make_values() {
  std::array<Values, 64> out{};
  static const char* kCodes[] = {"P", "CM", "IOR", "FCUB"};
  for (int32_t i = 0; i < 64; ++i) {
    const float f = static_cast<float>(i);
    out[static_cast<size_t>(i)] = {i * 37 + 1,     5.123f + f * 0.0131f, 7.05f - f * 0.021f, 11.987f + f * 0.3f,
                                   420.0f + f * 13.37f, kCodes[i % 4],  i % 5 - 2,          i % 7,
                                   -(i % 3),       1.0f + f * 0.731f};
  }
  return out;
}

void finish(benchmark::State& state, size_t bytes) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  state.counters["ns_per_byte"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Records built by the layout and handed to a unit, as most listing code writes them.
void BM_FormatRecordWrite(benchmark::State& state) {
  const auto values = make_values();
  NullUnit u;
  size_t i = 0;
  for (auto _ : state) {
    const Values& x = values[i++ % values.size()];
    u.put(kRecord.write({x.n, x.a, x.b, x.c, x.v, x.code, x.h, x.k, x.l, x.merit}));
  }
  finish(state, u.bytes);
}
BENCHMARK(BM_FormatRecordWrite);

// The same record through the unit table's layout form.
void BM_FormatRecordTable(benchmark::State& state) {
  const auto values = make_values();
  NullUnit u;
  halvorin::UnitTable units;
  units.bind(6, &u);
  size_t i = 0;
  for (auto _ : state) {
    const Values& x = values[i++ % values.size()];
    units.put(6, kRecord, {x.n, x.a, x.b, x.c, x.v, x.code, x.h, x.k, x.l, x.merit});
  }
  finish(state, u.bytes);
}
BENCHMARK(BM_FormatRecordTable);

// The same record shown on the console (carriage control in column 1 rendered).
void BM_FormatRecordConsole(benchmark::State& state) {
  const auto values = make_values();
  std::istringstream in;
  std::ostringstream out;
  halvorin::Console console(in, out);
  halvorin::UnitTable units;
  units.bind(6, &console);
  size_t i = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    const Values& x = values[i++ % values.size()];
    units.put(6, kRecord, {x.n, x.a, x.b, x.c, x.v, x.code, x.h, x.k, x.l, x.merit});
    if ((i & 1023) == 0) {
      bytes += static_cast<size_t>(out.tellp());
      out.str(std::string());
    }
  }
  bytes += static_cast<size_t>(out.tellp());
  finish(state, bytes);
}
BENCHMARK(BM_FormatRecordConsole);

// A layout written inline at the call, as many one-off messages are.
void BM_FormatInlineLayout(benchmark::State& state) {
  NullUnit u;
  int32_t i = 0;
  for (auto _ : state) {
    u.put(Layout("(I4,' solutions found with I20>15 and Merit >',F5.1)").write({++i, 12.5f}));
  }
  finish(state, u.bytes);
}
BENCHMARK(BM_FormatInlineLayout);

}  // namespace
