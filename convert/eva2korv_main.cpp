/*
 * Runs E2KMAIN on the standard streams under run_program, whose result becomes the exit status.
 */
#include <iostream>

#include "convert/eva2korv.h"
#include "lib/runtime/stop.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  return halvorin::run_program(console, [&] { halvorin::convert::eva::E2KMAIN(args, console); });
}
