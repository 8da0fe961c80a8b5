#include "tools/quomel.h"

#include <istream>
#include <ostream>

#include "lib/runtime/console.h"
#include "lib/runtime/format.h"
#include "lib/runtime/stop.h"
#include "tools/tool_files.h"

namespace halvorin::quomel {

void QUOMAIN(Arguments& args, Console& console) {
  const std::string input_name = file_name(args, console);
  InputFile input;
  input.open_or_stop(input_name);
  const std::string output_name = file_name(args, console);
  // Refused before anything is written: the input stays as it was.
  ReplacementFile output;
  OutputSet files;
  files.input(input_name);
  files.add(output, output_name);
  files.open_or_stop();

  static const Layout kVolumeText("(10X,A11)");
  static const Layout kRecord("(A10,F11.3,6X,A231)");
  static const Layout kOut("(A10,A11,F6.2,A)");
  int32_t NREC = 0;
  float V1 = 0.0f;
  int32_t ended_at = 0;  // record whose volume reads 0, when the copy ends early
  std::string record;
  while (input.next(record)) {
    std::string AVOL, HEAD10, REST;
    float QVOL = 0.0f;
    if (!kVolumeText.read_record(record, {&AVOL}).ok()) break;
    const ReadResult r = kRecord.read_record(record, {&HEAD10, &QVOL, &REST});
    if (!r.ok()) error_stop(read_error(input_name, input.record_number()));
    if (QVOL == 0.0f) {
      ended_at = input.record_number();
      break;
    }
    ++NREC;
    if (NREC == 1) V1 = QVOL;
    const float VRAT = QVOL / V1;
    // Trailing blanks are dropped; an all-blank remainder leaves nothing after the ratio.
    const std::string kept = trailing_trimmed(REST);
    output.put(kOut.line({HEAD10, AVOL, VRAT, kept}));
  }
  commit_or_stop(output, output_name);
  // (' QUOMEL v1.2, 16Jul99:',I5,' records processed'), every digit of a count past 99999 shown.
  console.put(" QUOMEL v1.2, 16Jul99:" + count_field(NREC, 5) + " records processed");
  if (ended_at > 0) {
    static const Layout kEnded(
        "(' ** Record',I6,' of ',A,' has no volume (a blank record?): the copy ends there')");
    console.put(kEnded.line({ended_at, input_name}));
  }
  stop_run();
}

int run_quomel(Arguments args, std::istream& in, std::ostream& out) {
  Console console(in, out);
  return run_program(console, [&] { QUOMAIN(args, console); });
}

}  // namespace halvorin::quomel
