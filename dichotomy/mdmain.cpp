#include "dichotomy/mdmain.h"

#include <memory>

#include "lib/runtime/outputs.h"
#include "lib/runtime/stop.h"
#include "dichotomy/control.h"
#include "dichotomy/input.h"

namespace halvorin::merdan {

void ListingFile::emit(std::string_view record) {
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
  file_.put(record);
}

void MDMAIN(MerdanState& s, halvorin::RecordSource& input) {
  if (read_and_list_input(s, input)) search_control(s);
  final_block(s, RunEnd::refused);
}

void run_merdan(halvorin::Arguments& args, halvorin::Console& console, int32_t workers) {
  const std::string input_name = halvorin::file_name(args, console);
  halvorin::InputFile input;
  input.open_or_stop(input_name);
  ListingFile listing(args, console, input_name);
  auto s = std::make_unique<MerdanState>();
  s->TRI_WORKERS = workers;
  s->units.bind(Unit::LISTING, &listing);
  s->units.bind(Unit::CONSOLE, &console);
  MDMAIN(*s, input);
}

}  // namespace halvorin::merdan
