// A cell as one value: its six constants and what follows from them (the sines and cosines
// of its angles, the volume, the reciprocal cell, the powder constants), computed once when
// the value is made, so that the routines that need several of them for the same cell do not
// each take the angles' sines and cosines again.
#pragma once

#include <array>

#include "lib/cell/kernel.h"

namespace halvorin::cell {

struct UnitCell {
  CellValues<float> constants{};            // a, b, c (Å), alpha, beta, gamma (degrees)
  AngleTrig<float> trig;                    // sines and cosines of alpha, beta, gamma
  float volume = 0.0f;                      // Å³; 0 when the constants form no cell
  std::array<float, 3> reciprocal_edges{};  // a*, b*, c* (1/Å)
  AngleTrig<float> reciprocal_trig;         // sines and cosines of alpha*, beta*, gamma*
  CellValues<float> powder{};               // Q(A)..Q(F)

  bool forms_cell() const { return volume > 0.0f; }
};

// The cell of six constants whose angles' sines and cosines were taken by the caller (a
// program with its own conversion of degrees keeps it this way).  Constants that form no
// cell leave the volume, the reciprocal cell and the powder constants 0.
inline UnitCell unit_cell(const CellValues<float>& constants, const AngleTrig<float>& trig) {
  UnitCell u;
  u.constants = constants;
  u.trig = trig;
  u.volume = cell_volume(constants, trig);
  if (!u.forms_cell()) return u;
  reciprocal_of(constants, trig, 1.0f / u.volume, u.reciprocal_edges, u.reciprocal_trig);
  powder_constants_from_reciprocal(u.reciprocal_edges, u.reciprocal_trig.cos, u.powder);
  return u;
}

// The cell of six constants, its angles converted with `deg` degrees per radian (a right
// angle has a cosine of exactly 0).
inline UnitCell unit_cell(const CellValues<float>& constants, float deg = kDegreesPerRadian<float>) {
  return unit_cell(constants, angle_trig(constants, deg));
}

}  // namespace halvorin::cell
