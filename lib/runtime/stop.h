// The one way a program stops.  A stop is thrown as ProgramStop and caught by run_program,
// which prints its message on the console and turns it into the exit status, so that a
// message and its status always go together and tests can call any routine and catch it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace halvorin {

class Console;

struct ProgramStop {
  int status = 0;       // 0 normal end, 1 error stop
  std::string message;  // printed on the console by run_program
};

inline constexpr std::string_view kStopMessage = "Stop - Program terminated.";

// Normal end: "Stop - Program terminated.", status 0.
[[noreturn]] void stop_run();
// Error stop with the program's own message, status 1.
[[noreturn]] void error_stop(std::string message);
// The end of a run that searched nothing because its input was refused, once it has written
// its outputs as a normal end does: they are closed checked (a write error is the message
// then), and the run ends with the program's message and status 1.
[[noreturn]] void refused_stop(std::string message);

// The standard failure messages, each naming the file.
std::string open_error(std::string_view file);
std::string eof_error(std::string_view file);
std::string read_error(std::string_view file, int32_t record = 0);
std::string write_error(std::string_view file);

// Runs a program body; returns its exit status.  A body that returns without a stop ends
// as a normal stop.  The run's signal handling is armed first (arm_signal_cleanup): a file
// grown past the size limit is a write error, and a run killed by a signal leaves no
// temporary file behind.
int run_program(Console& console, const std::function<void()>& body);

}  // namespace halvorin
