// The notes under the table of refined lattices, as both grid-search programs print them
// (the hints and closing texts they share with the other zone programs are in
// lib/zone/listing_texts.h).
#pragma once

#include "lib/runtime/format.h"

namespace halvorin::gridsearch {

extern const halvorin::Layout kNotes;

}  // namespace halvorin::gridsearch
