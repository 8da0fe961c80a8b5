// JARV whole runs (search, evaluation, listing files, deck and refinement
// stage) in a scratch folder: the kinds of cell where a higher-symmetry
// lattice is searched in the lower systems, with the default parameter list
// and every line, serially (argument 1) and on all cores (argument 0). The
// counters are the run's work: candidates evaluated, solutions listed and the
// bytes of the listing; cpu_s_per_run is the processor time of all the
// run's threads.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "indexspace/jvmain.h"
#include "lib/runtime/stop.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

// Work read back from the listing: the batch sizes and the solutions it lists.
struct Work {
  double candidates = 0, solutions = 0, bytes = 0;
};
Work listing_work(const fs::path& out) {
  Work w;
  std::ifstream f(out, std::ios::binary);
  std::string line;
  while (std::getline(f, line)) {
    w.bytes += static_cast<double>(line.size() + 1);
    if (line.rfind("NUMBER OF SOLUTIONS", 0) == 0) w.candidates += std::stod(line.substr(19));
    if (line.rfind("**  SOLUTION NO.", 0) == 0) w.solutions += 1;
  }
  return w;
}

// Processor time of every thread of this process so far.
double process_cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The d-values of the lowest `lines` Q-values.
std::vector<double> d_of_lowest(const std::set<double>& qs, int lines) {
  std::vector<double> d;
  for (double q : qs) {
    if (static_cast<int>(d.size()) >= lines) break;
    d.push_back(1.0 / std::sqrt(q));
  }
  return d;
}

// Runs JARV on the d-values after the given list opening; state.range(0) is
// the number of evaluation workers (0: the machine's cores).
void run_deck(benchmark::State& state, const std::string& head, const std::vector<double>& ds) {
  const fs::path dir = fs::temp_directory_path() / ("jarv_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    std::ofstream f(dir / "JARV.DAT");
    f << head;
    for (double d : ds) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " %.5f,", d);
      f << buf << '\n';
    }
    f << "/\n";
  }
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  const int32_t threads = static_cast<int32_t>(state.range(0));
  const double cpu_before = process_cpu_seconds();
  for (auto _ : state) {
    std::istringstream in;
    std::ostringstream out;
    halvorin::Console console(in, out);
    halvorin::Arguments args(std::vector<std::string>{"BENCH"});
    const int status = halvorin::run_program(console, [&] { halvorin::jarv::run_jarv(args, console, threads); });
    if (status != 0) state.SkipWithError("JARV run failed");
  }
  const double cpu = process_cpu_seconds() - cpu_before;
  const Work w = listing_work(dir / "JARV.OUT");
  state.counters["cpu_s_per_run"] = cpu / static_cast<double>(state.iterations());
  state.counters["candidates"] = w.candidates;
  state.counters["solutions"] = w.solutions;
  state.counters["listing_bytes"] = w.bytes;
  fs::current_path(previous);
  fs::remove_all(dir);
}

void run_deck(benchmark::State& state, const std::string& head, const std::set<double>& qs, int lines = 25) {
  run_deck(state, head, d_of_lowest(qs, lines));
}

// Lattice-centring absences, hexagonal-setting R obverse.
bool allowed(char centring, int h, int k, int l) {
  switch (centring) {
    case 'C': return (h + k) % 2 == 0;
    case 'I': return (h + k + l) % 2 == 0;
    case 'F': return (h + k) % 2 == 0 && (k + l) % 2 == 0;
    case 'R': return ((-h + k + l) % 3 + 3) % 3 == 0;
    default: return true;
  }
}

// The Q-values (1/A^2) of the allowed lattice points of a cell, |h|, |k| up
// to 10 and l up to 16 (enough for 50 lines of the cells below).
std::set<double> cell_qs(double a, double b, double c, double al, double be, double ga, char centring = 'P') {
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
  for (int h = -10; h <= 10; ++h)
    for (int k = -10; k <= 10; ++k)
      for (int l = -16; l <= 16; ++l) {
        if (!allowed(centring, h, k, l)) continue;
        const int v[3] = {h, k, l};
        double q = 0.0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) q += v[i] * v[j] * r[i][j];
        if (q > 1e-9) qs.insert(std::round(q * 1e9) / 1e9);
      }
  return qs;
}

const char* const kDefault = "\n&OPA\nD(1)=\n";

// Every search of the default list, on every line of the list (30).
void BM_JarvCubicP(benchmark::State& s) { run_deck(s, "Cubic P 7.3" + std::string(kDefault), cell_qs(7.3, 7.3, 7.3, 90, 90, 90), 30); }
void BM_JarvCubicF(benchmark::State& s) {
  run_deck(s, "Cubic F 10.2" + std::string(kDefault), cell_qs(10.2, 10.2, 10.2, 90, 90, 90, 'F'), 30);
}
void BM_JarvTetragonalP(benchmark::State& s) {
  run_deck(s, "Tetragonal P 6.1 4.3" + std::string(kDefault), cell_qs(6.1, 6.1, 4.3, 90, 90, 90), 30);
}
void BM_JarvTetragonalI(benchmark::State& s) {
  run_deck(s, "Tetragonal I 5.6 11.9" + std::string(kDefault), cell_qs(5.6, 5.6, 11.9, 90, 90, 90, 'I'), 30);
}
void BM_JarvTrigonalP(benchmark::State& s) {
  run_deck(s, "Trigonal P 5.0 5.5" + std::string(kDefault), cell_qs(5.0, 5.0, 5.5, 90, 90, 120), 25);
}
void BM_JarvRhombohedral(benchmark::State& s) {
  run_deck(s, "Rhombohedral 8.1 14.2" + std::string(kDefault), cell_qs(8.1, 8.1, 14.2, 90, 90, 120, 'R'), 30);
}
void BM_JarvHexagonal520(benchmark::State& s) {
  run_deck(s, "Hexagonal 9.6 6.5" + std::string(kDefault), cell_qs(9.6, 9.6, 6.5, 90, 90, 120), 30);
}
void BM_JarvOrthorhombicP(benchmark::State& s) {
  run_deck(s, "Orthorhombic 5.1 6.3 7.7" + std::string(kDefault), cell_qs(5.1, 6.3, 7.7, 90, 90, 90), 30);
}
void BM_JarvMonoclinicC(benchmark::State& s) {
  run_deck(s, "Monoclinic C" + std::string(kDefault), cell_qs(12.1, 6.9, 8.8, 90, 106, 90, 'C'), 30);
}
void BM_JarvTriclinic(benchmark::State& s) {
  run_deck(s, "Triclinic" + std::string(kDefault), cell_qs(5.1, 6.2, 7.3, 80, 95, 100), 30);
}
// The triclinic search alone, one case at a time (IZE = the second argument).
void BM_JarvTriclinicCase(benchmark::State& s) {
  const std::string head = "Triclinic case\n&OPA\nIORT=3, IZE=" + std::to_string(s.range(1)) + ",\nD(1)=\n";
  run_deck(s, head, cell_qs(5.4, 6.5, 7.8, 80, 95, 100));
}

// A slow in-range deck: the orthorhombic search alone on 44 lines of a
// triclinic cell, with nine unindexed lines permitted and a wide tolerance,
// hands over tens of thousands of candidates.
void BM_JarvSlowOrthorhombicSearch(benchmark::State& s) {
  run_deck(s,
           "Slow orthorhombic search\n&OPA\nIORT=2, LUFM=9, IM=6, NZMAX=82, FEHL=0.0226, NQ=22, ITER=0,\nD(1)=\n",
           cell_qs(5.1, 6.2, 7.3, 80, 95, 100), 44);
}

// Measured-looking patterns of known cells: 2-theta noise of a few thousandths
// of a degree, d to five decimals, some weak lines missing, searched with a
// few unindexed lines permitted. A higher-symmetry lattice searched in the
// lower systems hands over tens of thousands of candidates and lists
// thousands of solutions.
struct Measured {
  halvorin::testsupport::Cell cell;
  char centring;
  int lines;
  double noise;  // half-width, degrees 2-theta
  double drop;   // fraction of lines after the second that are missing
  uint64_t seed;
};
std::vector<double> measured_ds(const Measured& m) {
  namespace ts = halvorin::testsupport;
  ts::PatternOptions o;
  o.n_lines = 200;
  o.rounding = ts::Rounding::D;
  o.decimals = 5;
  if (m.noise > 0) {
    o.noise = ts::Noise::Uniform;
    o.noise_amplitude = m.noise;
  }
  o.seed = m.seed;
  const auto all = ts::generate_lines(m.cell, ts::centring_from_letter(m.centring), o);
  std::mt19937_64 rng(m.seed * 7919 + 13);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> d;
  for (size_t i = 0; i < all.size() && static_cast<int>(d.size()) < m.lines; ++i) {
    if (i >= 2 && u(rng) < m.drop) continue;
    d.push_back(all[i].d);
  }
  return d;
}
std::string measured_head(const std::string& title, const std::string& limits) {
  return title + "\n&OPA\nIORT=1, IMON=1,\n" + limits + "\nH4MAX=4, K4MAX=4, L4MAX=4,\nD(1)=\n";
}
void BM_JarvMeasuredTrigonal(benchmark::State& s) {
  run_deck(s, measured_head("Trigonal P 5.84 13.69", "LUFM=5, NQ=39, IM=6, NZMAX=40,"),
           measured_ds({{5.8413, 5.8413, 13.6880, 90, 90, 120}, 'P', 20, 0.005, 0.0, 118}));
}
void BM_JarvMeasuredRhombohedral(benchmark::State& s) {
  run_deck(s, measured_head("Rhombohedral 8.15 14.61", "LUFM=6, NQ=33, IM=7, NZMAX=10,"),
           measured_ds({{8.1486, 8.1486, 14.6118, 90, 90, 120}, 'R', 33, 0.005, 0.0, 107}));
}
void BM_JarvMeasuredMonoclinicC(benchmark::State& s) {
  run_deck(s, measured_head("Monoclinic C 5.22 4.46 10.03", "LUFM=7, NQ=45, IM=4, NZMAX=99,"),
           measured_ds({{5.2176, 4.4621, 10.0256, 90, 97.919, 90}, 'C', 29, 0.02, 0.0, 109}));
}
void BM_JarvMeasuredOrthorhombicC(benchmark::State& s) {
  run_deck(s, measured_head("Orthorhombic C 10.2 7.9 5.6", "LUFM=7,NQ=35,IM=6,NZMAX=40"),
           measured_ds({{10.2, 7.9, 5.6, 90, 90, 90}, 'C', 40, 0.005, 0.2, 76}));
}

#define JARV_BENCH(name) BENCHMARK(name)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()
JARV_BENCH(BM_JarvCubicP);
JARV_BENCH(BM_JarvCubicF);
JARV_BENCH(BM_JarvTetragonalP);
JARV_BENCH(BM_JarvTetragonalI);
JARV_BENCH(BM_JarvTrigonalP);
JARV_BENCH(BM_JarvRhombohedral);
JARV_BENCH(BM_JarvHexagonal520);
JARV_BENCH(BM_JarvOrthorhombicP);
JARV_BENCH(BM_JarvMonoclinicC);
JARV_BENCH(BM_JarvTriclinic);
JARV_BENCH(BM_JarvSlowOrthorhombicSearch);
JARV_BENCH(BM_JarvMeasuredTrigonal);
JARV_BENCH(BM_JarvMeasuredRhombohedral);
JARV_BENCH(BM_JarvMeasuredMonoclinicC);
JARV_BENCH(BM_JarvMeasuredOrthorhombicC);
BENCHMARK(BM_JarvTriclinicCase)->ArgNames({"threads", "IZE"})->ArgsProduct({{1, 0}, {1, 2, 3, 4}})->Unit(benchmark::kMillisecond)->UseRealTime();
#undef JARV_BENCH

}  // namespace
