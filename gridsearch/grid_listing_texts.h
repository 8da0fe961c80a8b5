// The texts both grid-search programs print in their listings: the notes under the table of
// refined lattices, the warning about worthless "solutions" and the box that leaves the choice
// of cell to the user.
#pragma once

#include "lib/runtime/format.h"

namespace halvorin::gridsearch {

extern const halvorin::Layout kNotes;
extern const halvorin::Layout kAttention;
extern const halvorin::Layout kBox;

}  // namespace halvorin::gridsearch
