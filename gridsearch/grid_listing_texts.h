// The texts both grid-search programs print in their listings: the notes under the table of
// refined lattices, the symmetry hints of a solution, the warning about worthless "solutions"
// and the box that leaves the choice of cell to the user.
#pragma once

#include "lib/runtime/format.h"

namespace halvorin::gridsearch {

extern const halvorin::Layout kNotes;
// The symmetry hints of a solution: its powder constants, then each higher symmetry it may have.
extern const halvorin::Layout kHintHead;
extern const halvorin::Layout kRhombo;
extern const halvorin::Layout kProbablyX;
extern const halvorin::Layout kCubic;
extern const halvorin::Layout kTetra;
extern const halvorin::Layout kHexa;
extern const halvorin::Layout kSuspect;

extern const halvorin::Layout kAttention;
extern const halvorin::Layout kBox;

}  // namespace halvorin::gridsearch
