/*
 * Runs VXMAIN on standard input and output and returns run_program's status.
 */
#include <iostream>

#include "convert/vext.h"
#include "lib/runtime/stop.h"

int main() {
  halvorin::Console console(std::cin, std::cout);
  return halvorin::run_program(console, [&] { halvorin::convert::vext::VXMAIN(console); });
}
