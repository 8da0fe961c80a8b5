#include "dichotomy/mdmain.h"

#include "lib/runtime/stop.h"
#include "dichotomy/control.h"
#include "dichotomy/input.h"

namespace halvorin::merdan {

void FilePrinter::listing(const std::vector<std::string>& records) {
  if (!file_.is_open()) {
    const std::string name = halvorin::file_name(args_, console_);
    // Writing the listing over the input would destroy it.
    if (halvorin::same_file(name, input_name_)) halvorin::error_stop(halvorin::open_error(name));
    file_.open_or_stop(name);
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
