// Records of the indexing programs' run log and of the post-processors' log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvorin {

// An empty record and "<name> <version> run started on <date> at <time>".
std::vector<std::string> run_start_records(std::string_view name, std::string_view version);
// "<name> <version> run finished on <date> at <time> (Elapsed time:<F11.2> sec)".
std::string run_finish_record(std::string_view name, std::string_view version, double elapsed);
// The count line of a problem, with the merit limit: "(I4,' solutions found with I20>15 and
// Merit >',F5.1)" when count > 0, else "** No solutions found with I20>15 and Merit >.. **".
std::string count_record(int32_t count, float merit_limit);

// Post-processor log: an empty record and "<dataset> post-processor <prog> v<ver> started on
// <date> at <time>"; `dataset` is written as given (a caller that wants it cut cuts it).
std::vector<std::string> postproc_start_records(std::string_view dataset, std::string_view program,
                                                std::string_view version);
// "<prog> run finished on <date> at <time>".
std::string postproc_finish_record(std::string_view program);

}  // namespace halvorin
