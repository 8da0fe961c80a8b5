// UNTCEL whole: the direct cell and volume of the work lattice, and with print-out its row
// (a b c alpha beta gamma, volume, V/V1) and the density record that overprints it, through
// a program's layouts and routing.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "lib/runtime/format.h"
#include "lib/zone/state.h"

namespace halvorin::zone {

// When a program writes the density record under a row, and what it holds.
enum class DensityRecord {
  // Only with a molecular weight (at least 0.1) and a volume; Z with an observed density.
  with_weight,
  // Always: the density of one formula unit is 0 without a molecular weight or volume; Z
  // with an observed density and a positive density.
  always,
  // Only with a volume, the density of one formula unit from the weight as it is; Z with an
  // observed density and a positive density.
  with_volume,
};

// Writes one of UNTCEL's records for row I (its routing may depend on I).
using CellEmitter = std::function<void(int32_t I, const halvorin::Layout&, std::initializer_list<halvorin::OutItem>)>;

// One program's UNTCEL: its layouts, rules and routing.
struct UnitCellProgram {
  const halvorin::Layout& row;          // I, the cell, V, V/V1 (the listings)
  const halvorin::Layout& row_console;  // the same on the console
  const halvorin::Layout& z_line;       // Z, DX, DOBS
  const halvorin::Layout& dcalc;        // DX alone
  DensityRecord density;
  bool v1_without_print;  // row 1 sets V1 also without print-out
  int32_t console_rows;   // rows 1..console_rows go to the console too
  CellEmitter listing;    // the row to the program's listings
  CellEmitter console;    // the row to the console
  CellEmitter density_out;  // the density record
};

// UNTCEL on `latt.WORK`: the direct cell (left in WORK[1..6]) and its volume; with IPRINT
// not 0, row I printed. V1 is the volume of row 1, kept between calls.
float unit_cell(LatticeTable& latt, float WMOL, float DOBS, int32_t IPRINT, int32_t I, const UnitCellProgram& p);

}  // namespace halvorin::zone
