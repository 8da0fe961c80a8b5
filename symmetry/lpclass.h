// Lattice classification from the twofold axes: crystal system, centring and conventional
// cell, with the verdict METRICALLY or PSEUDO and the poorest fit as figure of merit.
#pragma once

#include <cstdint>

#include "symmetry/voskarn_state.h"

namespace halvorin::voskarn {

// Classifies the first NAX axes of the axis table.  MAXDELTA becomes the largest delta
// among them (0 for none).  Returns true when the axes fit the system they call for.
bool LPCLASS(VoskarnState& st, int32_t NAX, int32_t NFOUND0, float AMAX, float AMIN, float& MAXDELTA);

// Prints the first N rows of the axis table.
void AXLIST(VoskarnState& st, int32_t N);

// Sum over the columns of nint(|(v·M)_j|) mod N: 0 when v/N in the cell whose axes are the
// rows of M is a lattice vector of the cell M is written in.
int32_t ROWDOT(const Mat3& M, const Vec3& v, int32_t N);

}  // namespace halvorin::voskarn
