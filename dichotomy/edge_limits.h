// The edge limits of card 3 against the volume limit: an edge limit longer than any edge a
// cell within the volume limit can have in the scans excludes no cell, and is lowered to it.
#pragma once

#include <string>
#include <vector>

#include "dichotomy/state.h"

namespace halvorin::merdan {

// The edge limit taken when the card leaves it 0.
inline constexpr float kDefaultEdgeLimit = 20.0f;
// Least product of the two other edges of a cell scanned below monoclinic (A**2): the
// tetragonal and hexagonal a and c start at 2.5 A, the orthorhombic c at 2.5 A with b no
// shorter than c less one box.
inline constexpr float kShortEdgeProduct = 4.0f;
// The longest edge a cell of at most vol_max A**3 can have in the cubic to orthorhombic
// scans, never below the default edge limit.
float longest_usable_edge(float vol_max);

// The longest a, b and c a cell within the volume limit can have in the scans the deck asks
// for: the monoclinic scan, whose lowest c' follows from the second line and the largest
// beta, can reach beyond the others.  Needs the line table and the beta limits.
struct EdgeCeilings {
  float a = 0, b = 0, c = 0;
};
EdgeCeilings edge_ceilings(const MerdanState& s);

// Lowers every edge limit above its ceiling to the ceiling; returns the listing records that
// say so, one per limit lowered.
std::vector<std::string> lower_edge_limits(MerdanState& s);

}  // namespace halvorin::merdan
