#include "lib/runtime/stop.h"

#include <exception>

#include "lib/runtime/console.h"

namespace halvorin {

void stop_run() { throw ProgramStop{0, std::string(kStopMessage)}; }

void error_stop(std::string message) { throw ProgramStop{1, std::move(message)}; }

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
  try {
    body();
    console.line(kStopMessage);
    console.finish();
    return 0;
  } catch (const ProgramStop& stop) {
    if (!stop.message.empty()) console.line(stop.message);
    console.finish();
    return stop.status;
  } catch (const std::exception& e) {
    console.line(std::string("Internal error: ") + e.what());
    console.finish();
    return 1;
  }
}

}  // namespace halvorin
