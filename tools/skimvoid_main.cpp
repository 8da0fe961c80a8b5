// Skimvoid: deletes an empty file.
#include <iostream>

#include "tools/skimvoid.h"

int main(int argc, char** argv) {
  return halvorin::skimvoid::run_skimvoid(halvorin::Arguments(argc, argv), std::cin, std::cout);
}
