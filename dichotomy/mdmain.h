// The program MERDAN91 as a whole: files, input, search control.
#pragma once

#include <string>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/format.h"
#include "lib/runtime/outputs.h"
#include "lib/runtime/unit.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

// The listing file, named and opened at its first record (the input has been read by then)
// and refused when it is the input file.
class ListingFile : public halvorin::Unit {
 public:
  ListingFile(halvorin::Arguments& args, halvorin::Console& console, std::string input_name)
      : args_(args), console_(console), input_name_(std::move(input_name)) {}

 protected:
  void emit(std::string_view record) override;

 private:
  halvorin::Arguments& args_;
  halvorin::Console& console_;
  std::string input_name_;
  halvorin::OutputFile file_;
};

// The main program on a state whose units are bound: input, searches, final block.
// Always ends with a stop (halvorin::ProgramStop).
[[noreturn]] void MDMAIN(MerdanState& s, halvorin::RecordSource& input);

// Command line, files and the run; `workers` cores for the triclinic search (0: all the
// machine has).
void run_merdan(halvorin::Arguments& args, halvorin::Console& console, int32_t workers = 0);

}  // namespace halvorin::merdan
