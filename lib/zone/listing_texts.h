// Texts the zone-family listings share word for word: the symmetry hints of a solution and
// the closing warning and box of the grid-search programs and the refinement stage they hand
// their candidates to.  A program whose text differs keeps its own.
#pragma once

#include "lib/runtime/format.h"
#include "lib/zone/cell.h"

namespace halvorin::zone {

// The symmetry hints of a solution: its powder constants, then each higher symmetry it may have.
extern const halvorin::Layout kHintHead;
extern const halvorin::Layout kRhombo;
extern const halvorin::Layout kProbablyX;
extern const halvorin::Layout kCubic;
extern const halvorin::Layout kTetra;
extern const halvorin::Layout kHexa;
extern const halvorin::Layout kSuspect;
// The seven together, as symmetry_check takes them.
extern const HintLayouts kHintLayouts;

// The warning about worthless "solutions" and the box that leaves the choice of cell to the user.
extern const halvorin::Layout kAttention;
extern const halvorin::Layout kBox;

}  // namespace halvorin::zone
