// Layouts of the listing and short-listing records that the ZEL12 post-processor reads by
// column.  They live here, as plain strings, so that the writer and a reader's tests hold
// the same text.
#pragma once

#include <string_view>

namespace halvorin::zel12::listing {

// Title page of every problem: the key record "1THIS PROGRAM", two empty records, and the
// title from column 21.
inline constexpr std::string_view kTitlePage =
    "('1THIS PROGRAM TRIES TO FIND THE UNIT CELL FROM THE ',' POWDER PATTERN OF',/,/,/,20X,A80,"
    "/,/,/,' THE METHOD: ZONES FROM PAIRS OF LINES, TRIAL LATTICES FROM PAIRS OF ZONES, AS "
    "PUBLISHED BY THE AUTHOR OF THE METHOD',/,' VERSION 12')";

}  // namespace halvorin::zel12::listing
