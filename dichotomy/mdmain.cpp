#include "dichotomy/mdmain.h"

#include "lib/runtime/outputs.h"
#include "lib/runtime/stop.h"
#include "dichotomy/control.h"
#include "dichotomy/input.h"

namespace halvorin::merdan {

void FilePrinter::listing(const std::vector<std::string>& records) {
  if (!file_.is_open()) {
    // The listing is named only now, once the input has been read: argument 2 or the
    // console.  It is checked with the run's input (a listing written over the input would
    // destroy it), and a folder, FIFO or device is refused before anything is truncated.
    const std::string name = halvorin::file_name(args_, console_);
    halvorin::OutputSet files;
    files.input(input_name_);
    files.add(file_, name);
    files.open_or_stop();
  }
  file_.put(records);
}

void FilePrinter::console(const std::vector<std::string>& records) { console_.put(records); }

void MDMAIN(MerdanState& s, halvorin::RecordSource& input) {
  if (read_and_list_input(s, input)) search_control(s);
  final_block(s);
}

void run_merdan(halvorin::Arguments& args, halvorin::Console& console) {
  const std::string input_name = halvorin::file_name(args, console);
  halvorin::InputFile input;
  input.open_or_stop(input_name);
  FilePrinter printer(args, console, input_name);
  MerdanState s;
  s.out = &printer;
  MDMAIN(s, input);
}

}  // namespace halvorin::merdan
