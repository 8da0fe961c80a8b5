// The system selection of a detail pass: NSYST[1..3] for the orthorhombic, monoclinic and
// triclinic lattices (1 printed, -1 not printed, 0 as the rest).  With a system asked for, the
// pass names each selected system and prints only the lattices of the systems at or above the
// selection's level.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "lib/zone/state.h"

namespace halvorin::zone {

struct SystemSelection {
  std::array<int32_t, 4> NSYST{};
  bool prefer = false;  // a system is asked for
  int32_t level = 0;    // 1 when no system is refused: only the asked ones print

  // Whether the pass prints a lattice: its system is counted by the cross terms that stand
  // above the equality limit (none orthorhombic, one monoclinic, more triclinic).
  bool prints(const LatticeRow& row, float qequal) const;
};

// The selection of a detail pass; each system asked for or refused is named through
// `name(system, printed)` in the program's own words.
SystemSelection select_systems(const std::array<int32_t, 4>& NSYST,
                               const std::function<void(size_t system, bool printed)>& name);

}  // namespace halvorin::zone
