// The solution scratch file and the GAPK input deck: SOLWRITE appends a trial cell to the
// scratch file, MKDECK turns the scratch file, the title, the wavelength and the observed
// lines into the deck that the GAPK stage reads back in the same run.
#pragma once

#include <array>
#include <string>

#include "gridsearch/tirn_state.h"

namespace halvorin::tirngapk {

// Writes Q(A)..Q(F) as one scratch record (6F13.5) and counts it.
void SOLWRITE(TirnState& st, const std::array<float, 6>& Q);

// The first value of the problem that its field of the deck cannot hold (the wavelength, a
// d-spacing, or a powder constant that a trial cell of this basis set can take), described
// for the refusal message; empty when every value fits.
std::string deck_misfit(const Problem& p);

// Writes the deck: title, parameter card, one card per observed line, the "0" card, one
// lattice card per scratch record (at most 5000), the "0" card and the "END" card.
void MKDECK(TirnState& st);

}  // namespace halvorin::tirngapk
