#include "exhaustive/progress.h"

#include "lib/runtime/print_clock.h"

namespace halvorin::pemb {

void ProgressConsole::emit(std::string_view record) {
  if (record == "+") {
    // The clock reads hundredths of a second; half of one keeps a difference of exactly the
    // interval from reading just below it.
    const double now = halvorin::SECNOW();
    if (shown_ && halvorin::elapsed_seconds(last_, now) + 0.005 < kMarkInterval) return;
    shown_ = true;
    last_ = now;
    console_.put(record);
    if (flush_) flush_->flush();
    return;
  }
  console_.put(record);
}

}  // namespace halvorin::pemb
