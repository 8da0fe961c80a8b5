// Cell arithmetic of the solution handler: the working cell, its reciprocal cell by
// crystal system, Q' of a triple, 2-theta of a Q' and the cell volume.
#pragma once

#include <array>
#include <cstdint>

#include "dichotomy/state.h"

namespace halvorin::merdan {

// Working cell: direct a, b, c (A), alpha, beta, gamma (deg) and the reciprocal cell.
struct WorkCell {
  std::array<float, 6> direct{0, 0, 0, 90, 90, 90};
  std::array<float, 6> recip{0, 0, 0, 90, 90, 90};
};

// Reciprocal cell of the working direct cell, by crystal system (1 cubic .. 6 triclinic).
void CELLREC(WorkCell& cell, int32_t ISYS);
// Q' = 1/d**2 (A**-2) of a triple with the reciprocal cell.
float cell_q(const WorkCell& cell, int32_t ISYS, const Triple& t);
// Cell volume (A**3) of the direct cell.
double cell_volume(const std::array<double, 6>& p, int32_t ISYS);

// Cosine and sine of an angle in degrees, exact at 90.
double cosd(double deg);
double sind(double deg);
// Position of refined parameter j in the direct cell a b c alpha beta gamma.
int32_t param_slot(int32_t ISYS, int32_t j);
// The direct cell that the system's parameters describe.
std::array<double, 6> full_cell(std::array<double, 6> c, int32_t ISYS);
// 1 - cos**2 alpha - cos**2 beta - cos**2 gamma + 2 cos alpha cos beta cos gamma.
double volume_radicand(const std::array<double, 6>& c);
// Q' in A**-2 from the direct cell, in double precision.
double q_hkl(const std::array<double, 6>& c, int32_t ISYS, const Triple& t);
// Edges positive and finite, angles inside (0, 180) spanning a cell.
bool physical(const std::array<double, 6>& c);
// 2-theta (deg) of a Q'; 180 for a reflection beyond the wavelength's reach.
float two_theta_from_q(const MerdanState& s, float q);

}  // namespace halvorin::merdan
