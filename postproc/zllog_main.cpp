// ZLLOG: run as `ZLLOG <dataset>` after ZEL12 has written <dataset>.ZLO and <dataset>.ZLS.
#include <iostream>

#include "postproc/zllog.h"

int main(int argc, char** argv) { return halvorin::zllog::run_zllog(halvorin::Arguments(argc, argv), std::cin, std::cout); }
