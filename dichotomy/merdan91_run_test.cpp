// MERDAN91 on real files, run in process: the bundled example, names asked on the console,
// and the refused listing and missing input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dichotomy/mdmain.h"
#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"

namespace halvorin::merdan {
namespace {

class ProgramFiles : public ::testing::Test {
 protected:
  // The exit status is returned and the console text goes out through the reference. The answers
  // act as standard input, and since no folder is passed, the tests hand over paths built from
  // dir_ or MERDAN_TESTDATA.
  int run(std::vector<std::string> args, std::string& console_text, const std::string& answers = "") {
    halvorin::Arguments arguments(std::move(args));
    const halvorin::testsupport::InProcessResult r = halvorin::testsupport::run_in_process(
        {answers, {}, std::nullopt}, [&](halvorin::Console& console) { run_merdan(arguments, console); });
    console_text = r.console;
    return r.status;
  }
  // Binary mode keeps every byte for the comparisons. A file that cannot be opened reads as an
  // empty string, so a test of existence needs its own check.
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // GoogleTest builds a new fixture for each test, so no listing from one test is present in the
  // folder of another.
  const halvorin::testsupport::ScratchDir dir_{"merdan"};
};

TEST_F(ProgramFiles, BundledExampleEndsNormally) {
  const std::filesystem::path input = std::filesystem::path(MERDAN_TESTDATA) / "cubicp.mdd";
  const std::filesystem::path listing = dir_ / "cubicp.mdo";
  std::string console;
  EXPECT_EQ(run({input.string(), listing.string()}, console), 0);
  // A cubic edge of 4 A gives 4 * 4 * 4 = 64.0 A**3.
  EXPECT_NE(console.find("=====>  CELL VOLUME =    64.0 A**3"), std::string::npos);
  EXPECT_NE(console.find("Stop - Program terminated."), std::string::npos);
  const std::string text = slurp(listing);
  EXPECT_EQ(text.substr(0, 2), "1\n");
  EXPECT_NE(text.find(" C U B I C    S Y S T E M "), std::string::npos);
}

TEST_F(ProgramFiles, NamesAskedOnTheConsoleWhenNotGiven) {
  const std::filesystem::path input = std::filesystem::path(MERDAN_TESTDATA) / "cubicp.mdd";
  const std::filesystem::path listing = dir_ / "asked.mdo";
  std::string console;
  // The answers follow the order of the prompts: input name first, then listing name.
  EXPECT_EQ(run({}, console, input.string() + "\n" + listing.string() + "\n"), 0);
  EXPECT_TRUE(std::filesystem::exists(listing));
  EXPECT_NE(console.find("File name missing or blank - please enter file name"), std::string::npos);
}

TEST_F(ProgramFiles, SameFileForInputAndListingIsRefusedAndTheInputKept) {
  const std::filesystem::path input = dir_ / "same.mdd";
  // The run gets this path as its listing too, so it works on a copy: a failed refusal would
  // overwrite the bundled example.
  std::filesystem::copy_file(std::filesystem::path(MERDAN_TESTDATA) / "cubicp.mdd", input);
  const std::string before = slurp(input);
  std::string console;
  EXPECT_EQ(run({input.string(), input.string()}, console), 1);
  EXPECT_NE(console.find("Error while trying to open"), std::string::npos);
  EXPECT_EQ(slurp(input), before);
}

TEST_F(ProgramFiles, MissingInputIsAnOpenError) {
  std::string console;
  EXPECT_EQ(run({(dir_ / "none.mdd").string(), (dir_ / "none.mdo").string()}, console), 1);
  EXPECT_NE(console.find("Error while trying to open"), std::string::npos);
  // A failed open of the input must not leave an empty listing behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "none.mdo"));
}

}  // namespace
}  // namespace halvorin::merdan
