// The three peak-list converters (XFIT, WinFit, Philips UDI): their texts and the one
// conversion flow they share; each list's reader has its own file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/frame.h"
#include "convert/korvfile.h"
#include "convert/udi_reader.h"
#include "convert/winfit_reader.h"
#include "convert/xfit_reader.h"

namespace halvorin::convert {

// The converter programs.
struct PeakConverter {
  std::string_view program;          // "XF2KORV"
  std::vector<std::string_view> banner;
  std::vector<std::string_view> usage;
  bool stop_after_usage = false;
  PickerTexts picker;
  SaveTexts save;
  std::string_view korv_version;     // "9.30c"
  std::string_view version;          // "v1.7c"
  enum class Kind { XFIT, WinFit, UDI } kind = Kind::XFIT;
};
const PeakConverter& xf2korv();
const PeakConverter& wf2korv();
const PeakConverter& udi2korv();

void run_peak_converter(const PeakConverter& pc, const Arguments& args, Console& console);

}  // namespace halvorin::convert
