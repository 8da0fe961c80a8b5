// Zone refinement over the observed lines with the zone picture, and the picture-row
// builder that the zone picture and the lattice picture of the refinement stage share.
#pragma once

#include <cstdint>

#include "lib/zone/state.h"

namespace halvorin::zone {

// Lays the net Q(h,k) = h^2 A + k^2 B + hkF up to QMAX over the lines, fills
// ZGRID/ZLINE/NHT/MKT/ZRECT, LINDX and NINDX (lines 1..nq2 indexed), and refines A, B, F by
// one least-squares step. P prints the zone picture on `unit`; J names the zone.
void ZONREF(EngineState& st, int32_t unit, int32_t nq2, bool P, float& A, float& B, float& F, float QMAX,
            int32_t J);

// The messages of a zone refinement, for a program that words them its own way: the picture
// heading (given J when `heading_names_zone`), the refined constants (J, A, B, F), the
// singular case and the indexed count (NINDX, nq2).
struct ZoneRefTexts {
  const halvorin::Layout* heading = nullptr;
  bool heading_names_zone = true;
  const halvorin::Layout* refined = nullptr;
  const halvorin::Layout* not_refined = nullptr;
  const halvorin::Layout* indexed = nullptr;
};
void ZONREF(EngineState& st, int32_t unit, int32_t nq2, bool P, float& A, float& B, float& F, float QMAX,
            int32_t J, const ZoneRefTexts& texts);

// Picture row builder on `unit`: MODE 0 adds cell IROW showing QC, MODE 1 marks cell IROW
// with an X, MODE 2 prints the row and starts a new one.
void GRIDROW(EngineState& st, int32_t unit, int32_t& IROW, float QC, int32_t MODE);

}  // namespace halvorin::zone
