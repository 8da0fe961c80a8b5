// The program as a user runs it: the file dialogue, the files it leaves, blocks one after
// the other, the phase order, and the stop key under a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "trialerror/druso90_test_support.h"

namespace halvorin::druso::test {
namespace {

namespace fs = std::filesystem;
namespace ts = halvorin::testsupport;

// Names in the folder, sorted.
std::vector<std::string> files(const ts::ScratchDir& dir) {
  std::vector<std::string> names;
  for (const auto& [name, content] : ts::snapshot_folder(dir.path())) names.push_back(name);
  return names;
}

// A status of -1 means that no run has filled the record yet; the tests here expect 0 or 1.
struct ProgramRun {
  int status = -1;
  std::string console;
};

// Runs DRUSO90 in the folder with the answers on its standard input.
ProgramRun run_program(const ts::ScratchDir& dir, const std::string& answers) {
  ts::RunOptions o;
  o.input = answers;
  o.folder = dir.path();
  const ts::ProcessResult p = ts::run_executable(DRUSO90_PATH, {}, o);
  // Standard output comes first and standard error after it, so a message is found on either
  // stream, but the order between the two is lost.
  return {p.status, p.output + p.errors};
}

// Twenty ascending 2-theta values from 10 to 70, rounded to hundredths: 23.4567 becomes 2345.67,
// then 2346, then 23.46. The seed fixes the pattern, so a test can ask for the same lines again.
std::vector<double> random_lines(unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(10.0, 70.0);
  std::vector<double> v;
  for (int i = 0; i < 20; ++i) v.push_back(std::round(u(gen) * 100.0) / 100.0);
  std::sort(v.begin(), v.end());
  return v;
}

// The path is joined by literal concatenation, so DRUSO_TESTDATA must expand to a string literal.
std::string cubic6() { return ts::read_file(DRUSO_TESTDATA "/cubic6.dat"); }

TEST(Program, MissingInputFile) {
  ts::ScratchDir dir("druso");
  const ProgramRun r = run_program(dir, "absent.dat\nout.lst\nshort.lst\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find(" OPEN ERROR ON DRUSO INPUT DATA FILE "), std::string::npos);
  // CELLMAIN opens the input before it asks for the output names, so the second prompt must not
  // appear and no file may be created.
  EXPECT_EQ(r.console.find("Output file"), std::string::npos);
  EXPECT_TRUE(files(dir).empty());
}

// The same file is named directly, through "./", and as both outputs. Blank names are refused too,
// after the three answers are read. In the rows where out.lst is acceptable but the condensed name
// is not, out.lst must still not appear, which shows that the names are checked before either
// output is created.
TEST(Program, OutputNamedLikeTheInputIsRefused) {
  struct Case {
    std::string answers, message;
  };
  const std::vector<Case> cases = {
      {"in.dat\nin.dat\nshort.lst\n", " OPEN ERROR ON PRINTER OUTPUT FILE "},
      {"in.dat\n./in.dat\nshort.lst\n", " OPEN ERROR ON PRINTER OUTPUT FILE "},
      {"in.dat\nout.lst\nin.dat\n", " OPEN ERROR ON CONDENSED OUTPUT FILE "},
      {"in.dat\nout.lst\nout.lst\n", " OPEN ERROR ON CONDENSED OUTPUT FILE "},
      {"in.dat\n\nshort.lst\n", " OPEN ERROR ON PRINTER OUTPUT FILE "},
      {"\nout.lst\nshort.lst\n", " OPEN ERROR ON DRUSO INPUT DATA FILE "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    ts::ScratchDir dir("druso");
    dir.write("in.dat", cubic6());
    const ProgramRun r = run_program(dir, c.answers);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.console.find(c.message), std::string::npos);
    EXPECT_EQ(dir.read("in.dat"), cubic6());
    EXPECT_EQ(files(dir), std::vector<std::string>{"in.dat"});
  }
}

TEST(Program, GoodRunLeavesThreeFiles) {
  ts::ScratchDir dir("druso");
  dir.write("in.dat", cubic6());
  const ProgramRun r = run_program(dir, "in.dat\nout.lst\nshort.lst\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("Stop - Program terminated."), std::string::npos);
  EXPECT_EQ(files(dir), (std::vector<std::string>{"in.dat", "out.lst", "short.lst"}));
  EXPECT_NE(dir.read("short.lst").find(" THIS MAY BE THE SOLUTION !!! "), std::string::npos);
  EXPECT_EQ(dir.read("in.dat"), cubic6());
}

// Standard input is a pipe here, so the key poll must leave the extra lines alone. The solution in
// the condensed listing shows that the trials went on to their result.
TEST(Program, BatchRunNeverReadsAhead) {
  // answers piped in, followed by lines that would stop the run if they were keys
  ts::ScratchDir dir("druso");
  dir.write("in.dat", cubic6());
  const ProgramRun r = run_program(dir, "in.dat\nout.lst\nshort.lst\nI\ni\nI\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(dir.read("short.lst").find(" THIS MAY BE THE SOLUTION !!! "), std::string::npos);
  EXPECT_NE(r.console.find("YOU HAVE GOT AN INTERESTING RESULT"), std::string::npos);
}

// CONTINUE=1 sends run_blocks round for another block. The second card leaves it out, so the run
// must end there: the value may not carry over from the first block, or the unreadable third block
// would be reached.
TEST(Program, BlocksOneAfterTheOther) {
  ts::ScratchDir dir("druso");
  std::string text = block("FIRST BLOCK", random_lines(3), "CHOICE=3,CONTINUE=1,END*");
  text += block("SECOND BLOCK", random_lines(4), "CHOICE=3,END*");
  text += "THIRD BLOCK NEVER READ\nnot a number\n";
  dir.write("in.dat", text);
  const ProgramRun r = run_program(dir, "in.dat\nout.lst\nshort.lst\n");
  EXPECT_EQ(r.status, 0);
  for (const std::string name : {"out.lst", "short.lst"}) {
    const auto recs = ts::split_records(dir.read(name));
    const int first = find_record(recs, "FIRST BLOCK");
    const int second = find_record(recs, "SECOND BLOCK");
    EXPECT_GE(first, 0);
    // find_record gives -1 for a missing title, so this check also fails when the second block is
    // absent.
    EXPECT_GT(second, first);
    EXPECT_FALSE(contains(recs, "THIRD BLOCK"));
  }
}

// A negative VOL asks for two passes: -1500 gives 750, half the volume, and then 1500 within each
// crystal system, while the triclinic test runs at 1500 alone. The headers are compared as whole
// lists, so a missing, extra or misplaced phase fails.
TEST(Phases, OrderOmitAndVolumePasses) {
  struct Case {
    std::string keywords;
    std::vector<std::string> headers;
  };
  const std::vector<Case> cases = {
      {"CHOICE=3,END*",
       {" ** CUBIC TEST ********************* MAX. VOLUME= 2000.",
        " ** TETRAGONAL TEST **************** MAX. VOLUME= 2000.",
        " ** HEXAGONAL TEST ***************** MAX. VOLUME= 2000.",
        " ** ORTHORHOMBIC TEST ************** MAX. VOLUME= 2000."}},
      {"CHOICE=3,OMIT=1,END*", {" ** ORTHORHOMBIC TEST ************** MAX. VOLUME= 2000."}},
      {"CHOICE=3,VOL=-1500,END*",
       {" ** CUBIC TEST ********************* MAX. VOLUME=  750.",
        " ** CUBIC TEST ********************* MAX. VOLUME= 1500.",
        " ** TETRAGONAL TEST **************** MAX. VOLUME=  750.",
        " ** TETRAGONAL TEST **************** MAX. VOLUME= 1500.",
        " ** HEXAGONAL TEST ***************** MAX. VOLUME=  750.",
        " ** HEXAGONAL TEST ***************** MAX. VOLUME= 1500.",
        " ** ORTHORHOMBIC TEST ************** MAX. VOLUME=  750.",
        " ** ORTHORHOMBIC TEST ************** MAX. VOLUME= 1500.",
        " ** MONOCLINIC TEST **************** MAX. VOLUME=  750.",
        " ** MONOCLINIC TEST **************** MAX. VOLUME= 1500.",
        " ** TRICLINIC TEST ***************** MAX. VOLUME= 1500."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keywords);
    // The seed is the same for each case, so the keyword card is the one thing that differs
    // between runs.
    auto r = run_text(block("PHASES", random_lines(11), c.keywords));
    EXPECT_EQ(r->status, 0);
    for (auto* u : {&r->out, &r->cnd, &r->con}) {
      std::vector<std::string> headers;
      // The blank after the stars matters: " **ERROR**" records do not match and stay out of the
      // list.
      for (const auto& rec : u->records)
        if (rec.compare(0, 4, " ** ") == 0) headers.push_back(rec);
      EXPECT_EQ(headers, c.headers);
    }
  }
}

TEST(Phases, CubicTrialsListedAndHigherOrdersSkipped) {
  auto lines = ts::split_records(cubic6());
  std::string text;
  // The card is swapped on an exact match; a different spelling in the data file would leave LIST
  // unset.
  for (const auto& l : lines) text += (l == "CHOICE=3,END*" ? "CHOICE=3,LIST=1,END*" : l) + "\n";
  auto r = run_text(text);
  // The third record of the skip message has a blank before its equals sign, so it is not counted;
  // the first and fourth are.
  EXPECT_EQ(count_containing(r->con.records, " LINE NUMBER="), 6);  // three skips, two records each
  EXPECT_TRUE(contains(r->con.records, " LINE NUMBER=  4 SHOULD NOT BE INCLUDED IN THE DRUSO"));
  EXPECT_TRUE(contains(r->con.records, " LINE NUMBER=  7 SHOULD NOT BE INCLUDED IN THE DRUSO"));
  EXPECT_TRUE(contains(r->con.records, " LINE NUMBER=  8 SHOULD NOT BE INCLUDED IN THE DRUSO"));
  EXPECT_TRUE(contains(r->con.records, " CUBIC TEST.K= 14 X=  0.016483"));
  // HIORDER sets iq to use - 3, so 14 goes with 17 lines left after the skips.
  EXPECT_TRUE(contains(r->out.records, " PRINT ALL TRIALS WITH IQ GE   14"));
}

// Reads what the pseudo-terminal gives within `ms` milliseconds.
void drain(int fd, std::string& sink, int ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
    if (left <= 0) return;
    struct pollfd p = {fd, POLLIN, 0};
    // A timeout or a poll error ends the wait; what was read before stays in the sink.
    if (poll(&p, 1, static_cast<int>(left)) <= 0) return;
    char buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    // Reading the master side fails once the program has closed its side, so the call can return
    // well before `ms` is over.
    if (n <= 0) return;
    sink.append(buf, static_cast<size_t>(n));
  }
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search covers the whole text collected so far, so a header split between two reads is
  // still counted.
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

TEST(Program, StopKeyUnderATerminal) {
  ts::ScratchDir dir("druso");
  // Enough blocks to keep the run busy while the keys are pressed; the last card has no CONTINUE,
  // so the run can also end by itself.
  const int blocks = 400;
  std::string text;
  for (int b = 0; b < blocks; ++b)
    text += block("BLOCK", random_lines(static_cast<unsigned>(b)),
                  b + 1 < blocks ? "CHOICE=3,CONTINUE=1,END*" : "CHOICE=3,END*");
  dir.write("in.dat", text);
  int master = -1;
  // The child gets the pseudo-terminal as standard input, output and error, so the program sees a
  // real terminal and not a pipe.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // _exit keeps the forked copy of the test from running exit handlers or flushing inherited
    // buffers; 126 and 127 tell a failed chdir from a failed exec.
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execl(DRUSO90_PATH, DRUSO90_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  struct termios before;
  // Taken before the first answer, so these are the settings the program must put back when it
  // ends.
  ASSERT_EQ(tcgetattr(master, &before), 0);
  std::string console;
  drain(master, console, 300);
  // The Return key sends a carriage return, which the terminal's default settings turn into the
  // newline that ends the answer.
  ASSERT_EQ(write(master, "in.dat\r", 7), 7);
  drain(master, console, 200);
  ASSERT_EQ(write(master, "out.lst\r", 8), 8);
  drain(master, console, 200);
  ASSERT_EQ(write(master, "short.lst\r", 10), 10);
  // wait for the trials to run, then press a key that means nothing
  // generous waits: a sanitizer build on a loaded machine runs a block in seconds
  for (int i = 0; i < 300 && count_of(console, "CUBIC TEST") < 3; ++i) drain(master, console, 100);
  ASSERT_GE(count_of(console, "CUBIC TEST"), 3u);
  ASSERT_EQ(write(master, "x", 1), 1);
  const size_t after_x = count_of(console, "CUBIC TEST");
  // Up to 300 waits of 100 ms, about 30 s, for three more headers after the key.
  for (int i = 0; i < 300 && count_of(console, "CUBIC TEST") < after_x + 3; ++i) drain(master, console, 100);
  EXPECT_GE(count_of(console, "CUBIC TEST"), after_x + 3);  // the run went on
  // No Return follows, so the program must take the key without waiting for a complete line.
  ASSERT_EQ(write(master, "i", 1), 1);
  int raw = 0;
  for (int i = 0; i < 600; ++i) {
    drain(master, console, 50);
    // WNOHANG gives 0 while the program runs, and raw goes back to -1. The break keeps the real
    // wait status, so -1 after the loop means that the program never ended.
    if (waitpid(pid, &raw, WNOHANG) == pid) break;
    raw = -1;
    // once the program has closed the terminal the drain returns at once: wait for its exit
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(raw, -1) << "the run did not stop" << console.substr(console.size() > 600 ? console.size() - 600 : 0);
  drain(master, console, 100);
  EXPECT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(WEXITSTATUS(raw), 0);
  EXPECT_NE(console.find("Stop - Program terminated."), std::string::npos);
  struct termios after;
  if (tcgetattr(master, &after) == 0) {
    // Line editing and echo must be back, or the user's shell would be left without them.
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), before.c_lflag & (ICANON | ECHO));
  }
  close(master);
  const std::string out = dir.read("out.lst");
  EXPECT_GT(count_of(out, "BLOCK"), 0u);
  EXPECT_LT(count_of(out, "\nBLOCK"), static_cast<size_t>(blocks));
}

}  // namespace
}  // namespace halvorin::druso::test
