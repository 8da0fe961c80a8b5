// Helpers of the converter tests: a scratch folder, runs of the real programs with
// arguments and answers (also under a pseudo-terminal), and CIF values read by gemmi.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace halvorin::convert::test {

namespace fs = std::filesystem;

struct Scratch {
  fs::path path;
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "convert_test_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(path / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool exists(const std::string& name) const { return fs::exists(path / name); }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

struct Run {
  int status = -1;
  std::string console;
};

// Runs the program in the folder with the arguments, answers on standard input.
inline Run run(const Scratch& dir, const std::string& exe, const std::vector<std::string>& args,
               const std::string& answers) {
  const fs::path in = dir.path / ".answers";
  const fs::path out = dir.path / ".console";
  std::ofstream(in, std::ios::binary) << answers;
  Run r;
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path.c_str()) != 0) _exit(126);
    int fi = open(in.c_str(), O_RDONLY);
    int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fi < 0 || fo < 0) _exit(126);
    dup2(fi, 0);
    dup2(fo, 1);
    dup2(fo, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(exe.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int raw = 0;
  waitpid(pid, &raw, 0);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::ifstream o(out, std::ios::binary);
  r.console = std::string((std::istreambuf_iterator<char>(o)), std::istreambuf_iterator<char>());
  fs::remove(in);
  fs::remove(out);
  return r;
}

// A run under a pseudo-terminal: answers are typed one at a time after the text the
// program prints before it waits.
class TerminalRun {
 public:
  TerminalRun(const Scratch& dir, const std::string& exe, const std::vector<std::string>& args) {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      if (chdir(dir.path.c_str()) != 0) _exit(126);
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(exe.c_str()));
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(exe.c_str(), argv.data());
      _exit(127);
    }
  }
  ~TerminalRun() {
    if (master_ >= 0) close(master_);
    if (pid_ > 0 && status_ < -1) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Reads until the text has appeared (or about thirty seconds have passed: a loaded
  // sanitizer build starts slowly).
  bool wait_for(const std::string& text) {
    for (int i = 0; i < 600 && console_.find(text) == std::string::npos; ++i) drain(50);
    return console_.find(text) != std::string::npos;
  }
  void type(const std::string& keys) {
    ssize_t n = write(master_, keys.data(), keys.size());
    (void)n;
  }
  // Waits for the end of the program; its exit status, -1 when it did not end.
  int finish() {
    for (int i = 0; i < 600; ++i) {
      drain(50);
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_) {
        drain(50);
        // a program ended by a signal shows as 128 + the signal, as a shell would say
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
        return status_;
      }
    }
    return -1;
  }
  const std::string& console() const { return console_; }

 private:
  // Waits up to `ms` for output.  Once the program has closed the terminal, poll
  // returns at once with a hang-up; the wait still lasts its time, so that `finish`
  // gives the ended program time to become waitable.
  void drain(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) > 0) {
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        console_.append(buf, static_cast<size_t>(n));
        return;
      }
      usleep(static_cast<useconds_t>(ms) * 1000);
    }
  }
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -2;
  std::string console_;
};

// The values of a tag as gemmi reads them from a CIF file; `ok` false when gemmi
// refused the file.
struct GemmiValues {
  bool ok = false;
  std::vector<std::string> values;
  std::string output;
};

inline GemmiValues gemmi_values(const fs::path& file, const std::string& tag) {
  GemmiValues g;
  const std::string cmd = "gemmi grep -b '" + tag + "' '" + file.string() + "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return g;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) g.output.append(buf, n);
  const int raw = pclose(p);
  g.ok = WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
  std::istringstream in(g.output);
  std::string line;
  while (std::getline(in, line)) {
    // "block:value" without the block name given -b: the value alone
    g.values.push_back(line);
  }
  return g;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

}  // namespace halvorin::convert::test
