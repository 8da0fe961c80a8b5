// Line preparation for the searches: the non-recursive sort of a Q list, the
// removal of higher orders from the verification set, and the cell-volume
// ranges of the volume information.
#pragma once

#include <array>
#include <cstdint>

#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

inline constexpr int32_t kMaxRanges = 10;

// Sorts A[ILO..IHI] ascending in place; NDIM is the declared size. A points
// at element 0 of a table numbered from 1 (&table[0]).
void QSORTR(int32_t IHI, float* A, int32_t NDIM, int32_t ILO);

// Sorts the first NQ values of Q ascending and moves lines that look like the
// orders 2.25, 4 and 9 of one of the first six lines to the end of the
// verification set; the orders 4 and 9 leave it (NQ is lowered).
void LINEPREP(float* Q, float FEHL, int32_t& NQ);

// Volume ranges as bounds on 1/V^2: QVLO[k] = 1/Vmax^2, QVHI[k] = 1/Vmin^2,
// k = 1..NV, entry 1 for the largest number of formula units. Prints them.
struct VolumeRanges {
  int32_t NV = 0;
  std::array<float, kMaxRanges + 1> QVLO{};
  std::array<float, kMaxRanges + 1> QVHI{};
};
void VOLRANGE(JarvState& st, float Q20, float V1Z, float VD1Z, int32_t& NZMAX, float VMIN, float FEHL,
              int32_t ISYS, VolumeRanges& ranges);

}  // namespace halvorin::jarv
