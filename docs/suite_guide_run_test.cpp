// The user's guide runs as it reads.  Every folder under docs/examples/ is one worked example:
// its input files, the commands its page shows (`commands`, one per line) and what the page
// promises of the run (`expect`).  The commands run in a scratch folder holding a copy of the
// input files, with the build's programs on the PATH, as a user types them; the page must show
// each command and quote each console text it promises, so page and programs cannot drift.
//
// `expect` holds one check per line (# starts a comment):
//   page <name>.md                    the page that shows the example (docs/<name>.md)
//   status <n>                        exit status of the last command (default 0; the
//                                     commands before it must end with 0)
//   console <text>                    a line of the commands' standard output holds <text>
//   contains <file> <text>            a record of <file> holds <text>
//   absent <file>                     the run left no <file>
//   records <file> <n>                <file> holds <n> records
//   cell <file> <letter> a b c alpha beta gamma
//                                     the first record of the summary file <file> is that
//                                     lattice (Bravais letter and cell of the known pattern)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/summary/summary_t.h"
#include "testsupport/harness.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

const fs::path kDocs = GUIDE_DOCS;
const fs::path kExamples = kDocs / "examples";

std::string trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  if (!fs::is_directory(kExamples)) return names;
  for (const auto& e : fs::directory_iterator(kExamples))
    if (e.is_directory()) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A test name may hold letters, digits and underscores only.
std::string test_name(const std::string& example) {
  std::string n;
  for (const char c : example) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return n;
}

struct Check {
  int32_t line = 0;
  std::string verb;
  std::vector<std::string> words;  // after the verb, split at blanks
  std::string rest;                // after the verb, as written
};

std::vector<Check> read_expect(const fs::path& file) {
  std::vector<Check> checks;
  int32_t n = 0;
  for (const std::string& record : ts::read_records(file)) {
    ++n;
    const std::string text = trimmed(record);
    if (text.empty() || text[0] == '#') continue;
    Check c;
    c.line = n;
    const size_t blank = text.find(' ');
    c.verb = text.substr(0, blank);
    c.rest = blank == std::string::npos ? std::string() : trimmed(text.substr(blank + 1));
    std::istringstream words(c.rest);
    for (std::string w; words >> w;) c.words.push_back(w);
    checks.push_back(c);
  }
  return checks;
}

std::vector<std::string> read_commands(const fs::path& file) {
  std::vector<std::string> commands;
  for (const std::string& record : ts::read_records(file)) {
    const std::string text = trimmed(record);
    if (!text.empty()) commands.push_back(text);
  }
  return commands;
}

// The page's lines with their leading and trailing blanks removed: a command is shown on a
// line of its own, in a code block.
std::set<std::string> page_lines(const std::string& page) {
  std::set<std::string> lines;
  for (const std::string& record : ts::split_records(page)) lines.insert(trimmed(record));
  return lines;
}

// The current PATH with the build's program folders first.
void put_programs_on_path() {
  const char* old = std::getenv("PATH");
  const std::string path = std::string(GUIDE_PATH) + ":" + (old ? old : "/usr/bin:/bin");
  setenv("PATH", path.c_str(), 1);
}

class GuideExample : public testing::TestWithParam<std::string> {};

TEST_P(GuideExample, RunsAsItsPageSays) {
  const fs::path folder = kExamples / GetParam();
  ASSERT_TRUE(fs::exists(folder / "commands")) << folder << " has no commands";
  ASSERT_TRUE(fs::exists(folder / "expect")) << folder << " has no expect";
  const auto commands = read_commands(folder / "commands");
  const auto checks = read_expect(folder / "expect");
  ASSERT_FALSE(commands.empty());

  // The page shows every command and quotes every console text the example promises.
  std::string page_name;
  for (const Check& c : checks)
    if (c.verb == "page") page_name = c.rest;
  ASSERT_FALSE(page_name.empty()) << "expect names no page";
  const std::string page = ts::read_file(kDocs / page_name);
  ASSERT_FALSE(page.empty()) << "no page " << page_name;
  const auto shown = page_lines(page);
  for (const std::string& command : commands) {
    EXPECT_TRUE(shown.count(command)) << page_name << " does not show the command: " << command;
  }
  for (const Check& c : checks) {
    if (c.verb == "console") {
      EXPECT_NE(page.find(c.rest), std::string::npos) << page_name << " does not quote: " << c.rest;
    }
  }

  const ts::ScratchDir dir("guide");
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (name != "commands" && name != "expect") fs::copy(e.path(), dir / name, fs::copy_options::recursive);
  }
  put_programs_on_path();
  std::string output;
  int status = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    const auto r = ts::run_executable("/bin/sh", {"-c", commands[i]}, {.input = "", .folder = dir.path(), .timeout_seconds = 300});
    ASSERT_FALSE(r.timed_out) << commands[i];
    output += r.output;
    status = r.status;
    if (i + 1 < commands.size()) {
      ASSERT_EQ(r.status, 0) << commands[i] << "\n" << r.output << r.errors;
    }
  }

  int32_t expected_status = 0;
  for (const Check& c : checks) {
    SCOPED_TRACE("expect line " + std::to_string(c.line) + ": " + c.verb + " " + c.rest);
    if (c.verb == "page") {
    } else if (c.verb == "status") {
      expected_status = std::stoi(c.rest);
    } else if (c.verb == "console") {
      bool found = false;
      for (const std::string& line : ts::split_records(output)) found = found || line.find(c.rest) != std::string::npos;
      EXPECT_TRUE(found) << "console:\n" << output;
    } else if (c.verb == "contains") {
      ASSERT_GE(c.words.size(), 2u);
      const std::string text = trimmed(c.rest.substr(c.words[0].size()));
      bool found = false;
      for (const std::string& record : dir.records(c.words[0])) found = found || record.find(text) != std::string::npos;
      EXPECT_TRUE(found) << c.words[0] << ":\n" << dir.read(c.words[0]);
    } else if (c.verb == "absent") {
      EXPECT_FALSE(dir.exists(c.rest));
    } else if (c.verb == "records") {
      ASSERT_EQ(c.words.size(), 2u);
      EXPECT_EQ(dir.records(c.words[0]).size(), std::stoul(c.words[1])) << dir.read(c.words[0]);
    } else if (c.verb == "cell") {
      ASSERT_EQ(c.words.size(), 8u);
      const auto records = dir.records(c.words[0]);
      ASSERT_FALSE(records.empty()) << c.words[0] << " is empty or missing";
      halvorin::SummaryLineT line;
      ASSERT_TRUE(halvorin::read_summary_t(records[0], line, c.words[0], 1).ok()) << records[0];
      const ts::Cell found{line.DCELL[0], line.DCELL[1], line.DCELL[2], line.DCELL[3], line.DCELL[4], line.DCELL[5]};
      const ts::Cell truth{std::stod(c.words[2]), std::stod(c.words[3]), std::stod(c.words[4]),
                           std::stod(c.words[5]), std::stod(c.words[6]), std::stod(c.words[7])};
      const auto cmp = ts::compare_lattices(found, ts::centring_from_letter(line.BL), truth,
                                            ts::centring_from_letter(c.words[1].at(0)));
      EXPECT_TRUE(cmp.same) << cmp.report << "\nfirst record: " << records[0];
    } else {
      ADD_FAILURE() << "unknown check";
    }
  }
  EXPECT_EQ(status, expected_status) << output;
}

INSTANTIATE_TEST_SUITE_P(Docs, GuideExample, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& example) { return test_name(example.param); });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GuideExample);

// Every page of the guide has an example that runs.
TEST(Guide, EveryPageHasAnExample) {
  std::set<std::string> with_example;
  for (const std::string& name : example_names())
    for (const Check& c : read_expect(kExamples / name / "expect"))
      if (c.verb == "page") with_example.insert(c.rest);
  for (const auto& e : fs::directory_iterator(kDocs)) {
    const std::string name = e.path().filename().string();
    if (e.is_regular_file() && e.path().extension() == ".md") {
      EXPECT_TRUE(with_example.count(name)) << name << " has no example under docs/examples/";
    }
  }
}

// The demo runs with a build folder given by its absolute path, shows the summary under the
// heading that names its columns, and keeps its outputs in that folder.
TEST(Demo, RunsWithAnAbsoluteBuildFolderAndShowsTheSummaryUnderItsHeading) {
  const ts::ScratchDir build("demo-build");
  fs::create_directories(build / "zone");
  fs::create_symlink(HURP6_EXE, build / "zone" / "HURP6");
  const auto r = ts::run_executable("/bin/bash", {DEMO_SCRIPT, build.path().string()}, {.input = "", .folder = build.path()});
  ASSERT_EQ(r.status, 0) << r.output << r.errors;
  const auto lines = r.lines();
  const auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("I20  Merit", 0) == 0; });
  ASSERT_NE(heading, lines.end()) << r.output;
  // The line after the heading is the first summary line of the deck's first problem, the
  // tetragonal cell the deck's lines come from.
  ASSERT_NE(heading + 1, lines.end());
  halvorin::SummaryLineT first;
  ASSERT_TRUE(halvorin::read_summary_t(*(heading + 1), first).ok()) << *(heading + 1);
  const ts::Cell found{first.DCELL[0], first.DCELL[1], first.DCELL[2], first.DCELL[3], first.DCELL[4], first.DCELL[5]};
  EXPECT_TRUE(ts::same_lattice(found, ts::centring_from_letter(first.BL), {7.88, 7.88, 3.35, 90, 90, 90}, ts::Centring::P));
  EXPECT_TRUE(fs::exists(build / "demo" / "HURP6.SUM"));
}

TEST(Demo, ABuildFolderWithoutHurp6IsAnError) {
  const ts::ScratchDir build("demo-empty");
  const auto r = ts::run_executable("/bin/bash", {DEMO_SCRIPT, build.path().string()}, {.input = "", .folder = build.path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("no HURP6 in the build folder"), std::string::npos) << r.errors;
  EXPECT_TRUE(build.files().empty());
}

}  // namespace
