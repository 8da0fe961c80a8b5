// Whole runs of PEMB whose worker threads the system refuses, all of them or all but one:
// the search never waits on a worker it was not granted, and every file and the console are
// those of the one-worker run, byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "exhaustive/pbmain.h"
#include "exhaustive/pemb_test_support.h"
#include "lib/runtime/clock.h"
#include "lib/runtime/crew.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::pemb {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;
using testing::join;

const std::vector<std::string> kFiles = {"PEMB.OUT", "PEMB.SUM", "PEMB.LGH", "PEMB.LGB", "PEMB.LGT",
                                         "PEMB.CEL", "PEMB.APL", "PEMB.RST", "PEMB.$$$"};

struct Outputs {
  int status = -1;
  std::string console;
  std::map<std::string, std::string> files;
};

// The run in process, on a thread of its own.  A run that has not ended in the time given
// waits on a helper that never came: the test fails and ends its process, which cannot get
// that thread back.
Outputs run_in_folder(const std::string& deck, const Workers& workers) {
  const ts::ScratchDir dir("pemb_refused");
  dir.write("PEMB.DAT", deck);
  std::packaged_task<Outputs()> task([&] {
    const ts::InFolder in(dir.path());
    const ts::NarrowCpus narrow;
    const halvorin::ScopedTestClock clock(halvorin::ClockReading{2002, 6, 5, 12, 34, 56, 78});
    std::istringstream input;
    std::ostringstream console;
    Outputs r;
    r.status = run_pemb(halvorin::Arguments(std::vector<std::string>{"PEMB", "T"}), input, console, {}, &workers);
    r.console = console.str();
    for (const auto& name : kFiles) r.files[name] = dir.read(name);
    return r;
  });
  std::future<Outputs> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
    ADD_FAILURE() << "the run did not end: it waits on a worker it was not granted";
    std::fflush(nullptr);
    std::_Exit(1);
  }
  runner.join();
  return done.get();
}

void expect_same(const Outputs& got, const Outputs& serial) {
  EXPECT_EQ(got.status, serial.status);
  EXPECT_EQ(got.console, serial.console);
  for (const auto& [name, text] : serial.files) EXPECT_TRUE(got.files.at(name) == text) << name;
}

// A monoclinic P cell (5.1, 6.3, 7.2 A, beta 105 deg), eight lines with deviations of 3E-4
// of their d, the cell file and card deck written too.
std::string monoclinic_deck() {
  const std::vector<double> d = testing::merged_d_values({5.1, 6.3, 7.2, 90, 105, 90}, ts::Centring::P, 8);
  std::vector<std::string> deck = {"MPL         Monoclinic P", "8"};
  for (double v : d) {
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f", v, v * 3.0e-4);
    deck.emplace_back(card);
  }
  return join(deck);
}

TEST(PembRefusedThreads, RunsAsOnOneWorker) {
  const std::string deck = monoclinic_deck();
  Workers one;
  one.count = 1;
  const Outputs serial = run_in_folder(deck, one);
  ASSERT_EQ(serial.status, 0) << serial.console;
  ASSERT_NE(serial.files.at("PEMB.SUM"), "");
  ASSERT_NE(serial.files.at("PEMB.APL"), "");
  Workers four;
  four.count = 4;
  four.serial_seconds = 0.0;  // the cores are asked for at once
  for (const int32_t granted : {0, 1}) {
    SCOPED_TRACE(std::to_string(granted) + " threads granted");
    const halvorin::ScopedThreadRefusal refusal(granted);
    const Outputs refused = run_in_folder(deck, four);
    EXPECT_GT(refusal.refused(), 0);
    expect_same(refused, serial);
  }
}

// A run under the limits a user met: a default stack of 4 GB in an address space of 2 GB, in
// which no thread's stack fits.  The sanitizers reserve more address space than that, so
// the run is left to the build without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PEMB_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define PEMB_SANITIZED 1
#endif
#endif

#ifndef PEMB_SANITIZED

// Rutile, TiO2 (a = 4.5937 A, c = 2.9587 A), searched as monoclinic: the d values of its
// eleven lowest reflections (the glide and screw axes of P4_2/mnm take out 100, 001 and the
// rest), each with a deviation of 3E-4 of its d, and a volume limit of 4000 A**3.
std::string rutile_deck() {
  constexpr double a = 4.5937, c = 2.9587;
  const int hkl[11][3] = {{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {1, 1, 1}, {2, 1, 0}, {2, 1, 1},
                          {2, 2, 0}, {0, 0, 2}, {3, 1, 0}, {2, 2, 1}, {3, 0, 1}};
  std::vector<std::string> deck = {"M           Rutile", "11,0,,,,4000,,,,,1.540562"};
  for (const auto& r : hkl) {
    const double d = 1.0 / std::sqrt((r[0] * r[0] + r[1] * r[1]) / (a * a) + r[2] * r[2] / (c * c));
    char card[40];
    std::snprintf(card, sizeof card, "%10.5f%10.5f", d, d * 3.0e-4);
    deck.emplace_back(card);
  }
  return join(deck);
}

// Dates (" 5Jun02"), times ("12:34:56") and elapsed seconds ("      1.38 sec") of a run
// blanked, in one pass over the text.
std::string without_stamps(std::string text) {
  auto digit = [&text](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
  static constexpr std::string_view kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == ':' && i >= 2 && digit(i - 2) && digit(i - 1) && digit(i + 1) && digit(i + 2) &&
        text.compare(i + 3, 1, ":") == 0 && digit(i + 4) && digit(i + 5)) {
      text.replace(i - 2, 8, 8, 'T');
    } else if (i >= 1 && digit(i - 1) && digit(i + 3) && digit(i + 4) &&
               kMonths.find(std::string_view(text).substr(i, 3)) != std::string_view::npos) {
      text.replace(i - 1, 6, 6, 'D');
    } else if (text.compare(i, 4, " sec") == 0) {
      size_t from = i;
      while (from > 0 && (digit(from - 1) || text[from - 1] == '.' || text[from - 1] == ' ')) --from;
      text.replace(from, i - from, i - from, 'S');
    }
  }
  return text;
}

TEST(PembRefusedThreads, StackLargerThanTheAddressSpace) {
  const std::string deck = rutile_deck();
  const ts::ScratchDir one("pemb_one_core");
  one.write("PEMB.DAT", deck);
  ts::RunOptions o;
  o.folder = one.path();
  o.cpus = 1;
  o.timeout_seconds = 120.0;
  ASSERT_EQ(ts::run_executable(PEMB_EXE, {"T"}, o).status, 0);
  ASSERT_NE(one.read("PEMB.SUM"), "");
  const ts::ScratchDir limited("pemb_limited");
  limited.write("PEMB.DAT", deck);
  o.folder = limited.path();
  o.cpus = 4;
  const std::string script = "ulimit -s 4000000 && ulimit -v 2000000 || exit 99; exec \"" + std::string(PEMB_EXE) + "\" T";
  const ts::ProcessResult r = ts::run_executable("/bin/sh", {"-c", script}, o);
  if (r.status == 99) GTEST_SKIP() << "the limits cannot be set here";
  EXPECT_FALSE(r.timed_out) << "the run waits on a thread it was not granted";
  EXPECT_EQ(r.status, 0) << r.output << r.errors;
  for (const auto& name : kFiles) EXPECT_TRUE(without_stamps(limited.read(name)) == without_stamps(one.read(name))) << name;
}

#endif

}  // namespace
}  // namespace halvorin::pemb
