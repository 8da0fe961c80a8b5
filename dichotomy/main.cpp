// MERDAN91: dichotomy indexing of a powder pattern. Input cards and listing are the files
// named by arguments 1 and 2, or asked for on the console.
#include <iostream>

#include "lib/runtime/console.h"
#include "lib/runtime/files.h"
#include "lib/runtime/stop.h"
#include "dichotomy/mdmain.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  return halvorin::run_program(console, [&] {
    halvorin::Arguments args(argc, argv);
    halvorin::merdan::run_merdan(args, console);
  });
}
