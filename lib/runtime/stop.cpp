#include "lib/runtime/stop.h"

#include <exception>

#include "lib/runtime/console.h"
#include "lib/runtime/outputs.h"

namespace halvorin {

void stop_run() {
  // Every output is closed checked before the stop message, so a write error is never a normal end.
  close_run_outputs();
  throw ProgramStop{0, std::string(kStopMessage)};
}

void error_stop(std::string message) { throw ProgramStop{1, std::move(message)}; }

void refused_stop(std::string message) {
  close_run_outputs();
  error_stop(std::move(message));
}

std::string open_error(std::string_view file) { return "Error while trying to open " + std::string(file); }

std::string eof_error(std::string_view file) {
  return "Unexpected end-of-file while reading " + std::string(file);
}

std::string read_error(std::string_view file, int32_t record) {
  std::string m = "Error while reading " + std::string(file);
  if (record > 0) m += " (record " + std::to_string(record) + ")";
  return m;
}

std::string write_error(std::string_view file) { return "Error while writing " + std::string(file); }

int run_program(Console& console, const std::function<void()>& body) {
  arm_signal_cleanup();
  take_pending_write_error();
  ProgramStop outcome;
  try {
    body();
    outcome = ProgramStop{0, std::string(kStopMessage)};
  } catch (const ProgramStop& stop) {
    outcome = stop;
  } catch (const std::exception& e) {
    outcome = ProgramStop{1, std::string("Internal error: ") + e.what()};
  }
  if (outcome.status == 0) {
    // Outputs still open (held beyond the body) are closed checked now; one closed by its
    // destructor on the way out has left its write error behind.
    try {
      close_run_outputs();
    } catch (const ProgramStop& stop) {
      outcome = stop;
    }
    std::string pending = take_pending_write_error();
    if (outcome.status == 0 && !pending.empty()) outcome = ProgramStop{1, std::move(pending)};
  }
  take_pending_write_error();
  if (!outcome.message.empty()) console.line(outcome.message);
  console.finish();
  return outcome.status;
}

}  // namespace halvorin
