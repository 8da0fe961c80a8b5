// Small routines of the zone-indexing core that other programs link as they are: page
// eject, title page, last non-blank position and the time of day in seconds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/runtime/unit.h"

namespace halvorin {

// An empty record, then a record begun with a form feed and left open: the next record
// written to the unit continues after the form feed.
void NEWPAGE(Unit& IUNIT);
// An empty record, a form feed followed by the 80-character title, an empty record.
void TITLEPG(Unit& IUNIT, std::string_view TITLE);
// Position (from 1) of the last character among 1..N that is not a blank; 0 when none.
int32_t LASTNB(int32_t N, std::string_view STR);
// Time of day in seconds, to 1/100 s.
double SECNOW();
// Seconds from `start` to `now` (both SECNOW values); a run that passes midnight adds a day.
double elapsed_seconds(double start, double now);

}  // namespace halvorin
