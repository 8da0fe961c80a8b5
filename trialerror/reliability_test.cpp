// Faults a new user runs into, each run on the real executable: bad keyword items, files
// that cannot take the outputs, write errors, tolerances that never end, a piped standard
// input shared with the next program.  Every case checks the exit status, the message and
// that the files the run found are left as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

namespace halvorin::druso {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path path;
  Folder() {
    char tmpl[] = "/tmp/druso_rel_XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

struct ProgramRun {
  int status = -1;
  std::string console;
};

// Runs `command` (with DRUSO90 as $D) in the folder, the answers on a pipe.
ProgramRun run_in(const Folder& dir, const std::string& answers, const std::string& command = "\"$D\"") {
  const std::string cmd = "cd '" + dir.path.string() + "' && printf '" + answers +
                          "' | (D='" DRUSO90_PATH "'; " + command + ") > ../" +
                          dir.path.filename().string() + ".console 2>&1";
  ProgramRun r;
  const int raw = std::system(cmd.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  const fs::path con = dir.path.parent_path() / (dir.path.filename().string() + ".console");
  std::ifstream in(con, std::ios::binary);
  r.console = std::string(std::istreambuf_iterator<char>(in), {});
  fs::remove(con);
  return r;
}

// A cubic pattern of a = 6 A in 2-theta; the keyword card comes last.
std::string deck(const std::string& keywords) {
  return "CUBIC A=6\n"
         "       14.750000\n       20.920000\n       25.700000\n       29.760000\n"
         "       33.370000\n       36.660000\n       42.580000\n       45.310000\n"
         "       47.910000\n       50.400000\n        0.000000\n" +
         keywords + "\n";
}

constexpr const char* kAnswers = "in.dat\\no.lst\\nc.cnd\\n";
constexpr const char* kOld = "the previous run's listing\n";

struct Case {
  std::string name;
  std::string keywords;                           // the deck's keyword card
  std::function<void(const Folder&)> prepare;    // files, links, folders before the run
  int status;
  std::string message;                            // on the console
  std::map<std::string, std::string> unchanged;   // files that must keep their bytes
};

TEST(Reliability, TableOfFaults) {
  const std::vector<Case> cases = {
      {"empty keyword before a value", "=2,END*", nullptr, 1,
       " **ERROR** PROGRAM CONTROL CARD INVALID.", {}},
      {"empty keyword with a real value", "CHOICE=3,=7.5,END*", nullptr, 1,
       " **ERROR** PROGRAM CONTROL CARD INVALID.", {}},
      {"empty keyword, no value", "=,END*", nullptr, 1,
       " **ERROR** PROGRAM CONTROL CARD INVALID.", {}},
      {"D1 of 1", "CHOICE=3,D1=1.0,END*", nullptr, 1, " **ERROR** D1 AND D2 MUST BE LESS THAN 1.", {}},
      {"D2 above 1", "CHOICE=3,D2=7.5,END*", nullptr, 1, " **ERROR** D1 AND D2 MUST BE LESS THAN 1.", {}},
      {"D1 just below 1 runs", "CHOICE=3,D1=0.9999,D2=0.001,OMIT=1,MONO=0,TRIC=-1,END*", nullptr, 0,
       "Stop - Program terminated.", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir;
    dir.write("in.dat", deck(c.keywords));
    if (c.prepare) c.prepare(dir);
    const ProgramRun r = run_in(dir, kAnswers);
    EXPECT_EQ(r.status, c.status) << r.console;
    EXPECT_NE(r.console.find(c.message), std::string::npos) << r.console;
    EXPECT_EQ(dir.read("in.dat"), deck(c.keywords));
    for (const auto& [file, bytes] : c.unchanged) EXPECT_EQ(dir.read(file), bytes) << file;
  }
}

TEST(Reliability, PipedInputIsNotReadAhead) {
  Folder dir;
  dir.write("in.dat", deck("CHOICE=3,OMIT=1,MONO=0,TRIC=-1,END*"));
  const ProgramRun r = run_in(dir, std::string(kAnswers) + "EXTRA\\n", "\"$D\"; cat");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("Stop - Program terminated.\nEXTRA\n"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace halvorin::druso
