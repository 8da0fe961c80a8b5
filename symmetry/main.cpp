// VOSKARN: lattice-symmetry analysis of the solutions of a summary file.
// Usage: VOSKARN [<dataset> [auto]], in the folder that holds <dataset>.SUM.
#include <iostream>

#include "symmetry/vosmain.h"

int main(int argc, char** argv) {
  return halvorin::voskarn::run_voskarn(halvorin::Arguments(argc, argv), std::cin, std::cout);
}
