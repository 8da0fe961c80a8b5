// MIRGASTO: simulated cubic pattern with specimen displacement.
#include <iostream>

#include "tools/mirgasto.h"

int main() { return halvorin::mirgasto::run_mirgasto(std::cin, std::cout); }
