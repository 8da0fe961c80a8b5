// SOVA's reduction, refinement, cell and symmetry routines: the zone-family engine's
// computations with this program's texts and routing.
#pragma once

#include <cstdint>

#include "gridsearch/sova_state.h"
#include "lib/zone/refine.h"

namespace halvorin::sova {

// Reduction of the lattice buffer to standard form (test prints with test output).
void NORM3(SovaState& st);

// Direct-cell volume of row N of the solution table (0 for constants that describe no cell).
float QVOLUME(const SovaState& st, int32_t N);

// One refinement cycle (ICYCLE 1..5) or the detailed pass (ICYCLE 0) of the lattice buffer
// as trial lattice N.
void REFPAR(SovaState& st, int32_t N);

// The list of observed and calculated lines of the detailed pass.
void OBSCALC(SovaState& st, int32_t NC, zone::CalcList& calc);

// Direct cell of the lattice buffer into values 1-6 and its volume V; with IPRINT 1 the cell
// line (and the density line) of solution K. The volume of solution 1 becomes V1.
void UNTCEL(SovaState& st, float WMOL, float DOBS, float& V, int32_t IPRINT, int32_t K);

// Higher-symmetry hints of the lattice buffer, V its volume, to SOVA.OUT and SOVA.SHT.
void SYMCHK(SovaState& st, float V);

}  // namespace halvorin::sova
