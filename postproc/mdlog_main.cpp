// MDLOG: run as `MDLOG <dataset>` after MERDAN91 has written <dataset>.MDO.
#include <iostream>

#include "postproc/mdlog.h"

int main(int argc, char** argv) { return halvorin::mdlog::run_mdlog(halvorin::Arguments(argc, argv), std::cin, std::cout); }
