// Line preparation for the searches: the non-recursive sort of a Q list, the
// removal of higher orders from the verification set, and the cell-volume
// ranges of the volume information.
#pragma once

#include <array>
#include <cstdint>

#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

inline constexpr int32_t kMaxRanges = 10;

// Non-recursive quicksort of X[1..N] ascending, the smaller part first: the
// pivot is the last value, the hole moves from end to end and equal keys go to
// the left of the pivot. A companion table follows the keys: move(i, j) copies
// the companion of j to i, save(i)/restore(i) keep the pivot's companion.
template <class Move, class Save, class Restore>
void quicksort_with(int32_t N, float* X, Move move, Save save, Restore restore) {
  if (N < 2) return;
  // Pending ranges; as the smaller part is always sorted first, the depth stays
  // below log2 of the range.
  std::array<int32_t, 32> lo_stack{}, hi_stack{};
  int32_t p = 0, l = 1, r = N;
  for (;;) {
    const float pivot = X[r];
    save(r);
    int32_t i = l, j = r;
    while (i < j) {
      while (i < j && X[i] <= pivot) ++i;
      if (i < j) {
        X[j] = X[i];
        move(j, i);
        --j;
      }
      while (i < j && X[j] >= pivot) --j;
      if (i < j) {
        X[i] = X[j];
        move(i, j);
        ++i;
      }
    }
    X[i] = pivot;
    restore(i);
    const int32_t left = i - l, right = r - i;
    if (left >= 2 && right >= 2) {
      // The larger part waits (the right one when they are equal).
      if (left > right) {
        lo_stack[p] = l;
        hi_stack[p] = i - 1;
        l = i + 1;
      } else {
        lo_stack[p] = i + 1;
        hi_stack[p] = r;
        r = i - 1;
      }
      ++p;
    } else if (left >= 2) {
      r = i - 1;
    } else if (right >= 2) {
      l = i + 1;
    } else {
      if (p == 0) return;
      --p;
      l = lo_stack[p];
      r = hi_stack[p];
    }
  }
}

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
