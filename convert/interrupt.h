// Ctrl+C for the interactive converters: the run ends at once with "** INTERRUPTED **"
// and status 1.  While a file is being written the key is held back, so an interruption
// never splits a file operation and never leaves a half-written or temporary file.
#pragma once

namespace halvorin::convert {

// Installs the trap for SIGINT.
void arm_interrupt_trap();

// Holds Ctrl+C back for its lifetime; a key pressed meanwhile takes effect when it ends.
class InterruptHold {
 public:
  InterruptHold();
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;

 private:
  bool held_ = false;
};

}  // namespace halvorin::convert
