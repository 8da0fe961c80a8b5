// Hand-over of the accepted candidates: the solution scratch file, the
// generated refinement deck and the final stage that ends every run.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "indexspace/jarv_state.h"

namespace halvorin::jarv {

// How a search leaves the run: the next search follows, or the run is
// finished and the final stage follows at once.
enum class SearchEnd { go_on, finished };

// The job clock of the time limits; always 0.
float JOBTIME(float unused);

// Empties the solution scratch file and the hand-over counts.
void TMPINIT(JarvState& st);

// Appends one candidate Q(A)..Q(F) (10^4/d^2) to the scratch file.
void SOLWRITE(JarvState& st, const std::array<float, 6>& Q);

// Writes the refinement deck from the title, the input lines and the scratch file.
void MKDECK(JarvState& st);

// Writes the deck, runs the refinement stage and writes the end-of-run lines:
// the last stage of every run that gets past its start-up.
void ENDRUN(JarvState& st);

// A value in a 10-column field with `decimals` decimals, or with fewer when it
// would not fit; never asterisks for a finite value the field can hold at all.
std::string wide_field(float value, int decimals);

}  // namespace halvorin::jarv
