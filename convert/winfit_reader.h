// The WinFit peak list: a header line naming the fields, then one peak a line, fields
// separated by tabs.
#pragma once

#include <string>

#include "convert/frame.h"
#include "convert/peaklist_fields.h"

namespace halvorin::convert {

// Prints its report and peak table; a bad list ends the run through the frame.
PeakTable WFTOKEN(Frame& frame, const std::string& file, const std::string& text);

}  // namespace halvorin::convert
