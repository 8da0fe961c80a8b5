// HURP6: zone indexing of powder diffraction patterns.
#include <iostream>

#include "zone/hurp6_driver.h"
#include "lib/runtime/stop.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  halvorin::hurp6::Hurp6State st;
  return halvorin::run_program(console, [&] { halvorin::hurp6::hurp6_run(st, args, console); });
}
