/*
 * Formats the start, finish and count records of the logs. The functions only return text; writing
 * it out is left to the caller.
 */
#include "lib/summary/runlog.h"

#include "lib/runtime/clock.h"
#include "lib/runtime/format.h"
#include "lib/summary/stamps.h"

namespace halvorin {

std::vector<std::string> run_start_records(std::string_view name, std::string_view version) {
  // The slash ends an empty record first, so write returns two records and the text is in the
  // second.
  static const Layout L("(/,A,' ',A,' run started on ',A7,' at ',A8)");
  // One reading serves both stamps; two readings could fall on either side of midnight and pair a
  // date with the wrong time.
  ClockReading r = read_clock();
  return L.write({name, version, date_stamp(r), time_stamp(r)});
}

std::string run_finish_record(std::string_view name, std::string_view version, double elapsed) {
  static const Layout L("(A,' ',A,' run finished on ',A7,' at ',A8,' (Elapsed time:',F11.2,' sec)')");
  ClockReading r = read_clock();
  return L.line({name, version, date_stamp(r), time_stamp(r), elapsed});
}

std::string count_record(int32_t count, float merit_limit) {
  static const Layout found("(I4,' solutions found with I20>15 and Merit >',F5.1)");
  // The limit has one column less here than above: 7.0 follows the > after one blank, not two. A
  // negative count also gets this text.
  static const Layout none("('** No solutions found with I20>15 and Merit >',F4.1,' **')");
  if (count > 0) return found.line({count, merit_limit});
  return none.line({merit_limit});
}

std::vector<std::string> postproc_start_records(std::string_view dataset, std::string_view program,
                                                std::string_view version) {
  static const Layout L("(/,A,' post-processor ',A,' ',A,' started on ',A7,' at ',A8)");
  ClockReading r = read_clock();
  return L.write({dataset, program, version, date_stamp(r), time_stamp(r)});
}

std::string postproc_finish_record(std::string_view program) {
  static const Layout L("(A,' run finished on ',A7,' at ',A8)");
  ClockReading r = read_clock();
  return L.line({program, date_stamp(r), time_stamp(r)});
}

}  // namespace halvorin
