// The keyboard poll of the trials: when standard input is a terminal it is switched to
// non-waiting, no-echo input after the dialogue, and its settings are restored on every
// way out (return, stop, or a terminating signal).  In a batch run nothing is switched
// and nothing is ever read.
#pragma once

#include <cstdint>

namespace halvorin::druso {

class TerminalKeys {
 public:
  // Switches standard input when it is a terminal; otherwise stays inactive.
  TerminalKeys();
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;

  bool active() const { return active_; }
  // The character code of a waiting key, or 0; never waits, never reads when inactive.
  int32_t poll();

 private:
  bool active_ = false;
};

}  // namespace halvorin::druso
