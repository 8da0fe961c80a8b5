#include "trialerror/keyboard.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>
#include <termios.h>
#include <unistd.h>

namespace halvorin::druso {

namespace {

// The terminal settings to put back.  They live outside the program state because a
// signal handler has to reach them; they describe the terminal, not the computation.
struct termios saved_settings;
volatile std::sig_atomic_t saved_valid = 0;

void restore_terminal() {
  if (saved_valid != 0) {
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    saved_valid = 0;
  }
}

extern "C" void restore_and_reraise(int sig) {
  restore_terminal();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

}  // namespace

TerminalKeys::TerminalKeys() {
  if (isatty(STDIN_FILENO) == 0) return;
  struct termios raw;
  if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return;
  raw = saved_settings;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  saved_valid = 1;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, restore_and_reraise);
  std::atexit(restore_terminal);
  if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
    saved_valid = 0;
    return;
  }
  active_ = true;
}

TerminalKeys::~TerminalKeys() {
  if (active_) restore_terminal();
}

int32_t TerminalKeys::poll() {
  if (!active_) return 0;
  unsigned char c = 0;
  const ssize_t n = read(STDIN_FILENO, &c, 1);
  return n == 1 ? static_cast<int32_t>(c) : 0;
}

}  // namespace halvorin::druso
