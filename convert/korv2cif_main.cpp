/*
 * Runs K2CMAIN on the standard streams and returns the status that run_program gives.
 */
#include <iostream>

#include "convert/korv2cif.h"
#include "lib/runtime/stop.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  return halvorin::run_program(console, [&] { halvorin::convert::korv2cif::K2CMAIN(args, console); });
}
