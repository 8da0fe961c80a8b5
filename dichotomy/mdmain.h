// The program MERDAN91 as a whole: files, input, search control.
#pragma once

#include <string>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "dichotomy/printer.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

// The listing file, opened at its first record (the input has been read by then) and
// refused when it names the input file; the console through the suite's console.
class FilePrinter : public Printer {
 public:
  FilePrinter(halvorin::Arguments& args, halvorin::Console& console, std::string input_name)
      : args_(args), console_(console), input_name_(std::move(input_name)) {}
  void listing(const std::vector<std::string>& records) override;
  void console(const std::vector<std::string>& records) override;

 private:
  halvorin::Arguments& args_;
  halvorin::Console& console_;
  std::string input_name_;
  halvorin::OutputFile file_;
};

// The main program on a state whose printer is set: input, searches, final block.
// Always ends with a stop (halvorin::ProgramStop).
[[noreturn]] void MDMAIN(MerdanState& s, halvorin::RecordSource& input);

// Command line, files and the run.
void run_merdan(halvorin::Arguments& args, halvorin::Console& console);

}  // namespace halvorin::merdan
