// Test helpers of JARV: whole runs in a scratch folder and parameter files
// built from generated patterns.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexspace/jvmain.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/stop.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::jarv::testing {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

// The d-values of the lowest `n` lines of a cell, rounded to 5 decimals (a
// short wavelength, so that small cells keep their lines).
inline std::vector<double> pattern_d(const ts::Cell& cell, int n = 25, ts::Centring c = ts::Centring::P) {
  ts::PatternOptions o;
  o.wavelength = 0.1;
  o.n_lines = n;
  o.rounding = ts::Rounding::D;
  o.decimals = 5;
  return ts::d_values(ts::generate_lines(cell, c, o));
}

// The orthorhombic cell most whole-run tests index.
inline const ts::Cell kOrtho{5.1, 6.3, 7.7, 90.0, 90.0, 90.0};

// The cell of a summary line as powder constants.
inline ts::PowderConstants summary_constants(const std::string& line) {
  ts::PowderConstants q{};
  for (size_t i = 0; i < 6; ++i) q[i] = std::stod(line.substr(117 + 10 * i, 10));
  return q;
}

// JARV.DAT: a title, the list opening, the given assignment records and the d-values.
inline std::vector<std::string> opa_file(const std::string& title, const std::vector<std::string>& assignments,
                                         const std::vector<double>& d) {
  std::vector<std::string> r{title, "&OPA"};
  r.insert(r.end(), assignments.begin(), assignments.end());
  if (!d.empty()) {
    r.push_back("D(1)=");
    for (double v : d) {
      std::ostringstream s;
      s.setf(std::ios::fixed);
      s.precision(5);
      s << "  " << v << ",";
      r.push_back(s.str());
    }
  }
  r.push_back("/");
  return r;
}

// A fresh folder that is the current directory while the test runs.
class ScratchRun : public ::testing::Test {
 protected:
  int run(std::vector<std::string> args) {
    Arguments a(std::move(args));
    const ts::InProcessResult r = ts::run_in_process({"", {}, ClockReading{2002, 7, 10, 12, 34, 56, 78}},
                                                     [&](Console& console) { run_jarv(a, console); });
    console_ = r.console;
    return r.status;
  }
  static void write(const std::string& name, const std::vector<std::string>& records) {
    std::ofstream f(name, std::ios::binary);
    for (const auto& r : records) f << r << '\n';
  }
  static std::vector<std::string> records(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::vector<std::string> r;
    std::string line;
    while (std::getline(f, line)) r.push_back(line);
    return r;
  }
  static bool has_line(const std::vector<std::string>& recs, const std::string& part) {
    return std::any_of(recs.begin(), recs.end(), [&](const std::string& r) { return r.find(part) != std::string::npos; });
  }
  ts::CurrentScratchDir scratch_{"jarv"};
  std::string console_;
};

}  // namespace halvorin::jarv::testing
