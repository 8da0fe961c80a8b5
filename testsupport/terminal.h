// Running a program on a pseudo-terminal, for the tests of what a program does only when
// its standard input is a terminal (keys typed one at a time, Ctrl+C, keyboard polling).
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace halvorin::testsupport {

// The program starts in `folder` with `args` on a terminal of its own; the test waits for
// what it prints and types the answers.
class TerminalRun {
 public:
  TerminalRun(const std::filesystem::path& folder, const std::string& executable, const std::vector<std::string>& args);
  ~TerminalRun();
  TerminalRun(const TerminalRun&) = delete;
  TerminalRun& operator=(const TerminalRun&) = delete;

  // Reads until the text has appeared (or about thirty seconds have passed: a loaded
  // sanitizer build starts slowly).
  bool wait_for(const std::string& text);
  void type(const std::string& keys);
  // Sends a signal to the program (a hang-up, a termination, a closed pipe as it would see them).
  void send_signal(int sig);
  // Waits for the end of the program: its exit status, 128 + the signal for a program ended
  // by a signal (as a shell says it), -1 when it did not end within about thirty seconds.
  int finish();
  const std::string& console() const { return console_; }

 private:
  void drain(int ms);
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -2;
  std::string console_;
};

}  // namespace halvorin::testsupport
