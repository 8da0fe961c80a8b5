// Solution handler: refinement of a trial cell, indexing, figures of merit and the
// solution listing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "merdan_state.h"

namespace merdan {

inline constexpr int32_t kMaxRefineSteps = 50;  // Gauss-Newton steps of one refinement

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

// Figures of merit of a cell with its index lists.
struct Evaluation {
  int32_t NCALC = 0;
  float mean_q = 0;       // <|Q' obs - Q' calc|> over lines 1..NREF, closest triple
  float mean_2theta = 0;  // <|2theta obs - 2theta calc|>
  float M = 0, F = 0;
  bool every_line_indexed = true;  // lines 1..NLIN
};

// The solution handler: called by every search for a trial cell of its last level.
void CELLREF(MerdanState& s, int32_t ISYS, int32_t NPAR, float V);

// Pieces of the handler, for the tests.
using IndexLists = std::vector<std::vector<Triple>>;  // one list per line 1..NREF
// Offers the reflections of the cell to the lines; true when a list of lines 1..NLIN grew.
bool index_lines(const MerdanState& s, const WorkCell& cell, int32_t ISYS, IndexLists& lists,
                 int32_t& ncalc);
Evaluation evaluate(const MerdanState& s, const WorkCell& cell, int32_t ISYS,
                    const IndexLists& lists, int32_t ncalc);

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

}  // namespace merdan
