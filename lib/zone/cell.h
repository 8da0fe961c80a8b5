// The direct cell of a lattice and the metric symmetry hints, computed once for the
// zone-family programs; each program's UNTCEL and SYMCHK print them on their own units.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>

#include "lib/runtime/format.h"
#include "lib/zone/state.h"

namespace halvorin::zone {

// Direct cell of powder constants q[1..6]: cell[1..3] a, b, c in angstrom, cell[4..6]
// alpha, beta, gamma in degrees, and the volume. Constants that describe no cell give a
// zero cell and volume.
struct DirectCell {
  std::array<float, 7> cell{};
  float V = 0.0f;
};
DirectCell direct_cell(const float* q);

// Whether powder constants q[1..6] form a real cell: Q(A), Q(B), Q(C) positive, every
// reciprocal angle real and the three closing a volume. A trial-lattice card that does not
// is refused where it is read.
bool forms_cell(const float* q);

// Density of one formula unit, WMOL/(V*0.6025), and the cell contents Z = trunc(1.1*DOBS/DX).
float formula_density(float wmol, float v);
int32_t cell_contents(float dobs, float dx);

// A metric hint for powder constants q[1..6]: which relation was found, at which level (1
// "is probably ", 2 "   might be "), and the values its message prints.
struct SymmetryHint {
  enum class Kind {
    none,          // nothing printed
    rhombohedral,  // X, Z, a, c
    cubic,         // q0, a
    tetragonal,    // x, y, a, c
    hexagonal,     // x, y, a, c
    head_only,     // a hexagonal ratio whose cell is too large: the constants alone
    suspect,       // ratio nr
  };
  Kind kind = Kind::none;
  int32_t level = 1;
  float x = 0.0f, y = 0.0f, z = 0.0f, a = 0.0f, c = 0.0f, q0 = 0.0f;
  int32_t nr = 0;
  // The rhombohedral hint of a centred lattice adds "Probably X should be" 4X and a/2.
  bool probably_x = false;
  // Work-area values the hint leaves: value 1 = a, and value 3 = c when `sets_c`.
  bool sets_c = false;
};
// The text of a hint level, 12 characters.
const char* hint_level_text(int32_t level);

// Rhombohedral (tolerance 3 and 9 times QEQUAL), orthogonal (cubic, tetragonal, hexagonal,
// suspect ratio) and common-divisor tests of powder constants q[1..6] of a solution of
// volume V; a hint whose cell exceeds 50 V is not given. `lattice_type` is value 9 of the
// work area.
SymmetryHint symmetry_hint(const float* q, float V, const LineData& lines, float lattice_type);

// Applies a hint's direct constants to the work area (values 1 and 3).
void apply_hint(const SymmetryHint& hint, LatticeRow& w);

// The record layouts of a program's hint messages.
struct HintLayouts {
  const halvorin::Layout& head;          // the powder constants the hint is about
  const halvorin::Layout& rhombohedral;  // level text, X, Z, a, c
  const halvorin::Layout& probably_x;    // 4X, a/2
  const halvorin::Layout& cubic;         // level text, q0, a
  const halvorin::Layout& tetragonal;    // level text, x, y, a, c
  const halvorin::Layout& hexagonal;     // level text, x, y, a, c
  const halvorin::Layout& suspect;       // level text, nr
};
// Writes one record of a layout to the units the program routes it to.
using HintEmitter = std::function<void(const halvorin::Layout&, std::initializer_list<halvorin::OutItem>)>;

// Computes the hint of the work area's powder constants for a solution of volume V, writes
// its records through `emit` (the "Probably X should be" record through `emit_probably_x`)
// and applies it to the work area. No hint writes nothing.
void symmetry_check(LatticeRow& w, float V, const LineData& lines, const HintLayouts& layouts,
                    const HintEmitter& emit, const HintEmitter& emit_probably_x);

}  // namespace halvorin::zone
