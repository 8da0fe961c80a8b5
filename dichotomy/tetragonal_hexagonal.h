// The uniaxial member of the dichotomy scheme: tetragonal and hexagonal cells, free edges
// a and c, told apart by a system flag (-1 tetragonal, +1 hexagonal).
#pragma once

#include <cstdint>

#include "dichotomy/state.h"

namespace halvorin::merdan {

inline constexpr int32_t kTetragonalFlag = -1;
inline constexpr int32_t kHexagonalFlag = 1;

// Scans a and c from c_low in n_c first-level boxes each; every box that passes level 7
// goes to the solution handler.
void TEHSRCH(MerdanState& s, float c_low, int32_t n_c, int32_t ISYS);
// Level-1 lists of the current first-level box.
void TEHFIRST(MerdanState& s, int32_t IQA, int32_t IQB, int32_t IQC, int32_t IQD, int32_t ISYS);
// Lists of `level` (2 to 7) from those of level - 1.
void TEHLEVEL(MerdanState& s, int32_t IQA, int32_t IQB, int32_t IQC, int32_t IQD, int32_t ISYS,
              int32_t level);

}  // namespace halvorin::merdan
