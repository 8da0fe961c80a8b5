// SUMHEAD: writes HEADINGS.SUM, the heading block put in front of a running summary.
#pragma once

#include <iosfwd>
#include <string_view>

namespace halvorin::sumhead {

inline constexpr std::string_view kHeadingsFile = "HEADINGS.SUM";

void SUMHEAD();

int run_sumhead(std::istream& in, std::ostream& out);

}  // namespace halvorin::sumhead
