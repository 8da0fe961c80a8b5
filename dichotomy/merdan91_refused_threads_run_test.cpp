// MERDAN91 run with four triclinic workers whose threads the system refuses, all of them or
// all but one: the listing and the console are those of the one-worker run, byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dichotomy/mdmain.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/crew.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::merdan {
namespace {

namespace ts = halvorin::testsupport;

struct RunOutputs {
  int status = -1;
  std::string console;
  std::string listing;
};

RunOutputs run_with_workers(const std::string& input, int32_t workers) {
  const ts::ScratchDir dir("merdan_refused_" + std::to_string(workers));
  dir.write("in.mdd", input);
  halvorin::Arguments args(std::vector<std::string>{"in.mdd", "out.mdo"});
  const ts::InProcessResult run =
      ts::run_in_process({"", dir.path(), halvorin::ClockReading{2026, 6, 5, 10, 0, 0, 0}},
                         [&](halvorin::Console& console) { run_merdan(args, console, workers); });
  return {run.status, run.console, dir.read("out.mdo")};
}

TEST(MerdanRefusedThreads, TriclinicSearchRunsAsOnOneWorker) {
  // Nineteen lines of a triclinic cell and one of an impurity, searched in the triclinic
  // system only with an error of 0.04 deg: the impurity keeps the search going long enough
  // that it hands its loops to the crew.
  auto lines = ts::two_theta_values(ts::generate_lines({5.1, 6.2, 7.3, 80.0, 95.0, 100.0}, ts::Centring::P,
                                                       {.n_lines = 19, .rounding = ts::Rounding::TwoTheta, .decimals = 3}));
  lines.push_back(27.777);
  std::sort(lines.begin(), lines.end());
  std::string input = "Triclinic 5.1 6.2 7.3 and an impurity\n20 2 0 0 0 0 0 1\n0 0 0 0 1500 0 0\n/\n0.04 /\n";
  for (size_t i = 0; i < lines.size(); ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.3f", lines[i]);
    input += buf;
    input += (i + 1) % 8 == 0 || i + 1 == lines.size() ? "\n" : " ";
  }
  const RunOutputs serial = run_with_workers(input, 1);
  ASSERT_EQ(serial.status, 0) << serial.console;
  ASSERT_NE(serial.listing.find("SEARCH OF TRICLINIC SOLUTION(S)"), std::string::npos);
  for (const int32_t granted : {0, 1}) {
    SCOPED_TRACE(std::to_string(granted) + " threads granted");
    const halvorin::ScopedThreadRefusal refusal(granted);
    const RunOutputs refused = run_with_workers(input, 4);
    EXPECT_GT(refusal.refused(), 0);
    EXPECT_EQ(refused.status, serial.status);
    EXPECT_EQ(refused.console, serial.console);
    EXPECT_TRUE(refused.listing == serial.listing);
  }
}

}  // namespace
}  // namespace halvorin::merdan
