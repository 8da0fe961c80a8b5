/*
 * Runs run_jarv on the standard streams under run_program, whose result becomes the exit status.
 */
#include <iostream>

#include "indexspace/jvmain.h"
#include "lib/runtime/stop.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  return halvorin::run_program(console, [&] { halvorin::jarv::run_jarv(args, console); });
}
