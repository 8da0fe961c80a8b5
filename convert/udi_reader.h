// The Philips UDI text export: keyword lines in a fixed order, then the peaks up to a "/".
#pragma once

#include <string>
#include <string_view>

#include "convert/frame.h"
#include "convert/peaklist_fields.h"

namespace halvorin::convert {

// Prints its report; a missing keyword, a full table or a list without a peak ends the run
// through the frame.  `file` is the UDI file's name as found.
PeakTable UDIREAD(Frame& frame, const std::string& dataset, const std::string& file, const std::string& text);

// One text line's value of a UDI keyword: from one character after the keyword to the
// first ",/" (or the end of the line).
std::string udi_value(const std::string& line, std::string_view keyword);

}  // namespace halvorin::convert
