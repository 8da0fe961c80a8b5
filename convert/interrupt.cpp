#include "convert/interrupt.h"

#include <signal.h>
#include <unistd.h>

namespace halvorin::convert {

namespace {

extern "C" void on_interrupt(int) {
  // Only async-signal-safe calls here: the message and an immediate exit.  Every prompt
  // has flushed the console before waiting, so nothing of the dialogue is lost.
  static const char msg[] = "\n** INTERRUPTED **\n\n";
  ssize_t ignored = write(STDOUT_FILENO, msg, sizeof msg - 1);
  (void)ignored;
  _exit(1);
}

}  // namespace

void arm_interrupt_trap() {
  struct sigaction sa {};
  sa.sa_handler = on_interrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, nullptr);
}

InterruptHold::InterruptHold() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  held_ = sigprocmask(SIG_BLOCK, &set, nullptr) == 0;
}

InterruptHold::~InterruptHold() {
  if (!held_) return;
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace halvorin::convert
