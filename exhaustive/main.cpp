// PEMB: exhaustive index search.  Usage: PEMB <dataset>, in the folder that holds PEMB.DAT.
#include <iostream>

#include "exhaustive/pbmain.h"

int main(int argc, char** argv) { return halvorin::pemb::run_pemb(halvorin::Arguments(argc, argv), std::cin, std::cout); }
