// Whole runs of JARV with one and with several workers on the same deck, also when the system
// refuses the workers' threads (all of them, or all but one): every file the run writes and
// the console, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "indexspace/jarv_test_support.h"
#include "indexspace/jvmain.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/crew.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::jarv {
namespace {

namespace ts = halvorin::testsupport;

struct RunOutputs {
  int status = -1;
  std::string console;
  std::vector<std::string> files;
};

RunOutputs run_with_workers(const std::vector<std::string>& deck, int32_t workers) {
  const ts::ScratchDir dir("jarv_workers_" + std::to_string(workers));
  dir.write_records("JARV.DAT", deck);
  Arguments args(std::vector<std::string>{"W"});
  const ts::InProcessResult run = ts::run_in_process({"", dir.path(), ClockReading{2002, 7, 10, 12, 34, 56, 78}},
                                                     [&](Console& console) { jarv::run_jarv(args, console, workers); });
  RunOutputs r;
  r.status = run.status;
  r.console = run.console;
  for (const char* name : {"JARV.OUT", "JARV.SHT", "JARV.LOG", "JARV.SUM", "JARV.TMP", "JARV.REF"})
    r.files.push_back(dir.read(name));
  return r;
}

// A triclinic pattern through the default list: the orthorhombic and monoclinic searches,
// then triclinic case 1 with several stores of candidates, so that both the evaluation and the
// triclinic solve run on the workers.
std::vector<std::string> triclinic_deck() {
  ts::PatternOptions o;
  o.wavelength = 1.540598;
  o.n_lines = 30;
  o.rounding = ts::Rounding::D;
  o.decimals = 5;
  const auto d = ts::d_values(ts::generate_lines(ts::Cell{5.1, 6.2, 7.3, 80.0, 95.0, 100.0}, ts::Centring::P, o));
  return testing::opa_file("Triclinic 5.1 6.2 7.3", {"IZE=1,"}, d);
}

TEST(JarvWorkers, OneAndFourWorkersWriteTheSameFilesAndConsole) {
  const std::vector<std::string> deck = triclinic_deck();
  const RunOutputs one = run_with_workers(deck, 1), four = run_with_workers(deck, 4);
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(four.status, 0);
  EXPECT_NE(one.files[0].find("SEARCH FOR TRICLINIC CELLS"), std::string::npos);
  EXPECT_NE(one.files[0].find("SOLUTION NO."), std::string::npos);
  for (size_t i = 0; i < one.files.size(); ++i) EXPECT_EQ(one.files[i], four.files[i]) << "file " << i;
  EXPECT_EQ(one.console, four.console);
}

TEST(JarvWorkers, RefusedThreadsRunAsOnOneWorker) {
  const std::vector<std::string> deck = triclinic_deck();
  const RunOutputs serial = run_with_workers(deck, 1);
  ASSERT_EQ(serial.status, 0) << serial.console;
  ASSERT_NE(serial.files[0].find("SOLUTION NO."), std::string::npos);
  for (const int32_t granted : {0, 1}) {
    SCOPED_TRACE(std::to_string(granted) + " threads granted");
    const halvorin::ScopedThreadRefusal refusal(granted);
    const RunOutputs refused = run_with_workers(deck, 4);
    EXPECT_GT(refusal.refused(), 0);
    EXPECT_EQ(refused.status, serial.status);
    EXPECT_EQ(refused.console, serial.console);
    for (size_t i = 0; i < serial.files.size(); ++i) EXPECT_TRUE(refused.files[i] == serial.files[i]) << "file " << i;
  }
}

}  // namespace
}  // namespace halvorin::jarv
