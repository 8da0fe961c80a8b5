// SOVA: indexing by basis sets from zones and a dichotomy search over the reciprocal angles.
#include <iostream>
#include <memory>

#include "gridsearch/sova_driver.h"
#include "lib/runtime/stop.h"

int main(int argc, char** argv) {
  halvorin::Console console(std::cin, std::cout);
  halvorin::Arguments args(argc, argv);
  auto st = std::make_unique<halvorin::sova::SovaState>();
  return halvorin::run_program(console, [&] { halvorin::sova::SVMAIN(*st, args, console); });
}
