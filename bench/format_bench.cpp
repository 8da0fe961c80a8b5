// The formatted-record layer on listing records: a ten-field record written the usual ways,
// and two record mixes taken from the listings that dominate long runs (JARV's accepted
// candidates, PEMB's indexed-line tables).  Bytes counted are the record bytes a unit
// receives (no end of line); ns_per_byte is CPU time over them.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/format.h"
#include "lib/runtime/unit.h"
#include "lib/runtime/unit_table.h"

namespace {

using halvorin::Layout;
using halvorin::OutItem;
using halvorin::Unit;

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

// The same record to three units at once (listing, short listing, console alike).
void BM_FormatRecordThreeUnits(benchmark::State& state) {
  const auto values = make_values();
  NullUnit u1, u2, u3;
  halvorin::UnitTable units;
  units.bind(6, &u1);
  units.bind(7, &u2);
  units.bind(8, &u3);
  size_t i = 0;
  for (auto _ : state) {
    const Values& x = values[i++ % values.size()];
    units.put({6, 7, 8}, kRecord, {x.n, x.a, x.b, x.c, x.v, x.code, x.h, x.k, x.l, x.merit});
  }
  finish(state, u1.bytes + u2.bytes + u3.bytes);
}
BENCHMARK(BM_FormatRecordThreeUnits);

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

// The records of one accepted JARV candidate: heading, cell, short and console lines, the
// indexed lines with their 2-theta overprints, and the ordered calculated Q-values.
void jarv_solution(Unit& out, Unit& sht, Unit& con, int32_t number, float s) {
  static const Layout kSol("(/,'**  SOLUTION NO.',I4,'  **')");
  static const Layout kCellHead(
      "(/,7X,'A',11X,'B',11X,'C',11X,'ALPHA',5X,'BETA',6X,'GAMMA',6X,'VOLUME ',4X,'STANDARD DEV.',6X,'M20',6X,'N20')");
  static const Layout kCell("(3F12.5,2X,3F10.2,F13.2,F16.8,F10.1,I9)");
  static const Layout kShort("('Soln',I4,': V=',F7.1,', M20=',F5.1,', Cell=',3F7.3,3F7.2)");
  static const Layout kConsole("(' Soln',I4,': V=',F7.1,', M20=',F5.1,', Cell=',3F7.3,3F7.2)");
  static const Layout kLineHead(
      "(/,7X,'D-OBS',5X,'Q-OBS',5X,'/QO-QC/',3X,'H   K   L',7X,'2*THETAO',3X,'2*(THO-THC)')");
  static const Layout kUnindexed("(F13.3,F11.5)");
  static const Layout kIndexed("(I3,F9.3,2F11.5,2X,3I4)");
  static const Layout kTheta("('+',49X,2F11.3)");
  static const Layout kCalcRow("(5(F15.6,3X,3I2,1X))");
  const float a = 5.0f + s, c = 5.5f - s, v = 119.08f + 7.0f * s, m20 = 12.5f + 3.0f * s;
  out.put(kSol, {number});
  out.put(kCellHead, {});
  out.put(kCell, {a, a, c, 90.0f, 90.0f, 120.0f, v, 0.00012345f * s, m20, 20});
  sht.put(kShort, {number, v, m20, a, a, c, 90.0f, 90.0f, 120.0f});
  con.put(kConsole, {number, v, m20, a, a, c, 90.0f, 90.0f, 120.0f});
  out.put(kLineHead, {});
  for (int32_t m = 1; m <= 25; ++m) {
    const float q = 0.0461f * static_cast<float>(m) + s * 0.001f;
    if (m % 7 == 0) out.put(kUnindexed, {1.0f / q, q});
    out.put(kIndexed, {m, 2.0f / q, q, 0.00003f * static_cast<float>(m % 5), m % 3, -(m % 4), m % 5});
    out.put(kTheta, {20.5f + static_cast<float>(m) * 2.31f, 0.0021f * s - 0.003f});
  }
  for (int32_t row = 0; row < 8; ++row) {
    std::vector<OutItem> items;
    for (int32_t k = 0; k < 5; ++k) {
      const float q = 0.0137f * static_cast<float>(row * 5 + k + 1) + s * 0.0007f;
      items.insert(items.end(), {OutItem(q), OutItem(k), OutItem(-row % 3), OutItem(row % 4)});
    }
    out.put(kCalcRow, std::span<const OutItem>(items));
  }
}

// The records of one PEMB solution's line table: full, same-line, candidate and merit rows,
// each built as a record list and handed to the unit, as PEMB's listing writer does.
void pemb_solution(Unit& out, float s) {
  static const Layout kFull(
      "(I3,F10.4,F10.5,F10.6,1X,A1,1X,A4,3I3,1X,F10.4,F10.5,F10.6,F8.4,F8.3,E11.3,E10.3,I5)");
  static const Layout kSame(
      "(3X,3('    ..... '),1X,A1,1X,A4,3I3,1X,3('    ..... '),2('  ..... '),1X,2(' .....    '),I5)");
  static const Layout kCandidate(
      "(3X,3('    ..... '),1X,A1,1X,A4,3I3,1X,F10.4,F10.5,F10.6,F8.4,F8.3,E11.3,' .....    ',I5)");
  static const Layout kTmerit("('+',123X,F7.2)");
  for (int32_t i = 1; i <= 20; ++i) {
    const float tth = 10.0f + 3.17f * static_cast<float>(i) + s;
    const float d = 1.5406f / (2.0f * tth / 114.59f), q = 1.0f / (d * d);
    out.put(kFull.write({i, tth, d, q, ' ', "    ", i % 4, -(i % 3), i % 5, tth - 0.01f, d + 0.0001f, q - 0.00002f,
                         0.01f, -0.023f * s, 0.000012f * s, 0.0003f, 24 + i}));
    if (i % 3 == 0) out.put(kSame.write({'*', "  ..", i % 2, 1, 2, 8}));
    if (i % 4 == 0)
      out.put(kCandidate.write({' ', "    ", 1, i % 3, 0, tth + 0.02f, d, q, 0.02f, 0.051f, 0.00002f, 12}));
    out.put(kTmerit.write({31.7f + s}));
  }
}

void BM_FormatJarvMix(benchmark::State& state) {
  NullUnit out, sht, con;
  int32_t number = 0;
  for (auto _ : state) {
    ++number;
    jarv_solution(out, sht, con, number, static_cast<float>(number % 97) * 0.013f);
  }
  finish(state, out.bytes + sht.bytes + con.bytes);
}
BENCHMARK(BM_FormatJarvMix);

void BM_FormatPembMix(benchmark::State& state) {
  NullUnit out;
  int32_t number = 0;
  for (auto _ : state) {
    ++number;
    pemb_solution(out, static_cast<float>(number % 89) * 0.017f);
  }
  finish(state, out.bytes);
}
BENCHMARK(BM_FormatPembMix);

}  // namespace
