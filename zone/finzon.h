// Zone finding: zone candidates from a pair of observed lines by hit
// counting over the cross term, and the extra line pairs of the restart.
#pragma once

#include "zone/hurp6_state.h"

namespace halvorin::hurp6 {

// Takes A = Q(1,0) and B = Q(0,1) of a trial zone and fills FCAND/HCAND with
// up to five cross terms F and their hit counts, best first (unused slots 0).
void FINZON(Hurp6State& st, float A, float B);

// Appends to the line-combination table the pairs (innermost point of the
// zone, observed line the zone leaves unindexed): four lines per point.
// Reads LINDX of the zone just refined by ZONREF.
void ZONLINES(Hurp6State& st, float A, float B, float F);

}  // namespace halvorin::hurp6
