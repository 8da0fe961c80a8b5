// The console of a PEMB run, on which the progress marks of the search are paced.
#pragma once

#include <ostream>
#include <string_view>

#include "lib/runtime/unit.h"

namespace halvorin::pemb {

// The search writes its progress mark (OVERPR) at every level it enters, which a long
// search does hundreds of thousands of times a second.  The mark is an overprint record:
// on a terminal it only returns to the start of the line, but every one of them would be a
// carriage return in a console redirected to a file.  So this unit, bound as the console,
// shows a mark only when at least kMarkInterval seconds of the clock have passed since the
// last mark it showed (the first at once), and passes every other record as it comes.
// A mark shown flushes the stream under the console: otherwise the line it returns to
// would wait in the stream's buffer for a line end or a full buffer, which marks at this
// pace take minutes to bring, and the search's last line would stay off a terminal and out
// of a log while the search runs.
class ProgressConsole : public halvorin::Unit {
 public:
  static constexpr double kMarkInterval = 0.25;

  // FLUSH, when given, is the stream under CONSOLE.
  explicit ProgressConsole(halvorin::Unit& console, std::ostream* flush = nullptr) : console_(console), flush_(flush) {}

 protected:
  void emit(std::string_view record) override;

 private:
  halvorin::Unit& console_;
  std::ostream* flush_;
  bool shown_ = false;  // a mark has been shown
  double last_ = 0.0;   // the time of day (SECNOW) of the last mark shown
};

}  // namespace halvorin::pemb
