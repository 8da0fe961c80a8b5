// The frame's writing of an output: the interruption signals held once the output is saved,
// so that Ctrl+C cannot leave it half written, and not held after a write that failed.
#include "convert/frame.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"
#include "testsupport/harness.h"

namespace halvorin::convert {
namespace {

namespace ts = halvorin::testsupport;

TEST(Korv2Cif, CtrlCAfterTheSaveIsHeldToTheEnd) {
  ts::ScratchDir dir("convert");
  sigset_t original;
  ASSERT_EQ(sigprocmask(SIG_SETMASK, nullptr, &original), 0);
  auto held = [] {
    sigset_t now;
    sigprocmask(SIG_SETMASK, nullptr, &now);
    std::vector<int> blocked;
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
      if (sigismember(&now, sig)) blocked.push_back(sig);
    return blocked;
  };
  ASSERT_TRUE(held().empty());

  std::istringstream in;
  std::ostringstream out;
  Console console(in, out);
  Frame frame(console, "KORV2CIF");
  EXPECT_THROW(frame.write_output((dir.path() / "no such folder" / "Q.CIF").string(), {"x"}, 900), ProgramStop);
  EXPECT_TRUE(held().empty()) << out.str();

  frame.write_output((dir.path() / "Q.CIF").string(), {"data_Q"}, 900);
  EXPECT_EQ(held(), (std::vector<int>{SIGINT, SIGTERM, SIGHUP, SIGPIPE}));
  EXPECT_EQ(dir.read("Q.CIF"), "data_Q\n");
  sigprocmask(SIG_SETMASK, &original, nullptr);
}

}  // namespace
}  // namespace halvorin::convert
