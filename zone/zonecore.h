// Page, title-page, last-non-blank and clock routines of the zone-family engine, for the
// programs that link only these.
#pragma once

#include "zone/engine/print_clock.h"
