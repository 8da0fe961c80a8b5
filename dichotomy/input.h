// First half of the main program: input cards, defaults, line errors, input listing,
// conversion of the lines and the harmonic check.
#pragma once

#include <string>

#include "lib/runtime/format.h"
#include "dichotomy/state.h"

namespace halvorin::merdan {

// Reads the cards and the lines, lists the input and prepares the line table.
// Returns true when the searches may run; false when the run must go straight to the
// final block (too few lines, every line dropped). Read errors and refused input stop
// the run (halvorin::ProgramStop).
bool read_and_list_input(MerdanState& s, halvorin::RecordSource& input);

// Pieces of the above, for the tests.
void read_cards(MerdanState& s, halvorin::RecordSource& input);  // cards 1-5 and the lines
void apply_defaults_and_constants(MerdanState& s);  // card defaults, start time, run constants
void check_header(MerdanState& s);                  // refusals before the lines
void check_limits(MerdanState& s);                  // edge, volume, beta limits
void check_ranges_searched(MerdanState& s);         // some volume and angle left to search
void derive_line_errors(MerdanState& s);            // each line's error in degrees 2-theta
void check_lines(MerdanState& s);                   // refusals of the lines
void list_input_lines(MerdanState& s);              // title box, input heading, the lines
void convert_lines(MerdanState& s);                 // lines to 2-theta, d and Q; mean error
void check_windows(MerdanState& s);                 // refusal of windows reaching Q = 0
void harmonic_check(MerdanState& s);                // line 2 dropped while an order of line 1
bool scale_lines(MerdanState& s);                   // Q and its error as scaled integers
void list_limits_and_warning(MerdanState& s);       // edges lowered, limits box, density, warning box

// The largest volume limit: the volume-domain records show volumes up to 9999.99 A**3.
inline constexpr float kLargestVolume = 9999.99f;

// The beta limits of the monoclinic search, a limit the card leaves 0 taking its default.
float beta_min_or_default(const InputCards& in);  // 90 degrees when 0
float beta_max_or_default(const InputCards& in);  // 125 degrees when 0
// Density mode: molecular weight, density and its error are all given.
bool density_mode(const InputCards& in);
// The volume of one formula unit (A**3) that the measured density and its error allow.
struct FormulaUnitVolumes {
  float low = 0, high = 0;
};
float mass_per_formula_unit(const InputCards& in);  // MOL_WT over Avogadro's number, A**3 g/cm**3
FormulaUnitVolumes formula_unit_volumes(const InputCards& in);

// One message to the listing and the console, then an error stop (status 1).
[[noreturn]] void refuse_input(MerdanState& s, const std::string& message);

}  // namespace halvorin::merdan
