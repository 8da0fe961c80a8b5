#include "convert/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include "lib/runtime/outputs.h"

namespace halvorin::convert {

namespace {

extern "C" void on_interrupt(int) {
  // Only async-signal-safe calls here: the temporary files go, then the message and an
  // immediate exit.  Every prompt has flushed the console before waiting, so nothing of
  // the dialogue is lost.
  remove_temporary_files();
  static const char msg[] = "\n** INTERRUPTED **\n\n";
  ssize_t ignored = write(STDOUT_FILENO, msg, sizeof msg - 1);
  (void)ignored;
  _exit(1);
}

sigset_t held_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&set, sig);
  return set;
}

}  // namespace

void arm_interrupt_trap() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  // The other signals' own cleanup must not interrupt this one halfway.
  sa.sa_mask = held_signals();
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

InterruptHold::InterruptHold() {
  const sigset_t set = held_signals();
  held_ = sigprocmask(SIG_BLOCK, &set, &previous_) == 0;
}

InterruptHold::~InterruptHold() {
  if (held_) sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace halvorin::convert
