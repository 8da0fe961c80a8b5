// SUMHEAD: writes the heading block of a running summary to HEADINGS.SUM.
#include <iostream>

#include "tools/sumhead.h"

int main() { return halvorin::sumhead::run_sumhead(std::cin, std::cout); }
