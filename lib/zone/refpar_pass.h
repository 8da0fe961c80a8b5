// A zone-family REFPAR whole: the passes of the refinement stage (pass start, indexing,
// least squares, lattice type, merit) with the print-out of the print pass, over a
// program's texts and the few pieces that differ between programs (its NORM3, its 2-theta,
// the headings that carry its title, the frame of its combined line list).
#pragma once

#include <cstdint>
#include <functional>

#include "lib/runtime/format.h"
#include "lib/zone/refine.h"
#include "lib/zone/state.h"

namespace halvorin::zone {

// The records of a REFPAR print-out, in the program's own wording.
struct RefparTexts {
  const Layout& work_values;     // the ten work values (picture or test output)
  const Layout& picture_head;    // before the lattice picture
  const Layout& layer_head;      // before each layer (k) of the picture
  const Layout& index_head;      // before the indexing of the lines
  const Layout& observed;        // an observed line: 2-theta, d, Q, intensity code
  // An observed line without indexing: with `mark_overprints` the observed record is
  // written and then this record (no values); otherwise this record, with the values of
  // the observed one, is written instead of it.
  const Layout& not_indexed;
  bool mark_overprints;
  const Layout& calculated;      // an indexing: 2-theta, d, Q, h, k, l
  const Layout& singular;        // a singular normal matrix (test output only)
  const Layout& picture_result;  // values 7 to 10 after a pass with the picture
  const Layout& no_listing;      // NCALC beyond the combined list's size
};

// One program's REFPAR: its state, listing unit, texts, constants and pieces.
struct RefparProgram {
  EngineState& st;
  int32_t unit;
  const RefparTexts& texts;
  float wavel;
  float tol3;
  float good_merit;       // merit of a good lattice (the print pass's picture and list)
  bool fix_once_indexed;  // a lattice that indexed two lines keeps its form in later cycles
  float (*two_theta)(float q, float wavel);
  std::function<void()> norm3;
  // The heading with the title and the solution number N (print pass).
  std::function<void()> solution_head;
  // The constants after refinement with NCALC (print pass).
  std::function<void(int32_t ncalc)> constants;
  // The combined list of observed and calculated lines: `nc` entries of `calc`, NCALC.
  std::function<void(int32_t nc, CalcList& calc, int32_t ncalc)> listing;
};

// REFPAR (N) on the work area: five calls with ICYCLE 1..5 refine a lattice, a call with
// ICYCLE 0 prints it.
void refine_lattice(const RefparProgram& p, int32_t N);

// The merged observed and calculated lines of a combined list (after the program's
// headings): a calculated line with `calc_line` (2-theta, d, h, k, l, Q), an observed one with
// `obs_line` (2-theta, d, Q), a record of three blanks before a line whose 2-theta exceeds
// the last printed one by more than 0.05.
void print_observed_calculated(const EngineState& st, int32_t unit, int32_t nc, CalcList& calc, float wavel,
                               float (*two_theta)(float q, float wavel), const Layout& calc_line,
                               const Layout& obs_line);

}  // namespace halvorin::zone
