// PRUSKEL: strips a rescale factor from the cells of a summary file.
#include <iostream>

#include "tools/pruskel.h"

int main(int argc, char** argv) {
  return halvorin::pruskel::run_pruskel(halvorin::Arguments(argc, argv), std::cin, std::cout);
}
