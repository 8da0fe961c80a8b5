// Ctrl+C for the interactive converters: the run ends at once with "** INTERRUPTED **"
// and status 1, and the temporary file of a save under way is removed first.  While a file
// is being written the signals that end a run (Ctrl+C, hang-up, termination, a closed
// console pipe) are held back, so an interruption never splits a file operation.
#pragma once

#include <signal.h>

namespace halvorin::convert {

// Installs the trap for SIGINT.
void arm_interrupt_trap();

// Holds Ctrl+C, SIGTERM, SIGHUP and SIGPIPE back for its lifetime; a signal sent meanwhile
// takes effect when it ends.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
  // Leaves the signals held until the process ends: once a converter's last file is in
  // place, a late Ctrl+C can no longer turn the finished run into an interrupted one.
  void keep_to_exit() { held_ = false; }

 private:
  sigset_t previous_{};
  bool held_ = false;
};

}  // namespace halvorin::convert
