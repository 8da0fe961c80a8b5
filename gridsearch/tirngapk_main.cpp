// TIRNGAPK: grid search by dichotomy over the free reciprocal angles of a basis set.
#include <iostream>
#include <memory>

#include "gridsearch/tirn_driver.h"
#include "lib/runtime/stop.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  auto st = std::make_unique<halvorin::tirngapk::TirnState>();
  return halvorin::run_program(console, [&] { halvorin::tirngapk::TNMAIN(*st, args, console); });
}
