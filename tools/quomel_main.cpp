// QUOMEL: recomputes the V/V1 column of a summary file.
#include <iostream>

#include "tools/quomel.h"

int main(int argc, char** argv) {
  return halvorin::quomel::run_quomel(halvorin::Arguments(argc, argv), std::cin, std::cout);
}
