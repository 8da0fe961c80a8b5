// The scan of the triclinic dichotomy's boxes and the points at which its first-level Q(E)
// loops are handed to the cores (triclinic_levels.cpp holds the scan, triclinic_crew.cpp the
// cores' side).
#pragma once

#include <cstdint>

#include "dichotomy/triclinic_levels.h"

namespace halvorin::merdan {

struct UnitBatch;

struct Scan {
  MerdanState& s;
  TriState& t;
  UnitBatch* batch = nullptr;  // collects the first-level Q(E) loops instead of running them
  UnitBatch* later = nullptr;  // the batch to collect into once the search has run long enough
};

// The loop of parameter p at `level`: its boxes (scanned), its window (held) or its
// relation (derived), then the loops inside it.
void scan_param(Scan& q, int32_t level, int32_t p, TriBox& box, const TriBox& parent);

// True once the first-level Q(E) loops run on one core have taken long enough to be worth
// the other cores; checked every 64 loops.
bool crew_due(TriState& t);

// Hands the levels below an accepted first-level box to an idle core; false when none is.
bool offer_subtree(UnitBatch& batch, Scan& q, int32_t level, const TriBox& box);

// Adds a first-level Q(E) loop to the batch, which runs once it is full.
void collect_unit(UnitBatch& batch, const TriBox& box);

// Levels 1 to 4 from `box` (the windows) with the first-level Q(E) loops run on the crew.
void scan_on_crew(MerdanState& s, TriState& t, TriBox& box);

}  // namespace halvorin::merdan
