// The reader's line-file stage: a file named by argument or answer, the run's own files
// refused, and a count followed by four values a record.
#include "lib/zone/reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/runtime/files.h"
#include "testsupport/harness.h"
#include "testsupport/inprocess.h"
#include "testsupport/testsupport.h"

namespace halvorin::zone {
namespace {

namespace ts = halvorin::testsupport;

std::string fixed(const char* f, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// A line file as its layouts read it: the count in I10, then 4(F10.5,10X).
std::string line_file(int count, const std::vector<double>& values) {
  // The count is right-aligned in its ten columns and need not match the number of values, which
  // lets the cases set the two against each other.
  std::string s = std::string(10 - std::to_string(count).size(), ' ') + std::to_string(count) + "\n";
  for (size_t i = 0; i < values.size(); ++i) {
    s += fixed("%10.5f", values[i]) + std::string(10, ' ');
    // A record closes after every fourth value and after the last: eleven values make records of
    // 4, 4 and 3, and an empty list leaves the count line alone.
    if (i % 4 == 3 || i + 1 == values.size()) s += "\n";
  }
  return s;
}

TEST(ZoneLineFile, KeepsTheCountedValuesFourToARecord) {
  // 2-theta values of a known cell as the file holds them (5 decimals).
  std::vector<double> two_theta = ts::two_theta_values(ts::generate_lines(
      {5.43, 7.21, 9.87, 90, 90, 90}, ts::Centring::P,
      {.n_lines = 11, .wavelength = 1.5406, .rounding = ts::Rounding::TwoTheta, .decimals = 5}));
  ASSERT_EQ(two_theta.size(), 11u);
  struct Case {
    const char* name;
    int count;
    std::vector<double> values;
    std::vector<double> kept;
  };
  std::vector<double> with_skip = two_theta;
  with_skip[3] = 0.0;  // a value below 0.1 is a skipped line, as on the cards
  std::vector<double> kept_skip = two_theta;
  // The skipped value still uses up one of the eleven counted, so ten remain and those after it
  // move up a place.
  kept_skip.erase(kept_skip.begin() + 3);
  const std::vector<double> first_five(two_theta.begin(), two_theta.begin() + 5);
  // In the second case the reader stops after the first value of the second record, although the
  // file goes on. A count of 0 or -3 must read no record at all, and those files hold nothing
  // after the count line.
  const std::vector<Case> cases = {
      {"all eleven", 11, two_theta, two_theta},
      {"count below the records", 5, two_theta, first_five},
      {"none", 0, {}, {}},
      {"negative count", -3, {}, {}},
      {"skipped value", 11, with_skip, kept_skip},
  };
  for (const Case& c : cases) {
    const ts::ScratchDir dir("zone_line_file");
    dir.write("LINES.TXT", line_file(c.count, c.values));
    InputFile in;
    ASSERT_TRUE(in.open((dir / "LINES.TXT").string())) << c.name;
    LineData ln;
    int32_t overflow = 0;
    read_line_file(in, ln, overflow);
    ASSERT_EQ(ln.NINPUT, static_cast<int32_t>(c.kept.size())) << c.name;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      // VINPUT counts from 1, the expected list from 0.
      EXPECT_FLOAT_EQ(ln.VINPUT[i + 1], static_cast<float>(c.kept[i])) << c.name << " value " << i + 1;
      EXPECT_EQ(ln.CINPUT[i + 1], "   ") << c.name;
    }
    EXPECT_EQ(overflow, 0) << c.name;
  }
}

TEST(ZoneLineFile, AFileShorterThanItsCountStopsTheRun) {
  const ts::ScratchDir dir("zone_line_file");
  // Six values are announced but one record of four is written, so the first read of values
  // succeeds and the second meets the end of the file.
  dir.write("LINES.TXT", line_file(6, {10.0, 20.0, 30.0, 40.0}));
  const ts::InProcessResult r = ts::run_in_process({"", dir.path(), std::nullopt}, [&](Console&) {
    InputFile in;
    in.open_or_stop("LINES.TXT");
    LineData ln;
    int32_t overflow = 0;
    read_line_file(in, ln, overflow);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find("LINES.TXT"), std::string::npos) << r.console;
}

TEST(ZoneLineFile, NamedByArgumentOrAnswerAndNeverOneOfTheRunsOwnFiles) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string answer;
    int status;
    std::string opened;   // the name of the file opened, when the run goes on
    std::string message;  // the error stop's message otherwise
  };
  const std::vector<Case> cases = {
      {"argument", {"LINES.TXT"}, "", 0, "LINES.TXT", ""},
      {"answer", {}, "LINES.TXT\n", 0, "LINES.TXT", ""},
      {"own output", {"HURP6.OUT"}, "", 1, "", "Error while trying to open HURP6.OUT"},
      {"own output through a link", {"LINK.TXT"}, "", 1, "", "Error while trying to open LINK.TXT"},
      {"missing", {"MISSING.TXT"}, "", 1, "", "Error while trying to open MISSING.TXT"},
  };
  for (const Case& c : cases) {
    const ts::ScratchDir dir("zone_line_file");
    dir.write("LINES.TXT", line_file(1, {12.5}));
    dir.write("HURP6.OUT", "listing\n");
    // The link's name is not in the list of own files but leads to one that is, so a comparison of
    // names alone would let it through.
    std::filesystem::create_symlink("HURP6.OUT", dir / "LINK.TXT");
    Arguments args(c.args);
    // Declared outside the lambda so that the open file outlasts the run and can be read below.
    LineFile f;
    const ts::InProcessResult r = ts::run_in_process({c.answer, dir.path(), std::nullopt}, [&](Console& console) {
      // HURP6.SUM is not created here: the list may name files that do not exist yet.
      f = open_line_file(args, console, {"HURP6.OUT", "HURP6.SUM"});
    });
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.console;
    if (c.status == 0) {
      EXPECT_EQ(f.name, c.opened) << c.name;
      ASSERT_TRUE(f.file) << c.name;
      LineData ln;
      int32_t overflow = 0;
      read_line_file(*f.file, ln, overflow);
      EXPECT_EQ(ln.NINPUT, 1) << c.name;
      // 12.5 is exact in binary, so plain equality holds.
      EXPECT_EQ(ln.VINPUT[1], 12.5f) << c.name;
    } else {
      EXPECT_NE(r.console.find(c.message), std::string::npos) << c.name << ": " << r.console;
      // The refusal must leave the run's own file with its contents, whether it was named directly
      // or through the link.
      EXPECT_EQ(dir.read("HURP6.OUT"), "listing\n") << c.name;
    }
  }
}

}  // namespace
}  // namespace halvorin::zone
