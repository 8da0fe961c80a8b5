// ZEL12: zone indexing of powder patterns, version 12.
#include <iostream>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/stop.h"
#include "zone12/zel12_io.h"

// Binds the console to standard input and output, then runs the indexing under run_program, whose
// result becomes the exit status.
int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  return halvorin::run_program(console, [&] { halvorin::zel12::zel12_run(console, args); });
}
