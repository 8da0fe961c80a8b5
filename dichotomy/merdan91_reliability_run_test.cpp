// Faults a new user runs into, each run on the real MERDAN91: a listing that cannot be
// written or must not be, write errors in the last buffered records, a console that ends
// at a prompt, a piped standard input shared with the next program.  Every case checks the
// exit status, the message and that the files the run found are left as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testsupport/harness.h"

namespace halvorin::merdan {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

// A cubic pattern of a = 4 A in 2-theta (Cu Ka1): found in a few milliseconds.
const std::string kDeck =
    "Cubic P, a = 4 A\n10 2 1 0 0 0 0 0\n0 0 0 0 0 0 0\n0 0 0 0\n0 0\n"
    "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n";
const std::string kOld = "the previous run's listing\n";
constexpr const char* kOpenRefused = "Error while trying to open ";

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::function<void(const ts::ScratchDir&)> prepare;  // files, links, folders before the run
  std::string answers;                                 // standard input
  rlim_t file_size_limit;
  int status;
  std::string message;                 // on the console
  std::vector<std::string> unchanged;  // files that must keep their bytes
};

void old_listing(const ts::ScratchDir& dir) { dir.write("out.mdo", kOld); }

// The cubic pattern above with other search flags and limits (cards 2 and 3).
std::function<void(const ts::ScratchDir&)> deck_with(const std::string& card2, const std::string& card3) {
  return [=](const ts::ScratchDir& d) {
    d.write("in.mdd", "T\n" + card2 + "\n" + card3 + "\n0 0 0 0\n0 0\n"
                      "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n");
  };
}
constexpr const char* kEdgeRefused = "THE EDGE LIMITS MUST BE POSITIVE !";
// The cubic pattern above with other cards 3 and 4 (density mode).
std::function<void(const ts::ScratchDir&)> density_deck(const std::string& card3, const std::string& card4) {
  return [=](const ts::ScratchDir& d) {
    d.write("in.mdd", "T\n10 2 1 0 0 0 0 0\n" + card3 + "\n" + card4 + "\n0 0\n"
                      "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n");
  };
}
constexpr const char* kNoDensityVolume =
    "THE DENSITY GIVES NO CELL VOLUME WITHIN THE VOLUME LIMITS FOR 1 TO 50 FORMULA UNITS !";
constexpr const char* kVolumeRefused =
    "THE VOLUME LIMITS MUST LIE BETWEEN 0 AND 9999.99 A**3, THE MINIMUM NOT ABOVE THE MAXIMUM !";

TEST(Reliability, TableOfFaults) {
  const std::vector<Case> cases = {
      {"a normal run", {"in.mdd", "out.mdo"}, old_listing, "", 0, 0, "Stop - Program terminated.", {}},
      {"write error in the last buffered records", {"in.mdd", "out.mdo"}, nullptr, "", 300, 1,
       "Error while writing out.mdo", {}},
      {"listing is a link to a full device", {"in.mdd", "out.mdo"},
       [](const ts::ScratchDir& d) { fs::create_symlink("/dev/full", d / "out.mdo"); }, "", 0, 1,
       "Error while trying to open out.mdo", {}},
      {"listing is a FIFO", {"in.mdd", "out.mdo"},
       [](const ts::ScratchDir& d) { mkfifo((d / "out.mdo").c_str(), 0600); }, "", 0, 1,
       "Error while trying to open out.mdo", {}},
      {"listing is a folder", {"in.mdd", "out.mdo"},
       [](const ts::ScratchDir& d) { fs::create_directory(d / "out.mdo"); }, "", 0, 1,
       "Error while trying to open out.mdo", {}},
      {"listing in a folder that does not exist", {"in.mdd", "none/out.mdo"}, old_listing, "", 0, 1,
       "Error while trying to open none/out.mdo", {"out.mdo"}},
      {"listing is the input by another name", {"in.mdd", "./in.mdd"}, nullptr, "", 0, 1,
       "Error while trying to open ./in.mdd", {}},
      {"listing is a link to the input", {"in.mdd", "out.mdo"},
       [](const ts::ScratchDir& d) { fs::create_symlink("in.mdd", d / "out.mdo"); }, "", 0, 1,
       "Error while trying to open out.mdo", {}},
      {"input is a link to the old listing", {"in2.mdd", "out.mdo"},
       [](const ts::ScratchDir& d) {
         d.write("out.mdo", kDeck);
         fs::create_symlink("out.mdo", d / "in2.mdd");
       },
       "", 0, 1, "Error while trying to open out.mdo", {"out.mdo"}},
      {"missing input leaves the old listing", {"none.mdd", "out.mdo"}, old_listing, "", 0, 1,
       "Error while trying to open none.mdd", {"out.mdo"}},
      {"unreadable card", {"in.mdd", "out.mdo"}, [](const ts::ScratchDir& d) { d.write("in.mdd", "T\n10 X\n"); },
       "", 0, 1, "ERROR IN READING !", {}},
      {"end of input at the listing prompt", {}, old_listing, "in.mdd\n", 0, 1,
       "\nUnexpected end-of-file while reading console input", {"out.mdo"}},
      {"end of input at the first prompt", {}, nullptr, "", 0, 1,
       "File name missing or blank - please enter file name\nUnexpected end-of-file while reading console input",
       {}},
      {"names from the console", {}, nullptr, "in.mdd\nout.mdo\n", 0, 0, "Stop - Program terminated.", {}},
      // Limits no cell can use: refused at once instead of scans that never end.
      {"negative edge limit", {"in.mdd", "out.mdo"}, deck_with("10 2 1 0 0 0 0 0", "-4 0 0 0 0 0 0"), "", 0, 1,
       kEdgeRefused, {}},
      // Decks that would search nothing.
      {"no crystal system to search", {"in.mdd", "out.mdo"}, deck_with("10 2 0 0 0 0 0 0", "0 0 0 0 0 0 0"), "", 0,
       1, "NO CRYSTAL SYSTEM TO SEARCH : DO_CUB ... DO_TRI ARE ALL 0 !", {}},
      // 100000 / 0.60225302 / 1.1 = 150948 A**3 for one formula unit, above the 1500 A**3 allowed.
      {"density volume above the volume limit", {"in.mdd", "out.mdo"},
       density_deck("0 0 0 0 0 0 0", "0 100000 1.0 0.1"), "", 0, 1, kNoDensityVolume, {}},
      // 0.01 / 0.60225302 / 0.9 = 0.0184 A**3 a formula unit: 0.92 A**3 for 50, below 1000 A**3.
      {"density volume below the volume limit", {"in.mdd", "out.mdo"},
       density_deck("0 0 0 1000 1500 0 0", "0 0.01 1.0 0.1"), "", 0, 1, kNoDensityVolume, {}},
      {"volume limit of 1E9", {"in.mdd", "out.mdo"}, deck_with("10 2 0 0 0 0 0 1", "0 0 0 0 1E9 0 0"), "", 0, 1,
       kVolumeRefused, {}},
      {"volume minimum above the maximum", {"in.mdd", "out.mdo"}, deck_with("10 2 1 0 0 0 0 0", "0 0 0 900 800 0 0"),
       "", 0, 1, kVolumeRefused, {}},
      {"beta range beyond 180 degrees", {"in.mdd", "out.mdo"}, deck_with("10 2 0 0 0 0 1 0", "0 0 0 0 0 95 1E9"), "",
       0, 1, "THE BETA LIMITS MUST LIE BETWEEN 0 AND 180 DEG., THE MINIMUM NOT ABOVE THE MAXIMUM !", {}},
      // Error windows that reach Q = 0 leave the triclinic search without bound: an error of
      // 180 A on one d-spacing, and a tolerance of 18.5 deg. around a line at 22.21 deg.
      {"a line error reaching an infinite spacing", {"in.mdd", "out.mdo"},
       [](const ts::ScratchDir& d) {
         d.write("in.mdd", "T\n4 3 0 0 0 0 0 1\n0 0 0 0 0 0 0\n0 0 0 0\n1 0\n"
                           "5.0 0.0056\n3.53553 180\n2.88675 0.0018\n2.5 0.0013\n");
       },
       "", 0, 1, "THE ERROR OF LINE 2 IS TOO LARGE: ITS WINDOW REACHES AN INFINITE D-SPACING !", {}},
      {"a tolerance reaching an infinite spacing", {"in.mdd", "out.mdo"},
       [](const ts::ScratchDir& d) {
         d.write("in.mdd", "T\n10 2 0 0 0 0 0 1\n0 0 0 0 0 0 0\n0 0 0 0\n18.5 0\n"
                           "22.21 31.61 38.97 45.31 51.01 56.29 66.01 70.58 75.03 79.39\n");
       },
       "", 0, 1, "THE ERROR OF LINE 1 IS TOO LARGE: ITS WINDOW REACHES AN INFINITE D-SPACING !", {}},
      // The longest usable edge grows with the volume limit: 2000 A for 8000 A**3.
      {"long edge limit within a large volume limit", {"in.mdd", "out.mdo"},
       deck_with("10 2 1 1 0 1 0 0", "2000 2000 2000 0 8000 0 0"), "", 0, 0, "Stop - Program terminated.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("merdan");
    dir.write("in.mdd", kDeck);
    if (c.prepare) c.prepare(dir);
    std::map<std::string, std::string> before;
    for (const auto& f : c.unchanged) before[f] = dir.read(f);
    const std::string input_before = dir.read("in.mdd");
    ts::RunOptions o;
    o.input = c.answers;
    o.folder = dir.path();
    o.timeout_seconds = 20;
    o.file_size_limit = c.file_size_limit;
    const ts::ProcessResult r = ts::run_executable(MERDAN91_PATH, c.args, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    // every stop message stands on a line of its own
    const size_t stop_at = r.output.rfind(c.status == 0 ? "Stop - Program terminated." : c.message);
    if (stop_at != std::string::npos && c.message.front() != '\n') {
      EXPECT_TRUE(stop_at == 0 || r.output[stop_at - 1] == '\n') << r.output;
    }
    EXPECT_EQ(dir.read("in.mdd"), input_before);
    for (const auto& f : c.unchanged) EXPECT_EQ(dir.read(f), before[f]) << f;
    if (c.status == 0) {
      EXPECT_NE(dir.read("out.mdo").find(" C U B I C    S Y S T E M "), std::string::npos);
    } else if (c.message.rfind(kOpenRefused, 0) == 0) {
      // a refused listing is never written
      EXPECT_TRUE(!fs::is_regular_file(dir / "out.mdo") || dir.read("out.mdo") == kOld ||
                  dir.read("out.mdo") == kDeck);
    }
  }
}

// An edge limit longer than any edge a cell within the volume limit can have excludes no
// cell: the run goes on with the limit lowered to that edge, 1500 / 4 = 375 A here for every
// scan (the monoclinic one on this pattern reaches no further: its lowest a' and c' are
// 2.31 and 1.91 A, so b stays below 1500 / (2.31 * 1.91) = 340 A), and the listing says so
// under the limits box.  The scans end in time.
TEST(Reliability, EdgeLimitsBeyondTheLongestEdgeAreLowered) {
  struct Lowered {
    std::string name, card2, card3, note;
  };
  const std::string rest = " MAXIMUM OF 1000000000.00 A LOWERED TO 375.00 A : NO CELL OF AT MOST 1500.00 A**3 HAS A "
                           "LONGER EDGE IN THE SEARCH";
  const std::vector<Lowered> cases = {
      {"tetragonal c limit of 1E9", "10 2 0 1 0 0 0 0", "0 0 1E9 0 0 0 0", " C" + rest},
      {"hexagonal c limit of 1E9", "10 2 0 0 1 0 0 0", "0 0 1E9 0 0 0 0", " C" + rest},
      {"orthorhombic a limit of 1E9", "10 2 0 0 0 1 0 0", "1E9 0 0 0 0 0 0", " A" + rest},
      {"monoclinic b limit of 1E9", "10 2 0 0 0 0 1 0", "0 1E9 0 0 0 0 0", " B" + rest},
  };
  for (const Lowered& c : cases) {
    SCOPED_TRACE(c.name);
    ts::ScratchDir dir("merdan");
    deck_with(c.card2, c.card3)(dir);
    ts::RunOptions o;
    o.folder = dir.path();
    o.timeout_seconds = 20;
    const ts::ProcessResult r = ts::run_executable(MERDAN91_PATH, {"in.mdd", "out.mdo"}, o);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Stop - Program terminated."), std::string::npos) << r.output;
    const std::vector<std::string> listing = dir.records("out.mdo");
    const auto note = std::find(listing.begin(), listing.end(), c.note);
    ASSERT_NE(note, listing.end());
    // right under the limits box, before the wavelength
    ASSERT_NE(note + 1, listing.end());
    EXPECT_EQ(note[1], "                               WAVELENGTH = 1.540598");
  }
}

TEST(Reliability, PipedInputIsNotReadAhead) {
  ts::ScratchDir dir("merdan");
  dir.write("in.mdd", kDeck);
  ts::RunOptions o;
  o.input = "in.mdd\nout.mdo\nEXTRA\n";
  o.folder = dir.path();
  o.timeout_seconds = 30;
  const ts::ProcessResult r = ts::run_executable("/bin/sh", {"-c", "\"$0\"; cat", MERDAN91_PATH}, o);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find("Stop - Program terminated.\nEXTRA\n"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace halvorin::merdan
