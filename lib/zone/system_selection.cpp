/*
 * Reduces three per-system flags to a preference and a level, against which lattices are then
 * tested by their count of cross terms.
 */
#include "lib/zone/system_selection.h"

#include <cmath>

namespace halvorin::zone {

bool SystemSelection::prints(const LatticeRow& row, float qequal) const {
  if (!prefer) return true;
  int32_t sys = 1;
  for (size_t c = 4; c <= 6; ++c)
    if (std::fabs(row[c]) > qequal) ++sys;
  // Three cross terms would give 4, past the end of NSYST.
  if (sys > 3) sys = 3;
  return NSYST[static_cast<size_t>(sys)] >= level;
}

SystemSelection select_systems(const std::array<int32_t, 4>& NSYST,
                               const std::function<void(size_t system, bool printed)>& name) {
  SystemSelection s;
  s.NSYST = NSYST;
  s.prefer = NSYST[1] == 1 || NSYST[2] == 1 || NSYST[3] == 1;
  if (!s.prefer) return s;
  for (size_t k = 1; k <= 3; ++k) {
    if (NSYST[k] == 1) name(k, true);
    if (NSYST[k] == -1) name(k, false);
  }
  // Flags 1, 0, -1 give level 0, so the system left at 0 prints too.
  s.level = (NSYST[1] == -1 || NSYST[2] == -1 || NSYST[3] == -1) ? 0 : 1;
  return s;
}

}  // namespace halvorin::zone
