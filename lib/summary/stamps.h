// Date and time stamps of banners, logs and summary lines.
#pragma once

#include <string>

#include "lib/runtime/clock.h"

namespace halvorin {

// " 5Mar02": day with a blank for a zero tens digit, month from CMON, year modulo 100.
std::string date_stamp(const ClockReading& r);
// "09:05:07": hundredths dropped, never carried into the seconds.
std::string time_stamp(const ClockReading& r);

// The stamps of the moment of the call.
std::string DATENOW();
std::string TIMENOW();

}  // namespace halvorin
