// DRLOG: run as `DRLOG <dataset> [DR|ND]` after DRUSO90 (or N-DRUSO) has written its full
// output file as <dataset>.DRO (or <dataset>.NDO).
#include <iostream>

#include "postproc/drlog.h"

int main(int argc, char** argv) { return halvorin::drlog::run_drlog(halvorin::Arguments(argc, argv), std::cin, std::cout); }
