// The texts with which both grid-search programs close their listings: the warning about
// worthless "solutions" and the box that leaves the choice of cell to the user.
#pragma once

#include "lib/runtime/format.h"

namespace halvorin::gridsearch {

extern const halvorin::Layout kAttention;
extern const halvorin::Layout kBox;

}  // namespace halvorin::gridsearch
