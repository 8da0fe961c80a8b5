/*
 * Zeroes a lattice table in place, its row count unchanged.
 */
#include "lib/zone/state.h"

#include <algorithm>

namespace halvorin::zone {

void LatticeTable::clear() {
  // Filled, not emptied: rows() is LATT's size less one.
  for (auto& row : LATT) row.fill(0.0f);
  NLATT = 0;
  NSOL = 0;
  WORK.fill(0.0f);
  std::fill(VOL.begin(), VOL.end(), 0.0f);
  std::fill(VRATIO.begin(), VRATIO.end(), 0.0f);
  V1 = 0.0f;
}

}  // namespace halvorin::zone
