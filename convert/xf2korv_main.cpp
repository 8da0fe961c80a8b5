/*
 * Hands the command line and standard streams to the shared peak converter; run_program's result
 * becomes the exit status.
 */
#include <iostream>

#include "convert/peaklists.h"
#include "lib/runtime/stop.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  return halvorin::run_program(console, [&] { halvorin::convert::run_peak_converter(halvorin::convert::xf2korv(), args, console); });
}
