/*
 * Derives the direct cell and volume of the work lattice, then prints a row and a density record
 * if asked. The density of one formula unit also serves to find how many units the cell holds.
 */
#include "lib/zone/unit_cell.h"

#include "lib/zone/cell.h"

namespace halvorin::zone {

float unit_cell(LatticeTable& latt, float WMOL, float DOBS, int32_t IPRINT, int32_t I, const UnitCellProgram& p) {
  auto& w = latt.WORK;
  const DirectCell dc = direct_cell(w.data());
  const auto& c = dc.cell;
  const float V = dc.V;
  // The cell replaces the input in WORK, so WORK must be loaded afresh before another call.
  for (size_t i = 1; i <= 6; ++i) w[i] = c[i];
  if (p.v1_without_print && I == 1) latt.V1 = V;
  if (IPRINT == 0) return V;
  if (I == 1) latt.V1 = V;
  // Row 1 has to come first, since later rows divide by its volume; without one the ratio prints
  // as 0.
  const float ratio = latt.V1 > 0.0f ? V / latt.V1 : 0.0f;
  p.listing(I, p.row, {I, c[1], c[2], c[3], c[4], c[5], c[6], V, ratio});
  if (I <= p.console_rows) p.console(I, p.row_console, {I, c[1], c[2], c[3], c[4], c[5], c[6], V, ratio});
  float dx = 0.0f;
  bool z_possible = false;
  switch (p.density) {
    case DensityRecord::with_weight:
      if (!(WMOL >= 0.1f && V > 0.0f)) return V;
      dx = formula_density(WMOL, V);
      z_possible = true;
      break;
    case DensityRecord::always:
      dx = (WMOL >= 0.1f && V > 0.0f) ? formula_density(WMOL, V) : 0.0f;
      z_possible = dx > 0.0f;
      break;
    case DensityRecord::with_volume:
      if (!(V > 0.0f)) return V;
      dx = formula_density(WMOL, V);
      z_possible = dx > 0.0f;
      break;
  }
  if (DOBS >= 0.1f && z_possible) {
    const int32_t z = cell_contents(DOBS, dx);
    p.density_out(I, p.z_line, {z, static_cast<float>(z) * dx, DOBS});
  } else {
    p.density_out(I, p.dcalc, {dx});
  }
  return V;
}

}  // namespace halvorin::zone
