/*
 * Runs CELLMAIN on a console over standard input and output; run_program's result becomes the exit
 * status.
 */
#include <iostream>

#include "trialerror/druso.h"
#include "lib/runtime/console.h"
#include "lib/runtime/stop.h"

int main() {
  halvorin::Console console(std::cin, std::cout);
  return halvorin::run_program(console, [&] { halvorin::druso::CELLMAIN(console); });
}
