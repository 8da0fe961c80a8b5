// Indexing of the observed lines with a cell and the figures of merit M(n) of P. M. de Wolff
// (1968), J. Appl. Cryst. 1, 108-113, and F(n) of G. S. Smith and R. L. Snyder (1979),
// J. Appl. Cryst. 12, 60-65.
#pragma once

#include <cstdint>
#include <vector>

#include "dichotomy/cellmath.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

using IndexLists = std::vector<std::vector<Triple>>;  // one list per line 1..NREF

// Figures of merit of a cell with its index lists.
struct Evaluation {
  int32_t NCALC = 0;
  float mean_q = 0;       // <|Q' obs - Q' calc|> over lines 1..NREF, closest triple
  float mean_2theta = 0;  // <|2theta obs - 2theta calc|>
  float M = 0, F = 0;
  bool every_line_indexed = true;  // lines 1..NLIN
};

// Offers the reflections of the cell to the lines; true when a list of lines 1..NLIN grew.
bool index_lines(const MerdanState& s, const WorkCell& cell, int32_t ISYS, IndexLists& lists,
                 int32_t& ncalc);
Evaluation evaluate(const MerdanState& s, const WorkCell& cell, int32_t ISYS,
                    const IndexLists& lists, int32_t ncalc);

}  // namespace halvorin::merdan
