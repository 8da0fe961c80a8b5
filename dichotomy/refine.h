// Weighted least-squares refinement of a trial cell against its uniquely indexed lines.
#pragma once

#include <array>
#include <cstdint>

#include "dichotomy/cellmath.h"
#include "dichotomy/indexing.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

inline constexpr int32_t kMaxRefineSteps = 50;  // Gauss-Newton steps of one refinement

// Weighted Gauss-Newton refinement of the NPAR direct parameters against the lines whose
// list holds one triple. False when the set is too small, the normal matrix is singular,
// the cell leaves the physical range or the step cap is reached.
struct Refinement {
  bool refined = false;
  std::array<double, 6> sd{};  // standard deviations of the parameters
  double sd_volume = 0;
  int32_t steps = 0;
};
Refinement refine_cell(const MerdanState& s, WorkCell& cell, int32_t ISYS, int32_t NPAR,
                       const IndexLists& lists);

}  // namespace halvorin::merdan
